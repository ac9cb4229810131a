// The publish sheet: the album title, size and access, the explicit-content
// check and its verdicts, one row per photo with its phase, the account and
// publishing status, and the link at the end, drawn from one PublishViewModel.
// The widgets only draw the model and forward the user's actions to it. Main
// thread.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/publishing/PublishViewModel.hpp"
#include "platform/Subscription.hpp"
#include "platform/UserDefaults.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTimer;

namespace quillmarsh {

// What the sheet needs of the content filter's words and of the window layer.
struct PublishViewEnvironment {
    // "3 photos will be published · 1 blocked by the content filter"
    std::function<std::string(const PublishContentReport&)> contentSummary;
    // The reasons behind the verdicts; none without any.
    std::function<std::optional<std::string>(const PublishContentReport&)> contentNotes;
    std::function<std::string(PublishContentUnverifiedReason)> failureText;
    std::function<void()> openPrivacySettings;
    std::function<void(const platform::URL&)> openLink;
    // The process works against the Development cloud database.
    std::function<bool()> isDevelopment;
};

class PublishItemModel;
class PublishItemDelegate;
class ShareLinkLabel;

class PublishView : public QWidget {
public:
    PublishView(PublishViewModel& model, platform::UserDefaults& defaults,
                PublishViewEnvironment environment, std::function<void()> onClose,
                QWidget* parent = nullptr);
    ~PublishView() override;

    // The size the Publish and Retry buttons send: the stored choice.
    PublishSizeOption selectedSize() const;

    QLineEdit* titleField() const { return title_; }
    QComboBox* sizeMenu() const { return size_; }      // null for the public web
    QComboBox* accessMenu() const { return access_; }  // null for the public web
    QLabel* countLine() const { return count_; }
    QLabel* sizeLine() const { return sizeLine_; }  // null for a cloud share
    QLabel* contentLine() const { return contentLine_; }
    QLabel* statusLine() const { return status_; }
    QLabel* statusSymbol() const { return statusSymbol_; }
    QWidget* statusSpinner() const { return statusSpinner_; }
    QLabel* contentSymbol() const { return contentSymbol_; }
    QWidget* contentSpinner() const { return contentSpinner_; }
    QLabel* doneLine() const { return doneLine_; }
    QLabel* linkLine() const;
    QLabel* developmentNote() const { return developmentNote_; }
    QListView* photoList() const { return list_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* publishButton() const { return publish_; }
    QPushButton* retryButton() const { return retry_; }
    QPushButton* copyLinkButton() const { return copyLink_; }
    QPushButton* openLinkButton() const { return openLink_; }
    QPushButton* doneButton() const { return done_; }
    QPushButton* settingsButton() const { return settings_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildFooter();
    void refresh();
    void refreshHeader();
    void refreshContent();
    void refreshStatus();
    void refreshButtons();

    PublishViewModel& model_;
    platform::UserDefaults& defaults_;
    PublishViewEnvironment environment_;
    std::function<void()> onClose_;

    QLineEdit* title_ = nullptr;
    QComboBox* size_ = nullptr;
    QComboBox* access_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* count_ = nullptr;
    QListView* list_ = nullptr;
    PublishItemModel* items_ = nullptr;
    PublishItemDelegate* delegate_ = nullptr;
    QTimer* rowSpinnerTimer_ = nullptr;
    QWidget* contentSection_ = nullptr;
    QLabel* contentSymbol_ = nullptr;
    QWidget* contentSpinner_ = nullptr;
    QLabel* contentLine_ = nullptr;
    QLabel* contentSummary_ = nullptr;
    QLabel* contentNotes_ = nullptr;
    QPushButton* settings_ = nullptr;
    QWidget* statusRow_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    QWidget* statusSpinner_ = nullptr;
    QLabel* status_ = nullptr;
    QWidget* doneBlock_ = nullptr;
    QLabel* doneLine_ = nullptr;
    QLabel* sizeLine_ = nullptr;
    ShareLinkLabel* link_ = nullptr;
    QLabel* linkCaption_ = nullptr;
    QLabel* developmentNote_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* publish_ = nullptr;
    QPushButton* retry_ = nullptr;
    QPushButton* copyLink_ = nullptr;
    QPushButton* openLink_ = nullptr;
    QPushButton* done_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
