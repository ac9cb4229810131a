/*
 * Builds the preferences content around a real sync manager and checks what the cloud pane shows
 * during an upload and after a pause. Status and error are set on the manager, reach the pane
 * through the ManagerSyncPreferences that the services factory hands out, and are read back from
 * the widgets. After each change the test clock's queues run first and Qt's events second; without
 * both, the widgets could still show the earlier state.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>

#include "app/preferences/ui/PreferencesView.hpp"
#include "app/preferences/ui/SettingsWindow.hpp"
#include "app/shell/LibrarySyncFeeds.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncDefaults.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

bool syncPaneShows(QWidget& content, const QString& text) {
    // isVisible is false for a label inside a hidden parent, so text that exists in the content
    // but is not on screen does not count.
    for (auto* label : content.findChildren<QLabel*>())
        if (label->isVisible() && label->text().contains(text)) return true;
    return false;
}

bool statusSpinnerShown(QWidget& content) {
    auto* spinner = content.findChild<QWidget*>("statusSpinner");
    return spinner && spinner->isVisible();
}

// The symbol the status row draws, with its ink; empty without one.
QString statusSymbolShown(QWidget& content) {
    auto* symbol = content.findChild<QLabel*>("statusSymbol");
    // A hidden label gives the empty string too, so a symbol property left from an earlier status
    // is not taken for a drawn one.
    if (!symbol || !symbol->isVisible() || symbol->pixmap().isNull()) return {};
    return symbol->property("symbol").toString();
}

TEST(LibrarySyncPaneTest, TheCloudPaneShowsTheManagersAccountStatusAndPause) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto& defaults = platform::UserDefaults::standard();
    defaults.set(SyncDefaults::enabled.key(), true);
    const auto scratch = platform::testing::makeScratchFolder("syncpane");
    SyncStore store{scratch / "sync", librarykit::BTSyncStoreLite::Environment::production};
    LibrarySyncCore::Collaborators c;
    c.store = &store;
    auto core = std::make_shared<LibrarySyncCore>(std::move(c));
    LibrarySyncManager::Collaborators m;
    m.core = core;
    LibrarySyncManager manager(std::move(m));
    manager.status.set(LibrarySyncStatus::uploading(42));
    manager.lastError.set(std::string("The server refused 3 records (quota)."));
    auto sync = std::make_shared<ManagerSyncPreferences>(manager, [] {
        return platform::cloud::Result<platform::cloud::AccountStatus>(
            platform::cloud::AccountStatus::available);
    });

    setPreferencesServicesFactory([sync] {
        PreferencesServices s;
        s.sync = sync;
        return s;
    });
    std::unique_ptr<QWidget> content(makePreferencesContent([] {}));
    // The factory is process-wide and holds a share of sync; clearing it keeps content built later
    // from getting this test's manager.
    setPreferencesServicesFactory(nullptr);
    content->resize(640, 525);
    content->show();
    auto& view = *content->findChild<PreferencesView*>();
    view.selectPane(PreferencesPane::cloud);
    time.runUntilIdle();
    QApplication::processEvents();

    const QString folder = QDir::currentPath() + "/preferences-panes";
    QDir().mkpath(folder);
    content->grab().save(folder + "/Cloud Sync-manager.png");
    EXPECT_TRUE(syncPaneShows(*content, "Signed in"));
    EXPECT_TRUE(syncPaneShows(*content, "42 left"));
    // Uploading: the small indicator in place of the symbol, and no sentence.
    EXPECT_FALSE(syncPaneShows(*content, "42 photos to upload."));
    EXPECT_TRUE(statusSpinnerShown(*content));
    EXPECT_TRUE(statusSymbolShown(*content).isEmpty());
    EXPECT_TRUE(syncPaneShows(*content, "quota"));
    EXPECT_FALSE(syncPaneShows(*content, "not available in this build"));

    // Pausing through the pane goes to the manager, and the pane follows.
    manager.pauseUploads();
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_TRUE(syncPaneShows(*content, "Paused"));
    EXPECT_FALSE(syncPaneShows(*content, "Uploads are paused."));
    EXPECT_FALSE(statusSpinnerShown(*content));
    EXPECT_EQ(statusSymbolShown(*content), "pause.circle");
    content->grab().save(folder + "/Cloud Sync-manager-paused.png");

    // The widgets go first and the queues are drained after them, while the manager and the store
    // still exist.
    content.reset();
    time.runUntilIdle();
    // Waiting for an empty block lets work queued ahead of it finish before the store, which the
    // core was given by plain pointer, is destroyed.
    core->queue().sync([] {});
    // The standard defaults are shared by the whole process, so neither setting may stay behind
    // for another test.
    defaults.removeObject(SyncDefaults::enabled.key());
    defaults.removeObject(SyncDefaults::paused.key());
}

}  // namespace
}  // namespace quillmarsh
