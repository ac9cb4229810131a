// The publishing journey: A publishes a folder as a web gallery through the
// publish window; the public gallery service (quillmarsh-cloud-web) serves
// it and a headless browser shows every image loaded; a photo A rotates is
// republished and the browser, coming back, shows it turned; unpublishing in
// the published galleries window takes the gallery off the web; closing the
// publish window while its last upload runs leaves the gallery listed or
// removed, never online and unlisted. On the embedded store and on PostgreSQL.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>

#include "app/shell/tests/journeys/HeadlessBrowser.hpp"
#include "app/shell/tests/journeys/SharingSteps.hpp"
#include "platform/FileSystem.hpp"

namespace journeys {
namespace {

using Clock = std::chrono::steady_clock;

const std::map<std::string, std::string> kPendingSteps = {};

constexpr double publishBound = 180;
constexpr double webBound = 60;
// The republisher waits for five quiet seconds before it resends.
constexpr double republishBound = 120;

const std::string kWindowTitle = "Publish Photos Online";
const std::vector<std::string> kPhotos = {"lagoon.jpg", "reeds.jpg"};

// What the gallery page shows once loaded: its text and each image with its
// natural size (0 until it has loaded). Images still waiting are scrolled
// into view, as a visitor scrolls to them.
constexpr const char* kPageExpression = R"js(JSON.stringify((() => {
  const images = [...document.querySelectorAll("#photos img")];
  for (const image of images) if (!image.complete) image.scrollIntoView();
  return {
    ready: document.readyState === "complete" && location.protocol === "http:",
    text: document.body ? document.body.innerText : "",
    images: images.map(i => ({name: i.alt, complete: i.complete,
                              width: i.naturalWidth, height: i.naturalHeight}))
  };
})()))js";

// Whether the page shows exactly `names`, each image loaded with a size.
bool showsLoaded(const json& page, const std::vector<std::string>& names) {
    std::multiset<std::string> shown, wanted(names.begin(), names.end());
    for (const auto& image : page.value("images", json::array())) {
        if (!image.value("complete", false) || image.value("width", 0) <= 0) return false;
        shown.insert(image.value("name", ""));
    }
    return shown == wanted;
}

// The image `name` of a page: its natural width and height, none without it.
std::optional<std::pair<int, int>> imageSize(const json& page, const std::string& name) {
    for (const auto& i : page.value("images", json::array()))
        if (i.value("name", "") == name)
            return std::pair{i.value("width", 0), i.value("height", 0)};
    return std::nullopt;
}

// Whether the page has its listing and every image has loaded or failed.
bool settled(const json& page) {
    if (!page.value("ready", false) || page.value("text", "").find("Loading…") != std::string::npos)
        return false;
    for (const auto& image : page.value("images", json::array()))
        if (!image.value("complete", false)) return false;
    return true;
}

bool saysGone(const json& page) {
    return page.value("text", "").find("This gallery no longer exists") != std::string::npos &&
           page.value("images", json::array()).empty();
}

// A photo of noise, large enough that its upload takes a while.
void writeNoise(const fs::path& path, int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    std::minstd_rand random(7);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) line[x] = QRgb(random()) | 0xff000000u;
    }
    ASSERT_TRUE(picture.save(QString::fromStdString(path.string()), "JPEG", 95)) << path;
}

// The gallery's identifier from A's log line of the publish titled `title`.
std::optional<std::string> galleryLogged(const std::string& log, const std::string& title) {
    const std::string head = "🌐 PUBLISH WEB: galleria ";
    for (auto at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
        const auto start = at + head.size();
        const auto end = log.find(' ', start);
        const auto line = log.substr(start, log.find('\n', start) - start);
        if (line.find("“" + title + "”") != std::string::npos)
            return log.substr(start, end - start);
    }
    return std::nullopt;
}

class PublishingJourney : public TwoUserJourney {
protected:
    // The gallery service over the cloud, on a port of its own, and the
    // gallery link base in A's settings pointing at it.
    bool startWeb() {
        auto arguments = cloud_->webReaderArguments();
        EXPECT_TRUE(arguments) << arguments.error();
        if (!arguments) return false;
        arguments->insert(arguments->end(), {"--listen", "127.0.0.1:0"});
        auto started = web_.start(QM_CLOUD_WEB_PATH, *arguments, root_ / "web-output.txt");
        EXPECT_TRUE(started) << started.error();
        const std::string head = "Serving public galleries at ";
        const bool serving = pollUntil(
            [&] {
                return web_.output().find("/gallery/\n") != std::string::npos || !web_.running();
            },
            30);
        const std::string output = web_.output();
        const auto at = output.find(head);
        EXPECT_TRUE(serving && at != std::string::npos) << output;
        if (!serving || at == std::string::npos) return false;
        webBase_ = output.substr(at + head.size(), output.find('\n', at) - at - head.size());
        json settings = json::parse(readText(owner_->settings));
        settings["webGalleryBaseURL"] = webBase_;
        EXPECT_TRUE(
            platform::FileSystem::writeAtomically(owner_->settings, settings.dump(2), 0600));
        a_->signIn(*owner_);
        return true;
    }

