/*
 * Builds a catalogue of mirrored folders on disk, loads it into the participant service and reads
 * the row titles back from the sidebar's widgets. The data passes from the service through a
 * sidebar source into the view model, and a column built on a shared context draws from that
 * model. Changes to the model arrive through queued work, so the test loop has to be drained
 * before rows are read.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "app/folders/tests/TestFolderManager.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/shell/SharedFolderSidebarSource.hpp"
#include "app/siblings/SuiteAppsCatalog.hpp"
#include "app/sidebarsections/SidebarNodeSelection.hpp"
#include "app/sidebarsections/ZelkoSidebar.hpp"
#include "app/sidebarsections/ui/SharedContentSections.hpp"
#include "app/sidebarsections/ui/SidebarRowViews.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// isVisibleTo asks whether a row would show if the section did, so the titles can be read from a
// column that was never shown. Rows that are hidden inside the section are left out.
std::vector<QString> mirroredRowTitles(QWidget* section) {
    std::vector<QString> titles;
    for (auto* row : section->findChildren<SidebarFolderRow*>())
        if (row->isVisibleTo(section)) titles.push_back(row->values().title);
    return titles;
}

class SharedFolderSectionsTest : public sharedfolderstesting::SharedFolderCatalogFixture {};

// The sidebar's sections of mirrored folders show the participant service's
// catalogue, and follow it when a tree is hidden.
TEST_F(SharedFolderSectionsTest, TheSectionsShowTheParticipantServicesFolders) {
    platform::qt::ensureTestApplication();
    // Declared ahead of the service and the models, so it is destroyed after them.
    platform::testing::TestTimeScope time;
    SharedFolderCatalogFile file;
    auto holiday = entry("a9000000-0000-4000-8000-000000000001", "Holiday");
    holiday.ownerDisplayName = "Anna Tester";
    holiday.canEdit = true;
    holiday.assets["A9100000-0000-4000-8000-000000000001"] = photo("a.jpg", "a.jpg", true);
    holiday.assets["A9100000-0000-4000-8000-000000000002"] = photo("b.jpg", "b.jpg", false);
    holiday.assets["A9100000-0000-4000-8000-000000000003"] = photo("c.jpg", "c.jpg", false);
    auto wedding = entry("a9000000-0000-4000-8000-000000000002", "Wedding proofs");
    wedding.ownerDisplayName = "Zoe Tester";
    auto camera = entry("a9000000-0000-4000-8000-000000000003", "Camera Roll", true);
    camera.deviceName = "Laptop";
    camera.declaredPhotoCount = 120;
    file.folders = {holiday, wedding, camera};
    writeCatalog(file);
    // Each catalogue entry gets its directory before the service loads: device folders under "From
    // My Devices", the others under the shared folder.
    for (const auto& e : file.folders)
        std::filesystem::create_directories((e.isDeviceFolder() ? data / "From My Devices" : shared) / e.directoryName);
    SharedFolderParticipantService service;
    service.setCloudPorts({});
    load(service);

    platform::UserDefaults defaults(base / "defaults.json");
    platform::NotificationCenter center;
    auto folders = testing::makeTestFolderManager(defaults, center);
    auto model = SharedFoldersViewModel::make(std::make_shared<SharedFolderSidebarSource>(service));
    SidebarNodeSelection selection(model, SidebarNodeSelection::Ports{});
    SuiteAppsCatalog catalog;
    ZelkoSidebarExpansion expansion(defaults);
    ZelkoCollectionsModel collections(center);
    platform::Published<std::set<std::string>> sharedPaths{{}};
    // The context holds plain pointers to the locals above, so those must outlive each column. The
    // inner blocks below see to that by ending the columns first.
    SharedContentContext context;
    context.model = model;
    context.selection = &selection;
    context.folders = folders.get();
    context.catalog = &catalog;
    context.sharedPaths = &sharedPaths;
    context.expansion = &expansion;
    context.collections = &collections;
    context.appIcon = [](const SuiteApp&, int) { return QPixmap(); };
    {
        SharedContentColumn column(context);
        column.resize(280, 520);
        time.runUntilIdle();
        // The order is part of the check, and the device folder must not turn up here.
        EXPECT_EQ(mirroredRowTitles(column.sharedWithMe()), (std::vector<QString>{"Holiday", "Wedding proofs"}));
        EXPECT_EQ(mirroredRowTitles(column.fromMyDevices()), std::vector<QString>{"Camera Roll"});
        column.show();
        QCoreApplication::processEvents();
        const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
        std::filesystem::create_directories(shots);
        EXPECT_TRUE(column.grab().save(QString::fromStdString((shots / "sidebar-mirrored-folders.png").string())));
    }
    {
        SharedContentColumn column(context);
        time.runUntilIdle();
        // The rows exist before the folder is hidden, so its absence below shows that a living
        // column follows the change.
        model->participants().setSidebarHidden(true, {wedding.treeKey()});
        time.runUntilIdle();
        EXPECT_EQ(mirroredRowTitles(column.sharedWithMe()), std::vector<QString>{"Holiday"});
    }
    // Work the last column left behind runs while the service and the model still exist.
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
