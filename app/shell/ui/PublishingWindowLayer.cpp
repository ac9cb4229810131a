/*
 * Ties publishing to Qt's dialogs, the clipboard and the content filter. installPublishingUI takes
 * the standard environment and the standard ports, replaces the parts that need a window or the
 * filter's words, and installs both for the whole program. askUnpublish is the blocking question
 * behind one of those ports.
 */
#include "app/shell/ui/PublishingWindowLayer.hpp"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QPushButton>

#include "app/publishing/ui/PublishWindowController.hpp"
#include "app/sharing/ContentFilterTexts.hpp"
#include "app/sharing/SensitiveContentGate.hpp"

namespace quillmarsh {

namespace {

void copyToClipboard(const std::string& text) {
    QApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace

// Runs its own event loop and returns only after the user has answered. A null parent is allowed
// and leaves the box on its own.
bool askUnpublish(QWidget* parent, const QuickUnpublishQuestion& question) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(question.message),
                    QString::fromStdString(question.message), QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(question.informativeText));
    QPushButton* unpublish = box.addButton(QString::fromStdString(question.unpublishTitle),
                                           QMessageBox::DestructiveRole);
    QPushButton* cancel =
        box.addButton(QString::fromStdString(question.cancelTitle), QMessageBox::RejectRole);
    // Cancel takes Return as well as Escape and the close box, so only a deliberate choice of the
    // other button gives true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == unpublish;
}

void installPublishingUI() {
    // Starting from standard() keeps the fields that are not set here.
    PublishWindowEnvironment environment = PublishWindowEnvironment::standard();
    environment.view.contentSummary = publishSummaryText;
    environment.view.contentNotes = publishDetailText;
    environment.view.failureText = contentFilterFailureText;
    environment.view.openPrivacySettings = [] { openPrivacySettings(); };
    PublishWindowEnvironment::install(std::move(environment));

    QuickWebPublishPorts ports = QuickWebPublishPorts::standard();
    ports.checkContent = [](std::vector<platform::URL> urls,
                            std::function<void(std::optional<PublishContentReport>)> done) {
        checkPhotosBeforePublishing(SensitiveContentGatePorts::standard(), std::move(urls),
                                    std::move(done));
    };
    ports.showContentNotice = [](const PublishContentReport& report, bool somePublished) {
        ContentFilterNoticeCenter::shared().showPublishOutcome(report, somePublished);
    };
    ports.confirmUnpublish = [](const QuickUnpublishQuestion& question,
                                std::function<void(bool)> answer) {
        // The question blocks, so the answer is delivered before this port returns.
        QWidget* parent = QApplication::activeWindow();
        answer(askUnpublish(parent, question));
    };
    ports.copyText = copyToClipboard;
    // The ports are moved into the new instance, so all of them must be set by now. An instance
    // fetched before this call does not get them.
    platform::SharedInstance<QuickWebPublish>::replace(
        std::make_shared<QuickWebPublish>(std::move(ports)));
}

}  // namespace quillmarsh
