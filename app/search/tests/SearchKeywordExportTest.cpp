#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/search/SearchKeywordExport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace ke = SearchKeywordExport;
using platform::URL;

VisionTag tag(const char* label, double confidence, bool exported = false) {
    VisionTag t;
    t.label = label;
    t.confidence = confidence;
    if (exported) t.exportedAt = platform::Date::fromUnixTime(1);
    return t;
}

TEST(SearchKeywordExportTest, ThePlanTakesUnexportedLabelsAtOrAboveTheThreshold) {
    const std::vector<URL> urls{URL::fileURL("/p/a.jpg"), URL::fileURL("/p/b.jpg"),
                                URL::fileURL("/p/c.jpg"), URL::fileURL("/ro/d.jpg"),
                                URL::fileURL("/p/e.jpg")};
    const std::map<std::string, std::vector<VisionTag>> tags{
        {"/p/a.jpg", {tag("dog", 0.9), tag("beach", 0.5), tag("sand", 0.2)}},
        {"/p/b.jpg", {tag("cat", 0.9, true)}},
        {"/p/e.jpg", {}},
    };
    auto readOnly = [](const URL& url) { return url.path().starts_with("/ro/"); };
    const auto p = ke::plan(urls, tags, 0.5, readOnly);
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].second, (std::vector<std::string>{"dog", "beach"}));
    EXPECT_EQ(p.keywordCount, 2);
    EXPECT_EQ(p.notAnalyzed, 2);
    EXPECT_EQ(p.readOnly, 1);
    EXPECT_EQ(ke::summary(p), "1 photo · 2 new keywords · 2 not analyzed yet · 1 read-only");
    EXPECT_EQ(ke::plan(urls, tags, ke::thresholdOptions[0], readOnly).keywordCount, 3);
}

// One photo or keyword is named in the singular, more in the plural.
TEST(SearchKeywordExportTest, CountsNameTheirNounsInTheirNumber) {
    struct Case {
        std::int64_t photos, keywords;
        const char* summary;
        const char* added;
    };
    const Case cases[] = {
        {1, 1, "1 photo · 1 new keyword", "1 keyword added to 1 photo"},
        {1, 3, "1 photo · 3 new keywords", "3 keywords added to 1 photo"},
        {2, 2, "2 photos · 2 new keywords", "2 keywords added to 2 photos"},
    };
    for (const Case& c : cases) {
        ke::Plan p;
        for (std::int64_t i = 0; i < c.photos; ++i)
            p.entries.emplace_back(URL::fileURL("/p/" + std::to_string(i) + ".jpg"),
                                   std::vector<std::string>{"dog"});
        p.keywordCount = c.keywords;
        EXPECT_EQ(ke::summary(p), c.summary);
        ke::WriteOutcome out;
        out.keywordsAdded = c.keywords;
        out.photosChanged = c.photos;
        EXPECT_EQ(ke::resultAlert(out, p).message, c.added);
    }
}

TEST(SearchKeywordExportTest, ThresholdsAndEmptyPlansSayWhy) {
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("export") / "d.json");
    struct Case {
        double stored;
        double used;
    };
    for (const auto& c :
         {Case{0, ke::thresholdOptions[0]}, Case{0.8, 0.8}, Case{0.42, ke::thresholdOptions[0]},
          Case{-1, ke::thresholdOptions[0]}, Case{0.30005, 0.30005}}) {
        defaults.set(ke::thresholdKey.key(), c.stored);
        EXPECT_DOUBLE_EQ(ke::savedThreshold(defaults), c.used) << c.stored;
    }
    EXPECT_EQ(ke::thresholdTitle(ke::thresholdOptions[0]), "Every recognized tag (0.10 and above)");
    EXPECT_EQ(ke::thresholdTitle(0.5), "Only tags above 0.50");

    ke::Plan none;
    none.notAnalyzed = 3;
    EXPECT_EQ(ke::emptyPlanAlert(none, 3, false).message,
              "Recognition is not available on this system");
    EXPECT_EQ(ke::emptyPlanAlert(none, 3, true).message, "These photos have not been analyzed yet");
    ke::Plan shared;
    shared.readOnly = 2;
    EXPECT_EQ(ke::emptyPlanAlert(shared, 2, false).message,
              "These photos are in a read-only shared folder");
    ke::Plan mixed;
    mixed.readOnly = 1;
    mixed.notAnalyzed = 1;
    const auto alert = ke::emptyPlanAlert(mixed, 2, false);
    EXPECT_EQ(alert.message, "0 new keywords");
    EXPECT_EQ(alert.informative,
              "Every recognized tag above the chosen confidence is already in these sidecars. To "
              "remove a keyword, delete it in Lightroom or Bridge — Quillmarsh never takes one "
              "out.");
}

