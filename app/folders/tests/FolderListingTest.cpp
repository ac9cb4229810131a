#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/folders/FolderListing.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// A mirrored folder that announces one file not arrived yet.
class OneAnnouncedFile final : public MirroredFolders {
public:
    explicit OneAnnouncedFile(URL folder) : folder_(std::move(folder)) {}
    bool isMirroredURL(const URL& url) const override { return url == folder_; }
    std::vector<PendingMirroredFile> pendingFiles(const URL& folder) const override {
        return {{folder.appendingPathComponent("coming.jpg"), "coming.jpg", {}, 7},
                {folder.appendingPathComponent("HERE.jpg"), "HERE.jpg", {}, 7}};
    }
    void folderOpening(const URL&) override {}
    std::vector<ZelkoLibrary> zelkoLibraries() const override { return {}; }
    std::vector<std::optional<URL>> mirroredFileURLs(
        const std::vector<platform::UUID>&) const override {
        return {};
    }

private:
    URL folder_;
};

// Each case is one folder's entries ("name/" a subfolder, "a/b" a file in one)
// and the tally of its direct listing and of its recursive one.
TEST(FolderListing, TalliesWhatItMeets) {
    struct Case {
        const char* name;
        std::vector<std::string> entries;
        ScanTally direct, deep;
    };
    const Case cases[] = {
        {"empty", {}, {}, {}},
        {"images and their companions",
         {"a.jpg", "a.xmp", "a.mask.png", "b.CR2", "b.ACR"},
         {2, 0, 3, 0, {}},
         {2, 0, 3, 0, {}}},
        {"other files by lower-cased extension",
         {"notes.TXT", "read.me", "Makefile", "c.png"},
         {1, 0, 0, 3, {"", "me", "txt"}},
         {1, 0, 0, 3, {"", "me", "txt"}}},
        {"hidden entries are skipped",
         {".hidden.jpg", ".git/", "d.jpg"},
         {1, 0, 0, 0, {}},
         {1, 0, 0, 0, {}}},
        {"subfolders count, their files only when deep",
         {"sub/", "sub/e.jpg", "sub/e.xmp", "sub/deeper/", "sub/deeper/f.jpg"},
         {0, 1, 0, 0, {}},
         {2, 2, 1, 0, {}}},
    };
    for (const auto& c : cases) {
        const fs::path root = platform::testing::makeScratchFolder("listing");
        for (const auto& entry : c.entries) {
            if (entry.ends_with('/')) {
                fs::create_directories(root / entry);
            } else {
                std::ofstream(root / entry) << "x";
            }
        }
        const FolderListing listing(std::make_shared<XMPSidecarManager>());
        const URL folder = URL::fileURL(root.string(), true);
        ScanTally direct, deep;
        listing.list(folder, direct);
        listing.listRecursively(folder, deep, {});
        EXPECT_EQ(direct, c.direct) << c.name << ": " << direct.summary();
        EXPECT_EQ(deep, c.deep) << c.name << ": " << deep.summary();
    }
}

// A folder of several bands of entries lists its images in the folder's own
// order, after its subfolders, each with the companions the folder holds
// wherever they fall among the entries, directly and deep alike.
TEST(FolderListing, ALargeFolderKeepsItsOrderAndFindsEveryCompanion) {
    const fs::path root = platform::testing::makeScratchFolder("listing-large");
    constexpr int images = 1'500;
    for (int i = 0; i < images; ++i) {
        const std::string stem = "p" + std::to_string(i);
        std::ofstream(root / (stem + ".jpg")) << "x";
        if (i % 3 == 0) std::ofstream(root / (stem + ".xmp")) << "x";
        if (i % 5 == 0) std::ofstream(root / (stem + ".mask.png")) << "x";
    }
    for (const char* folder : {"s1", "s2", "s3"}) fs::create_directory(root / folder);
    for (int i = 0; i < 5; ++i) std::ofstream(root / ("n" + std::to_string(i) + ".txt")) << "x";
    std::vector<std::string> folderOrder, imageOrder;
    for (const auto& entry : fs::directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory())
            folderOrder.push_back(name);
        else if (name.ends_with(".jpg"))
            imageOrder.push_back(name);
    }

    const FolderListing listing(std::make_shared<XMPSidecarManager>());
    const URL folder = URL::fileURL(root.string(), true);
    ScanTally direct, deep;
    const auto items = listing.list(folder, direct);
    const auto deepItems = listing.listRecursively(folder, deep, {});
    const ScanTally expected{images, 3, images / 3 + images / 5, 5, {"txt"}};
    EXPECT_EQ(direct, expected) << direct.summary();
    ScanTally expectedDeep = expected;
    expectedDeep.folders = 3;
    EXPECT_EQ(deep, expectedDeep) << deep.summary();

    ASSERT_EQ(items.size(), folderOrder.size() + imageOrder.size());
    for (std::size_t i = 0; i < folderOrder.size(); ++i) {
        ASSERT_TRUE(items[i].isFolder());
        EXPECT_EQ(items[i].asFolder()->url.lastPathComponent(), folderOrder[i]);
    }
    for (const auto* listed : {&items, &deepItems}) {
        const std::size_t first = listed == &items ? folderOrder.size() : 0;
        ASSERT_EQ(listed->size(), first + imageOrder.size());
        for (std::size_t i = 0; i < imageOrder.size(); ++i) {
            const ImageFile* image = (*listed)[first + i].asImage();
            ASSERT_NE(image, nullptr);
            const std::string name = image->url.lastPathComponent();
            ASSERT_EQ(name, imageOrder[i]);
            const int number = std::stoi(name.substr(1));
            EXPECT_EQ(image->hasXMPSidecar, number % 3 == 0) << name;
            EXPECT_EQ(image->hasMask, number % 5 == 0) << name;
        }
    }
}

