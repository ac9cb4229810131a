#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using testing::packet;
using testing::url;
using testing::writeFile;

class XMPSidecarManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("sidecars");
    }
    void TearDown() override {
        XMPSidecarRedirect::setResolve({});
        XMPSidecarManager::clearMemo();
    }

    // A manager whose embedded XMP comes from `embedded`, counting the reads.
    XMPSidecarManager manager(std::optional<std::string> embedded = std::nullopt) {
        return XMPSidecarManager([this, embedded](const URL&) {
            ++embeddedReads;
            return embedded;
        });
    }

    void touch(std::initializer_list<std::string> names) {
        for (const auto& name : names) writeFile(folder / name, packet(R"(xmp:Rating="1")"));
    }

    fs::path folder;
    std::atomic<int> embeddedReads{0};
};

TEST_F(XMPSidecarManagerTest, FindsSidecarByNamingRules) {
    struct Case {
        std::vector<std::string> files;
        std::string image;
        std::optional<std::string> sidecar;
    } cases[] = {
        {{"IMG_0001.JPG", "IMG_0001.xmp"}, "IMG_0001.JPG", "IMG_0001.xmp"},
        {{"IMG_0001.JPG", "IMG_0001.JPG.xmp"}, "IMG_0001.JPG", "IMG_0001.JPG.xmp"},
        // Beside a RAW file of its stem the JPEG's base name keeps its extension.
        {{"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}, "IMG_0001.JPG", std::nullopt},
        {{"IMG_0001.JPG", "IMG_0001.CR2", "IMG_0001.xmp"}, "IMG_0001.CR2", "IMG_0001.xmp"},
        {{"IMG_0001.JPG", "img_0001.cr2", "IMG_0001.JPG (1).xmp"},
         "IMG_0001.JPG",
         "IMG_0001.JPG (1).xmp"},
        {{"IMG_0001.JPG", "IMG_0001.NEF", "IMG_0001.JPG.acr"}, "IMG_0001.JPG", "IMG_0001.JPG.acr"},
        {{"IMG_0001.JPG", ".IMG_0001.CR2", "IMG_0001.xmp"}, "IMG_0001.JPG", "IMG_0001.xmp"},
        // Copies.
        {{"IMG_0001.CR2", "IMG_0001 (1).xmp"}, "IMG_0001.CR2", "IMG_0001 (1).xmp"},
        {{"IMG_0001.CR2", "IMG_0001(2).xmp"}, "IMG_0001.CR2", "IMG_0001(2).xmp"},
        {{"IMG_0001.CR2", "IMG_0001  (copy).xmp"}, "IMG_0001.CR2", "IMG_0001  (copy).xmp"},
        {{"IMG_0001.CR2", "IMG_0001 (2).xmp", "IMG_0001 (1).xmp"},
         "IMG_0001.CR2",
         "IMG_0001 (1).xmp"},
        {{"IMG_0001.CR2", "IMG_00010.xmp", "IMG_0001-1.xmp", "IMG_0001 (1).XMP"},
         "IMG_0001.CR2",
         std::nullopt},
        {{"IMG_0001.CR2", "IMG_0001.acr"}, "IMG_0001.CR2", "IMG_0001.acr"},
        {{"IMG_0001", "IMG_0001.xmp"}, "IMG_0001", "IMG_0001.xmp"},
    };
    for (const auto& c : cases) {
        folder = platform::testing::makeScratchFolder("naming");
        for (const auto& name : c.files) touch({name});
        auto found = manager().sidecarURL(url(folder / c.image));
        std::optional<std::string> name;
        if (found) name = found->lastPathComponent();
        EXPECT_EQ(name, c.sidecar)
            << c.image << " among " << fmt::format("{}", fmt::join(c.files, ", "));
        // One listing of the folder answers the same for each of its images.
        const XMPSidecarManager::FolderSidecars listed(url(folder));
        const auto stamped = listed.stamped(c.image);
        EXPECT_EQ(stamped ? std::optional(fs::path(stamped->first)) : std::nullopt,
                  c.sidecar ? std::optional(folder / *c.sidecar) : std::nullopt)
            << c.image << " among " << fmt::format("{}", fmt::join(c.files, ", "));
        if (stamped) {
            EXPECT_EQ(stamped->second, *FileStamp::of(url(folder / *c.sidecar)));
        }
    }
}

TEST_F(XMPSidecarManagerTest, ListsEverySidecarAndSummarises) {
    touch({"IMG_0001.CR2", "IMG_0001.xmp", "IMG_0001.acr", "IMG_0002.CR2", "IMG_0002.acr",
           "IMG_0003.CR2"});
    auto m = manager();
    auto all = m.allSidecarURLs(url(folder / "IMG_0001.CR2"));
    EXPECT_EQ(all, (std::vector<URL>{url(folder / "IMG_0001.xmp"), url(folder / "IMG_0001.acr")}));
    EXPECT_EQ(m.sidecarSummary(url(folder / "IMG_0001.CR2")), "XMP metadata, ACR heavy edits");
    EXPECT_EQ(m.sidecarSummary(url(folder / "IMG_0002.CR2")), "ACR heavy edits");
    EXPECT_EQ(m.sidecarSummary(url(folder / "IMG_0003.CR2")), std::nullopt);
    EXPECT_FALSE(m.hasSidecar(url(folder / "IMG_0003.CR2")));
}

TEST_F(XMPSidecarManagerTest, RedirectIsTheOnlyPlaceLooked) {
    touch({"IMG_0001.CR2", "IMG_0001.xmp"});
    const fs::path shadow = folder / "shadow.xmp";
    XMPSidecarRedirect::setResolve([&](const URL&) { return url(shadow); });
    auto m = manager();
    const XMPSidecarManager::FolderSidecars listed(url(folder));
    EXPECT_TRUE(listed.redirects());
    EXPECT_EQ(m.sidecarURL(url(folder / "IMG_0001.CR2")), std::nullopt);
    EXPECT_EQ(listed.stamped("IMG_0001.CR2"), std::nullopt);
    EXPECT_TRUE(m.allSidecarURLs(url(folder / "IMG_0001.CR2")).empty());

    writeFile(shadow, packet(R"(xmp:Rating="5")"));
    EXPECT_EQ(m.sidecarURL(url(folder / "IMG_0001.CR2")), url(shadow));
    ASSERT_TRUE(listed.stamped("IMG_0001.CR2"));
    EXPECT_EQ(fs::path(listed.stamped("IMG_0001.CR2")->first), shadow);
    EXPECT_EQ(m.metadata(url(folder / "IMG_0001.CR2"))->basic->rating, 5);
}

// The memo follows the files' modification dates; the manager's parsed copy
// the whole stamp.
TEST_F(XMPSidecarManagerTest, MemoAndParseCacheFollowTheWholeStamp) {
    const fs::path image = folder / "IMG_0001.CR2";
    const fs::path sidecar = folder / "IMG_0001.xmp";
    touch({"IMG_0001.CR2"});
    writeFile(sidecar, packet(R"(xmp:Rating="3")"));
    auto m = manager();
    auto rating = [&] { return m.metadata(url(image))->basic->rating; };
    EXPECT_EQ(rating(), 3);

    // Same bytes count, same inode, same time to the nanosecond: a memo hit,
    // so the file is not read again.
    const timespec written = testing::modificationTime(sidecar);
    testing::overwriteInPlace(sidecar, packet(R"(xmp:Rating="4")"));
    testing::setModificationTime(sidecar, written);
    EXPECT_EQ(rating(), 3);

    // One nanosecond later is another version, for the memo and for the
    // manager's parsed copy alike.
    timespec later = written;
    later.tv_nsec = (later.tv_nsec + 1) % 1'000'000'000;
    if (later.tv_nsec == 0) ++later.tv_sec;
    testing::setModificationTime(sidecar, later);
    EXPECT_EQ(rating(), 4);

    // Another program replacing the file within the same clock tick (new
    // inode, same size and time), as a file system with coarse times gives:
    // another version, for the memo and the parsed copy alike.
    writeFile(sidecar, packet(R"(xmp:Rating="5")"));
    testing::setModificationTime(sidecar, later);
    EXPECT_EQ(rating(), 5);
}

// A hit hands out the memo's own record; a change of the sidecar, in place or
// by deleting it, gives a new answer and leaves records already handed out as
// they were.
TEST_F(XMPSidecarManagerTest, HitsShareTheMemosRecordUntilAFileChanges) {
    const fs::path image = folder / "IMG_0001.JPG";
    const fs::path sidecar = folder / "IMG_0001.xmp";
    platform::testing::writeTinyJPEG(image);
    writeFile(sidecar, packet(R"(xmp:Rating="3")"));
    auto m = manager();
    const auto first = m.sharedMetadata(url(image));
    ASSERT_TRUE(first);
    EXPECT_EQ(m.sharedMetadata(url(image)).get(), first.get());
    const auto copy = m.metadata(url(image));  // for callers that change it
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->rawXML, first->rawXML);
    EXPECT_EQ(copy->basic, first->basic);
    EXPECT_EQ(embeddedReads, 1);

    timespec later = testing::modificationTime(sidecar);
    later.tv_nsec = (later.tv_nsec + 1) % 1'000'000'000;
    if (later.tv_nsec == 0) ++later.tv_sec;
    testing::overwriteInPlace(sidecar, packet(R"(xmp:Rating="4")"));
    testing::setModificationTime(sidecar, later);
    m.invalidate(url(sidecar));
    const auto rewritten = m.sharedMetadata(url(image));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->basic->rating, 4);
    EXPECT_EQ(first->basic->rating, 3);

    fs::remove(sidecar);
    EXPECT_EQ(m.sharedMetadata(url(image)), nullptr);
    EXPECT_EQ(rewritten->basic->rating, 4);
}

