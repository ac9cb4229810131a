#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/search/SearchIndex.hpp"
#include "app/search/SearchPeopleExport.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace pe = SearchPeopleExport;
using platform::URL;

TEST(SearchPeopleExportTest, FaceBoxesTurnBackIntoTheStoredImage) {
    struct Case {
        int exif;
        XMPFaceRegion region;
    };
    for (const auto& c : std::vector<Case>{{1, {"", 0.1, 0.2, 0.3, 0.4}},
                                           {2, {"", 0.6, 0.2, 0.3, 0.4}},
                                           {3, {"", 0.6, 0.4, 0.3, 0.4}},
                                           {4, {"", 0.1, 0.4, 0.3, 0.4}},
                                           {5, {"", 0.2, 0.1, 0.4, 0.3}},
                                           {6, {"", 0.2, 0.6, 0.4, 0.3}},
                                           {7, {"", 0.4, 0.6, 0.4, 0.3}},
                                           {8, {"", 0.4, 0.1, 0.4, 0.3}}}) {
        SCOPED_TRACE(c.exif);
        const auto r = pe::regionOfFace(0.1, 0.2, 0.3, 0.4, XMPOrientation::fromEXIF(c.exif));
        EXPECT_NEAR(r.x, c.region.x, 1e-12);
        EXPECT_NEAR(r.y, c.region.y, 1e-12);
        EXPECT_NEAR(r.width, c.region.width, 1e-12);
        EXPECT_NEAR(r.height, c.region.height, 1e-12);
    }
}

TEST(SearchPeopleExportTest, ThePlanWritesNamedVisiblePeopleAndCountsTheRest) {
    SearchIndex index(platform::testing::makeScratchFolder("people-export") / "search.sqlite");
    PeopleFace face;
    face.x = 0.1;
    face.y = 0.2;
    face.width = 0.3;
    face.height = 0.4;
    face.sizePixels = 200;
    face.embedding = std::vector<float>{1, 0};
    auto later = face;
    later.x = 0.5;
    later.width = 0.1;
    // name of the photo, its recorded orientation, the people of its faces
    struct Photo {
        const char* name;
        int orientation;
        std::vector<const char*> people;  // "" nobody's name, "-" hidden
    };
    const std::vector<Photo> photos = {{"turned", 6, {"Anna", "Bruno"}},
                                       {"sidecar", 0, {"Anna"}},
                                       {"nameless", 1, {""}},
                                       {"hidden", 1, {"-"}},
                                       {"garbage", 1, {"Anna"}}};
    std::map<std::string, std::int64_t> people;
    for (const auto& p : photos) {
        const auto path = fmt::format("/p/{}.jpg", p.name);
        index.upsertTouched({{path, "/p", 1, 0}});
        SearchPeopleRecord record{{}, 1024, p.orientation};
        for (std::size_t i = 0; i < p.people.size(); ++i) record.faces.push_back(i ? later : face);
        index.writePeople({{path, record}}, 2);
        index.perform([&] {
            const auto faces = index.faces(path);
            for (std::size_t i = 0; i < faces.size(); ++i) {
                const std::string who = p.people[i];
                const auto name = who == "-" ? std::string("Hidden") : who;
                if (auto known = people.find(name); known != people.end() && !name.empty())
                    index.assignFaces({faces[i].id}, known->second, true);
                else
                    people[name] = index.createPerson(name, {faces[i].id});
                if (who == "-") index.setHidden(true, people[name]);
            }
        });
    }
    index.upsertTouched({{"/p/fresh.jpg", "/p", 1, 0}});
    pe::Services services;
    services.isReadOnly = [](const URL& url) { return url.path().starts_with("/ro/"); };
    services.readMetadata = [](const URL& url) -> std::optional<pe::StoredImage> {
        if (url.lastPathComponent() == "garbage.jpg") return pe::StoredImage{0, 0, 1};
        return pe::StoredImage{6000, 4000, 3};
    };
    services.sidecarOrientation = [](const URL&) -> std::optional<XMPOrientation> {
        return XMPOrientation::fromEXIF(2);
    };
    std::vector<URL> urls;
    for (const char* name :
         {"turned", "sidecar", "nameless", "hidden", "garbage", "fresh", "unknown"})
        urls.push_back(URL::fileURL(fmt::format("/p/{}.jpg", name)));
    urls.push_back(URL::fileURL("/ro/x.jpg"));

    const auto plan = pe::makePlan(urls, index, services);
    ASSERT_EQ(plan.work.size(), 2u);
    EXPECT_EQ(plan.people, 3);
    EXPECT_EQ(plan.noNames, 2);
    EXPECT_EQ(plan.notAnalyzed, 2);
    EXPECT_EQ(plan.readOnly, 1);
    EXPECT_EQ(plan.unreadable, 1);
    const auto& turned = plan.work[0];
    EXPECT_EQ(turned.storedWidth, 6000);
    ASSERT_EQ(turned.regions.size(), 2u);
    EXPECT_EQ(turned.regions[0].name, "Anna");
    EXPECT_NEAR(turned.regions[0].x, 0.2, 1e-9);  // orientation 6 as the people pass saw it
    EXPECT_NEAR(turned.regions[0].y, 0.6, 1e-9);
    EXPECT_EQ(turned.regions[1].name, "Bruno");
    EXPECT_NEAR(plan.work[1].regions[0].x, 0.6, 1e-9);  // the sidecar's mirror before the file's
    EXPECT_EQ(pe::planSummary(plan),
              "2 photos · 3 people · 2 without a name · 2 not analyzed yet · 1 read-only");
}