TEST(SearchKeywordExportTest, TheWriteCountsAddsReportsFailuresAndMarksWhatItWrote) {
    ke::Plan p;
    for (int i = 0; i < 12; ++i)
        p.entries.emplace_back(URL::fileURL("/p/" + std::to_string(i) + ".jpg"),
                               std::vector<std::string>{"dog"});
    std::vector<std::int64_t> progress;
    std::vector<std::string> stale;
    std::size_t marked = 0;
    ke::Writer w;
    w.addKeywords = [](const std::vector<std::string>& k, const URL& url,
                       std::string& error) -> std::optional<std::vector<std::string>> {
        const auto name = url.lastPathComponent();
        if (name == "3.jpg" || name.starts_with("1")) {
            error = "read-only";
            return std::nullopt;
        }
        if (name == "2.jpg") return std::vector<std::string>{};  // already there
        return k;
    };
    w.markStale = [&](const std::string& path) { stale.push_back(path); };
    w.markExported = [&](const auto& written) { marked = written.size(); };
    w.progress = [&](std::int64_t done, std::int64_t) { progress.push_back(done); };
    const auto out = ke::write(p, w);
    EXPECT_EQ(progress, (std::vector<std::int64_t>{5, 10, 12}));
    EXPECT_EQ(out.failures, (std::vector<std::string>{"1.jpg", "3.jpg", "10.jpg", "11.jpg"}));
    EXPECT_EQ(marked, 8u);  // the one already in its sidecar too
    EXPECT_EQ(out.photosChanged, 7);
    EXPECT_EQ(stale.size(), 7u);
    const auto alert = ke::resultAlert(out, p);
    EXPECT_TRUE(alert.warning);
    EXPECT_EQ(alert.message, "7 keywords added to 7 photos");
    EXPECT_NE(alert.informative.find("4 sidecars could not be changed and were left exactly as "
                                     "they were: 1.jpg, 3.jpg, 10.jpg, 11.jpg"),
              std::string::npos);
}