// A sidecar found through the folder's listing (a copy) or the redirect has
// its stamp followed as closely as one found by a probe.
TEST_F(XMPSidecarManagerTest, MemoFollowsSidecarsTheListingOrTheRedirectFound) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    auto m = manager();
    auto rating = [&] { return m.metadata(url(image))->basic->rating; };
    const fs::path copy = folder / "IMG_0001 (1).xmp";
    const fs::path shadow = folder / "elsewhere.xmp";
    for (const auto& [sidecar, redirected] : {std::pair{copy, false}, std::pair{shadow, true}}) {
        SCOPED_TRACE(sidecar.filename().string());
        if (redirected) XMPSidecarRedirect::setResolve([&](const URL&) { return url(shadow); });
        writeFile(sidecar, packet(R"(xmp:Rating="2")"));
        EXPECT_EQ(rating(), 2);
        // Replaced one nanosecond later.
        timespec later = testing::modificationTime(sidecar);
        later.tv_nsec = (later.tv_nsec + 1) % 1'000'000'000;
        if (later.tv_nsec == 0) ++later.tv_sec;
        writeFile(sidecar, packet(R"(xmp:Rating="4")"));
        testing::setModificationTime(sidecar, later);
        EXPECT_EQ(rating(), 4);
    }
}

TEST_F(XMPSidecarManagerTest, AbsentAnswerIsMemoisedUntilTheImageChanges) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    auto m = manager();
    EXPECT_EQ(m.metadata(url(image)), std::nullopt);
    EXPECT_EQ(m.metadata(url(folder / "sub" / ".." / "IMG_0001.JPG")), std::nullopt);
    EXPECT_EQ(embeddedReads, 1);  // keyed by the standardized path

    testing::setModificationTime(image, {1, 0});
    EXPECT_EQ(m.metadata(url(image)), std::nullopt);
    EXPECT_EQ(embeddedReads, 2);

    XMPSidecarManager::forgetMemo(url(image));
    EXPECT_FALSE(XMPSidecarManager::isMemoised(url(image)));
}

