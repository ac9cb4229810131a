/*
 * Builds the folder sharing dialogs, windows, alerts, menu actions and notices as real Qt widgets
 * and checks them through their labels, buttons and sizes. A test feeds a model, or closures that
 * stand in for the cloud, lets the queued work run and then reads the widgets back. Work on the
 * test loop needs time.runUntilIdle(), while paints and posted widget events need processEvents(),
 * so several tests call both, in that order. The window given to setShareMainWindow is kept
 * outside the test, so it has to be null again before the local host it names is destroyed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/ui/FolderShareParticipantsWindow.hpp"
#include "app/sharing/ui/FolderShareProgressView.hpp"
#include "app/sharing/ui/FolderSharingUI.hpp"
#include "app/sharing/ui/InnerSharesNotice.hpp"
#include "app/sharing/ui/SensitiveContentGateSheet.hpp"
#include "app/sharing/ui/ShareWindows.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

using namespace quillmarsh;
using Permission = platform::cloud::ParticipantPermission;

// Pending events are drained first so that the picture shows the model values just set. The
// picture is compared with nothing; the test fails here only when the file can't be saved.
void sharingScreenshot(QWidget& widget, const std::string& name) {
    QCoreApplication::processEvents();
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(widget.grab().save(QString::fromStdString((shots / name).string())));
}

// The event is sent straight to the widget, so its effect is there on return and neither focus nor
// an active window is needed. Return and Escape carry the control characters a real keyboard would
// send; other keys carry empty text.
void sharingPressKey(QWidget& widget, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier,
                    key == Qt::Key_Return ? "\r" : (key == Qt::Key_Escape ? "\x1b" : ""));
    QCoreApplication::sendEvent(&widget, &press);
}

// The orange explicit-content sign is drawn beside the title.
bool showsExplicitContentSign(const QWidget& widget) {
    // Rendered at the widget's own pixel ratio, because the match below is pixel by pixel and a
    // sign drawn at another scale would differ in size.
    const QImage sign = platform::qt::symbolImage(shareWarningSymbolName, shareWarningSymbolSide,
                                                  shareWarningColor, widget.devicePixelRatioF());
    // A symbol that can't be rendered counts as not shown, so a caller that expects the sign
    // fails.
    if (sign.isNull()) return false;
    // QImage equality is false across pixel formats, and a pixmap may hold the sign in another
    // one, so the sign is converted to each label's format before comparing.
    for (const auto* label : widget.findChildren<QLabel*>())
        if (!label->pixmap().isNull() &&
            label->pixmap().toImage() == sign.convertToFormat(label->pixmap().toImage().format()))
            return true;
    return false;
}

// Makes a gate model for the folder name "Trip" whose two callbacks write into the caller's
// variables. Both pointers are kept by the closures, so the variables must outlive the model. Two
// models may share them, and their answers then gather in one list.
std::shared_ptr<SensitiveContentGateModel> sharingGateModel(int total, std::vector<bool>* choices,
                                                            int* cancels) {
    auto model = std::make_shared<SensitiveContentGateModel>(total, std::string("Trip"));
    // The closure is stored in the model itself, so it holds a raw pointer; a shared one would
    // keep the model alive through its own member. Each call is counted before cancelling is set,
    // which lets a test tell one stop request from two.
    model->onCancelAnalysis = [model = model.get(), cancels] {
        ++*cancels;
        model->cancelling.set(true);
    };
    model->onChoice = [choices](bool share) { choices->push_back(share); };
    return model;
}

// Runs two dialogs in turn, one still analysing and one at its decision. They share choices and
// cancels, and the first leaves choices empty because it is never asked to decide.
TEST(FolderSharingWindowsTest, GateSheetStopsOnceAndReturnNeverShares) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<bool> choices;
    int cancels = 0;
    auto model = sharingGateModel(0, &choices, &cancels);
    SensitiveContentGateDialog dialog(model, {}, nullptr);
    dialog.setFixedSize(SensitiveContentGateSheet::width,
                        SensitiveContentGateSheet::analyzingHeight);
    auto* view = dialog.view();
    EXPECT_EQ(dialog.windowTitle(), "Checking for explicit content");
    // A QProgressBar with the range 0 to 0 turns into a moving busy bar. A maximum of 1 keeps this
    // one still at its start until the real total comes, while the label goes on showing the true
    // 0.
    EXPECT_EQ(view->progressBar()->maximum(), 1) << "a total of 0 counts against 1";
    EXPECT_EQ(view->countLabel()->text(), "0 / 0");
    // The labels are read right after the values are set, with no event loop run between, so the
    // view has to follow its model synchronously.
    model->total.set(40);
    model->done.set(12);
    EXPECT_EQ(view->countLabel()->text(), "12 / 40");
    EXPECT_EQ(view->progressBar()->value(), 12);
    sharingScreenshot(dialog, "sharing-gate-analyzing.png");

    // Escape reaches onCancelAnalysis, which raises cancels to 1 and sets cancelling; the view
    // answers that with the new button text and the disabled button.
    sharingPressKey(dialog, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    EXPECT_EQ(view->cancelAnalysisButton()->text(), "Stopping…");
    EXPECT_FALSE(view->cancelAnalysisButton()->isEnabled());
    // A second Escape finds cancelling already set, and click() on a disabled button emits
    // nothing, so the count stays at 1.
    sharingPressKey(dialog, Qt::Key_Escape);
    view->cancelAnalysisButton()->click();
    EXPECT_EQ(cancels, 1) << "Escape and the button no longer stop it";
    EXPECT_TRUE(dialog.isHidden()) << "never closed by Escape";

    // The decision: Return is "Cancel".
    auto flagged = sharingGateModel(40, &choices, &cancels);
    SensitiveContentGateDialog decision(flagged, {}, nullptr);
    std::vector<SensitiveContentGateModel::Item> items;
    for (int i = 0; i < 3; ++i)
        items.push_back({platform::URL::fileURL("/p/Trip/x" + std::to_string(i) + ".jpg")});
    // The items go in before the phase changes, so the decision view has its rows when it comes
    // up.
    flagged->flagged.set(items);
    flagged->phase.set(SensitiveContentGateModel::Phase::found);
    ASSERT_TRUE(decision.view()->showsFlagged());
    EXPECT_TRUE(showsExplicitContentSign(*decision.view()));
    decision.show();
    QCoreApplication::processEvents();
    // Return is tried both on the Cancel button and on the dialog itself, since a key can arrive
    // at either and neither way may end in sharing.
    sharingPressKey(*decision.view()->cancelChoiceButton(), Qt::Key_Return);
    sharingPressKey(decision, Qt::Key_Return);
    // none_of is also true for an empty list, so the next check is needed to prove that Return
    // gave an answer at all.
    EXPECT_TRUE(std::ranges::none_of(choices, [](bool share) { return share; }));
    EXPECT_FALSE(choices.empty());
    // Sharing takes a click on its own button. The earlier refusals stay in the list, so only the
    // last entry is looked at.
    decision.view()->shareAnywayButton()->click();
    EXPECT_EQ(choices.back(), true);
    decision.hide();
}

// Fills the list with far more rows than fit and counts how often the thumbnail source is called,
// to show that pictures are fetched for drawn rows and not for the whole list.
TEST(FolderSharingWindowsTest, FlaggedRowsAskForTheirPictureOnceWhenDrawn) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<bool> choices;
    int cancels = 0;
    auto model = sharingGateModel(240, &choices, &cancels);
    std::vector<SensitiveContentGateModel::Item> items;
    // Row 1 gets a name too long for its row, which makes its tooltip worth checking below. The
    // other 199 rows have short names such as "photo-7.jpg".
    for (int i = 0; i < 200; ++i)
        items.push_back(
            {platform::URL::fileURL("/p/Trip/" +
                                    std::string(i == 1 ? "a-very-long-name-of-a-flagged-photo-that-"
                                                         "goes-on-and-on-past-the-end-of-its-row-"
                                                       : "") +
                                    "photo-" + std::to_string(i) + ".jpg")});
    model->flagged.set(items);
    // Atomic, so the count also holds when the source is called from another thread than the one
    // that draws.
    std::atomic<int> asked{0};
    GateThumbnailSource pictures = [&asked](const platform::URL& url) -> std::optional<QImage> {
        ++asked;
        // Just the first row gets a picture, so the list is drawn with both outcomes: an image of
        // 256 by 192 that has to be fitted, and a row left without one.
        if (url.lastPathComponent() != "photo-0.jpg") return std::nullopt;  // no cached level
        QImage image(256, 192, QImage::Format_RGB32);
        image.fill(QColor(70, 120, 180));
        return image;
    };
    SensitiveContentGateDialog dialog(model, pictures, nullptr);
    dialog.setFixedSize(SensitiveContentGateSheet::width, SensitiveContentGateSheet::foundHeight);
    model->phase.set(SensitiveContentGateModel::Phase::found);
    dialog.show();
    // The first pass paints the rows, which is what asks for their pictures; the test loop then
    // finishes those requests, and the second pass paints what came back.
    QCoreApplication::processEvents();
    time.runUntilIdle();
    QCoreApplication::processEvents();
    // How many rows fit depends on font and style, so the count is bounded between 1 and 19 and
    // kept for the comparison after the next repaint.
    const int drawn = asked.load();
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 20) << "only the rows on screen";
    // Most of the drawn rows got no picture. An unchanged count after this repaint shows that an
    // empty answer is remembered as well as an image.
    dialog.view()->update();
    QCoreApplication::processEvents();
    time.runUntilIdle();
    EXPECT_EQ(asked.load(), drawn) << "each row once";
    auto* list = dialog.view()->flaggedList();
    // The tooltip gives the full path, so a name cut off in its row can still be read.
    EXPECT_EQ(list->model()->index(1, 0).data(Qt::ToolTipRole).toString().toStdString(),
              items[1].url.path());
    EXPECT_EQ(dialog.view()->cancelChoiceButton()->text(), "Cancel");
    sharingScreenshot(dialog, "sharing-gate-flagged.png");
    dialog.hide();
}

// Takes the sheet from an unknown total, which is 0 in the model, to a known one. No event loop is
// needed for the texts and the bar to follow.
TEST(FolderSharingWindowsTest, ProgressSheetMovesUntilTheTotalIsKnown) {
    platform::qt::ensureTestApplication();
    auto model = std::make_shared<FolderShareProgressModel>();
    model->title.set("Sharing “Trip”…");
    FolderShareProgressDialog dialog(model, "Sharing “Trip”…", nullptr);
    auto* view = dialog.view();
    EXPECT_EQ(dialog.size(), QSize(420, 110));
    EXPECT_EQ(view->titleLabel()->text(), "Sharing “Trip”…");
    // The range 0 to 0 is Qt's way to ask for a busy bar, so a maximum of 0 is what makes it move.
    EXPECT_EQ(view->bar()->maximum(), 0) << "moving";
    EXPECT_EQ(view->subtitleLabel()->text(), "Preparing…");
    sharingScreenshot(dialog, "sharing-progress-preparing.png");
    // With a total the bar becomes an ordinary one: 3 of 40 gives maximum 40, value 3 and the
    // subtitle "3 / 40" in place of "Preparing…".
    model->total.set(40);
    model->done.set(3);
    EXPECT_EQ(view->bar()->maximum(), 40);
    EXPECT_EQ(view->bar()->value(), 3);
    EXPECT_EQ(view->subtitleLabel()->text(), "3 / 40");
    sharingScreenshot(dialog, "sharing-progress.png");
}

// The sheet a command outside the sharing folder feeds through closures.
TEST(FolderSharingWindowsTest, ACommandsProgressSheetShowsMovesAndEnds) {
    platform::qt::ensureTestApplication();
    QWidget host;
    host.resize(800, 600);
    setShareMainWindow(&host);
    // An active window would be taken as the front window in place of the host, and the lookups in
    // host would find nothing. The host itself is never shown, so it can't become the active one.
    if (QApplication::activeWindow()) GTEST_SKIP() << "another window is active";
    auto sheet = frontWindowProgressSheet();
    // A command may report progress or finish before it has shown its sheet; both calls must then
    // do nothing, and above all create no dialog.
    sheet.update(1, 2);
    sheet.dismiss();
    EXPECT_EQ(host.findChild<FolderShareProgressDialog*>(), nullptr) << "nothing shown yet";
    // From here the sheet is a child of the host, which is how the test finds it. The total of 12
    // is known at once, so the bar starts at 0 of 12 and does not move as a busy bar.
    sheet.show("Converting…", 12);
    auto* dialog = host.findChild<FolderShareProgressDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Converting…");
    EXPECT_EQ(dialog->view()->titleLabel()->text(), "Converting…");
    EXPECT_EQ(dialog->view()->bar()->maximum(), 12);
    EXPECT_EQ(dialog->view()->bar()->value(), 0);
    sheet.update(5, 12);
    EXPECT_EQ(dialog->view()->bar()->value(), 5);
    EXPECT_EQ(dialog->view()->subtitleLabel()->text(), "5 / 12");
    // Dismissing hides the dialog at once but leaves the object in place for now, which is why it
    // can still be read on the next line. The second dismiss must find nothing to do.
    sheet.dismiss();
    EXPECT_TRUE(dialog->isHidden());
    sheet.dismiss();
    setShareMainWindow(nullptr);
    // Runs the deletes posted by deleteLater while the host still exists; no event loop is running
    // here that would do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Checks who ends a sheet: the handle's owner by letting go of it, or the user by closing the
// window underneath.
TEST(FolderSharingWindowsTest, SheetsGoOnTheMainWindowAndTheGateHearsItClose) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    QWidget host;
    host.resize(800, 600);
    setShareMainWindow(&host);
    // The expectations hold just when the main window is the fallback, so with another window
    // active this part is passed over.
    if (!QApplication::activeWindow()) {
        auto sheet = attachProgressSheetOnFrontWindow(std::make_shared<FolderShareProgressModel>(),
                                                      "Sharing “Trip”…");
        ASSERT_NE(sheet, nullptr);
        auto* dialog = host.findChild<FolderShareProgressDialog*>();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Sharing “Trip”…");
        EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
        // The returned handle stands for the sheet's life on screen: dropping it hides the dialog,
        // and no separate close call is needed.
        sheet.reset();
        EXPECT_TRUE(dialog->isHidden()) << "dismissing ends the sheet";

        // Closing the window under a running check tells the gate.
        QtSensitiveContentGateUI gate(GateThumbnailSource{});
        // Counts the calls to the closure given to attachSheet, so a close reported twice would
        // show as 2.
        int closed = 0;
        auto window = gate.attachSheet(std::make_shared<SensitiveContentGateModel>(4, std::nullopt),
                                       480, 130, [&closed] { ++closed; });
        ASSERT_NE(window, nullptr);
        ASSERT_NE(gate.currentDialog(), nullptr);
        EXPECT_EQ(gate.currentDialog()->size(), QSize(480, 130));
        // Resizing goes through the handle and must reach the dialog itself: the width stays 480
        // and the height goes from 130 to 420.
        window->resize(480, 420);
        EXPECT_EQ(gate.currentDialog()->size(), QSize(480, 420));
        host.show();
        host.close();
        // The loop is run before closed is read, so a report that is queued by the close also
        // counts.
        time.runUntilIdle();
        EXPECT_EQ(closed, 1);
        // The gate keeps track of its dialog until it is really deleted, so currentDialog() is
        // checked after both the handle is dropped and the posted deletes have run.
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(gate.currentDialog(), nullptr);
    }
    setShareMainWindow(nullptr);
}

// Flags the photos whose names begin with "x".
class SharingScriptedAnalyser : public PublishContentGate {
public:
    // No reason means that photos can be checked, so the gate goes on to call check() and does not
    // report the folder as uncheckable.
    std::optional<PublishContentUnverifiedReason> unavailableReason() override {
        return std::nullopt;
    }
    // Gives one verdict per photo in the order of the photos, so both lists of the report match by
    // index. The cancel token is ignored: the whole check is done in one call.
    PublishContentReport check(const std::vector<platform::URL>& photos, bool,
                               const SensitiveContentCancelToken*,
                               const Progress& progress) override {
        PublishContentReport report{photos, {}};
        for (const auto& url : photos)
            report.verdicts.push_back(url.lastPathComponent().starts_with("x")
                                          ? PublishContentVerdict::blocked()
                                          : PublishContentVerdict::verified());
        // Progress may be an empty function. When set, it is told once, at the end, with done
        // equal to total, for example 4 of 4.
        if (progress) progress(int(photos.size()), int(photos.size()));
        return report;
    }
};

// Runs the whole check from folder to answer, with just the analyser scripted: scan, verdicts,
// sheet, choice and outcome.
TEST(FolderSharingWindowsTest, TheGateAsksInItsSheetOnTheMainWindow) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    const auto folder = platform::testing::makeScratchFolder("gate-sheet");
    // Each file holds a single byte, as the analyser goes by names alone. Two of the four names
    // begin with "x", which gives the two flagged rows expected below.
    for (const char* name : {"a.jpg", "x1.jpg", "b.heic", "x2.dng"})
        std::ofstream(folder / name).put('x');
    QWidget host;
    host.resize(800, 600);
    setShareMainWindow(&host);
    if (!QApplication::activeWindow()) {
        SharingScriptedAnalyser analyser;
        QtSensitiveContentGateUI ui(GateThumbnailSource{});
        // Two layers: empty means that the check has not answered yet, while an inner error would
        // mean that it ended without leave to share.
        std::optional<std::expected<void, FolderShareError>> outcome;
        checkFolderBeforeSharing({&analyser, &ui, {}},
                                 platform::URL::fileURL(folder.string(), true), "Trip",
                                 [&outcome](auto result) { outcome = std::move(result); });
        time.runUntilIdle();
        // A quick check with flagged photos: the sheet opens at once in its decision.
        auto* dialog = ui.currentDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->parentWidget(), &host);
        EXPECT_EQ(dialog->size(), QSize(480, 420));
        ASSERT_TRUE(dialog->view()->showsFlagged());
        EXPECT_EQ(dialog->view()->flaggedList()->model()->rowCount(), 2);
        // The check waits for the choice, so nothing may have been reported while the sheet asks.
        EXPECT_FALSE(outcome);
        // Both clicks come before the loop runs again, so the second finds a choice already made.
        // The check must still end normally and report success.
        dialog->view()->shareAnywayButton()->click();
        dialog->view()->shareAnywayButton()->click();
        time.runUntilIdle();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(outcome->has_value());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(ui.currentDialog(), nullptr) << "the sheet ends with the check";
    }
    setShareMainWindow(nullptr);
}

// Fills in just the fields the participants window is tested on. An empty name stands for someone
// invited whose name isn't known.
BTSharePerson sharingPerson(std::string id, std::optional<std::string> name, Permission permission,
                            platform::cloud::ParticipantAcceptance acceptance, bool owner = false) {
    BTSharePerson person;
    person.id = std::move(id);
    person.name = std::move(name);
    person.permission = permission;
    person.acceptance = acceptance;
    person.isOwner = owner;
    return person;
}

// The badges over shared folder paths the test sets; each path is the root
// of a share of its own.
struct SharingBadgesRig {
    // Read through this at each refresh, so a rig must stay at its address once built; the tests
    // keep it as a local or as a member and don't copy it.
    std::vector<std::string> shared;
    FolderShareBadges badges{
        [this]() -> std::expected<std::vector<FolderShareBadges::FolderRow>, std::string> {
            std::vector<FolderShareBadges::FolderRow> rows;
            for (const auto& path : shared) {
                FolderShareBadges::FolderRow row;
                // The ID is new at each refresh and the zone name is built from it, so a test can
                // recognise a share by its path but not by its ID.
                row.folderID = platform::UUID::random();
                row.macPath = path;
                row.zoneName = "shared-" + row.folderID.string();
                rows.push_back(std::move(row));
            }
            return rows;
        }};

    // Replaces the paths as a whole, so a path left out is no longer shared. The reload finishes
    // on the test loop first; processEvents() then lets the widgets that watch the badges catch
    // up.
    void publish(std::vector<std::string> paths, platform::testing::TestTimeScope& time) {
        shared = std::move(paths);
        badges.refresh();
        time.runUntilIdle();
        QCoreApplication::processEvents();
    }
};

// Takes the labels at any depth in child order, empty ones too, so comparing the whole list also
// proves that no further label is there.
QStringList sharingLabelTexts(const QWidget& widget) {
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>()) texts << label->text();
    return texts;
}

// Stands in for all that the participants window reaches outside itself. The ports point back into
// the rig, so it must outlive the window opened with them.
struct SharingWindowRig {
    BTFolderShareState state;
    // When set, repair fails with exactly this text; when empty, it succeeds.
    std::optional<std::string> repairFails;
    std::vector<std::string> calls;
    int built = 0;
    SharingBadgesRig inner;

    std::function<FolderShareParticipantsPorts()> ports() {
        // Returns a factory, not the ports themselves. The count of its calls in built tells
        // whether open() made a new window or handed back an existing one.
        return [this] {
            ++built;
            FolderShareParticipantsPorts p;
            p.state =
                [this](const platform::URL&) -> std::expected<BTFolderShareState, std::string> {
                calls.push_back("state");
                return state;
            };
            p.setPermission = [this](Permission, const std::string& id,
                                     const platform::URL&) -> std::expected<void, std::string> {
                calls.push_back("permission " + id);
                return {};
            };
            p.repair = [this](const platform::URL&) -> std::expected<void, std::string> {
                if (repairFails) return std::unexpected(*repairFails);
                return {};
            };
            p.badges = &inner.badges;
            p.isDevelopment = [] { return true; };
            p.markedLink = [](const std::string& link) { return link + "#~development"; };
            p.openSharingOptions = [this](const platform::URL&) { calls.push_back("options"); };
            return p;
        };
    }
};

// Follows one window through opening, a second open, a change of inner shares, a failed read, the
// busy state, closing and opening again. The log in rig.calls carries on through all of it.
TEST(FolderSharingWindowsTest, OneParticipantsWindowPerFolder) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    using Acceptance = platform::cloud::ParticipantAcceptance;
    SharingWindowRig rig;
    rig.state.isShared = true;
    rig.state.url = "https://share.example/f/1";
    rig.state.participants = {
        sharingPerson("o", "Alice Owner", Permission::readWrite, Acceptance::accepted, true),
        sharingPerson("b", "Bob Builder", Permission::readWrite, Acceptance::accepted),
        sharingPerson("c", std::nullopt, Permission::readOnly, Acceptance::pending)};
    // Published before the window opens, so its first load already sees both inner shares. "Day 2"
    // must come before "Day 10" below, which a plain text sort would turn round.
    rig.inner.publish({"/p/Trip", "/p/Trip/Day 2", "/p/Trip/Day 10"}, time);
    auto* window =
        FolderShareParticipantsWindow::open(platform::URL::fileURL("/p/Trip", true), rig.ports());
    // "/p/./Trip/" is the same folder as "/p/Trip", so the paths must be normalised before they
    // are compared. The same window comes back and the factory is not called again.
    EXPECT_EQ(FolderShareParticipantsWindow::open(platform::URL::fileURL("/p/./Trip/", true),
                                                  rig.ports()),
              window);
    EXPECT_EQ(rig.built, 1);
    EXPECT_EQ(window->windowTitle(), "“Trip” — Shared With");
    EXPECT_EQ(window->size(), QSize(460, 340));
    // The state is loaded on the test loop and the rows are built from it afterwards, so both have
    // to run before the body is searched.
    time.runUntilIdle();
    QCoreApplication::processEvents();
    auto rows = window->body()->findChildren<QWidget*>("participantRow");
    ASSERT_EQ(rows.size(), 2) << "the owner is not listed";
    EXPECT_NE(rows[1]->findChild<QLabel*>(), nullptr);
    // The third person has no name and a pending invitation, so the first label falls back to a
    // general wording and the second tells the status.
    EXPECT_EQ(rows[1]->findChildren<QLabel*>()[0]->text(), "Invited person");
    EXPECT_EQ(rows[1]->findChildren<QLabel*>()[1]->text(), "Invitation sent");
    const auto* removeButton = rows[0]->findChild<QPushButton*>("removeParticipant");
    ASSERT_NE(removeButton, nullptr);
    EXPECT_TRUE(removeButton->text().isEmpty()) << "the minus-in-a-circle symbol, not a glyph";
    EXPECT_FALSE(removeButton->icon().isNull());
    const auto* inner = window->body()->findChild<QWidget*>("innerShares");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sharingLabelTexts(*inner),
              (QStringList{"“Day 2” is shared separately and is not part of this share",
                           "“Day 10” is shared separately and is not part of this share"}));
    sharingScreenshot(*window, "sharing-participants.png");

    // Stopping an inner share elsewhere shows at the window's next load.
    rig.inner.publish({"/p/Trip", "/p/Trip/Day 10"}, time);
    QCoreApplication::processEvents();
    inner = window->body()->findChild<QWidget*>("innerShares");
    ASSERT_NE(inner, nullptr);
    // The inner shares shown are those of the last load: the badges hold one by now, but the open
    // window keeps its two lines until load() is called.
    EXPECT_EQ(sharingLabelTexts(*inner).size(), 2);
    window->model()->load();
    time.runUntilIdle();
    QCoreApplication::processEvents();
    inner = window->body()->findChild<QWidget*>("innerShares");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sharingLabelTexts(*inner),
              QStringList{"“Day 10” is shared separately and is not part of this share"});
    // One read at opening and one from load(). Neither the second open() nor the published change
    // caused a read.
    EXPECT_EQ(std::ranges::count(rig.calls, std::string("state")), 2);
    // A failed read shows its error alone.
    window->model()->loadError.set(std::string("offline"));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->body()->findChild<QWidget*>("innerShares"), nullptr);
    window->model()->loadError.set(std::nullopt);
    QCoreApplication::processEvents();

    // Choosing the permission Bob already has sends nothing; busy disables
    // the pickers and removal but not Copy or Sharing Options.
    rows = window->body()->findChildren<QWidget*>("participantRow");
    ASSERT_EQ(rows.size(), 2);
    // Setting and clearing the error changed what the body shows, so the row widgets are looked up
    // anew and the earlier pointers are not used.
    auto* picker = rows[0]->findChild<QComboBox*>();
    // Qt emits activated for any pick by the user, even of the entry already chosen, so the window
    // itself has to compare it with the current permission.
    Q_EMIT picker->activated(1);
    EXPECT_EQ(std::ranges::count(rig.calls, std::string("permission b")), 0);
    window->model()->busy.set(true);
    QCoreApplication::processEvents();
    rows = window->body()->findChildren<QWidget*>("participantRow");
    EXPECT_FALSE(rows[0]->findChild<QComboBox*>()->isEnabled());
    EXPECT_FALSE(rows[0]->findChild<QPushButton*>("removeParticipant")->isEnabled());
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_TRUE(window->inviteButton()->isEnabled());
    EXPECT_TRUE(window->body()->findChild<QPushButton*>("copyLink")->isEnabled());
    window->inviteButton()->click();
    EXPECT_EQ(rig.calls.back(), "options");

    // Closing and deleting are separate steps: the posted delete has to run before find() can be
    // expected to return null for the folder.
    window->close();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(FolderShareParticipantsWindow::find(platform::URL::fileURL("/p/Trip", true)),
              nullptr);
    auto* again =
        FolderShareParticipantsWindow::open(platform::URL::fileURL("/p/Trip", true), rig.ports());
    EXPECT_EQ(rig.built, 2) << "a fresh window after closing";
    time.runUntilIdle();
    // Two reads came from the first window, so the third shows that the new one takes nothing over
    // from it.
    EXPECT_EQ(std::ranges::count(rig.calls, std::string("state")), 3) << "and loads afresh";
    again->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FolderSharingWindowsTest, InnerSharesNoticeDrawsOnePlainLinePerShareAndHidesWhenNone) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    // Declared before the host, so it is destroyed after it and the notice goes before the badges
    // it refers to.
    SharingBadgesRig rig;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    auto* notice =
        new InnerSharesNotice(platform::URL::fileURL("/p/Trip/", true), rig.badges, &host);
    column->addWidget(notice);
    // The host has to be on screen, because isVisible() is false for a child of a hidden parent
    // whatever the child's own state is.
    host.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(notice->isHidden()) << "nothing shared yet";

    // The folder itself does not count, while shares inside it do at any depth. "/p/Trip 2/Other"
    // merely starts with the same letters, so paths must be compared by whole components; two
    // lines remain.
    rig.publish({"/p/Trip", "/p/Trip/Day 2", "/p/Trip/Day 1/Noon", "/p/Trip 2/Other"}, time);
    EXPECT_TRUE(notice->isVisible());
    const auto labels = notice->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->objectName(), "Day 2") << "each line is known by its name";
    EXPECT_EQ(labels[1]->objectName(), "Noon");
    EXPECT_EQ(labels[1]->text(), "“Noon” is shared separately and is not part of this share");
    EXPECT_EQ(labels[0]->font(), host.font()) << "no styling of its own";

    // findChildren also finds hidden labels, so the empty list below means that the old lines are
    // detached or deleted and not just out of sight.
    rig.publish({"/p/Trip"}, time);
    EXPECT_TRUE(notice->isHidden());
    EXPECT_TRUE(notice->findChildren<QLabel*>().empty());
}

// Starts from a folder the cloud no longer reports as shared, which is when the window offers the
// repair button.
TEST(FolderSharingWindowsTest, AMissingShareOffersRepairAndShowsItsFailure) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    SharingWindowRig rig;
    rig.state.isShared = false;
    rig.repairFails = "The folder's share zone no longer exists in the cloud.";
    auto* window =
        FolderShareParticipantsWindow::open(platform::URL::fileURL("/p/Lost", true), rig.ports());
    time.runUntilIdle();
    QCoreApplication::processEvents();
    auto* repair = window->body()->findChild<QPushButton*>("repairSharing");
    ASSERT_NE(repair, nullptr);
    // The click runs the repair port, which returns the text in repairFails; once the loop has
    // run, the window shows that text unchanged.
    repair->click();
    time.runUntilIdle();
    QCoreApplication::processEvents();
    auto* failure = window->body()->findChild<QLabel*>("repairError");
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->text().toStdString(), *rig.repairFails);
    sharingScreenshot(*window, "sharing-participants-repair.png");
    window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(FolderSharingWindowsTest, AlertsAnswerWithTheButtonsOwnPlace) {
    platform::qt::ensureTestApplication();
    const ShareAlert alert =
        uncheckableFolderAlert("Trip", PublishContentUnverifiedReason::analysisDisabled);
    // Asserted, because the loop below uses the places 0 to 2.
    ASSERT_EQ(alert.buttons.size(), 3u);
    // The box has no parent that would delete it, so the test owns it.
    std::unique_ptr<QMessageBox> box(makeShareAlertBox(alert, nullptr));
    EXPECT_EQ(box->text().toStdString(), alert.message);
    EXPECT_EQ(box->informativeText().toStdString(), alert.informative);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), "Cancel") << "Return cancels";
    EXPECT_EQ(box->escapeButton()->text(), "Cancel");
    // The box orders its buttons by role; the answer is the alert's order.
    for (int wanted = 0; wanted < 3; ++wanted) {
        const QString title = QString::fromStdString(alert.buttons[std::size_t(wanted)].title);
        // Queued before the alert runs, because runShareAlert() blocks in the box's own event
        // loop. The timer fires inside that loop, finds the box as the active modal widget and
        // clicks the button with the wanted title.
        QTimer::singleShot(0, [title] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            for (QAbstractButton* button : shown->buttons())
                if (button->text() == title) button->click();
        });
        // With the title of entry 1 clicked, for example, the answer must be 1, wherever the box
        // has placed that button.
        EXPECT_EQ(runShareAlert(alert, nullptr), wanted);
    }
}

// Only what the menu actions reach.
class SharingMenuFakeUI : public FolderShareCommandsUI {
public:
    // Paths of the folders whose participants window was asked for, in the order of the requests.
    std::vector<std::string> opened;
    std::unique_ptr<FolderShareProgressWindow> attachProgressSheet(
        std::shared_ptr<FolderShareProgressModel>, const std::string&) override {
        return nullptr;
    }
    // No button has the place -1, so it can't be taken for a choice.
    int runAlert(const ShareAlert&) override { return -1; }
    void presentSharingPicker(const platform::cloud::Record&, const SharingPickerAnchor&) override {
    }
    void openParticipantsWindow(const platform::URL& folder) override {
        opened.push_back(folder.path());
    }
};

TEST(FolderSharingWindowsTest, MenuEntriesBecomeActionsThatRunTheCommands) {
    platform::qt::ensureTestApplication();
    SharingMenuFakeUI ui;
    FolderShareCommandPorts ports;
    // The other ports keep their defaults, so the entries used here must need nothing but the UI.
    ports.ui = &ui;
    FolderShareCommands commands(ports);
    const platform::URL trip = platform::URL::fileURL("/p/Trip", true);
    QMenu menu;
    addFolderShareActions(
        menu,
        {{"Manage People…", FolderShareMenuItem::Action::manageFolder, true, trip},
         {"“Day” is shared separately and is not part of this share",
          FolderShareMenuItem::Action::none, false, std::nullopt}},
        commands);
    const auto actions = menu.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_TRUE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    // Triggering a disabled QAction emits nothing, so the line that merely informs runs no
    // command.
    actions[1]->trigger();
    EXPECT_TRUE(ui.opened.empty());
    actions[0]->trigger();
    EXPECT_EQ(ui.opened, std::vector<std::string>{"/p/Trip"});
}

TEST(FolderSharingWindowsTest, NoticeOffersTheSettingsOnlyWhenAsked) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto& center = ContentFilterNoticeCenter::shared();
    int opened = 0;
    // The hook outlives the test and refers to a local counter, so it is cleared at the end; a
    // later call would otherwise write to a variable that is gone.
    openPrivacySettingsHook() = [&opened] { ++opened; };
    ContentFilterNoticeView plain(
        {"Some photos were not published",
         "3 photos will be published · 1 blocked by the content filter", std::nullopt, false},
        center);
    // The last field of the notice decides on the button. When it is false the button is not
    // created at all, so the pointer is null and not just a hidden widget.
    EXPECT_EQ(plain.settingsButton(), nullptr);
    ContentFilterNoticeView offering(
        {"Nothing was published", "0 photos will be published · 4 could not be verified",
         std::string("The content filter is switched off."), true},
        center);
    EXPECT_EQ(offering.width(), 380);
    EXPECT_TRUE(showsExplicitContentSign(offering));
    sharingScreenshot(offering, "sharing-content-filter-notice.png");
    offering.settingsButton()->click();
    EXPECT_EQ(opened, 1);
    openPrivacySettingsHook() = nullptr;
}

TEST(FolderSharingWindowsTest, OneNoticePanelOverTheFrontWindow) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    QWidget host;
    host.setGeometry(100, 80, 900, 600);
    setShareMainWindow(&host);
    // A centre of its own keeps this test's notices apart from those of the shared one. It is
    // declared before the panel, so it outlives it.
    ContentFilterNoticeCenter center;
    ContentFilterNoticePanel panel(center);
    center.show({"Nothing was published", "0 photos will be published", std::nullopt, false});
    // A QPointer turns null when the window is deleted, so it can still be tested after the second
    // notice has replaced the first.
    QPointer<QWidget> first = panel.window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    // Placement is measured from the host just when no other window is active: 60 below the top of
    // its frame and centred, with 1 pixel allowed for rounding halves.
    if (!QApplication::activeWindow()) {
        EXPECT_EQ(first->width(), 380);
        EXPECT_EQ(first->y(), host.frameGeometry().top() + 60);
        EXPECT_NEAR(first->geometry().center().x(), host.frameGeometry().center().x(), 1);
    }
    // The second notice comes at 6, while the first is still within its time.
    time.advanceAndRun(6);
    center.show(
        {"Some photos were not published", "3 photos will be published", std::nullopt, false});
    ASSERT_NE(panel.window(), nullptr);
    EXPECT_NE(panel.window(), first.data());
    EXPECT_TRUE(!first || first->isHidden()) << "one notice at a time";
    // It is now 17 since the first notice and 11 since the second. A timer left over from the
    // first would have closed the panel by now.
    time.advanceAndRun(11);
    EXPECT_NE(panel.window(), nullptr) << "the second keeps its full time";
    // At 12.5 the second notice is gone, so its time ends somewhere between 11 and 12.5 after it
    // was shown.
    time.advanceAndRun(1.5);
    EXPECT_EQ(panel.window(), nullptr);
    setShareMainWindow(nullptr);
}

}  // namespace
