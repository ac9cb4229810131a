// The participants window of one shared folder: who was invited, in what
// state and with what permission, with the person's permission picker and
// removal, the repair of a missing share, the subfolders shared on their own,
// the invitation link's Copy button, "Sharing Options…" and "Stop Sharing".
// At most one window per folder (by its standardised path). Draws
// FolderShareParticipantsModel and rebuilds its body whenever the model
// changes. Main thread.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/sharing/FolderShareParticipants.hpp"
#include "platform/Subscription.hpp"

class QPushButton;
class QVBoxLayout;

namespace quillmarsh {

class FolderShareParticipantsWindow : public QWidget {
public:
    static constexpr int width = 460;
    static constexpr int height = 340;

    // The folder's window, made over `ports` (the program's when none) when
    // none is open; shown, raised and activated.
    static FolderShareParticipantsWindow* open(
        const platform::URL& folder, std::function<FolderShareParticipantsPorts()> ports = {});
    // The open window of the folder, if any.
    static FolderShareParticipantsWindow* find(const platform::URL& folder);

    const std::shared_ptr<FolderShareParticipantsModel>& model() const { return model_; }
    QPushButton* inviteButton() const { return invite_; }
    QPushButton* stopButton() const { return stop_; }
    QWidget* body() const { return body_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    FolderShareParticipantsWindow(std::shared_ptr<FolderShareParticipantsModel> model);
    void rebuild();
    QWidget* buildBody();
    QWidget* personRow(const BTSharePerson& person, QWidget* parent);

    std::shared_ptr<FolderShareParticipantsModel> model_;
    QVBoxLayout* column_ = nullptr;
    QWidget* body_ = nullptr;
    QPushButton* invite_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool rebuildPending_ = false;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace quillmarsh
