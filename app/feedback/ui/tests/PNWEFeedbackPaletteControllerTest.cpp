/*
 * Sends Qt events straight to the feedback palette's widgets and checks what they then show, store
 * and hand on. The controller and button tests share one palette controller and, where they touch
 * settings, the standard user defaults, so they set the state they rely on first and hide the
 * palette or remove keys before they end. The root tests instead build a model, settings and
 * palette content over a scratch folder, with an enqueue port that just counts. Changes go in
 * through the model, the views or a posted delivery update; the loop must then run before
 * visibility or geometry is read.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QUrl>
#include <cmath>
#include <filesystem>

#include "app/feedback/AttachmentConversion.hpp"
#include "app/feedback/FeedbackDefaults.hpp"
#include "app/feedback/FeedbackPaletteGeometry.hpp"
#include "app/feedback/PNWEFeedbackQueue.hpp"
#include "app/feedback/ui/FeedbackMimeContent.hpp"
#include "app/feedback/ui/PNWEFeedbackChatButton.hpp"
#include "app/feedback/ui/PNWEFeedbackComposerTextView.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteController.hpp"
#include "app/feedback/ui/PNWEFeedbackPaletteRoot.hpp"
#include "app/sidebar/FolderRowText.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/qt/Spinner.hpp"
#include "platform/qt/Symbols.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// `global`: where the pointer is on the screen, whatever the widget did since.
void mouse(QWidget& widget, QEvent::Type type, QPointF local, QPointF global) {
    // A release reports no button as still held, while a press and a drag move report the left
    // one, as Qt does for real input.
    QMouseEvent event(type, local, global, Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    // sendEvent delivers before it returns, so the event may live on the stack and its effects can
    // be checked on the next line.
    QCoreApplication::sendEvent(&widget, &event);
}

// A press at the face's centre, moves by `moves`, and the release at the last one.
void pressAndDrag(QWidget& button, const std::vector<QPointF>& moves) {
    // The local position stays at the centre throughout and the distance is carried by the global
    // position alone. That is what a widget sees when it follows the pointer, so a drag has to be
    // measured on the screen.
    const QPointF centre(button.width() / 2.0, button.height() / 2.0);
    const QPointF start(500, 500);
    mouse(button, QEvent::MouseButtonPress, centre, start);
    // Each move is an offset from the press, not from the move before: {-20, -10} then {-500,
    // -900} ends at (0, -400) on the screen.
    for (const auto& move : moves) mouse(button, QEvent::MouseMove, centre, start + move);
    // With no moves the release falls on the press point, which makes a plain click.
    mouse(button, QEvent::MouseButtonRelease, centre,
          start + (moves.empty() ? QPointF() : moves.back()));
}

// Return carries "\r" as its text, as a keyboard would send it; other keys go without text and are
// recognised by their code.
void pressKey(QWidget& widget, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, code, modifiers, code == Qt::Key_Return ? "\r" : "");
    QCoreApplication::sendEvent(&widget, &press);
}

TEST(PNWEFeedbackPaletteControllerTest, ShowToggleHideAndRestoreFollowTheVisibilityKey) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = FeedbackDefaults::paletteVisible.key();
    auto& palette = PNWEFeedbackPaletteController::shared();

    // A stored false must leave the palette hidden on restore. This also sets the starting point
    // for the toggles below, whatever an earlier run stored.
    defaults.set(key, false);
    palette.restoreIfVisible();
    EXPECT_FALSE(palette.isVisible());

    PNWEFeedbackChatButton button(true);
    EXPECT_EQ(button.toolTip(), "Send Feedback (drag to move)");
    pressAndDrag(button, {{2, 0}});  // a click that moves 2 points toggles: shows
    EXPECT_TRUE(palette.isVisible());
    EXPECT_TRUE(defaults.boolForKey(key));
    EXPECT_EQ(palette.ensurePanel()->windowTitle(), "Feedback");
    EXPECT_EQ(palette.ensurePanel()->minimumSize(), QSize(300, 380));
    // Typing goes to the composer, never to a button that a space would press.
    EXPECT_EQ(palette.ensurePanel()->focusWidget(), palette.ensurePanel()->root()->composer());

    palette.toggle();
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(defaults.boolForKey(key));

    // The key is written behind the controller's back, as if a former session had ended with the
    // palette open; restoring has to show it from the key alone.
    defaults.set(key, true);
    palette.restoreIfVisible();
    EXPECT_TRUE(palette.isVisible());
    auto* panel = palette.ensurePanel();
    panel->root()->composer()->setPlainText("half a thought");
    panel->close();  // the close button hides it and writes false
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(defaults.boolForKey(key));
    EXPECT_TRUE(parseRectText(defaults.value(FeedbackPaletteKeys::paletteFrame)));

    palette.show();  // the same panel, the draft still there
    EXPECT_EQ(palette.ensurePanel(), panel);
    EXPECT_EQ(panel->root()->composer()->toPlainText(), "half a thought");
    // Escape goes to the panel itself, not to the composer that holds the focus, and has to hide
    // and store false just as the close button does.
    pressKey(*panel, Qt::Key_Escape);
    EXPECT_FALSE(palette.isVisible());
    EXPECT_FALSE(defaults.boolForKey(key));
    // The shared panel keeps its draft across hiding, so the text is cleared here or it would turn
    // up in later tests.
    panel->root()->composer()->clear();
}

TEST(PNWEFeedbackPaletteControllerTest, DraggingTheBackgroundMovesThePanelAndSavesItsFrame) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    auto& palette = PNWEFeedbackPaletteController::shared();
    palette.show();
    auto* panel = palette.ensurePanel();
    panel->move(100, 120);
    // The position is read back after the move, so the check below compares with where the panel
    // really landed.
    const QPoint before = panel->pos();
    const QPointF grip(panel->width() / 2.0, 4);  // above the intro card
    // The screen position is worked out before the drag starts. The later events add to this fixed
    // point, since mapping the grip again after the panel had moved would count the distance
    // twice.
    const QPointF start = QPointF(panel->mapToGlobal(grip.toPoint()));
    QWidget* background = panel->root();
    mouse(*background, QEvent::MouseButtonPress, grip, start);
    // The grip's local position is unchanged because the panel is expected to travel along under
    // the pointer.
    mouse(*background, QEvent::MouseMove, grip, start + QPointF(30, 20));
    mouse(*background, QEvent::MouseButtonRelease, grip, start + QPointF(30, 20));
    EXPECT_EQ(panel->pos(), before + QPoint(30, 20));
    // The frame is checked after the release, when the drag is over and the saved text must hold
    // the final place.
    const auto saved = parseRectText(defaults.value(FeedbackPaletteKeys::paletteFrame));
    ASSERT_TRUE(saved);
    EXPECT_EQ(QPoint(int(saved->x), int(saved->y)), panel->geometry().topLeft());
    palette.hide();
}

TEST(PNWEFeedbackPaletteControllerTest, ANewPanelTakesItsSavedFrameOrSitsBesideTheMainWindow) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string frameKey = FeedbackPaletteKeys::paletteFrame.key();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    defaults.set(frameKey, std::string("{{40, 50}, {320, 400}}"));
    // A controller of its own builds a fresh panel, which takes the frame stored just above; the
    // shared controller may already have built its panel in an earlier test.
    PNWEFeedbackPaletteController one;
    // The stored origin counts from the available area's corner. The intersection extends that
    // area by 40 to the left and 50 upwards and leaves its right and bottom edges, so the expected
    // frame is cut where a small screen ends; on one of at least 360 by 450 it stays 320 by 400.
    EXPECT_EQ(
        one.ensurePanel()->geometry(),
        QRect(area.x() + 40, area.y() + 50, 320, 400).intersected(area.adjusted(-40, -50, 0, 0)));

    defaults.set(frameKey, std::string("{{40, 50}, {8, 500}}"));  // too narrow: ignored
    QMainWindow main;
    main.setGeometry(area.x() + 100, area.y() + 100, 700, 600);
    main.show();
    PNWEFeedbackPaletteController two;
    const QRect placed = two.ensurePanel()->geometry();
    // The frame geometry includes the window's decoration, so the distances below count from the
    // outer edge the user sees.
    const QRect reference = main.frameGeometry();
    EXPECT_EQ(placed.size(), QSize(330, 460));
    // Edges are summed as position plus width because QRect::right() is one less. With an area at
    // (0, 0) and no decoration the main window ends at 800, so the panel ends at 786 and starts at
    // 786 - 330 = 456.
    EXPECT_EQ(placed.x() + placed.width(), reference.x() + reference.width() - 14);
    EXPECT_EQ(placed.y() + placed.height(), reference.y() + reference.height() - 14);
    // Without this a panel built later would take the rejected test frame as its stored one.
    defaults.removeObject(frameKey);
}

TEST(PNWEFeedbackPaletteControllerTest, TheMovableButtonDragsWithinItsWindowAndStoresTheOffset) {
    platform::qt::ensureTestApplication();
    auto& defaults = platform::UserDefaults::standard();
    const std::string offsetKey = FeedbackPaletteKeys::buttonOffset.key();
    // A leftover offset would shift the button away from the corner checked first.
    defaults.removeObject(offsetKey);
    auto& palette = PNWEFeedbackPaletteController::shared();
    // The checks below read visibility to tell a drag from a click, so the palette has to start
    // hidden.
    palette.hide();

    QWidget window;
    window.resize(300, 400);
    auto* button = new PNWEFeedbackChatButton(true, &window);
    // The widget is 72 wide with padding around the face, so it sits flush in the corner at (228,
    // 328) while the face keeps its 14 of distance.
    EXPECT_EQ(button->pos(), QPoint(300 - 72, 400 - 72));  // the face 14 from the edges

    window.show();
    // Four points are enough to make this a drag, where the 2 points of the first test still
    // counted as a click.
    pressAndDrag(*button, {{-4, 0}});  // starts a drag: no toggle
    EXPECT_FALSE(palette.isVisible());
    // The last move asks for far more than the window allows, so the button must stop at the top
    // left corner.
    pressAndDrag(*button, {{-20, -10}, {-500, -900}});
    EXPECT_FALSE(palette.isVisible());
    EXPECT_EQ(button->pos(), QPoint(0, 0));
    // What is stored is the offset after clamping, not the pointer's distance: 300 - 72 = 228 and
    // 400 - 72 = 328 are all the room there is.
    EXPECT_EQ(defaults.value(FeedbackPaletteKeys::buttonOffset), "{-228, -328}");

    // Another window size shows it clamped; the stored value stays.
    window.resize(500, 100);
    // Across there is room for the whole offset, 500 - 72 - 228 = 200. Down there is not, since
    // 100 - 72 - 328 = -300, so the button is held at 0.
    EXPECT_EQ(button->pos(), QPoint(500 - 72 - 228, 0));
    // Resizing must not write the clamped place back, or a window made small for a moment would
    // lose the user's chosen spot.
    EXPECT_EQ(defaults.value(FeedbackPaletteKeys::buttonOffset), "{-228, -328}");
    // A new button reads the stored offset; a fixed one ignores it.
    PNWEFeedbackChatButton again(true, &window);
    EXPECT_EQ(again.pos(), QPoint(500 - 72 - 228, 0));

    PNWEFeedbackChatButton fixed(false);
    EXPECT_EQ(fixed.toolTip(), "Send Feedback");
    // The offset {-228, -328} is still stored at this point, so a zero here shows that a fixed
    // button does not take it over.
    EXPECT_EQ(fixed.shownOffset(), (platform::Point{}));
    pressAndDrag(fixed, {{6, 0}});  // moves 6 points: nothing
    EXPECT_FALSE(palette.isVisible());
    mouse(fixed, QEvent::MouseButtonPress, {2, 2}, {2, 2});  // outside the circle
    mouse(fixed, QEvent::MouseButtonRelease, {2, 2}, {2, 2});
    EXPECT_FALSE(palette.isVisible());
    // A press and release on the same spot is a click, which shows that the attempts before it
    // failed because of where and how far they went.
    pressAndDrag(fixed, {});
    EXPECT_TRUE(palette.isVisible());
    palette.hide();
    defaults.removeObject(offsetKey);
}

// The face carries the program's message symbol in white, 19 points wide:
// white at its centre, the blue face beside it.
TEST(PNWEFeedbackPaletteControllerTest, TheButtonDrawsTheMessageSymbol) {
    platform::qt::ensureTestApplication();
    PNWEFeedbackChatButton button(false);
    // The grab paints the button over its opaque background, which suits comparing colours; the
    // shadow further down needs a transparent ground instead.
    const QImage face = button.grab().toImage();
    const QPoint centre(face.width() / 2, face.height() / 2);
    // Each channel may differ by up to 15, which leaves room for blending and rounding and still
    // tells white from the blue face.
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
               std::abs(a.blue() - b.blue()) < 16;
    };
    // The same symbol drawn alone serves as a mask: its alpha says which pixels of the face must
    // be white and which must not.
    const QImage symbol = platform::qt::symbolImage("message.fill", 19, Qt::white, 1);
    ASSERT_FALSE(symbol.isNull());
    int checked = 0;
    for (int y = 0; y < symbol.height(); ++y)
        for (int x = 0; x < symbol.width(); ++x) {
            // The symbol's top left corner on the face. For a face image 72 wide, 36 - 9.5 = 26.5
            // is rounded down to 26.
            const QPoint at(int(std::floor(face.width() / 2.0 - 9.5)) + x,
                            int(std::floor(face.height() / 2.0 - 9.5)) + y);
            const bool ink = symbol.pixelColor(x, y).alpha() > 240;
            const bool clear = symbol.pixelColor(x, y).alpha() < 10;
            // Half covered edge pixels are neither clearly white nor clearly blue, so they are
            // left out.
            if (!ink && !clear) continue;
            ++checked;
            // The equality works both ways: an inked pixel has to be white and an empty one must
            // not be, so a plain white blob fails as well as a missing symbol.
            EXPECT_EQ(near(face.pixelColor(at), Qt::white), ink) << x << "," << y;
        }
    // Guards against a loop that skipped nearly all pixels and so proved nothing.
    EXPECT_GT(checked, 200);
    // Ten to the right of the centre is just past the symbol's half width of 9.5 and still inside
    // the face's radius of 22.
    EXPECT_TRUE(near(face.pixelColor(centre + QPoint(10, 0)), QColor(0x0a, 0x84, 0xff)));

    // Below the face its shadow: black at 40 % at most, fading out over the
    // blur's reach beyond the disc moved 2 down.
    QImage clear(button.size(), QImage::Format_ARGB32_Premultiplied);
    clear.fill(Qt::transparent);
    // Drawing without the window background leaves the image transparent wherever the button
    // itself paints nothing, so alpha below the face is the shadow's own.
    button.render(&clear, {}, {}, QWidget::DrawChildren);
    // The face has a radius of 22, so this is the first row beneath it on the centre line.
    const int bottom = clear.height() / 2 + 22;
    int strongest = 0;
    for (int y = bottom; y < clear.height(); ++y)
        strongest = std::max(strongest, qAlpha(clear.pixel(clear.width() / 2, y)));
    // 40 % of 255 is 102, with one more allowed for rounding; the lower bound after it makes sure
    // that there is a shadow to see at all.
    EXPECT_LE(strongest, 103);
    EXPECT_GT(strongest, 40);
    EXPECT_GT(qAlpha(clear.pixel(clear.width() / 2, bottom + 5)), 0);
    EXPECT_EQ(qAlpha(clear.pixel(clear.width() / 2, bottom + 12)), 0);
}

// Only the round face is the button: the padding around it neither lights it
// up nor counts; assistive technology sees one button that toggles the palette.
TEST(PNWEFeedbackPaletteControllerTest, TheButtonIsItsRoundFaceAlsoToAssistiveTechnology) {
    platform::qt::ensureTestApplication();
    auto& palette = PNWEFeedbackPaletteController::shared();
    palette.hide();
    PNWEFeedbackChatButton button(false);
    const QPointF centre(button.width() / 2.0, button.height() / 2.0);
    // Sends a move with no button held and returns the hover state right after it, so each check
    // depends on the position just given.
    const auto hoverAt = [&](QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&button, &move);
        return button.hovering();
    };
    EXPECT_FALSE(hoverAt({2, 2}));
    EXPECT_TRUE(hoverAt(centre));
    EXPECT_FALSE(hoverAt({centre.x(), 5}));  // in the padding above the face
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_FALSE(button.hovering());
    EXPECT_FALSE(button.testAttribute(Qt::WA_SetCursor));  // the pointer stays the arrow

    // Qt keeps and owns the interface it returns here, so the test must not delete it.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::Button);
    EXPECT_EQ(element->text(QAccessible::Name), "Send Feedback");
    EXPECT_EQ(element->childCount(), 0);
    ASSERT_TRUE(element->actionInterface());
    // The press action does what a click does, so the first call shows the palette hidden at the
    // start of the test and the second hides it again.
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(palette.isVisible());
    element->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(palette.isVisible());
}

// The palette's content over a model of its own.
class PaletteRootTest : public ::testing::Test {
protected:
    // Built from the bottom up: the model and the settings need the defaults, and the palette root
    // is constructed over the model, the settings and the pending count.
    void SetUp() override {
        platform::qt::ensureTestApplication();
        folder = platform::testing::makeScratchFolder("palette");
        defaults = std::make_unique<platform::UserDefaults>(folder / "defaults.json");
        PNWEFeedbackChatVM::Ports ports;
        // Reports are counted and dropped, so nothing leaves the test and `handed` tells how many
        // times the model tried to send.
        ports.enqueue = [this](nlohmann::json, double) { ++handed; };
        ports.makePayload = [](std::string_view message,
                               const std::vector<PNWEFeedbackAttachment>& attachments) {
            return makeFeedbackPayload(message, attachments, nlohmann::json::object(), "host", 0);
        };
        ports.byteCount = fileStyleByteCount;
        vm = std::make_unique<PNWEFeedbackChatVM>(std::move(ports), *defaults);
        settings = std::make_unique<PNWEFeedbackPaletteSettings>(*defaults);
        // The callback reads the flag when it is called, so a test can change serviceSetUp after
        // the root exists.
        root = std::make_unique<PNWEFeedbackPaletteRoot>(*vm, *settings, pendingReports,
                                                         [this] { return serviceSetUp; });
        root->resize(330, 460);
    }
    // Searches the whole widget tree for an exact title and returns an empty list when there is
    // none, so callers compare the size before they use an element.
    std::vector<QPushButton*> buttons(const QString& text) const {
        std::vector<QPushButton*> out;
        for (auto* b : root->findChildren<QPushButton*>())
            if (b->text() == text) out.push_back(b);
        return out;
    }
    // Sends `text` and lets the outbox give it up with `reason`.
    void sendFailing(const std::string& text, const std::string& reason) {
        vm->draft.set(text);
        vm->send();
        // The entry's `ts` doubles as the id of its report. send() has just appended the entry, so
        // the last one in the history is the one that has to fail.
        platform::NotificationCenter::defaultCenter().post(
            PNWEFeedbackQueueDidUpdate{.id = vm->history.get().back().ts,
                                       .state = PNWEFeedbackDelivery::State::failedPermanent,
                                       .reason = reason});
        // Lets the posted update work its way through the loop; callers look at the labels and
        // buttons straight afterwards.
        time.runUntilIdle();
    }
    // The id is the name, so two attachments made with the same name also share an id; a test that
    // has to tell them apart must set the id itself.
    PNWEFeedbackPendingAttachment attachment(const std::string& name) const {
        return {.id = name,
                .file = {.name = name, .mime = "image/png", .data = "x"},
                .note = std::nullopt};
    }

    // Members are destroyed in reverse order: the root goes before the pending count, settings,
    // model and defaults it was built over, and the test time outlives them all.
    platform::testing::TestTimeScope time;
    std::filesystem::path folder;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<PNWEFeedbackChatVM> vm;
    std::unique_ptr<PNWEFeedbackPaletteSettings> settings;
    platform::Published<int> pendingReports{0};
    bool serviceSetUp = true;
    std::unique_ptr<PNWEFeedbackPaletteRoot> root;
    int handed = 0;
};

// The status line names the month, leaves the weekday out and gives the
// time without seconds, in the locale's own order.
// A dropped picture without a file is not the paste's: it goes to the text
// view's own drop, which takes text only; a dropped attachable file is
// handed on as one.
TEST(PNWEComposerTextViewTest, ADroppedPictureIsNotPastedButAFileIsAttached) {
    platform::qt::ensureTestApplication();
    PNWEComposerTextView composer;
    composer.resize(300, 80);
    composer.show();
    int pastes = 0;
    std::vector<std::filesystem::path> files;
    // Counts the call and claims the content as handled, so a picture wrongly sent down the paste
    // path would show in `pastes`.
    composer.onPasteImages = [&](const PasteboardContent&) { return ++pastes, true; };
    composer.onFiles = [&](const std::vector<std::filesystem::path>& f) { files = f; };
    // A drag enters before it drops; Qt sends the drop where it entered.
    const auto drop = [&](QMimeData& mime) {
        // A text edit takes its drags through the viewport, so both events are sent there and not
        // to the composer itself.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(composer.viewport(), &enter);
        QDropEvent event(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(composer.viewport(), &event);
        // Tells whether the drag was accepted on entry. The drop is sent in either case, so the
        // checks after it also cover a drop that follows a refused entry.
        return enter.isAccepted();
    };
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QMimeData image;
    // Picture data alone, with no URL beside it, is the case that must not be mistaken for a
    // paste.
    image.setImageData(picture);
    EXPECT_FALSE(drop(image)) << "the plain text view takes no picture";
    EXPECT_EQ(pastes, 0);
    EXPECT_TRUE(composer.toPlainText().isEmpty());

    // The suffix is in capitals on purpose: the file has to count as an attachable picture
    // whatever the case of its suffix. The format is named when saving, so the contents are PNG
    // all the same.
    const auto shot = platform::testing::makeScratchFolder("composer-drop") / "shot.PNG";
    ASSERT_TRUE(picture.save(QString::fromStdString(shot.string()), "PNG"));
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(shot.string()))});
    EXPECT_TRUE(drop(file));
    EXPECT_EQ(files, std::vector<std::filesystem::path>{shot});
    EXPECT_EQ(pastes, 0);
}

TEST(PNWEFeedbackPaletteRootTest, StatusMomentsAbbreviateTheDateAndShortenTheTime) {
    // The hour 13 separates the 12-hour from the 24-hour forms, and the 45 seconds would show up
    // in the text if a locale's pattern let them through.
    const QDateTime moment(QDate(2027, 1, 1), QTime(13, 2, 45), Qt::UTC);
    const struct {
        QLocale locale;
        const char* shown;
    } cases[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), "Jan 1, 2027 1:02 PM"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "1 Jan 2027 13:02"},
        {QLocale(QLocale::German, QLocale::Germany), "1. Jan. 2027 13:02"},
        {QLocale::c(), "1 Jan 2027 13:02"},  // its short time has seconds
    };
    for (const auto& c : cases)
        EXPECT_EQ(PNWEFeedbackPaletteRoot::statusMoment(moment, c.locale).toStdString(), c.shown)
            << c.locale.name().toStdString();
}

TEST_F(PaletteRootTest, SendFollowsTheDraftAndEnterSends) {
    auto* composer = root->composer();
    EXPECT_EQ(composer->font().pixelSize(), 12)
        << "the composer writes in 12 points at the palette's scale, as its other texts";
    // The placeholder sits over the empty text area in 11 points, secondary at 65 %,
    // and lets clicks through; the text area is 5 above the button row.
    auto* placeholder = root->findChild<QLabel*>("placeholder");
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->text(), "Describe a bug or idea… (Enter to send)");
    EXPECT_EQ(placeholder->font().pixelSize(), 11);
    // The alpha is the 65 % on Qt's scale of 0 to 255: 0.65 × 255 = 165.75, rounded to 166.
    EXPECT_TRUE(placeholder->styleSheet().contains("rgba(154,154,160,166)"));
    EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(placeholder->parentWidget(), composer);
    EXPECT_EQ(placeholder->pos(), QPoint(7, 5));
    // isHidden() reads the label's own state. isVisible() would be false here in any case, because
    // the root has not been shown yet.
    EXPECT_FALSE(placeholder->isHidden());
    root->resize(310, 440);
    // The layout gives its final geometry once the root is shown and the events have run; the
    // distances measured before that would mean nothing.
    root->show();
    QCoreApplication::processEvents();
    int rowTop = root->sendButton()->geometry().top();  // the button row's tallest
    for (auto* b : root->findChildren<QToolButton*>())
        if (b->toolTip() == "Attach images…") rowTop = std::min(rowTop, b->geometry().top());
    // QRect::bottom() is the last row inside the composer, hence the extra 1: a bottom of 149 and
    // a row starting at 155 leave 5 free rows.
    EXPECT_EQ(rowTop - composer->geometry().bottom() - 1, 5);
    // Send is the prominent button: the accent with a white title.
    EXPECT_EQ(root->sendButton()->palette().color(QPalette::Active, QPalette::Button),
              QColor(0x0a, 0x84, 0xff));
    EXPECT_EQ(root->sendButton()->palette().color(QPalette::Active, QPalette::ButtonText),
              QColor(Qt::white));
    // Blank text separates two rules: the placeholder goes as soon as the composer holds any
    // character, while Send needs something other than white space.
    composer->setPlainText(" \n ");
    EXPECT_TRUE(placeholder->isHidden());
    EXPECT_FALSE(root->sendButton()->isEnabled());
    // An attachment is enough to send even though the text is still blank.
    vm->pending.set({attachment("a.png")});
    EXPECT_TRUE(root->sendButton()->isEnabled());
    vm->pending.set({});

    composer->setPlainText("first line");
    // Setting the text leaves the cursor at the start, so it is moved or the new line would land
    // in front of the words.
    composer->moveCursor(QTextCursor::End);
    // Shift with Return adds a line to the draft and sends nothing; Return alone sends.
    pressKey(*composer, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(vm->draft.get(), "first line\n");
    EXPECT_EQ(handed, 0);
    pressKey(*composer, Qt::Key_Return);
    EXPECT_EQ(handed, 1);
    // The draft ended in a newline, so this also shows that the message is trimmed before it
    // enters the history.
    EXPECT_EQ(vm->history.get().back().text, "first line");
    EXPECT_EQ(composer->toPlainText(), "");  // the sent draft is cleared in the view too
}

TEST_F(PaletteRootTest, FailedEntriesOfferWhatTheModelCanStillDo) {
    // The first message carries a picture and the second does not. Both then fail, so the
    // difference in buttons comes from the picture alone.
    vm->pending.set({attachment("a.png")});
    vm->draft.set("with a picture");
    vm->send();
    vm->draft.set("text alone");
    vm->send();
    for (const auto& entry : vm->history.get())
        platform::NotificationCenter::defaultCenter().post(
            PNWEFeedbackQueueDidUpdate{.id = entry.ts,
                                       .state = PNWEFeedbackDelivery::State::failedPermanent,
                                       .reason = std::string("the service refused it")});
    time.runUntilIdle();
    EXPECT_EQ(buttons("Retry").size(), 2u);
    EXPECT_EQ(buttons("Send text only").size(), 1u);  // only the one with a picture
    int restores = 0;
    for (auto* b : root->findChildren<QPushButton*>()) {
        // The restore button has no title to search for, so it is recognised by its tooltip.
        if (b->toolTip() != "Put this message back in the composer so nothing is lost") continue;
        ++restores;
        EXPECT_TRUE(b->text().isEmpty());
        EXPECT_FALSE(b->icon().isNull()) << "the restore button shows its arrow";
    }
    EXPECT_EQ(restores, 2);
    for (auto* b : buttons("Retry")) {
        EXPECT_FALSE(b->icon().isNull()) << "Retry shows its circling arrow";
    }
    // After a relaunch the model no longer keeps the messages: the error alone.
    PNWEFeedbackChatVM relaunched({.makePayload = {},
                                   .enqueue = [](nlohmann::json, double) {},
                                   .byteCount = fileStyleByteCount,
                                   .download = {},
                                   .dropFolder = {},
                                   .nowMilliseconds = {}},
                                  *defaults);
    // The second model reads its history from the same defaults, which stands in for a new start
    // of the program: the failed entries come back, but not what a retry would need.
    PNWEFeedbackPaletteRoot after(relaunched, *settings, pendingReports, [] { return true; });
    int retries = 0;
    for (auto* b : after.findChildren<QPushButton*>()) retries += b->text() == "Retry";
    EXPECT_EQ(retries, 0);
    int errors = 0;
    // The comparison adds 1 for each match. Finding both errors proves that the entries are still
    // drawn, so the lack of Retry buttons is not just an empty list.
    for (auto* l : after.findChildren<QLabel*>()) errors += l->text() == "the service refused it";
    EXPECT_EQ(errors, 2);
}

// What the user wrote and what the service answered are shown as written,
// never read as markup.
TEST_F(PaletteRootTest, MessagesAndErrorsShowTheirMarkupAsText) {
    sendFailing("the <b>grid</b> & <i>list</i>", "<h1>Bad gateway</h1>");
    for (const QString& shown : {QStringLiteral("the <b>grid</b> & <i>list</i>"),
                                 QStringLiteral("<h1>Bad gateway</h1>")}) {
        int labels = 0;
        for (auto* l : root->findChildren<QLabel*>()) {
            if (l->text() != shown) continue;
            ++labels;
            // A QLabel left at its default format guesses from the text and would render strings
            // like these as rich text, so the format has to be set to plain explicitly.
            EXPECT_EQ(l->textFormat(), Qt::PlainText) << shown.toStdString();
        }
        // Exactly one label per text; without the count, a text that was never shown would pass
        // the loop unchecked.
        EXPECT_EQ(labels, 1) << shown.toStdString();
    }
}

// The pixels a font asks for, also between two whole pixels.
double requestedPixels(const QWidget& widget) {
    // A font set in points reports -1 as its pixel size, and whole pixels cannot express 10.5.
    // Points are converted back instead: 7.875 points at 96 dpi give 7.875 × 96 / 72 = 10.5
    // pixels.
    const QFont& font = widget.font();
    return font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * widget.logicalDpiY() / 72;
}

// The texts take the layout's sizes as pixels, as the symbols do: the intro's
// title 12 and semibold, its text 10.5, a bubble 11, its status line 9, an
// error 9.5, the retry buttons 10 and Send, of the small control size, 11.
TEST_F(PaletteRootTest, EveryTextHasItsOwnSize) {
    sendFailing("a message", "the service refused it");
    const auto size = [&](const QString& text, bool startsWith = false) {
        for (auto* l : root->findChildren<QLabel*>())
            if (startsWith ? l->text().startsWith(text) : l->text() == text)
                return requestedPixels(*l);
        // No size can be -1, so a missing label fails the comparison instead of passing unnoticed.
        return -1.0;
    };
    EXPECT_EQ(size("Send us your feedback"), 12);
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text() == "Send us your feedback") {
            EXPECT_EQ(l->font().weight(), QFont::DemiBold);
        }
    EXPECT_DOUBLE_EQ(size("Found a bug or have an idea?", true), 10.5);
    EXPECT_EQ(size("a message"), 11);
    EXPECT_DOUBLE_EQ(size("the service refused it"), 9.5);
    int statuses = 0;
    for (auto* l : root->findChildren<QLabel*>())
        if (l->text().endsWith("✗ failed")) {
            ++statuses;
            EXPECT_EQ(l->font().pixelSize(), 9);
        }
    EXPECT_EQ(statuses, 1);
    ASSERT_EQ(buttons("Retry").size(), 1u);
    EXPECT_EQ(buttons("Retry").front()->font().pixelSize(), 10);
    EXPECT_EQ(root->sendButton()->font().pixelSize(), 11);
}

// Bubbles hug their text up to the row's width, with 9 and 6 around it; the
// cards' crosses are plain 9-point buttons after their flexible space, which
// has the row's spacing on both sides; a thumbnail has no ground of its own.
TEST_F(PaletteRootTest, BubblesCardsAndThumbnailsTakeTheirMeasures) {
    // One bubble fits on a single line. The other has two long words with one space between them,
    // so it has to break there and take the full width.
    vm->history.set({{.text = "short",
                      .imageCount = 0,
                      .ok = true,
                      .ts = 1'767'225'600'000,
                      .err = std::nullopt,
                      .queued = false},
                     {.text = std::string(40, 'w') + " " + std::string(40, 'w'),
                      .imageCount = 0,
                      .ok = true,
                      .ts = 1'767'225'660'000,
                      .err = std::nullopt,
                      .queued = false}});
    vm->attachNotice.set("“a.txt”: could not be read.");
    vm->pending.set({{.id = "doc",
                      .file = {.name = "notes.bin", .mime = "application/zip", .data = "x"},
                      .note = std::nullopt}});
    root->resize(310, 640);
    root->show();
    // The model's changes arrive through the test loop and the layout through Qt's events, so both
    // have to run before anything is measured.
    time.runUntilIdle();
    QCoreApplication::processEvents();
    const auto labelled = [&](const QString& text) -> QLabel* {
        for (auto* l : root->findChildren<QLabel*>())
            if (l->text() == text) return l;
        return nullptr;
    };
    QLabel* shortBubble = labelled("short");
    ASSERT_TRUE(shortBubble);
    const int line = QFontMetrics(shortBubble->font()).height();
    // One line of text plus the 6 above and the 6 below, give or take 1 for rounding.
    EXPECT_NEAR(shortBubble->height(), line + 12, 1) << "one line";
    EXPECT_LT(shortBubble->width(), 60);
    QLabel* longBubble = labelled(QString::fromStdString(vm->history.get()[1].text));
    ASSERT_TRUE(longBubble);
    auto* history = root->findChild<QScrollArea*>("history");
    EXPECT_EQ(longBubble->width(), history->viewport()->width() - 4) << "the row's width";
    EXPECT_GE(longBubble->height(), 2 * line + 12);
    // A wrapped bubble's width follows the viewport, so it has to be worked out again when the
    // palette is resized and not just when the entry is drawn.
    root->resize(400, 640);
    QCoreApplication::processEvents();
    EXPECT_EQ(longBubble->width(), history->viewport()->width() - 4) << "after a resize";

    for (const char* card : {"intro", "notice"}) {
        auto* frame = root->findChild<QFrame*>(card);
        ASSERT_TRUE(frame) << card;
        QToolButton* cross = frame->findChild<QToolButton*>();
        ASSERT_TRUE(cross) << card;
        EXPECT_EQ(cross->size(), QSize(9, 9)) << card;
        // The two cards differ here: the notice's cross has no tooltip, while the introduction's
        // cross has one.
        EXPECT_TRUE(cross->toolTip().isEmpty() == (std::string(card) == "notice")) << card;
        QLabel* text = nullptr;
        // A card can hold several labels; the wrapping one that reaches furthest right is the
        // neighbour of the cross.
        for (auto* l : frame->findChildren<QLabel*>())
            if (l->wordWrap() && (!text || l->geometry().right() > text->geometry().right()))
                text = l;
        ASSERT_TRUE(text) << card;
        const int spacing = std::string(card) == "intro" ? 8 : 6;
        // The flexible space shrinks to nothing but keeps the row's spacing on either side, which
        // makes 16 for the introduction and 12 for the notice. The extra 1 is there because
        // right() is the last column inside the label.
        EXPECT_EQ(cross->geometry().left() - text->geometry().right() - 1, 2 * spacing) << card;
    }
    QToolButton* thumbnail = nullptr;
    for (auto* b : root->findChildren<QToolButton*>())
        if (b->toolTip().startsWith("notes.bin")) thumbnail = b;
    ASSERT_TRUE(thumbnail);
    const QImage face = thumbnail->icon().pixmap(36, 36).toImage();
    // A pixel near the corner lies outside the symbol, so any alpha there would come from a
    // background tile.
    EXPECT_EQ(qAlpha(face.pixel(2, 2)), 0) << "the symbol alone, no ground";
}

// The content asks for 310 × 440, allows down to 280 × 360 and grows freely.
TEST_F(PaletteRootTest, TheContentHasItsIdealAndMinimumSize) {
    EXPECT_EQ(root->sizeHint(), QSize(310, 440));
    EXPECT_EQ(root->minimumSize(), QSize(280, 360));
    // QWIDGETSIZE_MAX is Qt's value for a widget without an upper limit.
    EXPECT_EQ(root->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// The list shows its last message whenever it comes on screen, also after
// the user scrolled back and the palette was closed.
TEST_F(PaletteRootTest, TheHistoryShowsItsLastMessageEachTimeItComesOnScreen) {
    std::vector<PNWEFeedbackEntry> entries;
    // Thirty entries are more than the view can hold, so there is something to scroll; adding `i`
    // keeps their time stamps apart and in order.
    for (int i = 0; i < 30; ++i)
        entries.push_back({.text = "message " + std::to_string(i),
                           .imageCount = 0,
                           .ok = true,
                           .ts = 1'767'225'600'000.0 + i,
                           .err = std::nullopt,
                           .queued = false});
    vm->history.set(entries);
    time.runUntilIdle();
    QCoreApplication::processEvents();
    auto* history = root->findChild<QScrollArea*>("history");
    ASSERT_TRUE(history);
    QScrollBar* bar = history->verticalScrollBar();
    // The second round starts from the list scrolled to the top and hidden, which is where a view
    // that jumps to the end just once would fail.
    for (int showing = 0; showing < 2; ++showing) {
        root->show();
        time.runUntilIdle();
        QCoreApplication::processEvents();
        // With nothing to scroll, value and maximum would both be 0 and the next check would pass
        // without proving anything.
        ASSERT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), bar->maximum()) << "showing " << showing;
        bar->setValue(0);  // the user reads back
        root->hide();
    }
}

// Without a service the reports only wait: the palette says so and how
// many, and shows no progress that would never end.
TEST_F(PaletteRootTest, WithoutAServiceTheWaitingReportsAreCountedAndNothingSeemsToSend) {
    serviceSetUp = false;
    root->show();
    auto* indicator = root->findChild<QWidget*>("sending");
    auto* waiting = root->findChild<QLabel*>("waiting");
    ASSERT_TRUE(waiting);
    time.runUntilIdle();
    EXPECT_FALSE(waiting->isVisible());
    // The sending indicator has to stay hidden for any number of waiting reports, since without a
    // service it would turn for ever.
    for (int count : {1, 3}) {
        pendingReports.set(count);
        time.runUntilIdle();
        EXPECT_FALSE(indicator->isVisible());
        EXPECT_TRUE(waiting->isVisible());
    }
    EXPECT_EQ(waiting->text(), "No feedback service is set up: 3 reports wait on this computer.");
    // Going back to one report checks that noun and verb both change: "1 report waits" against "3
    // reports wait".
    pendingReports.set(1);
    time.runUntilIdle();
    EXPECT_EQ(waiting->text(), "No feedback service is set up: 1 report waits on this computer.");
}

TEST_F(PaletteRootTest, StripCounterIndicatorAndIntroDrawTheModel) {
    std::vector<PNWEFeedbackPendingAttachment> six;
    for (int i = 0; i < 6; ++i) six.push_back(attachment("same.png"));
    // The six share a name and, apart from this one, an id, so removing by name or by a wrong
    // position would take out the wrong attachment.
    six[3].id = "fourth";
    vm->pending.set(six);
    auto* counter = root->findChild<QLabel*>("counter");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->text(), "6/6");
    // The counter turns orange at the limit of six and loses the colour again as soon as one is
    // removed.
    EXPECT_TRUE(counter->styleSheet().contains("#ff9f0a"));
    EXPECT_EQ(counter->toolTip(), "6 of 6 attachments used");
    // A click on a thumbnail removes exactly that one, same names or not.
    std::vector<QToolButton*> thumbnails;
    for (auto* b : root->findChildren<QToolButton*>())
        if (b->toolTip().startsWith("same.png")) thumbnails.push_back(b);
    ASSERT_EQ(thumbnails.size(), 6u);
    thumbnails[3]->click();
    ASSERT_EQ(vm->pending.get().size(), 5u);
    for (const auto& a : vm->pending.get()) EXPECT_NE(a.id, "fourth");
    EXPECT_FALSE(root->findChild<QLabel*>("counter")->styleSheet().contains("#ff9f0a"));

    auto* indicator = root->findChild<QWidget*>("sending");
    root->show();
    time.runUntilIdle();
    EXPECT_FALSE(indicator->isVisible());
    pendingReports.set(1);
    time.runUntilIdle();
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->toolTip(), "1 report sending in the background");
    pendingReports.set(2);
    time.runUntilIdle();
    EXPECT_EQ(indicator->toolTip(), "2 reports sending in the background");
    // The small indicator is the turning spinner, with 2 of padding before Send.
    platform::qt::Spinner* spinner = nullptr;
    for (auto* child : indicator->findChildren<QWidget*>())  // Spinner has no meta-object
        if (auto* found = dynamic_cast<platform::qt::Spinner*>(child)) spinner = found;
    ASSERT_TRUE(spinner);
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    EXPECT_EQ(indicator->layout()->contentsMargins(), QMargins(0, 0, 2, 0));

    // The indicator and the waiting line exclude each other: with a service set up, the two
    // pending reports count as sending.
    EXPECT_FALSE(root->findChild<QLabel*>("waiting")->isVisible());

    // The composer's and the cards' buttons show the program's symbols, not words.
    for (const char* name :
         {"Attach images…", "Paste image (Ctrl+V)", "Hide this message", "Close"}) {
        const QString tip = QString::fromUtf8(name);
        QToolButton* found = nullptr;
        // Both the tooltip and the accessible name are tried, because a button without a tooltip,
        // such as the notice's cross, can still be known to assistive technology.
        for (auto* b : root->findChildren<QToolButton*>())
            if (b->toolTip() == tip || b->accessibleName() == tip) found = b;
        ASSERT_TRUE(found) << name;
        EXPECT_TRUE(found->text().isEmpty()) << name;
        EXPECT_FALSE(found->icon().isNull()) << name;
    }
    // The introduction leads with the two-bubble symbol in the accent colour.
    auto* intro = root->findChild<QLabel*>("introSymbol");
    ASSERT_TRUE(intro);
    const QImage drawn = intro->pixmap().toImage();
    // The reference is drawn at the label's own pixel ratio; on a screen with another scale the
    // two images would otherwise differ in size.
    const QImage named =
        platform::qt::symbolImage("bubble.left.and.exclamationmark.bubble.right.fill", 17,
                                  QColor(0x0a, 0x84, 0xff), intro->pixmap().devicePixelRatio());
    EXPECT_EQ(drawn.size(), named.size());
    // QImage counts images of different formats as unequal, so both are brought to one format
    // before their pixels are compared.
    EXPECT_EQ(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
              named.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    auto* warning = root->findChild<QLabel*>("noticeSymbol");
    ASSERT_TRUE(warning);
    EXPECT_FALSE(warning->pixmap().isNull());

    // From here on the palette is filled with one of each kind of content, so that the saved
    // picture shows a notice, a draft, a good and a failed entry and the strip together.
    vm->attachNotice.set("“a.txt”: could not be read.");
    vm->draft.set("The grid froze after I dropped a folder.");
    vm->history.set({{.text = "Thumbnails flicker when scrolling fast.",
                      .imageCount = 2,
                      .ok = true,
                      .ts = 1'767'225'600'000,
                      .err = std::nullopt,
                      .queued = false},
                     {.text = "",
                      .imageCount = 0,
                      .ok = false,
                      .ts = 1'767'225'660'000,
                      .err = std::string("server error (500) — will retry"),
                      .queued = false}});
    auto strip = vm->pending.get();
    // The other attachments hold just "x", which is no picture; this one gets real PNG data so
    // that its thumbnail has an image to draw.
    strip[0].file.data = *encodePNG(AttachmentImage::noise(36, 36, 2));
    strip[4].file.isArchive = true;
    vm->pending.set(strip);
    time.runUntilIdle();
    QCoreApplication::processEvents();
    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    // Saving does not create missing folders, so this has to come first or the check on save()
    // fails.
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(
        root->grab().save(QString::fromStdString((shots / "feedback-palette.png").string())));

    settings->setIntroHidden(true);
    // Settings built anew over the same defaults read the value back, which shows that it was
    // stored and not merely kept in the first object.
    EXPECT_FALSE(PNWEFeedbackPaletteSettings(*defaults).feedback_intro_hidden.get() == false);
}

// A drag's links of every scheme reach the model, which fetches only web
// links; plain text counts as a link only when it is a web address.
TEST(FeedbackMimeContentTest, LinksOfEverySchemeAreOffered) {
    platform::qt::ensureTestApplication();
    QMimeData links;
    // Local and remote links are mixed on purpose: the local file has to be sorted out while the
    // others keep their order.
    links.setUrls({QUrl("ftp://example.com/a.png"), QUrl::fromLocalFile("/tmp/shot.png"),
                   QUrl("mailto:a@b.c"), QUrl("https://example.com/b.png")});
    const PasteboardContent content = pasteboardContent(&links);
    EXPECT_EQ(content.fileURLs, std::vector<std::filesystem::path>{"/tmp/shot.png"});
    // Despite the name webURLs, the ftp and mailto links are kept in it as well; choosing what can
    // be fetched is left to the model.
    EXPECT_EQ(content.webURLs, (std::vector<std::string>{"ftp://example.com/a.png", "mailto:a@b.c",
                                                         "https://example.com/b.png"}));
    QMimeData mail;
    mail.setUrls({QUrl("mailto:a@b.c")});
    // The same address gives two answers: as a URL of the drag it is offered, as plain text it is
    // not, because text has to be a web address to count as a link.
    EXPECT_TRUE(offersFeedbackContent(&mail));
    QMimeData text;
    text.setText("mailto:a@b.c");
    EXPECT_FALSE(offersFeedbackContent(&text));
}

}  // namespace
}  // namespace quillmarsh
