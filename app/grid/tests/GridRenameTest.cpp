/*
 * Renames real files in a scratch folder through GridRename and checks the disk, the returned
 * alert, the folder refreshes and the selection together. finish returns an alert when it refuses
 * a name and nothing otherwise, be it after a rename or for an unchanged name; the refresh count
 * tells those two apart. The prompt's texts and the refusal for a file open in the editor are
 * checked without renaming.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/SelectionManager.hpp"
#include "app/filecommands/FileRenameService.hpp"
#include "app/grid/GridRename.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "platform/tests/TinyJPEG.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class GridRenameTest : public ::testing::Test {
protected:
    // taken.jpg is there to provoke a name clash, and NOEXT has no extension to keep.
    void SetUp() override {
        folder = platform::testing::makeScratchFolder("grid-rename");
        for (const char* name : {"a.jpg", "b.jpg", "taken.jpg", "NOEXT"})
            platform::testing::writeTinyJPEG(folder / name);
        defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
        selection = SelectionManager::create(*defaults);
    }
    URL file(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // The callbacks hold the fixture, so openPath may be set after the GridRename was built, and
    // refreshes adds up over every call in a test.
    GridRename rename() {
        GridRename::Services services;
        services.isOpenInEditor = [this](const std::string& path) { return path == openPath; };
        services.refreshFolder = [this] { ++refreshes; };
        return GridRename(service, *selection, services);
    }

    platform::testing::TestTimeScope time;
    // Declared before selection, which is created from it, so the fixture lets go of the selection
    // first.
    std::unique_ptr<platform::UserDefaults> defaults;
    std::shared_ptr<SelectionManager> selection;
    FileRenameService service;
    std::filesystem::path folder;
    std::string openPath;
    int refreshes = 0;
};

TEST_F(GridRenameTest, TypedNamesAreCleanedAndRefusalsShown) {
    struct Case {
        const char* photo;
        const char* typed;
        const char* after;  // the file that exists afterwards
        const char* alert;  // null: no alert
        int refreshes;
    };
    // The rows build on each other: the first leaves a-b-c.jpg for the next three, and refreshes
    // is a running total. In the first, the outer blanks and the newline go, the slash and colon
    // become dashes, and .jpg is put back.
    const Case cases[] = {
        {"a.jpg", " a/b:c \n", "a-b-c.jpg", nullptr, 1},
        {"a-b-c.jpg", "   ", "a-b-c.jpg", "The name cannot be empty.", 1},
        {"a-b-c.jpg", "a-b-c", "a-b-c.jpg", nullptr, 1},  // unchanged: silently nothing
        {"a-b-c.jpg", "taken", "a-b-c.jpg", "“taken.jpg” already exists in this folder.", 1},
        {"NOEXT", "plain", "plain", nullptr, 2},
    };
    GridRename grid = rename();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto alert = grid.finish(file(c.photo), c.typed);
        EXPECT_TRUE(std::filesystem::exists(folder / c.after));
        ASSERT_EQ(alert.has_value(), c.alert != nullptr);
        if (alert) {
            EXPECT_EQ(alert->message, "Unable to Rename");
            EXPECT_EQ(alert->informativeText, c.alert);
        }
        EXPECT_EQ(refreshes, c.refreshes);
    }
    // Nothing in this test selects a photo, so finish itself selected the renamed file.
    EXPECT_EQ(selection->selectedImageURL.get(), file("plain"));
}

TEST_F(GridRenameTest, PromptAndEditorRefusalNameTheFile) {
    const GridRenamePrompt withExtension = GridRename::prompt(file("a.jpg"));
    EXPECT_EQ(withExtension.name, "a");
    EXPECT_EQ(withExtension.informativeText, "Enter a new name. The “.jpg” extension is kept.");
    EXPECT_EQ(GridRename::prompt(file("NOEXT")).informativeText, "Enter a new name.");

    GridRename grid = rename();
    EXPECT_FALSE(grid.refusal(file("a.jpg")));
    // The stub compares paths as plain strings, so openPath needs the standardized form that
    // refusal passes to it.
    openPath = file("a.jpg").standardized().path();
    const auto refusal = grid.refusal(file("a.jpg"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "Close the editor first");
    EXPECT_EQ(refusal->informativeText,
              "“a.jpg” is open in the RAW editor. Close its window and try again.");
}

TEST_F(GridRenameTest, ARenamedPhotoKeepsItsPlaceInTheMultipleSelection) {
    selection->multiSelectedImageURLs.set({file("b.jpg"), file("a.jpg"), file("taken.jpg")});
    selection->selectImage(file("a.jpg"));
    // No alert means the rename went through. The typed z gains .jpg, and z.jpg takes the middle
    // place that a.jpg had.
    EXPECT_FALSE(rename().finish(file("a.jpg"), "z"));
    EXPECT_EQ(selection->selectedImageURL.get(), file("z.jpg"));
    EXPECT_EQ(selection->multiSelectedImageURLs.get(),
              (std::vector<URL>{file("b.jpg"), file("z.jpg"), file("taken.jpg")}));
}

}  // namespace
}  // namespace quillmarsh