// The command with fake services: twelve photos with labels, one without.
class KeywordExportCommandTest : public ::testing::Test {
protected:
    ke::Services services() {
        ke::Services s;
        s.visionTags = [](const std::vector<std::string>& paths) {
            std::map<std::string, std::vector<VisionTag>> tags;
            for (const auto& path : paths)
                if (path != "/p/none.jpg") tags[path] = {tag("dog", 0.9), tag("sand", 0.2)};
            return tags;
        };
        s.defaults = &defaults;
        s.writer.addKeywords = [this](const std::vector<std::string>& keywords, const URL& url,
                                      std::string&) -> std::optional<std::vector<std::string>> {
            written.push_back(url.lastPathComponent());
            return keywords;
        };
        s.writer.markExported = [this](const auto& done) { exported = done.size(); };
        s.writer.log = [this](std::string line) { log.push_back(std::move(line)); };
        return s;
    }
    ke::Presenter presenter() {
        ke::Presenter p;
        p.beep = [this] { events.push_back("beep"); };
        p.showAlert = [this](const ke::Alert& a) { events.push_back("alert " + a.message); };
        p.confirm =
            [this](double threshold,
                   const std::function<std::string(double)>& summaryAt) -> std::optional<double> {
            events.push_back(fmt::format("confirm {:.2f}: {} / {}", threshold, summaryAt(threshold),
                                         summaryAt(0.95)));
            return answer;
        };
        p.showProgress = [this](const std::string& title, std::int64_t total) {
            events.push_back(fmt::format("{} 0/{}", title, total));
        };
        p.progress = [this](std::int64_t done, std::int64_t total) {
            events.push_back(fmt::format("{}/{}", done, total));
        };
        p.dismissProgress = [this] { events.push_back("dismiss"); };
        p.refreshCurrentFolder = [this] { events.push_back("refresh"); };
        return p;
    }
    std::vector<URL> photos(int count) {
        std::vector<URL> urls;
        for (int i = 0; i < count; ++i) urls.push_back(URL::fileURL(fmt::format("/p/{}.jpg", i)));
        return urls;
    }
    void run(const std::vector<URL>& urls) {
        ke::exportRecognizedTags(
            urls, [this] { return applies.at(asked++ % applies.size()); }, presenter(), services());
        time.runUntilIdle();
    }

    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("keyword-export") /
                                    "defaults.json"};
    std::optional<double> answer = ke::thresholdOptions[1];
    std::vector<bool> applies{true};
    std::size_t asked = 0;
    std::vector<std::string> events, written, log;
    std::size_t exported = 0;
};

TEST_F(KeywordExportCommandTest, ConfirmedPlansAreWrittenWithProgressAndAResult) {
    auto urls = photos(12);
    urls.push_back(URL::fileURL("/p/none.jpg"));
    run(urls);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "confirm 0.10: 12 photos · 24 new keywords · 1 not analyzed yet / 0 "
                          "photos · 0 new keywords · 1 not analyzed yet",
                          "Writing keywords into the sidecars… 0/12", "5/12", "10/12", "12/12",
                          "dismiss", "refresh", "alert 12 keywords added to 12 photos"}));
    EXPECT_EQ(written.size(), 12u);
    EXPECT_EQ(exported, 12u);
    EXPECT_DOUBLE_EQ(defaults.value(ke::thresholdKey), ke::thresholdOptions[1]);
    EXPECT_EQ(log.front(), "🏷️ Export keyword: 12 foto, 12 etichette candidate");
}

TEST_F(KeywordExportCommandTest, NothingIsWrittenWithoutPhotosAnswersOrScope) {
    struct Case {
        const char* name;
        int photos;
        std::optional<double> answer;
        std::vector<bool> applies;
        std::vector<std::string> events;
        bool saved;
    };
    const std::string confirm =
        "confirm 0.10: 2 photos · 4 new keywords / 0 photos · 0 new keywords";
    for (const auto& c : std::vector<Case>{
             {"no photos", 0, 0.3, {true}, {"beep"}, false},
             {"moved on at once", 2, 0.3, {false}, {}, false},
             {"cancelled", 2, std::nullopt, {true}, {confirm}, false},
             {"moved on while asked", 2, 0.3, {true, false}, {confirm}, true},
             {"moved on before the write",
              2,
              0.3,
              {true, true, false},
              {confirm, "Writing keywords into the sidecars… 0/2", "dismiss"},
              true},
             {"threshold above every label", 2, 0.95, {true}, {confirm}, true},
         }) {
        SCOPED_TRACE(c.name);
        defaults.removeObject(ke::thresholdKey.key());
        events.clear();
        written.clear();
        asked = 0;
        answer = c.answer;
        applies = c.applies;
        run(photos(c.photos));
        EXPECT_EQ(events, c.events);
        EXPECT_TRUE(written.empty());
        EXPECT_EQ(defaults.value(ke::thresholdKey) > 0, c.saved);
    }
}

TEST_F(KeywordExportCommandTest, PhotosWithoutLabelsAreToldRecognitionIsNotAvailable) {
    run({URL::fileURL("/p/none.jpg")});
    EXPECT_EQ(events,
              std::vector<std::string>{"alert Recognition is not available on this system"});
}

}  // namespace
}  // namespace quillmarsh
