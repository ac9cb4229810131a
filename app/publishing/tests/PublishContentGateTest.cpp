#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/SensitiveContentMemo.hpp"
#include "platform/FileSystem.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using quillmarsh::PublishContentGate;
using quillmarsh::PublishContentReport;
using quillmarsh::PublishContentVerdict;
using quillmarsh::SensitiveContentCancelToken;
using quillmarsh::SensitiveContentMemo;
using GateReason = quillmarsh::PublishContentUnverifiedReason;
using platform::URL;

// A classifier that answers only when the test says so. Photos named
// "unreadable…" have no image.
class GateHeldClassifier : public PublishContentGate {
public:
    using PublishContentGate::PublishContentGate;

    std::optional<GateReason> unavailable;
    std::mutex lock;
    std::vector<std::pair<int, Answer>> pending;  // (image width = photo number, answer)
    std::vector<int> started;

    std::optional<GateReason> unavailableReason() override { return unavailable; }
    std::size_t startedCount() {
        std::lock_guard guard(lock);
        return started.size();
    }
    // Answers the analysis of photo `number`.
    void answer(int number, std::expected<bool, std::string> result) {
        Answer found;
        {
            std::lock_guard guard(lock);
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (it->first == number) {
                    found = std::move(it->second);
                    pending.erase(it);
                    break;
                }
        }
        ASSERT_TRUE(found) << "photo " << number << " is not being analysed";
        found(std::move(result));
    }

protected:
    std::optional<platform::ImageThumbnail> analysisImage(const URL& photo) override {
        const std::string name = photo.lastPathComponent();
        if (name.starts_with("unreadable")) return std::nullopt;
        const int number = std::stoi(name.substr(name.find_first_of("0123456789")));
        return platform::ImageThumbnail{number, 1, std::vector<std::uint8_t>(std::size_t(number) * 4)};
    }
    void startAnalysis(platform::ImageThumbnail image, Answer answer) override {
        std::lock_guard guard(lock);
        started.push_back(image.width);
        pending.emplace_back(image.width, std::move(answer));
    }
};

class PublishContentGateTest : public ::testing::Test {
protected:
    std::vector<URL> photos(int count, const char* stem = "p") {
        std::vector<URL> urls;
        for (int i = 1; i <= count; ++i)
            urls.push_back(URL::fileURL((scratch / (stem + std::to_string(i) + ".jpg")).string()));
        return urls;
    }
    URL photoFile(const std::string& name, const std::string& bytes = "jpeg bytes") {
        std::ofstream(scratch / name) << bytes;
        return URL::fileURL((scratch / name).string());
    }
    void start(std::vector<URL> urls, bool remember,
               std::shared_ptr<const SensitiveContentCancelToken> token = nullptr) {
        report.reset();
        progress.clear();
        gate.checkAsync(
            std::move(urls), remember, std::move(token),
            [this](int done, int total) { progress.emplace_back(done, total); },
            [this](PublishContentReport r) { report = std::move(r); });
        time.runUntilIdle();
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path scratch = platform::testing::makeScratchFolder("gate");
    SensitiveContentMemo memo{scratch / "memo" / "sensitive-content.json"};
    GateHeldClassifier gate{memo};
    std::optional<PublishContentReport> report;
    std::vector<std::pair<int, int>> progress;
};

TEST_F(PublishContentGateTest, UnavailableOrEmptyChecksAnalyseNothing) {
    start({}, true);
    ASSERT_TRUE(report);
    EXPECT_TRUE(report->urls.empty() && report->verdicts.empty());
    EXPECT_TRUE(progress.empty());

    gate.unavailable = GateReason::notEntitled;
    start(photos(12), true);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->verdicts,
              std::vector(12, PublishContentVerdict::unverifiable(GateReason::notEntitled)));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{12, 12}}));
    EXPECT_EQ(report->gateWideReason(), GateReason::notEntitled);
    EXPECT_EQ(gate.startedCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(memo.file()));
}

