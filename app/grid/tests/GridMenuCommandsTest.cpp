/*
 * Drives the photo grid's context menu end to end: each test builds the menu of a clicked photo,
 * picks an item by title, hands it to GridMenuCommands and checks what reached the XMP sidecars or
 * the recording callbacks. The fixture owns the photos, the selection, the menu builder and the
 * command bridge, and doubles for the bridge's host write into its fields. Sidecar results are
 * read only after the main loop has run idle and the sidecar memo has been cleared, in that order,
 * so an answer remembered from before the write cannot satisfy a check. Tests that touch shared
 * undo or defaults state reset it before they end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/filecommands/BrowserUndo.hpp"
#include "app/grid/GridMenuCommands.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UndoManager.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// Four photos, the first three selected, the last one a remote placeholder.
class GridMenuCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        time.runUntilIdle();
        XMPSidecarManager::clearMemo();
        const auto folder = platform::testing::makeScratchFolder("menu-commands");
        // All five names become real files, remote.jpg included. It is a placeholder only because
        // isRemotePlaceholder says so for index 4, so a missing file cannot be the reason it stays
        // unlabelled.
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "remote.jpg"}) {
            platform::testing::writeTinyJPEG(folder / name);
            photos.push_back(URL::fileURL((folder / name).string()));
        }
        // d.jpg, index 3, is the ordinary photo outside the selection. Tests click it to get the
        // single-photo case and click indices 0 to 2 to get the selected case.
        selection = {photos[0], photos[1], photos[2]};
        GridMenuServices services;
        // Reads the fixture's selection at call time, as Parts::images() does, so the builder and
        // the bridge see the same list.
        services.selection = [this] { return selection; };
        services.isRemotePlaceholder = [this](const URL& url) { return url == photos[4]; };
        services.rating = [](const URL& url) { return XMPRatingService::shared().rating(url); };
        builder.emplace(std::move(services));
        // One parts object fills both the selection and the folder role, so the images the bridge
        // asks for and the refreshes it reports land in the same fixture.
        bridge.emplace(
            center, GridCommandBridge::Host{.selection = parts, .folder = parts, .window = window});
    }
    void TearDown() override { XMPSidecarManager::clearMemo(); }

    // The actions are taken by value, yet tests can still steer them afterwards: their lambdas
    // capture test locals by reference, so changing such a local changes what the next perform()
    // meets. Those locals must outlive the returned object.
    GridMenuCommands commands(GridMenuActions actions = {}) {
        return GridMenuCommands(*builder, *bridge, std::move(actions));
    }
    // The item of the clicked photo's menu with this title.
    GridMenuItem item(const URL& clicked, const std::string& title) {
        MGGridItem grid;
        grid.url = clicked;
        grid.itemID = "image-" + clicked.path();
        const GridMenu menu = builder->menuForItem(grid);
        // Returns a copy, because the found pointer leads into the local menu and would dangle
        // after the return.
        if (const GridMenuItem* found = menu.find(title)) return *found;
        // Titles not found by the first lookup, such as a colour name, are tried in the label
        // submenu.
        const GridMenuItem* labels = menu.find("Color Label");
        if (const GridMenuItem* found = labels ? labels->submenu->find(title) : nullptr)
            return *found;
        // Marks the test as failed without stopping it, so the caller carries on with a default
        // item.
        ADD_FAILURE() << "no item " << title;
        return {};
    }
    // Keeps the order of photos. The selection is its first three entries in the same order, which
    // lets tests compare the two vectors directly.
    std::vector<URL> labelled(const std::string& name) {
        XMPSidecarManager::clearMemo();
        std::vector<URL> out;
        for (const URL& url : photos)
            if (XMPRatingService::shared().label(url) == name) out.push_back(url);
        return out;
    }
    // Any orientation found in the sidecar counts; its value is not compared. Like labelled(), it
    // clears the memo itself, so callers only need to let the loop run first.
    std::vector<URL> turned() {
        XMPSidecarManager::clearMemo();
        std::vector<URL> out;
        for (const URL& url : photos)
            if (XMPOrientationService::shared().sidecarOrientation(url)) out.push_back(url);
        return out;
    }

    // Declared first, so it is constructed before the other members of the fixture and destroyed
    // after them.
    platform::testing::TestTimeScope time;
    platform::NotificationCenter center;
    std::vector<URL> photos;
    std::vector<URL> selection;
    std::optional<GridContextMenuBuilder> builder;
    int written = 0;
    // The selection and the folder's refresh the bridge reaches.
    struct Parts final : GridCommandSelection, GridCommandFolder {
        // Only stores the reference, since the fixture is still being constructed when parts is
        // initialised with *this.
        explicit Parts(GridMenuCommandsTest& test) : test(test) {}
        GridMenuCommandsTest& test;
        std::vector<URL> images() const override { return test.selection; }
        void written() override { ++test.written; }
    } parts{*this};
    // The session log and the warnings the bridge reaches.
    struct Window final : GridCommandWindow {
        // Kept apart so that a test can demand a log line and at the same time no warning. warn()
        // keeps the message and drops its second string.
        std::vector<std::string> logged, warned;
        void log(const std::string& line) override { logged.push_back(line); }
        void warn(const std::string& message, const std::string&) override {
            warned.push_back(message);
        }
    } window;
    // Declared after center, parts and window, which it is given in SetUp(), so it is destroyed
    // before them.
    std::optional<GridCommandBridge> bridge;
};

// Labels go to the whole selection when the clicked photo belongs to it: clicking b labels a, b
// and c. Clicking d, outside the selection, labels d alone. Stars and rotation stay with the
// clicked photo even when it is selected.
TEST_F(GridMenuCommandsTest, LabelsFollowTheSelectionRatingsAndTurnsOnlyTheClickedPhoto) {
    GridMenuCommands menu = commands();
    menu.perform(item(photos[1], "Blue"));
    time.runUntilIdle();
    EXPECT_EQ(labelled("Blue"), selection);
    menu.perform(item(photos[3], "Red"));
    menu.perform(item(photos[4], "Red"));  // an unselected placeholder: nothing
    time.runUntilIdle();
    EXPECT_EQ(labelled("Red"), std::vector<URL>{photos[3]});
    // Clicked on a, yet the label must vanish from b and c too, as removal follows the same
    // targets as setting.
    menu.perform(item(photos[0], "None"));
    time.runUntilIdle();
    EXPECT_TRUE(labelled("Blue").empty());

    menu.perform(item(photos[1], "★★"));
    menu.perform(item(photos[2], "Rotate Clockwise"));
    time.runUntilIdle();
    // The ratings below are read straight from the service, without a helper that clears the memo.
    XMPSidecarManager::clearMemo();
    for (const URL& url : photos)
        EXPECT_EQ(XMPRatingService::shared().rating(url), url == photos[1] ? 2 : 0) << url.path();
    EXPECT_EQ(turned(), std::vector<URL>{photos[2]});
    // Only asks that some refresh was reported; the number of them is left open.
    EXPECT_GT(written, 0);

    // The item is a copy of one built for a.jpg, so its address can be swapped while its command
    // stays. With a web address, and then with none, performing it must leave a.jpg at 0 stars.
    GridMenuItem stray = item(photos[0], "★★★");
    stray.url = URL::fromString("https://example.org/a.jpg");
    menu.perform(stray);
    stray.url.reset();
    menu.perform(stray);
    time.runUntilIdle();
    XMPSidecarManager::clearMemo();
    EXPECT_EQ(XMPRatingService::shared().rating(photos[0]), 0);
}

// A rating the menu could not write is logged and nothing else: the cell never
// showed it.
TEST_F(GridMenuCommandsTest, ARatingThatCannotBeWrittenIsOnlyLogged) {
    const URL missing = URL::fileURL("/nonexistent/folder/c.jpg");
    // Provokes the same failure directly first, so the expected log line is built from the
    // service's own error text instead of fixed wording. The ASSERT ends the test if the write
    // succeeds, before error() is read.
    const auto refused = XMPRatingService::shared().setRating(2, missing);
    ASSERT_FALSE(refused);
    GridMenuCommands menu = commands();
    menu.perform(item(missing, "★★"));
    time.runUntilIdle();
    EXPECT_EQ(window.logged,
              std::vector<std::string>{"❌ Error setting rating: " + refused.error().description()});
    EXPECT_TRUE(window.warned.empty());
    EXPECT_EQ(written, 0);
}

// Convert, open and people export receive the target list: 3 files when a is clicked, 1 when d is.
// Rename and reveal receive just the clicked photo in both cases.
TEST_F(GridMenuCommandsTest, ServicesGetTheClickedPhotoOrTheTargets) {
    std::vector<std::string> calls;
    auto files = [&](std::string name) {
        // The name is captured by value because the parameter is gone once files() returns; calls
        // outlives the callbacks and is captured by reference.
        return [&calls, name](const std::vector<URL>& urls) {
            calls.push_back(name + " " + std::to_string(urls.size()));
        };
    };
    auto file = [&](std::string name) {
        return [&calls, name](const URL& url) {
            calls.push_back(name + " " + url.lastPathComponent());
        };
    };
    GridMenuActions actions;
    actions.convert = files("convert");
    actions.openWith = files("openWith");
    actions.exportPeople = files("people");
    actions.rename = file("rename");
    actions.reveal = file("reveal");
    GridMenuCommands menu = commands(actions);
    // Six titles are performed for each photo but five entries are expected: the recognized tags
    // export must run without reaching any of the callbacks set above.
    for (const URL& clicked : {photos[0], photos[3]})
        for (const char* title :
             {"Convert…", "Open in Default App", "Export People to XMP…", "Rename…",
              "Show in File Manager", "Export Recognized Tags to XMP…"})
            menu.perform(item(clicked, title));
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "convert 3", "openWith 3", "people 3", "rename a.jpg", "reveal a.jpg",
                         "convert 1", "openWith 1", "people 1", "rename d.jpg", "reveal d.jpg"}));
}

TEST_F(GridMenuCommandsTest, FindSimilarExplainsWhyNothingIsShown) {
    SearchEngine::SimilarOutcome outcome = SearchEngine::NotAnalyzed{};
    std::vector<std::string> alerts;
    std::string lastText;
    int shown = 0;
    GridMenuActions actions;
    // Reads outcome through a reference, so the loop below decides what each search returns.
    actions.findSimilar = [&](const URL&) { return outcome; };
    actions.presentSearch = [&](SearchResultSet) { ++shown; };
    actions.inform = [&](const std::string& message, const std::string& text) {
        alerts.push_back(message);
        lastText = text;
    };
    GridMenuCommands menu = commands(actions);
    // Each element is wrapped in SimilarOutcome because a braced list in a range-for needs a
    // single element type.
    for (SearchEngine::SimilarOutcome each :
         {SearchEngine::SimilarOutcome{SearchEngine::NotAnalyzed{}},
          SearchEngine::SimilarOutcome{SearchEngine::NothingFound{}},
          SearchEngine::SimilarOutcome{SearchResultSet{}},
          SearchEngine::SimilarOutcome{SearchEngine::ModelsMissing{"The models cannot run."}}}) {
        outcome = each;
        menu.perform(item(photos[0], "Find Similar"));
        // Drains the queue before the next outcome is assigned, so a search still pending cannot
        // pick up the wrong one.
        time.runUntilIdle();
    }
    // Three alerts for four outcomes: the third is a result set and goes to presentSearch instead,
    // even though it is default-constructed.
    EXPECT_EQ(alerts, (std::vector<std::string>{"This photo has not been analyzed yet",
                                                "No similar photos yet",
                                                "Find Similar needs the picture models"}));
    // The reason carried by ModelsMissing reaches the alert text unchanged.
    EXPECT_EQ(lastText, "The models cannot run.");
    EXPECT_EQ(shown, 1);
}

TEST_F(GridMenuCommandsTest, ResetTransformationsWritesTheClickedPhotoInOneUndoStep) {
    auto manager = std::make_shared<platform::UndoManager>();
    BrowserUndo::shared().install();
    // The provider holds the shared pointer by value, which keeps the manager alive for as long as
    // the provider is installed.
    BrowserUndo::shared().setUndoManagerProvider([manager] { return manager; });
    BrowserUndo::shared().removeAllGestures();
    // The commands object is a temporary, destroyed at the end of this statement, so anything
    // still queued has to finish without it.
    commands().perform(item(photos[1], "Reset Transformations"));
    time.runUntilIdle();
    XMPSidecarManager::clearMemo();
    // b is part of the selection, but only b may gain a sidecar; a and c must stay without one.
    for (const URL& url : photos)
        EXPECT_EQ(XMPRatingService::shared().xmpManager().sidecarURL(url).has_value(),
                  url == photos[1])
            << url.path();
    const auto payload = cameraraw::RawDevelopClipboard::currentPayloadFromSidecar(photos[1]);
    for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(payload.values.at(i), 0.0) << i;
    // A single undo has to take back the whole reset. No sidecar existed before, so the file
    // itself must be gone, and the loop is not run in between, so the effect must be there when
    // undo() returns.
    EXPECT_TRUE(BrowserUndo::shared().undo());
    XMPSidecarManager::clearMemo();
    EXPECT_FALSE(XMPRatingService::shared().xmpManager().sidecarURL(photos[1]).has_value());
    // BrowserUndo is shared, so the gestures and the provider are dropped before the next test.
    BrowserUndo::shared().removeAllGestures();
    BrowserUndo::shared().setUndoManagerProvider({});
}

TEST_F(GridMenuCommandsTest, PhotoshopMissingOffersTheOwnEditor) {
    platform::L10n::setLanguage("en");
    std::vector<std::string> asked, opened, logged;
    std::optional<URL> installed;
    bool accept = true;
    GridMenuActions actions;
    actions.application = [&](std::string_view identifier) -> std::optional<URL> {
        // Just one identifier can ever be found; the lookup has to include it among those it asks
        // for.
        return identifier == "com.adobe.Photoshop-2024" ? installed : std::nullopt;
    };
    std::optional<std::string> startFails;
    actions.openWithApplication = [&](const std::vector<URL>& files,
                                      const URL& app) -> std::optional<std::string> {
        // Recorded before the result is returned, so a start that fails appears in opened as well.
        // An empty result means the application started.
        opened.push_back(app.lastPathComponent() + " " + files.at(0).lastPathComponent());
        return startFails;
    };
    actions.openInEditor = [&](const URL& url) {
        opened.push_back("editor " + url.lastPathComponent());
    };
    actions.ask = [&](const std::string& message, const std::string& text, const std::string& yes,
                      const std::string& no) {
        asked.push_back(message + " | " + text + " | " + yes + " | " + no);
        return accept;
    };
    actions.log = [&](const std::string& line) { logged.push_back(line); };
    GridMenuCommands menu = commands(actions);
    // Three situations in turn: missing and accepted opens the editor, missing and declined opens
    // nothing, installed opens the application. That gives two log lines and two openings.
    menu.perform(item(photos[1], "Open in Image Editor"));
    accept = false;
    menu.perform(item(photos[1], "Open in Image Editor"));
    installed = URL::fileURL("/opt/ps/photoshop");
    menu.perform(item(photos[1], "Open in Image Editor"));
    EXPECT_EQ(logged, (std::vector<std::string>(2, "Adobe Photoshop not found")));
    EXPECT_EQ(opened, (std::vector<std::string>{"editor b.jpg", "photoshop b.jpg"}));
    startFails = "it is not executable";
    menu.perform(item(photos[1], "Open in Image Editor"));
    EXPECT_EQ(logged.back(), "Error opening in Photoshop: it is not executable");
    startFails.reset();

    const std::string words =
        "Adobe Photoshop non è installato | Su questo computer non c'è nessuna versione di "
        "Photoshop che possa aprire “b.jpg”. Puoi lavorare la foto nell'editor di Quillmarsh. | "
        "Apri nell'editor di Quillmarsh | Annulla";
    // Checked after all four runs, so it also shows that neither the installed application nor its
    // failed start raised the question.
    EXPECT_EQ(asked, (std::vector<std::string>{words, words}));
}

// The menu item and Alt-click open the photo in Kestrelgrain Pro when it is
// installed; without it the alert offers the download page (the setting's
// address when it is a web address) or the program's own editor.
TEST_F(GridMenuCommandsTest, KestrelgrainProMissingOffersItsPageOrTheOwnEditor) {
    std::vector<std::string> opened, logged;
    std::optional<URL> installed;
    // Index of the button the alert pretends was pressed: 0 the download page, 1 the own editor, 2
    // cancel.
    std::size_t answer = 0;
    GridMenuActions actions;
    actions.application = [&](std::string_view identifier) -> std::optional<URL> {
        // Checked inside the callback, so every lookup made during the test must use this
        // identifier.
        EXPECT_EQ(identifier, GridMenuCommands::kestrelgrainProIdentifier);
        return installed;
    };
    std::optional<std::string> startFails;
    actions.openWithApplication = [&](const std::vector<URL>& files,
                                      const URL& app) -> std::optional<std::string> {
        opened.push_back(app.lastPathComponent() + " " + files.at(0).lastPathComponent());
        return startFails;
    };
    actions.openInEditor = [&](const URL& url) {
        opened.push_back("editor " + url.lastPathComponent());
    };
    actions.openAddress = [&](const URL& page) { opened.push_back(page.absoluteString()); };
    actions.choose = [&](const std::string& message, const std::string& text,
                         const std::vector<std::string>& buttons) {
        EXPECT_EQ(message, "Kestrelgrain Pro non è installato");
        EXPECT_NE(text.find("“b.jpg”"), std::string::npos) << text;
        EXPECT_NE(text.find("nell'editor di Quillmarsh."), std::string::npos) << text;
        EXPECT_EQ(buttons, (std::vector<std::string>{"Scarica dal sito",
                                                     "Apri nell'editor di Quillmarsh", "Annulla"}));
        return answer;
    };
    actions.log = [&](const std::string& line) { logged.push_back(line); };
    GridMenuCommands menu = commands(actions);
    auto& defaults = platform::UserDefaults::standard();
    struct Step {
        std::size_t answer;
        const char* setting;  // null: none
        const char* opens;    // null: nothing
    };
    // The steps below keep pointers into this string, so it has to outlive them and stay
    // unchanged.
    const std::string builtIn(GridMenuCommands::kestrelgrainProDownloadPage);
    // The second and third steps differ only in the scheme of the setting: the https address is
    // opened as given, while the file address is passed over for the built-in page.
    const Step steps[] = {
        {0, nullptr, builtIn.c_str()},
        {0, "https://example.org/get", "https://example.org/get"},
        {0, "file:///etc/passwd", builtIn.c_str()},
        {1, nullptr, "editor b.jpg"},
        {2, nullptr, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        answer = step.answer;
        // A null setting removes the key rather than skipping the step; otherwise the file address
        // of the third step would still be in force for the fourth.
        if (step.setting)
            defaults.set("KestrelgrainProDownloadURL", std::string(step.setting));
        else
            defaults.removeObject("KestrelgrainProDownloadURL");
        opened.clear();
        menu.openInKestrelgrainPro(photos[1]);
        EXPECT_EQ(opened,
                  step.opens ? std::vector<std::string>{step.opens} : std::vector<std::string>{});
    }
    // The standard defaults are shared, so the key must not stay behind for other tests.
    defaults.removeObject("KestrelgrainProDownloadURL");
    EXPECT_EQ(logged.front(), "❌ Kestrelgrain Pro (com.mossgardener.KestrelgrainPro) not found");

    // The callback captured this variable by reference, so the existing menu object now finds the
    // application. The menu item is used here, where the steps above called the method directly.
    installed = URL::fileURL("/usr/share/applications/kestrelgrain.desktop");
    opened.clear();
    menu.perform(item(photos[1], "Open in Kestrelgrain Pro"));
    EXPECT_EQ(opened, (std::vector<std::string>{"kestrelgrain.desktop b.jpg"}));

    // An installed application that cannot be started is only logged.
    startFails = "it is not executable";
    // Emptied so that the comparison covers the complete output of this one call.
    logged.clear();
    menu.openInKestrelgrainPro(photos[1]);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "❌ Error opening in Kestrelgrain Pro: it is not executable"});
}

}  // namespace
}  // namespace quillmarsh
