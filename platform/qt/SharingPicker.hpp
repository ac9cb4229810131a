// The sharing dialog of a zone-wide share: its people with their status and
// permission, adding people by e-mail address or phone number, link access,
// "Copy Link", "Send by E-mail…" and saving. Draws SharingPickerModel; the
// calls that reach the server run on the dialog's own queue and their answers
// come back on the main queue. While it is open it reads the share again now
// and then, so people who accepted show so. Main thread.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>

#include "platform/DispatchQueue.hpp"
#include "platform/cloud/SharingPickerModel.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace platform::qt {

class SharingPicker : public QDialog {
    Q_OBJECT
public:
    SharingPicker(std::shared_ptr<cloud::Container> container, cloud::Record share,
                  QWidget* parent = nullptr);
    ~SharingPicker() override;

    // Opens the dialog beside `rect` of `anchor` (or centred without one) and returns.
    static SharingPicker* show(std::shared_ptr<cloud::Container> container, cloud::Record share,
                               QWidget* anchor, const QRect& rect);

    QTreeWidget* people() const { return people_; }
    QLineEdit* addressField() const { return address_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* copyLinkButton() const { return copy_; }
    QComboBox* linkAccess() const { return linkAccess_; }
    QLabel* message() const { return message_; }
    const platform::DispatchQueue& queue() const { return queue_; }

    // Called once when the dialog closes: whether the share was handed out,
    // that is the server's share invites someone, its link was copied or
    // mailed, or a save was still under way.
    void setOnClosed(std::function<void(bool handedOut)> closed) { onClosed_ = std::move(closed); }
    // Reads the share from the server again; its people and their states
    // follow unless an edit is being saved.
    void reloadFromServer();
    // How often the open dialog reads the share again.
    static constexpr int reloadMilliseconds = 5000;

private:
    void build();
    void refresh();
    // Runs `work` with the model on the queue, then `done` on the main queue
    // once it succeeded; the model outlives a dialog closed meanwhile.
    void run(std::function<cloud::Result<void>(cloud::SharingPickerModel&)> work,
             std::function<void()> done);

    void closed();

    std::shared_ptr<cloud::SharingPickerModel> model_;
    std::function<void(bool)> onClosed_;
    bool linkHandedOut_ = false;
    bool reloading_ = false;
    platform::DispatchQueue queue_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool busy_ = false;
    QTreeWidget* people_ = nullptr;
    QLineEdit* address_ = nullptr;
    QComboBox* addPermission_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* remove_ = nullptr;
    QComboBox* linkAccess_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* mail_ = nullptr;
    QPushButton* save_ = nullptr;
    QLabel* message_ = nullptr;
};

}  // namespace platform::qt