TEST_F(XMPSidecarManagerTest, CombinesSidecarWithEmbeddedXMP) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    const std::string embedded = packet(R"(xmp:Rating="5" tiff:Orientation="6")",
                                        testing::bag("dc:subject", {"harbour", "boats"}));

    // Embedded only: its orientation is the file's own, not a sidecar one.
    auto alone = manager(embedded).metadata(url(image));
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->source, XMPSource::embedded);
    EXPECT_EQ(alone->basic->rating, 5);
    EXPECT_EQ(alone->tiffOrientation, std::nullopt);

    writeFile(folder / "IMG_0001.xmp", packet(R"(xmp:Rating="2" crs:Exposure2012="+0.50")"));
    XMPSidecarManager::forgetMemo(url(image));
    auto both = manager(embedded).metadata(url(image));
    ASSERT_TRUE(both);
    EXPECT_EQ(both->source, XMPSource::sidecar);
    EXPECT_EQ(both->basic->rating, 2);
    EXPECT_EQ(both->dublinCore->subject, (std::vector<std::string>{"harbour", "boats"}));
    EXPECT_EQ(both->cameraRawSettings->exposure2012, 0.5);
    EXPECT_EQ(both->tiffOrientation, std::nullopt);

    // A sidecar that is not UTF-8 gives no part; the embedded packet is still read.
    writeFile(folder / "IMG_0001.xmp", "<x:xmpmeta \xff\xfe");
    XMPSidecarManager::forgetMemo(url(image));
    auto broken = manager(embedded).metadata(url(image));
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->source, XMPSource::embedded);
}

