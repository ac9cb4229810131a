// The inspector's panes as the program's launch makes them: the Search Index
// tab of the main window reads the machine's own thermal state; the EXIF tab
// shows the selection restored from the last session once its folder is listed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/browser/BrowserDefaults.hpp"
#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/inspector/CacheLogDefaults.hpp"
#include "app/inspector/InspectorTab.hpp"
#include "app/inspector/ui/CacheLogView.hpp"
#include "app/inspector/ui/EXIFView.hpp"
#include "app/search/ui/SearchIndexInspectorView.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/composition/ComposedProgram.hpp"
#include "platform/PowerState.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"

namespace quillmarsh {
namespace {

using testing::composedProgram;

struct ReadPower : platform::PowerState {
    platform::ThermalState thermal = platform::ThermalState::nominal;
    platform::ThermalState thermalState() const override { return thermal; }
    bool isLowPowerMode() const override { return false; }
};

// A pass with work left and nothing running: heat holds it back and the pane
// says so; a cool machine lets the other reasons speak.
TEST(InspectorCompositionTest, TheSearchIndexPaneSaysWhenHeatPausesThePass) {
    auto& program = composedProgram();
    auto power = std::make_shared<ReadPower>();
    platform::PowerState::replaceShared(power);

    auto* inspector = program.window().findChild<CacheLogView*>();
    ASSERT_NE(inspector, nullptr);
    const auto tab =
        std::ranges::find(inspectorTabs, InspectorPane::searchIndex, &InspectorTab::pane);
    inspector->tabButton(static_cast<std::size_t>(tab - inspectorTabs.begin()))->click();
    ASSERT_EQ(inspector->paneKind(), InspectorPane::searchIndex);
    auto* pane = qobject_cast<SearchIndexInspectorView*>(inspector->pane());
    ASSERT_NE(pane, nullptr);
    const auto& pump = pane->model().collaborators().pump;

    for (const auto& [state, paused] : {std::pair{platform::ThermalState::serious, true},
                                        {platform::ThermalState::critical, true},
                                        {platform::ThermalState::fair, false},
                                        {platform::ThermalState::nominal, false}}) {
        power->thermal = state;
        EXPECT_EQ(pumpReason(true, false, 3, false, pump) == "paused: thermal", paused)
            << static_cast<int>(state);
    }
    platform::PowerState::replaceShared(nullptr);
}

bool paneShows(const QWidget* pane, const QString& text) {
    for (const QLabel* label : pane->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

// The last session left a photo selected and the EXIF tab chosen; this one
// opens the photo's folder after the window was made, as the launch reopens it.
TEST(InspectorCompositionTest, TheEXIFTabShowsTheRestoredSelectionOnceItsFolderIsListed) {
    namespace fs = std::filesystem;
    const fs::path folder = platform::testing::makeScratchFolder("restored-selection");
    const fs::path photo = folder / "restored.jpg";
    platform::testing::writeTestImage(photo, {64, 48, platform::testing::ColorModel::rgb, {}});
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(BrowserDefaults::selectedImage.key(), platform::Value(photo.string()));
    defaults.set(CacheLogDefaults::selectedLogTab.key(), std::int64_t{1});

    auto& program = composedProgram();
    const platform::URL restored = platform::URL::fileURL(photo.string());
    ASSERT_EQ(SelectionManager::shared().selectedImageURL.get(), restored);
    auto* inspector = program.window().findChild<CacheLogView*>();
    ASSERT_NE(inspector, nullptr);
    ASSERT_EQ(inspector->paneKind(), InspectorPane::exif);
    EXPECT_TRUE(paneShows(inspector->pane(), "Select an image to view EXIF data"));

    FolderManager::shared().navigateTo(platform::URL::fileURL(folder.string(), true));
    EXPECT_TRUE(testing::turnUntil([&] { return paneShows(inspector->pane(), "restored.jpg"); }));
    EXPECT_FALSE(paneShows(inspector->pane(), "Select an image to view EXIF data"));
    EXPECT_EQ(SelectionManager::shared().selectedImageURL.get(), restored);
}

}  // namespace
}  // namespace quillmarsh
