// The classic feedback window offscreen: Ctrl+V into the well takes the
// clipboard's picture, into the message it takes text; Send hands the form's
// report on and draws the outcome; a screenshot is saved under the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

#include "app/feedback/ui/PNWEFeedbackWindow.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/WindowFrame.hpp"
#include "platform/qt/QtTestApplication.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

void pressPaste(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("v"));
    QApplication::sendEvent(target, &press);
}

QImage filledPicture(QColor colour) {
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

TEST(PNWEFeedbackWindow, PastesIntoTheWellSendsAndDrawsTheOutcome) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    std::vector<std::pair<nlohmann::json, PNWEFeedbackQueue::Completion>> submitted;
    PNWEFeedbackWindow window({
        .submit = [&](nlohmann::json body, double, PNWEFeedbackQueue::Completion done) {
            submitted.emplace_back(std::move(body), std::move(done));
        },
        .appContext = [] { return nlohmann::json::object(); },
        .host = [] { return std::string("desk"); },
        .log = [](std::string_view) {},
    });
    window.showFeedback();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.size(), QSize(460, 520));
    EXPECT_EQ(window.windowTitle(), "Send Feedback");
    EXPECT_TRUE(window.sendButton()->isEnabled());

    // Ctrl+V in the well takes pictures; in the message it takes text.
    QGuiApplication::clipboard()->setImage(filledPicture(Qt::darkCyan));
    window.imageWell()->setFocus();
    pressPaste(window.imageWell());
    pressPaste(window.imageWell());
    EXPECT_EQ(window.model().images.get().size(), 2u);
    EXPECT_EQ(window.imageWell()->tileCount(), 2);
    auto* text = new QMimeData;
    text->setText("The grid froze");
    QGuiApplication::clipboard()->setMimeData(text);
    window.messageView()->setFocus();
    pressPaste(window.messageView());
    EXPECT_EQ(window.model().message.get(), "The grid froze");
    EXPECT_EQ(window.model().images.get().size(), 2u);

    // The remove button of the first tile.
    QList<QToolButton*> removers = window.imageWell()->findChildren<QToolButton*>();
    ASSERT_EQ(removers.size(), 2);
    for (auto* remover : removers) {
        EXPECT_TRUE(remover->text().isEmpty());
        EXPECT_TRUE(remover->toolTip().isEmpty()) << "the cross is named for assistive use only";
        EXPECT_FALSE(remover->icon().isNull()) << "a remove button shows the crossed circle";
    }
    removers.front()->click();
    EXPECT_EQ(window.imageWell()->tileCount(), 1);
    // A tile's picture: its corners cut round (radius 4) inside a 1-pixel border.
    auto* picture = window.imageWell()->findChild<QLabel*>("wellPicture");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->frameShape(), QFrame::NoFrame);
    EXPECT_TRUE(picture->styleSheet().contains("border: 1px solid"))
        << picture->styleSheet().toStdString();
    EXPECT_TRUE(picture->styleSheet().contains("border-radius: 4px"));
    const QImage drawn = picture->pixmap().toImage();
    ASSERT_FALSE(drawn.isNull());
    EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);
    // The well: a 1-pixel border with corners of radius 6; its placeholder in
    // the tertiary colour, fainter than the secondary hint.
    EXPECT_TRUE(window.imageWell()->styleSheet().contains("border: 1px solid"))
        << window.imageWell()->styleSheet().toStdString();
    EXPECT_TRUE(window.imageWell()->styleSheet().contains("border-radius: 6px"));
    QLabel* placeholder = nullptr;
    QLabel* hint = nullptr;
    for (auto* label : window.findChildren<QLabel*>()) {
        if (label->text() == "Paste screenshots here (Ctrl+V)") placeholder = label;
        if (label->text().startsWith("Describe the problem")) hint = label;
    }
    ASSERT_NE(placeholder, nullptr);
    ASSERT_NE(hint, nullptr);
    const QColor tertiary = placeholder->palette().color(placeholder->foregroundRole());
    EXPECT_EQ(tertiary.alpha(), 64);
    EXPECT_EQ(tertiary.rgb(), window.palette().color(QPalette::WindowText).rgb());
    EXPECT_NE(tertiary, hint->palette().color(hint->foregroundRole()));
    // Its texts in pixels, as the palette draws points: heading 13, message 12.
    EXPECT_EQ(window.messageView()->font().pixelSize(), 12);
    bool heading = false;
    for (auto* label : window.findChildren<QLabel*>())
        heading |= label->text() == "Tell us what happened" && label->font().pixelSize() == 13;
    EXPECT_TRUE(heading);

    const auto shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    window.model().addPastedImages({std::make_shared<PNWEFeedbackPicture>(filledPicture(Qt::darkRed))});
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.grab().save(QString::fromStdString((shots / "feedback-window.png").string())));

    window.sendButton()->click();
    ASSERT_EQ(submitted.size(), 1u);
    const auto& body = submitted[0].first;
    EXPECT_EQ(body["message"], "The grid froze");
    ASSERT_EQ(body["images"].size(), 2u);
    EXPECT_EQ(body["images"][1]["name"], "screenshot-2.png");
    EXPECT_FALSE(window.sendButton()->isEnabled());
    EXPECT_EQ(window.statusLabel()->text(), "Sending…");

    // Refused: an alert on the window, Send back, the form as it was.
    submitted[0].second({PNWEFeedbackDelivery::State::failedPermanent, "the server rejected the report (HTTP 400)"});
    QCoreApplication::processEvents();
    auto* alert = window.findChild<QMessageBox*>();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->informativeText(), "the server rejected the report (HTTP 400)");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_EQ(window.messageView()->toPlainText(), "The grid froze");
    alert->accept();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.model().alert.get(), std::nullopt);

    // Delivered: thanks, then the window closes by itself.
    window.sendButton()->click();
    ASSERT_EQ(submitted.size(), 2u);
    submitted[1].second({PNWEFeedbackDelivery::State::delivered, ""});
    EXPECT_EQ(window.statusLabel()->text(), "Thanks! Your feedback was sent.");
    time.advanceAndRun(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(window.isVisible());

    // Shown again: an empty form.
    window.showFeedback();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.messageView()->toPlainText(), "");
    EXPECT_EQ(window.imageWell()->tileCount(), 0);
    EXPECT_TRUE(window.sendButton()->isEnabled());

    // Queued: the long offline line ends in "…" where the row is full, and
    // has no tooltip of its own.
    window.messageView()->setPlainText("Later");
    window.sendButton()->click();
    ASSERT_EQ(submitted.size(), 3u);
    submitted[2].second({PNWEFeedbackDelivery::State::queued, "offline"});
    EXPECT_TRUE(window.statusLabel()->text().startsWith("You’re offline"));
    EXPECT_TRUE(window.statusLabel()->text().endsWith("…"));
    EXPECT_TRUE(window.statusLabel()->toolTip().isEmpty());
    window.close();
    EXPECT_FALSE(window.model().isShown.get());
}

// The window keeps its frame under its name, and every showing centres it.
TEST(PNWEFeedbackWindow, KeepsItsFrameUnderItsNameAndShowsCentred) {
    platform::qt::ensureTestApplication();
    platform::testing::TestTimeScope time;
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = platform::windowFrameKey("PNWEFeedbackWindow");
    defaults.removeObject(key);
    PNWEFeedbackWindow window(
        {.submit = [](nlohmann::json, double, PNWEFeedbackQueue::Completion) {},
         .appContext = [] { return nlohmann::json::object(); },
         .host = [] { return std::string("desk"); },
         .log = [](std::string_view) {}});
    window.showFeedback();
    const QPoint centred = window.pos();
    window.move(centred + QPoint(-40, -30));
    QCoreApplication::processEvents();
    window.close();
    EXPECT_TRUE(defaults.object(key));

    window.showFeedback();
    EXPECT_EQ(window.pos(), centred);
    window.close();
    defaults.removeObject(key);
}

}  // namespace
}  // namespace quillmarsh