TEST_F(XMPSidecarManagerTest, EmbeddedTextGivenBypassesTheMemo) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    auto m = manager();
    auto result = m.metadata(url(image), packet(R"(xmp:Rating="4")"));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->basic->rating, 4);
    EXPECT_EQ(embeddedReads, 0);
    EXPECT_FALSE(XMPSidecarManager::isMemoised(url(image)));
}

TEST_F(XMPSidecarManagerTest, ReadsTheImageFilesOwnPacket) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    platform::testing::embedXMPPacket(image, packet(R"(xmp:Rating="4")"));
    XMPSidecarManager m;
    auto result = m.metadata(url(image));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->source, XMPSource::embedded);
    EXPECT_EQ(result->basic->rating, 4);
}

TEST_F(XMPSidecarManagerTest, TrimKeepsTheMostRecentlyUsed) {
    auto m = manager();
    auto image = [&](std::size_t i) { return url(folder / "missing" / fmt::format("{}.jpg", i)); };
    for (std::size_t i = 0; i < XMPSidecarManager::memoLimit; ++i) m.metadata(image(i));
    m.metadata(image(0));  // a hit makes it recent
    EXPECT_EQ(XMPSidecarManager::memoCount(), XMPSidecarManager::memoLimit);

    m.metadata(image(XMPSidecarManager::memoLimit));
    EXPECT_EQ(XMPSidecarManager::memoCount(), XMPSidecarManager::memoTrimmedTo);
    EXPECT_TRUE(XMPSidecarManager::isMemoised(image(0)));
    EXPECT_TRUE(XMPSidecarManager::isMemoised(image(XMPSidecarManager::memoLimit)));
    EXPECT_FALSE(XMPSidecarManager::isMemoised(image(1)));
    EXPECT_FALSE(XMPSidecarManager::isMemoised(image(10001)));
    EXPECT_TRUE(XMPSidecarManager::isMemoised(image(10002)));
}

TEST_F(XMPSidecarManagerTest, ConcurrentCallersForOneImageReadItOnce) {
    const fs::path image = folder / "IMG_0001.JPG";
    platform::testing::writeTinyJPEG(image);
    auto m = manager(packet(R"(xmp:Rating="3")"));
    constexpr int threads = 8;
    std::latch start(threads);
    std::vector<std::thread> workers;
    std::atomic<int> threes{0};
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            start.arrive_and_wait();
            if (auto r = m.metadata(url(image)); r && r->basic->rating == 3) ++threes;
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(threes, threads);
    EXPECT_EQ(embeddedReads, 1);
}

