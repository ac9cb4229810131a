// Asking for a folder's permission through the dialog the launch installs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "app/folders/FolderPermission.hpp"
#include "app/shell/ui/FolderPermissionDialog.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;

// Answers the next folder dialog once it shows: `answer` gets it and
// accepts or rejects it.
void answerDialog(std::function<void(QFileDialog&)> answer) {
    // The permission request returns only once its dialog is answered, so the answer is set up
    // beforehand and runs from the event loop while the dialog is open.
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The dialog is not up yet; the timer of 0 ms tries again on the next pass of the event
        // loop.
        if (!dialog) return;
        // Stopped before answering, so that events handled during the answer cannot answer a
        // second time. The timer is inside its own signal here, hence deleteLater instead of
        // delete.
        poll->stop();
        poll->deleteLater();
        answer(*dialog);
    });
    poll->start(0);
}

// Lets paths of folder URLs compare with plain ones: "/a/b/" becomes "/a/b", while the root "/"
// stays whole.
std::string withoutSlash(std::string path) {
    if (path.size() > 1 && path.ends_with('/')) path.pop_back();
    return path;
}

class FolderPermissionDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::qt::ensureTestApplication();
        installFolderPermissionDialog();
        fs::create_directories(folder / "Trip");
    }
    // The panel is installed for the whole process, so it is taken out again after each test.
    void TearDown() override { setFolderPermissionPanel(nullptr); }

    platform::testing::TestTimeScope time;
    fs::path folder = platform::testing::makeScratchFolder("permission");
};

// The dialog opens at the folder with the request's prompt; the folder the
// user chooses (here the one containing it) is granted and stored.
TEST_F(FolderPermissionDialogTest, TheChosenFolderIsGrantedAndStoredUnderTheKey) {
    std::string prompt, opened;
    answerDialog([&](QFileDialog& dialog) {
        prompt = dialog.labelText(QFileDialog::Accept).toStdString();
        opened = dialog.directory().absolutePath().toStdString();
        dialog.setDirectory(QString::fromStdString(folder.string()));
        dialog.selectFile(QString::fromStdString(folder.string()));
        // QFileDialog makes accept() protected; through QDialog it is public, and the virtual call
        // still runs the file dialog's own version.
        static_cast<QDialog&>(dialog).accept();
    });
    const auto granted =
        requestFolderPermission(URL::fileURL((folder / "Trip").string(), true), "permission.test");
    EXPECT_EQ(prompt, "Grant Access");
    EXPECT_EQ(opened, (folder / "Trip").string());
    ASSERT_TRUE(granted);
    EXPECT_EQ(withoutSlash(granted->path()), folder.string());
    const auto stored = storedBookmarkData("permission.test");
    ASSERT_TRUE(stored);
    EXPECT_EQ(withoutSlash(stored->path), folder.string());
    // The bookmark went into the standard defaults, which outlive this test.
    platform::UserDefaults::standard().removeObject("permission.test");
}

TEST_F(FolderPermissionDialogTest, ACancelledDialogGrantsNothing) {
    answerDialog([](QFileDialog& dialog) { static_cast<QDialog&>(dialog).reject(); });
    EXPECT_FALSE(requestFolderPermission(URL::fileURL((folder / "Trip").string(), true)));
}

}  // namespace
}  // namespace quillmarsh