    // The browser of one visitor, who comes back to the same galleries.
    bool startBrowser() {
        if (!HeadlessBrowser::installed()) {
            const char* ci = std::getenv("CI");
            if (ci && std::string(ci) == "true")
                ADD_FAILURE() << HeadlessBrowser::program << " is not installed (scripts/deps)";
            else
                [&] { GTEST_SKIP() << HeadlessBrowser::program << " is not installed"; }();
            return false;
        }
        auto started = HeadlessBrowser::start(root_ / "browser");
        EXPECT_TRUE(started) << started.error();
        if (!started) return false;
        browser_ = std::move(*started);
        return true;
    }

    // Loads `link` again until `done` holds for what the page shows once it
    // has settled, at most `seconds`: the last page read.
    json visit(const std::string& link, const std::function<bool(const json&)>& done,
               double seconds) {
        json last;
        pollUntil(
            [&] {
                auto page = browser_->read(link, kPageExpression, settled, 15);
                if (page) last = *page;
                return page && done(last);
            },
            seconds, 0.5);
        return last;
    }

    // Shows `folder`, selects all its photos and opens the publish window;
    // Publish once the content and account checks allow it.
    void publishFolder(const fs::path& folder, const std::vector<std::string>& photos) {
        ASSERT_NO_FATAL_FAILURE(openFolder(*a_, folder));
        json last;
        ASSERT_TRUE(
            a_->waitFor([&](const json& s) { return showsWithPictures(s, photos); }, 60, &last))
            << last.dump(1);
        ASSERT_NO_FATAL_FAILURE(selectCell(*a_, photos.front()));
        ASSERT_TRUE(a_->menu({"Edit", "Select All"}).value("ok", false));
        ASSERT_TRUE(pollUntil(
            [&] {
                last = a_->state();
                for (const auto& name : photos)
                    if (const json* c = cell(last, name); !c || (*c)["selected"] != true)
                        return false;
                return true;
            },
            10))
            << last.dump(1);
        ASSERT_TRUE(a_->menu({"Share", "Publish Photos Online…"}).value("ok", false));
        // Without the content model (scripts/deps installs it) no photo passes the filter.
        bool refused = false;
        ASSERT_TRUE(pollUntil(
            [&] {
                refused =
                    windowSays(a_->state(), "none has passed the content filter", kWindowTitle);
                return refused || a_->clickIn(kWindowTitle, "Publish").value("ok", false);
            },
            publishBound))
            << a_->state().dump(1);
        ASSERT_FALSE(refused) << "the content check passed no photo: is its model installed?\n"
                              << a_->log();
    }

    // The publish window's link, once it says the gallery is published.
    std::string publishedLink() {
        json last;
        const bool published = pollUntil(
            [&] {
                last = a_->state();
                return windowSays(last, "Published — link copied to the clipboard", kWindowTitle) &&
                       last.value("clipboard", "").find("g=") != std::string::npos;
            },
            publishBound);
        EXPECT_TRUE(published) << last.dump(1);
        return published ? last.value("clipboard", "") : std::string();
    }

    bool listed(const std::string& galleryID) {
        const std::string list = readText(a_->dataFolder() / "published-galleries.json");
        return list.find("\"" + galleryID + "\"") != std::string::npos;
    }

    void TearDown() override {
        if (HasFailure()) {
            std::printf("---- the gallery service's output ----\n%s\n", web_.output().c_str());
            if (browser_)
                std::printf("---- the browser's output ----\n%s\n", browser_->output().c_str());
        }
        browser_.reset();
        web_.stop(10);
        TwoUserJourney::TearDown();
    }

    Service web_;
    std::string webBase_;
    std::unique_ptr<HeadlessBrowser> browser_;
};

