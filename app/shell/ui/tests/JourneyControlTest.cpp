// The journey control channel: it listens only inside a folder private to
// this user, answers over its socket what the window shows, keeps disabled
// menu items disabled and refuses requests it does not know.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <cstring>
#include <filesystem>
#include <thread>

#include "app/shell/ui/JourneyControl.hpp"
#include "app/shell/ui/MainWindow.hpp"
#include "app/shell/ui/tests/MainWindowFixture.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Gives each test its own main window and an empty folder with mode 0700, which is what the
// channel asks of the folder that holds its socket.
class JourneyControlTest : public testing::MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        window = std::make_unique<MainWindow>();
        // The tests find the main window by this title, in the state answer and when they try to
        // close it.
        window->setWindowTitle("Journey window");
        folder = platform::testing::makeScratchFolder("journey-control");
        ::chmod(folder.c_str(), 0700);
    }
    void TearDown() override {
        // The window goes before the base fixture takes down what it set up for it.
        window.reset();
        MainWindowFixture::TearDown();
    }

    std::unique_ptr<MainWindow> window;
    fs::path folder;
};

TEST_F(JourneyControlTest, ListensOnlyInAFolderPrivateToThisUser) {
    fs::create_directories(folder / "open");
    ::chmod((folder / "open").c_str(), 0755);
    // The mode is right here, so only the owner can be the reason for the refusal.
    fs::create_directories(folder / "foreign");
    ::chmod((folder / "foreign").c_str(), 0700);
    // Giving a folder to another user needs root, so the test stops here when run as an ordinary
    // user.
    ASSERT_EQ(::chown((folder / "foreign").c_str(), 65534, 65534), 0);
    // One path for each reason to refuse: a folder that others can enter, a folder of another
    // owner, and a path that is not absolute.
    for (const fs::path& refused : {folder / "open" / "c.socket", folder / "foreign" / "c.socket",
                                    fs::path("relative/c.socket")}) {
        auto control = JourneyControl::listen(refused, *window);
        EXPECT_FALSE(control) << refused;
        EXPECT_FALSE(fs::exists(refused)) << refused;
    }
    // A plain file at the path is never replaced.
    std::ofstream(folder / "taken") << "keep";
    EXPECT_FALSE(JourneyControl::listen(folder / "taken", *window));
    EXPECT_TRUE(fs::is_regular_file(folder / "taken"));

    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    struct stat info {};
    ASSERT_EQ(::stat((folder / "c.socket").c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // This resets the owning pointer inside the result, which destroys the control; its socket
    // file has to go with it.
    control->reset();
    EXPECT_FALSE(fs::exists(folder / "c.socket"));
}

TEST_F(JourneyControlTest, AnswersOverItsSocketAndRefusesOtherUsers) {
    window->show();
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    const std::string socketPath = (folder / "c.socket").string();
    // The child makes only system calls: the parent has threads of its own.
    auto ask = [&](bool asNobody) {
        // Asks from a process of its own, since a change of user applies to a whole process and
        // the parent must go on serving. The exit code tells the outcome: 0 the title was in the
        // answer, 1 it was not, 2 no connection, 3 the user could not be changed, 4 the request
        // could not be written. A child that did not exit normally gives -1.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group is changed first: once the user is no longer root, the process may not
            // change its group.
            if (asNobody && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // One byte less than the field is copied, so the zeroed address always keeps its
            // terminating null.
            std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
            // Another user cannot even reach the socket inside the private folder.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
                ::_exit(2);
            // The newline ends the request; the string's own null byte is not sent.
            const char request[] = "{\"op\":\"state\"}\n";
            if (::write(fd, request, sizeof(request) - 1) < 0) ::_exit(4);
            // Static, so the megabyte is neither on the stack nor allocated, as allocating is not
            // allowed in the child of a process with threads.
            static char answer[1 << 20];
            std::size_t size = 0;
            ssize_t got;
            // The answer may come in pieces, so reading goes on until its closing newline, a full
            // buffer, the end of the stream or an error.
            while ((size == 0 || answer[size - 1] != '\n') && size < sizeof(answer) &&
                   (got = ::read(fd, answer + size, sizeof(answer) - size)) > 0)
                size += std::size_t(got);
            const char title[] = "\"title\":\"Journey window\"";
            ::_exit(::memmem(answer, size, title, sizeof(title) - 1) ? 0 : 1);
        }
        int status = -1;
        // The window answers on this thread's event loop while the child waits.
        while (::waitpid(child, &status, WNOHANG) == 0) {
            QApplication::processEvents();
            std::this_thread::yield();
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(ask(false), 0);
    EXPECT_EQ(ask(true), 2);
}

TEST_F(JourneyControlTest, DisabledMenuItemsStayDisabledAndUnknownRequestsAreRefused) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    auto* menu = window->menuBar()->addMenu("Journey");
    bool triggered = false;
    // The ampersand marks the mnemonic; requests name the item as the user reads it, "Off Item".
    QAction* off = menu->addAction("&Off Item");
    off->setEnabled(false);
    QObject::connect(off, &QAction::triggered, [&] { triggered = true; });
    // The part after the tab is the shortcut column and is not part of the title a request gives
    // either.
    QAction* on = menu->addAction("On Item\tCtrl+K");
    bool onTriggered = false;
    QObject::connect(on, &QAction::triggered, [&] { onTriggered = true; });

    const json disabled = (*control)->handle({{"op", "menu"}, {"titles", {"Journey", "Off Item"}}});
    EXPECT_FALSE(disabled["ok"]) << disabled;
    const json enabled = (*control)->handle({{"op", "menu"}, {"titles", {"Journey", "On Item"}}});
    EXPECT_TRUE(enabled["ok"]) << enabled;
    // An accepted request is answered before the item is triggered, so both the main loop and Qt's
    // events have to run before the flags mean anything.
    time.runUntilIdle();
    QApplication::processEvents();
    EXPECT_FALSE(triggered);
    EXPECT_TRUE(onTriggered);

    // In turn: an unknown operation, a menu item that does not exist, a click without a text, a
    // click on a button nobody shows, and JSON that is not an object. Each has to come back as an
    // error text, not as an exception.
    for (const json& request :
         {json{{"op", "fly"}}, json{{"op", "menu"}, {"titles", {"Journey", "Missing"}}},
          json{{"op", "click"}}, json{{"op", "click"}, {"text", "No Such Button"}}, json(3)}) {
        const json answer = (*control)->handle(request);
        EXPECT_FALSE(answer["ok"]) << request;
        EXPECT_TRUE(answer["error"].is_string()) << request;
    }
}

TEST_F(JourneyControlTest, KeysReachShortcutsAndTextReachesTheFocusedField) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    window->show();
    // Shortcuts and keyboard focus work only in the active window, so it is activated and the
    // events run before any key is sent.
    window->activateWindow();
    QApplication::processEvents();
    bool triggered = false;
    QAction* action = window->menuBar()->addMenu("Journey")->addAction("Shortcut Item");
    action->setShortcut(QKeySequence("Ctrl+K"));
    QObject::connect(action, &QAction::triggered, [&] { triggered = true; });
    auto* field = new QLineEdit(window.get());
    field->show();
    field->setFocus();
    QApplication::processEvents();

    EXPECT_TRUE((*control)->handle({{"op", "keys"}, {"keys", "Ctrl+K"}})["ok"]);
    EXPECT_TRUE((*control)->handle({{"op", "text"}, {"text", "/tmp/Trip"}})["ok"]);
    // An empty key sequence is refused at once, while the two requests above are merely queued.
    EXPECT_FALSE((*control)->handle({{"op", "keys"}, {"keys", ""}})["ok"]);
    // Nothing is delivered before the answers have gone out.
    EXPECT_FALSE(triggered);
    QApplication::processEvents();
    EXPECT_TRUE(triggered);
    EXPECT_EQ(field->text(), "/tmp/Trip");
}

// A user picks from choice lists and open pop-up menus; the state says what
// other windows show and what the clipboard holds.
TEST_F(JourneyControlTest, ChoicesPopUpItemsDialogTextsAndTheClipboard) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    window->show();
    QDialog dialog;
    dialog.setWindowTitle("Share");
    auto* choice = new QComboBox(&dialog);
    choice->addItems({"Can view", "Can make changes"});
    // The combo box emits activated only for a choice made by the user, not for an index set by
    // code, so a change from -1 shows that the request acts as a user would.
    int activated = -1;
    QObject::connect(choice, &QComboBox::activated, [&](int index) { activated = index; });
    new QLabel("Shared with you by Ada", &dialog);
    dialog.show();
    QMenu menu;
    bool picked = false;
    QObject::connect(menu.addAction("Request Original"), &QAction::triggered, [&] { picked = true; });
    menu.addAction("Off")->setEnabled(false);
    // popup() returns at once, unlike exec(), so the test can go on while the menu is open.
    menu.popup(QPoint(10, 10));
    QGuiApplication::clipboard()->setText("quillmarsh-cloud://local/share/abc");
    QApplication::processEvents();

    EXPECT_TRUE((*control)->handle({{"op", "choose"}, {"text", "Can make changes"}})["ok"]);
    // Neither a choice missing from the list nor a disabled item is accepted.
    EXPECT_FALSE((*control)->handle({{"op", "choose"}, {"text", "Can own"}})["ok"]);
    EXPECT_FALSE((*control)->handle({{"op", "click"}, {"text", "Off"}})["ok"]);
    // The item exists, but in the pop-up menu and not in the window named, so the request is
    // refused; without a window the next one finds it.
    EXPECT_FALSE((*control)->handle(
        {{"op", "click"}, {"text", "Request Original"}, {"window", "Share"}})["ok"]);
    EXPECT_TRUE((*control)->handle({{"op", "click"}, {"text", "Request Original"}})["ok"]);
    const json state = (*control)->handle({{"op", "state"}});
    EXPECT_EQ(state["clipboard"], "quillmarsh-cloud://local/share/abc");
    bool said = false;
    for (const auto& shown : state["windows"])
        if (shown["title"] == "Share")
            said = std::ranges::find(shown["texts"], json("Shared with you by Ada")) !=
                   shown["texts"].end();
    EXPECT_TRUE(said) << state["windows"].dump(1);
    QApplication::processEvents();
    // The second of the two choices, counted from 0.
    EXPECT_EQ(activated, 1);
    EXPECT_EQ(choice->currentText(), "Can make changes");
    EXPECT_TRUE(picked);
    // Picking an item closes the menu, as a real click does.
    EXPECT_FALSE(menu.isVisible());
    // The clipboard belongs to the whole application, so the text must not stay for the next test.
    QGuiApplication::clipboard()->clear();
}

// Files copied as a file manager copies them: their addresses on the clipboard.
TEST_F(JourneyControlTest, CopiesFilesToTheClipboard) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    // The path has a space, so the address on the clipboard has to be made from a local file path,
    // not by joining strings.
    EXPECT_TRUE((*control)->handle({{"op", "copyFiles"}, {"paths", {"/tmp/a shot.png"}}})["ok"]);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->urls(), QList<QUrl>{QUrl::fromLocalFile("/tmp/a shot.png")});
    // A relative path is refused, and so is a request without paths.
    EXPECT_FALSE((*control)->handle({{"op", "copyFiles"}, {"paths", {"shot.png"}}})["ok"]);
    EXPECT_FALSE((*control)->handle({{"op", "copyFiles"}})["ok"]);
    QGuiApplication::clipboard()->clear();
}