TEST_F(PublishContentGateTest, FourAtOnceInListOrderAndVerdictsByPosition) {
    // The first four start together (in any order on their threads); the
    // fifth only when one of them has ended.
    const auto startedSet = [this] { return std::set<int>(gate.started.begin(), gate.started.end()); };
    start(photos(6), false);
    EXPECT_EQ(startedSet(), (std::set<int>{1, 2, 3, 4}));
    gate.answer(3, true);
    time.runUntilIdle();
    EXPECT_EQ(startedSet(), (std::set<int>{1, 2, 3, 4, 5}));
    gate.answer(5, std::unexpected("the helper failed"));
    gate.answer(1, false);
    gate.answer(2, false);
    time.runUntilIdle();
    EXPECT_FALSE(report);
    gate.answer(6, false);
    time.runUntilIdle();
    EXPECT_FALSE(report);  // photo 4 still out
    // Photo 4 never answers: the time-out decides, and its late answer is dropped.
    time.advanceAndRun(PublishContentGate::analysisTimeout);
    ASSERT_TRUE(report);
    gate.answer(4, true);
    time.runUntilIdle();
    EXPECT_EQ(report->verdicts,
              (std::vector<PublishContentVerdict>{
                  PublishContentVerdict::verified(), PublishContentVerdict::verified(),
                  PublishContentVerdict::blocked(), PublishContentVerdict::unverifiable(GateReason::timedOut),
                  PublishContentVerdict::unverifiable(GateReason::analysisFailed),
                  PublishContentVerdict::verified()}));
    EXPECT_EQ(progress.size(), 6u);
    EXPECT_EQ(progress.back(), (std::pair{6, 6}));
    EXPECT_EQ(report->verifiedIndices(), (std::vector<std::size_t>{0, 1, 5}));
    EXPECT_FALSE(std::filesystem::exists(memo.file()));  // remember was off
}

TEST_F(PublishContentGateTest, UnchangedFilesTakeTheirRememberedVerdict) {
    std::vector<URL> files = {photoFile("p1.jpg"), photoFile("p2.jpg"), photoFile("unreadable3.jpg"),
                              URL::fileURL((scratch / "gone4.jpg").string())};
    start(files, true);
    gate.answer(1, false);
    gate.answer(2, true);
    time.advanceAndRun(1);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->verdicts[2], PublishContentVerdict::unverifiable(GateReason::unreadable));
    EXPECT_EQ(report->verdicts[3], PublishContentVerdict::unverifiable(GateReason::unreadable));
    EXPECT_TRUE(std::filesystem::exists(memo.file()));
    EXPECT_EQ(memo.count(), 2u);  // unverifiable verdicts are not remembered

    gate.started.clear();
    start({files[0], files[1]}, true);
    ASSERT_TRUE(report);
    EXPECT_TRUE(gate.started.empty());
    EXPECT_EQ(report->verdicts,
              (std::vector{PublishContentVerdict::verified(), PublishContentVerdict::blocked()}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));

    // A changed size is another version of the photo.
    photoFile("p1.jpg", "jpeg bytes, edited");
    start({files[0]}, true);
    EXPECT_EQ(gate.started, std::vector<int>{1});
}

TEST_F(PublishContentGateTest, CancelledBeforeAnyStartLeavesEveryPhotoUnanalysed) {
    auto token = std::make_shared<SensitiveContentCancelToken>();
    token->cancel();
    start(photos(3), true, token);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->verdicts,
              std::vector(3, PublishContentVerdict::unverifiable(GateReason::analysisFailed)));
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(gate.startedCount(), 0u);
}