TEST_F(XMPSidecarManagerTest, PairsImagesWithSidecarsByStem) {
    touch({"a.jpg", "a.xmp", "b.CR2", "b.acr", "c.png", "d.xmp", ".e.jpg", ".e.xmp", "f.txt",
           "f.xmp"});
    auto pairs = manager().imagesWithSidecars(url(folder));
    std::ranges::sort(pairs);
    EXPECT_EQ(pairs,
              (std::vector<std::pair<URL, URL>>{{url(folder / "a.jpg"), url(folder / "a.xmp")},
                                                {url(folder / "b.CR2"), url(folder / "b.acr")}}));
}

// Nineteen image extensions, in any case; "srw" and "kdc" are not among them.
TEST_F(XMPSidecarManagerTest, PairsTheNineteenImageExtensionsWithTheirSidecars) {
    const std::vector<std::string> paired = {"jpg",  "jpeg", "png", "tiff", "tif", "bmp", "GIF",
                                             "heic", "heif", "raw", "cr2",  "cr3", "nef", "arw",
                                             "orf",  "Rw2",  "dng", "raf",  "pef"};
    std::vector<std::pair<URL, URL>> expected;
    for (std::size_t i = 0; i < paired.size(); ++i) {
        const std::string stem = fmt::format("p{:02}", i);
        touch({stem + "." + paired[i], stem + ".xmp"});
        expected.emplace_back(url(folder / (stem + "." + paired[i])),
                              url(folder / (stem + ".xmp")));
    }
    touch({"g.srw", "g.xmp", "h.KDC", "h.acr"});
    auto pairs = manager().imagesWithSidecars(url(folder));
    std::ranges::sort(pairs);
    EXPECT_EQ(pairs, expected);
}

TEST_F(XMPSidecarManagerTest, ForgetMemoDropsTheFolderListing) {
    touch({"IMG_0001.JPG", "IMG_0001.xmp"});
    auto m = manager();
    EXPECT_EQ(XMPSidecarManager::sidecarBaseName(url(folder / "IMG_0001.JPG")), "IMG_0001");
    touch({"IMG_0001.CR2"});
    XMPSidecarManager::forgetMemo(url(folder / "IMG_0001.JPG"));
    EXPECT_EQ(XMPSidecarManager::sidecarBaseName(url(folder / "IMG_0001.JPG")), "IMG_0001.JPG");
    EXPECT_EQ(m.sidecarURL(url(folder / "IMG_0001.JPG")), std::nullopt);
}

// Sets the folder's modification time (and so its stamp) to `when`.
void setSidecarFolderTime(const fs::path& folder, std::time_t when) {
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, folder.c_str(), times, 0), 0);
}

// In a folder's batch, a folder whose time has settled answers missing
// sidecar names from its listing; a folder that changed within the last
// seconds is still probed, so a sidecar added in the same tick of a coarse
// clock is found. A lookup on its own probes the direct names whatever the
// listing says: the folder is listed only for copies.
TEST_F(XMPSidecarManagerTest, OnlyASettledListingAnswersThatASidecarIsMissing) {
    touch({"A.jpg", "B.jpg"});
    auto m = manager();
    const std::time_t now = std::time(nullptr);
    auto batch = [&](const char* image) {
        const XMPSidecarManager::FolderSidecars listed(url(folder));
        const auto stamped = listed.stamped(image);
        return stamped ? std::optional(fs::path(stamped->first)) : std::nullopt;
    };

    setSidecarFolderTime(folder, now + 60);  // changed just now, as far as the stamp tells
    EXPECT_EQ(batch("A.jpg"), std::nullopt);
    touch({"A.jpg.xmp"});
    setSidecarFolderTime(folder, now + 60);
    EXPECT_EQ(batch("A.jpg"), folder / "A.jpg.xmp");

    setSidecarFolderTime(folder, now - 3600);
    EXPECT_EQ(batch("A.jpg"), folder / "A.jpg.xmp");
    EXPECT_EQ(batch("B.jpg"), std::nullopt);
    // Planted behind the stamp's back: the settled listing is believed by the
    // batch, while a lookup probes the name.
    touch({"B.xmp"});
    setSidecarFolderTime(folder, now - 3600);
    EXPECT_EQ(batch("B.jpg"), std::nullopt);
    EXPECT_EQ(m.sidecarURL(url(folder / "B.jpg")), url(folder / "B.xmp"));
    // A listing read afresh finds it.
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(batch("B.jpg"), folder / "B.xmp");
}