TEST_P(PublishingJourney, AWebGalleryGoesOnlineChangesAndGoes) {
    if (!makeCloud("publishing")) return;
    if (!startBrowser()) return;
    ASSERT_TRUE(startWeb());
    Steps steps(storeName(GetParam()), kPendingSteps);
    const fs::path lagoon = root_ / "A" / "home" / "Pictures" / "Lagoon";
    const fs::path marsh = root_ / "A" / "home" / "Pictures" / "Marsh";
    fs::create_directories(lagoon);
    fs::create_directories(marsh);
    ASSERT_NO_FATAL_FAILURE(writePhoto(lagoon / "lagoon.jpg", QColor(40, 110, 160)));
    ASSERT_NO_FATAL_FAILURE(writePhoto(lagoon / "reeds.jpg", QColor(150, 160, 60)));
    // Five photos go in the first request, the large last one alone in the last.
    std::vector<std::string> marshPhotos;
    for (int i = 1; i <= 5; ++i) {
        marshPhotos.push_back("marsh-" + std::to_string(i) + ".jpg");
        ASSERT_NO_FATAL_FAILURE(writePhoto(marsh / marshPhotos.back(), QColor(20 * i, 90, 120)));
    }
    marshPhotos.push_back("marsh-6.jpg");
    ASSERT_NO_FATAL_FAILURE(writeNoise(marsh / "marsh-6.jpg", 4000, 3000));
    ASSERT_TRUE(a_->start()) << "A did not start";

    std::string link;
    const bool online = steps.step("A publishes a web gallery and the web shows every image", [&] {
        ASSERT_NO_FATAL_FAILURE(publishFolder(lagoon, kPhotos));
        const auto published = Clock::now();
        link = publishedLink();
        ASSERT_FALSE(link.empty());
        EXPECT_EQ(link.rfind(webBase_, 0), 0u) << link;
        steps.time("Publish to the link in the window", secondsSince(published));
        const json page = visit(
            link, [](const json& p) { return showsLoaded(p, kPhotos); }, webBound);
        EXPECT_TRUE(showsLoaded(page, kPhotos)) << page.dump(1);
        steps.time("Publish to every image loaded on the web", secondsSince(published));
        const auto reeds = imageSize(page, "reeds.jpg");
        ASSERT_TRUE(reeds);
        EXPECT_GT(reeds->first, reeds->second) << page.dump(1);
        a_->clickIn(kWindowTitle, "Done");
    });

    steps.step(
        "a republish after an edit shows the edit",
        [&] {
            ASSERT_NO_FATAL_FAILURE(selectCell(*a_, "reeds.jpg"));
            const auto rotated = Clock::now();
            ASSERT_TRUE(a_->menu({"Transform", "Rotate Clockwise"}).value("ok", false));
            const auto turned = [](const json& p) {
                const auto reeds = imageSize(p, "reeds.jpg");
                return showsLoaded(p, kPhotos) && reeds && reeds->second > reeds->first;
            };
            const json page = visit(link, turned, republishBound);
            EXPECT_TRUE(turned(page)) << "the visitor's page after the rotation:\n" << page.dump(1);
            steps.time("the rotation to the turned image on the web", secondsSince(rotated));
        },
        online);

    steps.step(
        "unpublishing takes the gallery off the web",
        [&] {
            ASSERT_TRUE(a_->menu({"Share", "Published Galleries…"}).value("ok", false));
            ASSERT_TRUE(pollUntil([&] { return a_->click("Unpublish…").value("ok", false); }, 20))
                << a_->state().dump(1);
            json last;
            ASSERT_TRUE(a_->waitFor(
                [](const json& s) { return windowSays(s, "Unpublish “Lagoon”?"); }, 10, &last))
                << last.dump(1);
            const auto unpublished = Clock::now();
            ASSERT_TRUE(a_->click("Unpublish").value("ok", false));
            const json page = visit(link, saysGone, webBound);
            EXPECT_TRUE(saysGone(page)) << page.dump(1);
            steps.time("Unpublish to the gallery gone from the web", secondsSince(unpublished));
            EXPECT_TRUE(
                a_->waitFor([](const json& s) { return !windowSays(s, "Lagoon"); }, 30, &last))
                << last.dump(1);
        },
        online);

    steps.step(
        "closing the window during the last upload leaves the gallery listed or removed", [&] {
            ASSERT_NO_FATAL_FAILURE(publishFolder(marsh, marshPhotos));
            // The first request's photos are up: the last request runs.
            json last;
            ASSERT_TRUE(pollUntil(
                [&] {
                    last = a_->state();
                    return windowSays(last, "5 of 6 photos uploaded", kWindowTitle) ||
                           windowSays(last, "Copy Link", kWindowTitle);
                },
                publishBound, 0.02))
                << last.dump(1);
            const bool duringUpload = !windowSays(last, "Copy Link", kWindowTitle);
            const auto closed = Clock::now();
            ASSERT_TRUE(a_->close(kWindowTitle).value("ok", false));
            std::optional<std::string> gallery;
            ASSERT_TRUE(pollUntil(
                [&] { return (gallery = galleryLogged(a_->log(), "Marsh")).has_value(); }, 10))
                << a_->log();
            const std::string marshLink =
                webBase_ + "?g=" + *gallery +
                (link.find("&env=development") != std::string::npos ? "&env=development" : "");
            // Settled: listed, or off the web after its rollback.
            const auto settled = [&](const json& page) {
                return listed(*gallery) ||
                       (saysGone(page) &&
                        a_->log().find("↩️ PUBLISH WEB: rollback") != std::string::npos);
            };
            const json page = visit(marshLink, settled, webBound);
            const bool isListed = listed(*gallery);
            EXPECT_TRUE(settled(page)) << "online and unlisted? " << page.dump(1);
            if (isListed) {
                EXPECT_TRUE(showsLoaded(
                    visit(
                        marshLink, [&](const json& p) { return showsLoaded(p, marshPhotos); },
                        webBound),
                    marshPhotos));
            }
            std::printf("the window closed %s; the gallery is %s\n",
                        duringUpload ? "during the last upload" : "after the publish",
                        isListed ? "listed and online" : "removed");
            steps.time("the close to the gallery settled", secondsSince(closed));
        });
}

INSTANTIATE_TEST_SUITE_P(Stores, PublishingJourney,
                         ::testing::Values(Store::sqlite, Store::postgresql),
                         [](const auto& info) { return storeName(info.param); });

}  // namespace
}  // namespace journeys
