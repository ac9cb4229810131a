// The favourite rows of the main window's sidebar, wired at launch to the
// sharing and participant services: a shared folder shows the shared symbol
// with its help; a folder inside the mirrored trees is counted from the
// participant service's catalogue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "app/browser/SelectionManager.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/sharedfolders/tests/SharedFolderCatalogFixture.hpp"
#include "app/sharing/FolderShareBadges.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "app/sidebar/ui/FolderBrowserView.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

QTreeWidgetItem* favouriteRow(const FolderBrowserView& sidebar, const fs::path& folder) {
    for (int k = 0; k < sidebar.tree()->topLevelItemCount(); ++k) {
        QTreeWidgetItem* item = sidebar.tree()->topLevelItem(k);
        const QString path = item->data(0, FolderBrowserView::urlRole).toString();
        if (QDir::cleanPath(path) == QString::fromStdString(folder.string())) return item;
    }
    return nullptr;
}

class MainWindowFavoriteRows : public sharedfolderstesting::SharedFolderCatalogFixture {
protected:
    void SetUp() override {
        sharedfolderstesting::SharedFolderCatalogFixture::SetUp();
        platform::qt::ensureTestApplication();
        platform::SharedInstance<SelectionManager>::replace(SelectionManager::create());
        FolderManager::installShared(FolderManager::create());
    }
    void TearDown() override {
        time.runUntilIdle();
        sharedfolderstesting::SharedFolderCatalogFixture::TearDown();
    }

    platform::testing::TestTimeScope time;
};

TEST_F(MainWindowFavoriteRows, SharedFavouritesShowTheSharedSymbolAndMirroredOnesAreCounted) {
    SharedFolderCatalogFile file;
    auto holiday = entry("a9000000-0000-4000-8000-000000000011", "Holiday");
    holiday.assets["A9100000-0000-4000-8000-000000000011"] = photo("a.jpg", "a.jpg", true);
    holiday.assets["A9100000-0000-4000-8000-000000000012"] = photo("b.jpg", "b.jpg", false);
    holiday.assets["A9100000-0000-4000-8000-000000000013"] = photo("c.jpg", "c.jpg", false);
    file.folders = {holiday};
    writeCatalog(file);
    fs::create_directories(shared / "Holiday");
    auto participants = std::make_shared<SharedFolderParticipantService>();
    participants->setCloudPorts({});
    load(*participants);
    platform::SharedInstance<SharedFolderParticipantService>::replace(participants);
    const fs::path album = base / "Album";
    fs::create_directories(album);
    auto& badges = FolderShareBadges::shared();
    const auto sharedBefore = badges.sharedPaths.get();

    {
        MainWindow window;
        window.show();
        window.resize(1200, 800);
        FolderManager::shared().addFavorite(platform::URL::fileURL(album.string(), true));
        time.runUntilIdle();
        QCoreApplication::processEvents();
        auto* sidebar = window.findChild<FolderBrowserView*>();
        ASSERT_TRUE(sidebar);
        QTreeWidgetItem* albumRow = favouriteRow(*sidebar, album);
        ASSERT_TRUE(albumRow);
        // The last accessory's box, 15 wide, ends 16 pixels before the row's
        // right edge (the row's inset and its content's padding, 8 each).
        const auto symbolPoint = [&](QTreeWidgetItem* row) {
            const QRect rect = sidebar->tree()->visualItemRect(row);
            return QPoint(rect.right() - 22, rect.center().y());
        };
        // The title line (12 pixels) above the row's middle, the subtitle
        // line (10) below it; the row's help belongs to the subtitle line only.
        const int line = 7;
        const auto textPoint = [&](QTreeWidgetItem* row, int dy) {
            const QRect rect = sidebar->tree()->visualItemRect(row);
            // The texts start 10 after the thumbnail, which stands 16 in.
            return QPoint(rect.left() + 16 + FolderBrowserView::thumbnailSide + 10 + 8,
                          rect.center().y() + dy);
        };
        const auto titlePoint = [&](QTreeWidgetItem* row) { return textPoint(row, -line); };
        const auto subtitlePoint = [&](QTreeWidgetItem* row) { return textPoint(row, line); };
        const QString photosHelp = sidebar->helpAt(subtitlePoint(albumRow));
        EXPECT_TRUE(photosHelp.startsWith("Photos in this folder and its subfolders."));
        EXPECT_EQ(sidebar->helpAt(titlePoint(albumRow)), "");
        EXPECT_EQ(sidebar->helpAt(symbolPoint(albumRow)), "") << "not shared yet";

        badges.sharedPaths.set(
            {FolderShareBadges::standardizedPath(platform::URL::fileURL(album.string(), true))});
        time.runUntilIdle();
        QCoreApplication::processEvents();
        EXPECT_EQ(sidebar->helpAt(symbolPoint(albumRow)), "Shared with other people via the cloud");
        EXPECT_EQ(sidebar->helpAt(subtitlePoint(albumRow)), photosHelp);

        const auto shots = fs::path(QM_BINARY_DIR) / "screenshots";
        fs::create_directories(shots);
        EXPECT_TRUE(sidebar->grab().save(
            QString::fromStdString((shots / "sidebar-favourite-rows.png").string())));
        FolderManager::shared().removeFavoriteByURL(platform::URL::fileURL(album.string(), true));
    }
    // A folder inside the mirrored trees counts its downloaded previews; one
    // outside them has no mirrored count.
    const auto sources = MainWindow::favoriteRowSources();
    const auto holidayURL = platform::URL::fileURL((shared / "Holiday").string(), true);
    const auto mirrored = sources.mirrored(holidayURL);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(mirroredPhotoCount(holidayURL, *mirrored), "1/3");
    EXPECT_FALSE(sources.mirrored(platform::URL::fileURL(album.string(), true)));
    badges.sharedPaths.set(sharedBefore);
    platform::SharedInstance<SharedFolderParticipantService>::replace(nullptr);
    time.runUntilIdle();
}

}  // namespace
}  // namespace quillmarsh