TEST(PublishContentReport, VerifiedURLsReasonCountsAndDominantReason) {
    using V = PublishContentVerdict;
    const auto url = [](const char* p) { return URL::fileURL(p); };
    const PublishContentReport mixed{{url("/a"), url("/b"), url("/c"), url("/d")},
                                     {V::blocked(), V::verified(), V::unverifiable(GateReason::unreadable),
                                      V::verified()}};
    EXPECT_EQ(mixed.verifiedURLs(), (std::vector{url("/b"), url("/d")}));
    const PublishContentReport reasons{{url("/a"), url("/b"), url("/c")},
                                       {V::unverifiable(GateReason::timedOut), V::unverifiable(GateReason::unreadable),
                                        V::unverifiable(GateReason::timedOut)}};
    EXPECT_EQ(reasons.dominantReason(), GateReason::timedOut);
    EXPECT_EQ(reasons.unverifiedReasonCounts(),
              (std::map<GateReason, int>{{GateReason::unreadable, 1}, {GateReason::timedOut, 2}}));
    const PublishContentReport definite{{url("/a"), url("/b")}, {V::verified(), V::blocked()}};
    EXPECT_EQ(definite.dominantReason(), std::nullopt);
    EXPECT_TRUE(definite.unverifiedReasonCounts().empty());
}

TEST(PublishContentUnverifiedReason, RawValuesAreTheCaseNamesExactly) {
    using quillmarsh::fromRawValue;
    const struct {
        const char* text;
        std::optional<GateReason> reason;
    } cases[] = {
        {"notEntitled", GateReason::notEntitled},
        {"analysisDisabled", GateReason::analysisDisabled},
        {"unreadable", GateReason::unreadable},
        {"analysisFailed", GateReason::analysisFailed},
        {"timedOut", GateReason::timedOut},
        {"TimedOut", std::nullopt},
        {"timedOut ", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fromRawValue<GateReason>(c.text), c.reason) << c.text;
        if (c.reason) {
            EXPECT_EQ(quillmarsh::rawValue(*c.reason), c.text);
        }
    }
}

class SensitiveContentMemoTest : public ::testing::Test {
protected:
    static SensitiveContentMemo::Stamp memoStamp(std::string path, double modified, std::int64_t size,
                                                 std::optional<double> sidecarModified = std::nullopt,
                                                 std::optional<std::int64_t> sidecarSize = std::nullopt) {
        return {std::move(path), modified, size, sidecarModified, sidecarSize};
    }
    platform::testing::TestTimeScope time;
    std::filesystem::path scratch = platform::testing::makeScratchFolder("memo");
    std::filesystem::path file = scratch / "sensitive-content.json";
};

