// The window layer of folder sharing and of the content filter, installed
// once at launch: the gate's sheets and alerts, the share commands' progress
// sheets, alerts, sharing dialog and participants windows, the one floating
// content-filter notice, and the share entries of a Qt menu. Main thread.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/sharing/ContentFilterTexts.hpp"
#include "app/sharing/FolderShareCommands.hpp"

class QLabel;
class QMenu;
class QPushButton;

namespace quillmarsh {

// Where the sharing dialog opens, as the window layer hands it to the commands.
struct QtSharingAnchor {
    QPointer<QWidget> view;
    QRect rect;
};

// The notice's content: the symbol and title, the summary, the detail, and
// "Open Privacy Settings" (when offered) and "OK".
class ContentFilterNoticeView : public QWidget {
public:
    ContentFilterNoticeView(const ContentFilterNotice& notice, ContentFilterNoticeCenter& center,
                            QWidget* parent = nullptr);
    QPushButton* settingsButton() const { return settings_; }
    QPushButton* okButton() const { return ok_; }

private:
    QPushButton* settings_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The floating panel that follows a notice centre: titled "Content filter",
// over the front window 60 points below its top edge (else centred on the
// screen), shown without taking the keyboard.
class ContentFilterNoticePanel {
public:
    explicit ContentFilterNoticePanel(ContentFilterNoticeCenter& center);
    ~ContentFilterNoticePanel();
    QWidget* window() const { return panel_.data(); }

private:
    void follow(const std::optional<ContentFilterNotice>& notice);

    ContentFilterNoticeCenter& center_;
    QPointer<QWidget> panel_;
};

class QtFolderShareCommandsUI : public FolderShareCommandsUI {
public:
    std::unique_ptr<FolderShareProgressWindow> attachProgressSheet(
        std::shared_ptr<FolderShareProgressModel> model, const std::string& title) override;
    int runAlert(const ShareAlert& alert) override;
    void presentSharingPicker(const platform::cloud::Record& share,
                              const SharingPickerAnchor& anchor) override;
    void openParticipantsWindow(const platform::URL& folder) override;
};

// Installs the gate's and the commands' window layer, the notice panel and
// the way into the content-filter setting; `mainWindow` carries sheets when
// no window is active. Once per process.
void installFolderSharingUI(QWidget* mainWindow, std::function<void()> openContentFilterSettings);

// The items as actions of `menu`, the active ones performed by `commands`.
void addFolderShareActions(QMenu& menu, const std::vector<FolderShareMenuItem>& items,
                           FolderShareCommands& commands);

}  // namespace quillmarsh
