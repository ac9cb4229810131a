#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/browser/tests/TestImageFile.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/folders/tests/TestFolderManager.hpp"
#include "app/sidebar/SelectionActions.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using testing::imageFile;

using platform::URL;

std::vector<std::string> paths(const std::vector<URL>& urls) {
    std::vector<std::string> out;
    for (const auto& url : urls) out.push_back(url.path());
    return out;
}

// A selection and a folder manager over their own settings.
struct Browser {
    explicit Browser(const std::string& name)
        : defaults(platform::testing::makeScratchFolder(name) / "defaults.json"),
          selection(SelectionManager::create(defaults)),
          folders(testing::makeTestFolderManager(defaults, center, selection)) {}
    ~Browser() { time.runUntilIdle(); }

    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults;
    platform::NotificationCenter center;
    std::shared_ptr<SelectionManager> selection;
    std::shared_ptr<FolderManager> folders;
};

TEST(SelectionActions, TakesTheSelectionInOrderWithoutPlaceholders) {
    struct Case {
        const char* name;
        std::optional<std::string> single;
        std::vector<std::string> multi;
        std::optional<std::string> suiteApp;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"nothing selected", std::nullopt, {}, std::nullopt, {}},
        {"single image", "/p/b.jpg", {}, std::nullopt, {"/p/b.jpg"}},
        {"single placeholder", "/p/remote.jpg", {}, std::nullopt, {}},
        {"multi in its order",
         "/p/c.jpg",
         {"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"},
         std::nullopt,
         {"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"}},
        {"multi minus placeholder",
         "/p/a.jpg",
         {"/p/a.jpg", "/p/remote.jpg", "/p/b.jpg"},
         std::nullopt,
         {"/p/a.jpg", "/p/b.jpg"}},
        {"suite documents shown", "/p/a.jpg", {"/p/a.jpg", "/p/b.jpg"}, "notes", {}},
    };

    Browser browser("selection-actions");
    auto& selection = browser.selection;
    auto& folders = browser.folders;
    folders->allImages.set({imageFile("/p/a.jpg"), imageFile("/p/b.jpg"), imageFile("/p/c.jpg"),
                            imageFile("/p/remote.jpg", true)});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection->selectedImageURL.set(c.single ? std::optional(URL::fileURL(*c.single))
                                                 : std::nullopt);
        std::vector<URL> multi;
        for (const auto& path : c.multi) multi.push_back(URL::fileURL(path));
        selection->multiSelectedImageURLs.set(multi);
        folders->openSuiteAppKey.set(c.suiteApp);
        EXPECT_EQ(paths(selectionURLsForAction(*selection, *folders)), c.expected);
    }
}

TEST(SelectionActions, LiveGridSelectionThenStoredSelectionWithTheFocusThenTheFocus) {
    struct Case {
        const char* name;
        std::optional<std::string> focus;
        std::vector<std::string> stored;
        std::optional<std::vector<std::string>> grid;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"grid wins",
         "/p/a.jpg",
         {"/p/a.jpg", "/p/b.jpg"},
         std::vector<std::string>{"/p/c.jpg"},
         {"/p/c.jpg"}},
        {"grid folders and unlisted files are not images",
         "/p/a.jpg",
         {},
         std::vector<std::string>{"/p/sub", "/q/x.jpg"},
         {"/p/a.jpg"}},
        {"stored without the focus",
         "/p/c.jpg",
         {"/p/a.jpg", "/p/b.jpg"},
         std::nullopt,
         {"/p/c.jpg"}},
        {"stored of one listed image",
         "/p/a.jpg",
         {"/p/a.jpg", "/q/gone.jpg"},
         std::nullopt,
         {"/p/a.jpg"}},
        {"unlisted focus", "/q/elsewhere.jpg", {}, std::nullopt, {}},
    };
    Browser browser("selection-rule");
    auto& selection = browser.selection;
    auto& folders = browser.folders;
    folders->allImages.set({imageFile("/p/a.jpg"), imageFile("/p/b.jpg"), imageFile("/p/c.jpg")});
    const auto urls = [](const std::vector<std::string>& paths) {
        std::vector<URL> out;
        for (const auto& path : paths) out.push_back(URL::fileURL(path));
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        selection->selectedImageURL.set(c.focus ? std::optional(URL::fileURL(*c.focus))
                                                : std::nullopt);
        selection->multiSelectedImageURLs.set(urls(c.stored));
        const auto grid = c.grid ? std::optional(urls(*c.grid)) : std::nullopt;
        EXPECT_EQ(paths(selectionURLsForAction(*selection, *folders, grid)), c.expected);
    }
    // Nothing listed: the focus as it is.
    folders->setAllImages({});
    selection->selectedImageURL.set(URL::fileURL("/q/elsewhere.jpg"));
    EXPECT_EQ(paths(selectionURLsForAction(*selection, *folders)),
              std::vector<std::string>{"/q/elsewhere.jpg"});
}

}  // namespace
}  // namespace quillmarsh