// A click may name its window, so a button of another window with the same
// text is not the one clicked; a window closes by its title as its close
// button closes it, and the main window stays.
TEST_F(JourneyControlTest, ClicksInAWindowOfItsTitleAndClosesIt) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    window->show();
    QWidget other, elsewhere;
    other.setWindowTitle("Publish Photos Online");
    elsewhere.setWindowTitle("Elsewhere");
    int clickedOther = 0, clickedElsewhere = 0;
    // Both windows get a button with the same text, so only the window's title can tell them
    // apart.
    QObject::connect(new QPushButton("Publish", &elsewhere), &QPushButton::clicked,
                     [&] { ++clickedElsewhere; });
    QObject::connect(new QPushButton("Publish", &other), &QPushButton::clicked,
                     [&] { ++clickedOther; });
    elsewhere.show();
    other.show();
    QApplication::processEvents();

    EXPECT_TRUE((*control)->handle(
        {{"op", "click"}, {"text", "Publish"}, {"window", "Publish Photos Online"}})["ok"]);
    // An unknown window is an error; the click does not fall back to another window's button.
    EXPECT_FALSE(
        (*control)->handle({{"op", "click"}, {"text", "Publish"}, {"window", "Nowhere"}})["ok"]);
    QApplication::processEvents();
    EXPECT_EQ(clickedOther, 1);
    EXPECT_EQ(clickedElsewhere, 0);

    // A button that draws its own title answers to its accessible name.
    auto* drawn = new QPushButton(&other);
    // The button has no text of its own, so only this name can match.
    drawn->setAccessibleName("Drawn Title");
    drawn->show();
    int clickedDrawn = 0;
    QObject::connect(drawn, &QPushButton::clicked, [&] { ++clickedDrawn; });
    EXPECT_TRUE((*control)->handle(
        {{"op", "click"}, {"text", "Drawn Title"}, {"window", "Publish Photos Online"}})["ok"]);
    QApplication::processEvents();
    EXPECT_EQ(clickedDrawn, 1);

    // The main window, a title nobody has and a missing title are all refused, and none of them
    // may close the other window.
    EXPECT_FALSE((*control)->handle({{"op", "close"}, {"text", "Journey window"}})["ok"]);
    EXPECT_FALSE((*control)->handle({{"op", "close"}, {"text", "Nowhere"}})["ok"]);
    EXPECT_FALSE((*control)->handle({{"op", "close"}})["ok"]);
    EXPECT_TRUE(other.isVisible());
    EXPECT_TRUE((*control)->handle({{"op", "close"}, {"text", "Publish Photos Online"}})["ok"]);
    QApplication::processEvents();
    EXPECT_FALSE(other.isVisible());
    // Only the window named was closed.
    EXPECT_TRUE(elsewhere.isVisible());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(JourneyControlTest, ElementsForAssistiveTechnologyArePressedSteppedAndSet) {
    auto control = JourneyControl::listen(folder / "c.socket", *window);
    ASSERT_TRUE(control) << control.error();
    QDialog dialog;
    dialog.setWindowTitle("Develop");
    auto* slider = new QSlider(Qt::Horizontal, &dialog);
    slider->setAccessibleName("Exposure");
    // The slider starts at 0, inside its range, which is the value read below.
    slider->setRange(-50, 50);
    auto* save = new QPushButton("Save", &dialog);
    // Its name begins with that of the enabled button, so the two are told apart only by the whole
    // name.
    auto* off = new QPushButton("Save HDR", &dialog);
    off->setEnabled(false);
    dialog.show();
    QApplication::processEvents();

    const json read = (*control)->handle({{"op", "accessible"}, {"name", "Exposure"}});
    EXPECT_TRUE(read["ok"]) << read.dump();
    // The value is read as text, although it is set with a number.
    EXPECT_EQ(read["value"], "0");
    EXPECT_TRUE(
        (*control)->handle({{"op", "accessible"}, {"name", "Exposure"}, {"value", 7}})["ok"]);
    EXPECT_TRUE(
        (*control)->handle({{"op", "accessible"}, {"name", "Save"}, {"action", "Press"}})["ok"]);
    // Nothing acts before the answer has gone.
    EXPECT_EQ(slider->value(), 0);
    EXPECT_FALSE(save->isDown());
    QApplication::processEvents();
    EXPECT_EQ(slider->value(), 7);
    // Qt's button takes the press as an animated click: down at once.
    EXPECT_TRUE(save->isDown());

    // In turn: a disabled button, a name no element has, a value that is no number, a value for an
    // element that takes none, an action the button does not offer, and a request without a name.
    for (const json& refused : {
             json{{"op", "accessible"}, {"name", "Save HDR"}, {"action", "Press"}},
             json{{"op", "accessible"}, {"name", "Contrast"}, {"value", 1}},
             json{{"op", "accessible"}, {"name", "Exposure"}, {"value", "bright"}},
             json{{"op", "accessible"}, {"name", "Save"}, {"value", 1}},
             json{{"op", "accessible"}, {"name", "Save"}, {"action", "Spin"}},
             json{{"op", "accessible"}},
         })
        EXPECT_FALSE((*control)->handle(refused)["ok"]) << refused.dump();
}

}  // namespace
}  // namespace quillmarsh
