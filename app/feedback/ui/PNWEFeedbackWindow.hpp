// The classic feedback window: a fixed 460 × 520 form with the message, the
// screenshot well, a status line and Cancel and Send. It draws its
// PNWEFeedbackWindowModel and forwards the user's actions to it; built once
// and reused (closing hides it). Main thread; needs a QApplication.
#pragma once

#include <QDialog>
#include <QFrame>
#include <QImage>
#include <functional>
#include <memory>
#include <vector>

#include "app/feedback/PNWEFeedbackWindowModel.hpp"
#include "platform/Subscription.hpp"

class QHBoxLayout;
class QLabel;
class QMimeData;
class QPlainTextEdit;
class QPushButton;

namespace quillmarsh {

// A pasted picture as the form holds it.
class PNWEFeedbackPicture final : public PNWEFeedbackScreenshot {
public:
    explicit PNWEFeedbackPicture(QImage image) : image_(std::move(image)) {}
    const QImage& image() const { return image_; }
    std::optional<std::string> pngData() const override;

private:
    QImage image_;
};

// The framed strip of 72-pixel thumbnails, each with a remove button; takes
// pictures from the clipboard on Paste while it has the focus. It keeps no
// pictures of its own: showImages() draws the list it is given.
class PNWEFeedbackImageWell final : public QFrame {
    Q_OBJECT
public:
    explicit PNWEFeedbackImageWell(QWidget* parent = nullptr);

    std::function<void(std::vector<PNWEFeedbackScreenshotRef>)> onPaste;
    std::function<void(int index)> onRemove;

    void showImages(const std::vector<PNWEFeedbackScreenshotRef>& images);
    // The pictures of a clipboard or drop: local picture files in order, else
    // its picture, else its PNG, else its TIFF data.
    static std::vector<PNWEFeedbackScreenshotRef> readImages(const QMimeData* data);
    int tileCount() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeTile(const PNWEFeedbackScreenshotRef& image, int index);

    QLabel* placeholder_;
    QWidget* scroll_;
    QWidget* strip_;
    QHBoxLayout* stripLayout_;
};

class PNWEFeedbackWindow final : public QDialog {
    Q_OBJECT
public:
    explicit PNWEFeedbackWindow(PNWEFeedbackWindowModel::Services services = {},
                                QWidget* parent = nullptr);
    ~PNWEFeedbackWindow() override;

    // Empties the form and shows it centred, in front, the focus in the message.
    void showFeedback();

    PNWEFeedbackWindowModel& model() const { return *model_; }
    QPlainTextEdit* messageView() const { return message_; }
    PNWEFeedbackImageWell* imageWell() const { return well_; }
    QLabel* statusLabel() const { return status_; }
    QPushButton* sendButton() const { return send_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void showAlert(const PNWEFeedbackWindowAlert& alert);
    void setStatus(const QString& text);

    std::shared_ptr<PNWEFeedbackWindowModel> model_;
    QPlainTextEdit* message_;
    PNWEFeedbackImageWell* well_;
    QLabel* status_;
    QPushButton* send_;
    QString statusText_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
