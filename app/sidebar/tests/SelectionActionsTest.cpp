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

    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults(platform::testing::makeScratchFolder("selection-actions") /
                                    "defaults.json");
    platform::NotificationCenter center;
    auto selection = SelectionManager::create(defaults);
    auto folders = testing::makeTestFolderManager(defaults, center, selection);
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
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