TEST(SearchPeopleExportTest, WritingCountsRegionsAndTheAlertsSayWhy) {
    struct Case {
        pe::Plan plan;
        const char* message;
    };
    for (const auto& c :
         std::vector<Case>{{{{}, 0, 3, 0, 0, 0}, "These photos have not been analyzed yet"},
                           {{{}, 0, 0, 0, 3, 0}, "These photos are in a read-only shared folder"},
                           {{{}, 0, 2, 1, 0, 0}, "Nobody here has a name yet"}}) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(pe::emptyPlanAlert(c.plan, 3).message, c.message);
    }

    pe::Plan plan;
    for (int i = 0; i < 7; ++i)
        plan.work.push_back({URL::fileURL(fmt::format("/p/{}.jpg", i)), {}, 10, 10});
    plan.noNames = 2;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::vector<std::string> stale, log;
    pe::Writer writer;
    writer.writePeople = [](const pe::Job& job, bool keywords,
                            std::string& error) -> std::optional<std::vector<std::string>> {
        EXPECT_TRUE(keywords);
        if (job.url.lastPathComponent() == "3.jpg") {
            error = "unreadable sidecar";
            return std::nullopt;
        }
        if (job.url.lastPathComponent() == "4.jpg") return std::vector<std::string>{};
        return std::vector<std::string>{"Anna", "Bruno"};
    };
    writer.markStale = [&](const std::string& path) { stale.push_back(path); };
    writer.progress = [&](std::int64_t done, std::int64_t total) {
        progress.emplace_back(done, total);
    };
    writer.log = [&](std::string line) { log.push_back(std::move(line)); };
    const auto outcome = pe::writeAll(plan, true, writer);
    EXPECT_EQ(outcome.regionsWritten, 10);
    EXPECT_EQ(outcome.photosChanged, 5);
    EXPECT_EQ(stale.size(), 5u);
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{5, 7}, {7, 7}}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "⚠️ Export persone: 3.jpg — unreadable sidecar",
                       "👤 Export persone: 10 regioni scritte in 5 foto, 1 non riuscite"}));
    const auto alert = pe::resultAlert(outcome, plan);
    EXPECT_TRUE(alert.warning);
    EXPECT_EQ(alert.message, "10 people written into 5 photos");
    EXPECT_EQ(alert.informative,
              "They are in the XMP sidecars now, next to the photos, where Lightroom, Bridge "
              "and Windows read them.\n2 photos have faces that nobody has named yet and were left "
              "alone.\n1 sidecars could not be changed and were left exactly as they were: 3.jpg");
    EXPECT_EQ(pe::resultAlert({}, {}).message, "0 new people");
}