// A settled listing matches names ignoring ASCII case, RAW stems ignoring
// case in any script; what it finds is stamped as a lookup by path stamps it.
TEST_F(XMPSidecarManagerTest, SettledListingFindsSidecarsAsAProbeByPathWould) {
    touch({"IMG_0001.JPG", "IMG_0001.XMP", "IMG_0002.JPG", "img_0002.cr2", "IMG_0002.JPG.xmp",
           "\u00c9T\u00c9.jpg", "\u00e9t\u00e9.CR2", "\u00c9T\u00c9.jpg.xmp", "Linked.jpg",
           "target.txt"});
    fs::create_symlink("target.txt", folder / "Linked.jpg.xmp");
    setSidecarFolderTime(folder, std::time(nullptr) - 3600);
    // "IMG_0001.XMP" is IMG_0001.JPG's sidecar only where the file system ignores case.
    const bool caseBlind = fs::exists(folder / "IMG_0001.xmp");
    const struct Case {
        std::string image;
        std::optional<std::string> sidecar;
    } cases[] = {
        {"IMG_0001.JPG", caseBlind ? std::optional<std::string>("IMG_0001.xmp") : std::nullopt},
        {"IMG_0002.JPG", "IMG_0002.JPG.xmp"},
        {"\u00c9T\u00c9.jpg", "\u00c9T\u00c9.jpg.xmp"},
        {"Linked.jpg", "Linked.jpg.xmp"},
    };
    const XMPSidecarManager::FolderSidecars listed(url(folder));
    for (const auto& c : cases) {
        const auto stamped = listed.stamped(c.image);
        ASSERT_EQ(stamped.has_value(), c.sidecar.has_value()) << c.image;
        EXPECT_EQ(manager().sidecarURL(url(folder / c.image)).has_value(), c.sidecar.has_value());
        if (!stamped) continue;
        EXPECT_EQ(fs::path(stamped->first), folder / *c.sidecar);
        // A link's stamp is its target's.
        EXPECT_EQ(stamped->second, *FileStamp::of(url(folder / *c.sidecar))) << c.image;
        EXPECT_EQ(manager().stampedSidecarURL(url(folder / c.image))->second, stamped->second);
    }
    EXPECT_EQ(listed.stamped("Linked.jpg")->second, *FileStamp::of(url(folder / "target.txt")));
}

// Mask names come from the sidecars' listing where it can tell: read for this
// pass or settled; not from one an earlier pass read before the folder settled.
TEST_F(XMPSidecarManagerTest, ListingTellsMaskNamesOnlyWhenItCan) {
    touch({"a.jpg", "b.jpg", "A.Mask.PNG"});
    const std::time_t now = std::time(nullptr);
    setSidecarFolderTime(folder, now + 60);
    const XMPSidecarManager::FolderSidecars fresh(url(folder));
    EXPECT_EQ(fresh.listsMask("a"), true);
    EXPECT_EQ(fresh.listsMask("b"), false);
    const XMPSidecarManager::FolderSidecars again(url(folder));
    EXPECT_EQ(again.listsMask("b"), std::nullopt);

    setSidecarFolderTime(folder, now - 3600);
    const XMPSidecarManager::FolderSidecars settled(url(folder));
    XMPSidecarManager::FolderSidecars kept(url(folder));
    EXPECT_EQ(settled.listsMask("b"), false);
    EXPECT_EQ(kept.listsMask("a"), true);
    // Moved, it keeps its listing.
    const XMPSidecarManager::FolderSidecars moved(std::move(kept));
    EXPECT_EQ(moved.listsMask("a"), true);

    EXPECT_EQ(XMPSidecarManager::FolderSidecars(url(folder / "missing")).listsMask("a"),
              std::nullopt);
}

}  // namespace
}  // namespace quillmarsh