TEST(FolderListing, AddsAnnouncedFilesOfAMirroredFolderAsPlaceholders) {
    const fs::path root = platform::testing::makeScratchFolder("mirrored");
    std::ofstream(root / "here.jpg") << "x";
    const URL folder = URL::fileURL(root.string(), true);
    const OneAnnouncedFile mirrored(folder);
    ScanTally tally;
    const auto items =
        FolderListing(std::make_shared<XMPSidecarManager>(), &mirrored).list(folder, tally);
    ASSERT_EQ(items.size(), 2u) << "an announced file already listed (any case) is not repeated";
    EXPECT_FALSE(items[0].asImage()->isRemotePlaceholder);
    EXPECT_TRUE(items[1].asImage()->isRemotePlaceholder);
    EXPECT_EQ(items[1].asImage()->byteSize, 7);
    EXPECT_EQ(tally.images, 2);
}

TEST(FolderListing, ACancelledWalkListsNothingAndAnUnreadableFolderIsEmpty) {
    const fs::path root = platform::testing::makeScratchFolder("cancel");
    for (int i = 0; i < 300; ++i) std::ofstream(root / ("g" + std::to_string(i) + ".jpg")) << "x";
    const FolderListing listing(std::make_shared<XMPSidecarManager>());
    ScanTally tally;
    EXPECT_TRUE(
        listing.listRecursively(URL::fileURL(root.string(), true), tally, [] { return true; })
            .empty());
    ScanTally none;
    EXPECT_TRUE(listing.list(URL::fileURL((root / "missing").string(), true), none).empty());
    EXPECT_EQ(none.listingError, ENOENT);
    none.listingError = 0;
    EXPECT_EQ(none, ScanTally{});
}

// A folder that cannot be opened leaves why in the tally, one level or the
// whole tree; a listed one leaves none.
TEST(FolderListing, AFolderThatCannotBeOpenedLeavesItsErrorInTheTally) {
    const fs::path root = platform::testing::makeScratchFolder("unlistable");
    fs::create_directories(root / "locked");
    std::ofstream(root / "locked" / "in.jpg") << "x";
    std::ofstream(root / "plain.jpg") << "x";
    fs::permissions(root / "locked", fs::perms::owner_exec, fs::perm_options::replace);
    struct Case {
        fs::path path;
        int error;
    };
    const Case cases[] = {
        {root / "missing", ENOENT},
        {root / "plain.jpg", ENOTDIR},
        {root / "locked", EACCES},
        {root, 0},
    };
    const FolderListing listing(std::make_shared<XMPSidecarManager>());
    std::vector<std::pair<int, int>> found;  // one level, the whole tree
    // Capabilities belong to a thread: without them even root obeys the
    // folder's permission bits.
    bool dropped = false;
    std::thread([&] {
        dropped = platform::testing::dropThreadCapabilities();
        for (const Case& c : cases) {
            ScanTally one, tree;
            (void)listing.list(URL::fileURL(c.path.string(), true), one);
            (void)listing.listRecursively(URL::fileURL(c.path.string(), true), tree, {});
            found.emplace_back(one.listingError, tree.listingError);
        }
    }).join();
    fs::permissions(root / "locked", fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_TRUE(dropped);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].path.string());
        EXPECT_EQ(found[i], std::make_pair(cases[i].error, cases[i].error));
    }
}

}  // namespace
}  // namespace quillmarsh