// The command with the real sidecar writer on two photos of a scratch folder.
class PeopleExportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"a.jpg", "b.jpg"}) {
            photos.push_back(URL::fileURL((folder / name).string()));
            std::ofstream(folder / name) << "not a picture";
        }
    }
    pe::Command command() {
        pe::Command c;
        c.plan = [](const std::vector<URL>& urls) {
            pe::Plan plan;
            for (const auto& url : urls)
                plan.work.push_back({url, {{"Élodie", 0.1, 0.2, 0.3, 0.4}}, 4000, 3000});
            plan.people = static_cast<std::int64_t>(urls.size());
            plan.noNames = 1;
            return plan;
        };
        c.defaults = &defaults;
        c.writer = pe::Writer::standard();
        c.writer.markStale = [this](const std::string& path) { stale.push_back(path); };
        c.writer.log = [this](std::string line) { log.push_back(std::move(line)); };
        return c;
    }
    pe::Presenter presenter() {
        pe::Presenter p;
        auto& w = p.windows;
        w.beep = [this] { events.push_back("beep"); };
        w.showAlert = [this](const pe::Alert& a) {
            events.push_back(fmt::format("alert{} {}", a.warning ? "!" : "", a.message));
        };
        w.showProgress = [this](const std::string& title, std::int64_t total) {
            events.push_back(fmt::format("{} 0/{}", title, total));
        };
        w.progress = [this](std::int64_t done, std::int64_t total) {
            events.push_back(fmt::format("{}/{}", done, total));
        };
        w.dismissProgress = [this] { events.push_back("dismiss"); };
        w.refreshCurrentFolder = [this] { events.push_back("refresh"); };
        p.confirm = [this](bool keywords, const std::string& summary) -> std::optional<bool> {
            events.push_back(fmt::format("confirm {}: {}", keywords, summary));
            return answer;
        };
        return p;
    }
    void run(const std::vector<URL>& urls) {
        events.clear();
        pe::run(
            urls, [this] { return applies.at(asked++ % applies.size()); }, presenter(), command());
        time.runUntilIdle();
    }
    std::string sidecar(const char* name) {
        std::ifstream in(folder / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path folder = platform::testing::makeScratchFolder("people-export-command");
    platform::UserDefaults defaults{folder / "defaults.json"};
    std::vector<URL> photos;
    std::optional<bool> answer = false;
    std::vector<bool> applies{true};
    std::size_t asked = 0;
    std::vector<std::string> events, stale, log;
};

TEST_F(PeopleExportCommandTest, ConfirmedPeopleAreWrittenOnceWithTheKeywordsChosen) {
    run(photos);
    EXPECT_EQ(events, (std::vector<std::string>{
                          "confirm true: 2 photos · 2 people · 1 without a name",
                          "Writing the people into the sidecars… 0/2", "2/2", "dismiss", "refresh",
                          "alert 2 people written into 2 photos"}));
    EXPECT_FALSE(defaults.value(pe::keywordsKey));
    EXPECT_EQ(stale.size(), 2u);
    EXPECT_EQ(log.front(), "👤 Export persone: 2 foto, 2 regioni candidate, senza keyword");
    const auto text = sidecar("a.xmp");
    EXPECT_NE(text.find("Élodie"), std::string::npos);
    EXPECT_NE(text.find("0.250000"), std::string::npos);  // the MWG centre x
    EXPECT_EQ(text.find("dc:subject"), std::string::npos);

    // The box opens as it was left, and the regions are there already.
    stale.clear();
    run(photos);
    EXPECT_EQ(events.front(), "confirm false: 2 photos · 2 people · 1 without a name");
    EXPECT_EQ(events.back(), "alert 0 new people");
    EXPECT_TRUE(stale.empty());
    EXPECT_EQ(sidecar("a.xmp"), text);
}

TEST_F(PeopleExportCommandTest, NothingIsWrittenWithoutPhotosAnswersOrScope) {
    struct Case {
        const char* name;
        std::size_t photos;
        std::optional<bool> answer;
        std::vector<bool> applies;
        std::size_t events;
    };
    for (const auto& c :
         std::vector<Case>{{"no photos", 0, true, {true}, 1},
                           {"moved on at once", 2, true, {false}, 0},
                           {"cancelled", 2, std::nullopt, {true}, 1},
                           {"moved on while asked", 2, true, {true, false}, 1},
                           {"moved on before the write", 2, true, {true, true, false}, 3}}) {
        SCOPED_TRACE(c.name);
        answer = c.answer;
        applies = c.applies;
        asked = 0;
        run(std::vector<URL>(photos.begin(), photos.begin() + static_cast<long>(c.photos)));
        EXPECT_EQ(events.size(), c.events);
        EXPECT_FALSE(std::filesystem::exists(folder / "a.xmp"));
    }
}

}  // namespace
}  // namespace quillmarsh