TEST_F(SensitiveContentMemoTest, AMatchNeedsTheSameVersionOfFileAndSidecar) {
    SensitiveContentMemo memo(file);
    memo.record(memoStamp("/p/a.jpg", 1000.0, 500), true);
    memo.record(memoStamp("/p/b.jpg", 1000.0, 500, 2000.0, 40), false);
    const struct {
        SensitiveContentMemo::Stamp stamp;
        std::optional<bool> answer;
    } cases[] = {
        {memoStamp("/p/a.jpg", 1000.5, 500), true},
        {memoStamp("/p/a.jpg", 999.2, 500), true},
        {memoStamp("/p/a.jpg", 1001.0, 500), std::nullopt},
        {memoStamp("/p/a.jpg", 1000.0, 501), std::nullopt},
        {memoStamp("/p/a.jpg", 1000.0, 500, 1500.0, 10), std::nullopt},  // a sidecar appeared
        {memoStamp("/p/b.jpg", 1000.0, 500, 2000.9, 40), false},
        {memoStamp("/p/b.jpg", 1000.0, 500, 2000.0, 41), std::nullopt},
        {memoStamp("/p/b.jpg", 1000.0, 500), std::nullopt},  // the sidecar went
        {memoStamp("/p/c.jpg", 1000.0, 500), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(memo.lookup(c.stamp), c.answer) << c.stamp.path << " " << c.stamp.modified;

    memo.save();
    const auto json = nlohmann::json::parse(std::ifstream(file));
    EXPECT_FALSE(json["/p/a.jpg"].contains("sidecarModified") || json["/p/a.jpg"].contains("sidecarSize"));
    EXPECT_EQ(json["/p/b.jpg"]["sidecarSize"], 40);
    SensitiveContentMemo reread(file);
    EXPECT_EQ(reread.lookup(memoStamp("/p/b.jpg", 1000.0, 500, 2000.0, 40)), false);
    EXPECT_EQ(reread.lookup(memoStamp("/p/a.jpg", 1000.0, 500)), true);
}

// Photos in folders named on another system ("Romé" in Latin-1, and "Romè"
// of the same text) keep their verdicts apart across a restart.
TEST_F(SensitiveContentMemoTest, VerdictsOfPathsThatAreNotUTF8AreKeptByteForByte) {
    SensitiveContentMemo memo(file);
    memo.record(memoStamp("/p/Rom\xe9/a.jpg", 1000.0, 500), true);
    memo.record(memoStamp("/p/Rom\xe8/a.jpg", 1000.0, 500), false);
    memo.save();
    SensitiveContentMemo reread(file);
    EXPECT_EQ(reread.lookup(memoStamp("/p/Rom\xe9/a.jpg", 1000.0, 500)), true);
    EXPECT_EQ(reread.lookup(memoStamp("/p/Rom\xe8/a.jpg", 1000.0, 500)), false);
}

TEST_F(SensitiveContentMemoTest, StampsStandardisePathsAndFollowTheSidecar) {
    std::filesystem::create_directories(scratch / "f");
    std::ofstream(scratch / "f" / "IMG_1.jpg") << "pixels";
    const auto plain = SensitiveContentMemo::stamp(URL::fileURL((scratch / "f" / "IMG_1.jpg").string()));
    const auto dotted =
        SensitiveContentMemo::stamp(URL::fileURL((scratch / "f" / "." / ".." / "f" / "IMG_1.jpg").string()));
    ASSERT_TRUE(plain && dotted);
    EXPECT_EQ(plain->path, dotted->path);
    EXPECT_EQ(plain->size, 6);
    EXPECT_FALSE(plain->sidecarSize);
    std::ofstream(scratch / "f" / "IMG_1.xmp") << "<x/>";
    const auto withSidecar = SensitiveContentMemo::stamp(URL::fileURL((scratch / "f" / "IMG_1.jpg").string()));
    ASSERT_TRUE(withSidecar);
    EXPECT_EQ(withSidecar->sidecarSize, 4);
    EXPECT_FALSE(SensitiveContentMemo::stamp(URL::fileURL((scratch / "f" / "none.jpg").string())));
}

TEST_F(SensitiveContentMemoTest, BadFilesAreReplacedAndLargeMemosPruned) {
    std::ofstream(file) << "not json";
    {
        SensitiveContentMemo memo(file);
        EXPECT_EQ(memo.count(), 0u);
        memo.save();  // nothing changed: the file stays as it is
        EXPECT_EQ(platform::FileSystem::readUTF8(file).value_or(""), "not json");
        memo.record(memoStamp("/p/new.jpg", 1.0, 1), false);
        memo.save();
        EXPECT_EQ(nlohmann::json::parse(std::ifstream(file)).size(), 1u);
    }
    time.clock().advance(1e9);  // later than every entry written below
    for (const int filed : {60000, 59999}) {
        nlohmann::json json = nlohmann::json::object();
        for (int i = 1; i <= filed; ++i)
            json["/p" + std::to_string(i)] = {{"modified", 1.0}, {"size", 1}, {"sensitive", false}, {"seen", double(i)}};
        std::ofstream(file) << json.dump();
        SensitiveContentMemo memo(file);
        memo.record(memoStamp("/p/now.jpg", 1.0, 1), false);
        memo.save();
        const auto saved = nlohmann::json::parse(std::ifstream(file));
        if (filed == 60000) {
            EXPECT_EQ(saved.size(), 30000u);
            EXPECT_TRUE(saved.contains("/p/now.jpg") && saved.contains("/p30002") && saved.contains("/p60000"));
            EXPECT_FALSE(saved.contains("/p30001"));
        } else {
            EXPECT_EQ(saved.size(), 60000u);
        }
    }
}

}  // namespace
