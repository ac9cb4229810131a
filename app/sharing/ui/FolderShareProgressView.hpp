// The progress sheet's view and dialog: the model's title, a bar that moves
// until the total is known and then counts, and the count. Titled, without
// close, minimise or resize controls, modal to the window it covers. Main
// thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sharing/FolderShareProgress.hpp"
#include "platform/Subscription.hpp"

class QLabel;
class QProgressBar;

namespace quillmarsh {

class FolderShareProgressView : public QWidget {
public:
    explicit FolderShareProgressView(std::shared_ptr<FolderShareProgressModel> model,
                                     QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QProgressBar* bar() const { return bar_; }
    QLabel* subtitleLabel() const { return subtitle_; }

private:
    void refresh();

    std::shared_ptr<FolderShareProgressModel> model_;
    QLabel* title_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* subtitle_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

class FolderShareProgressDialog : public QDialog {
public:
    FolderShareProgressDialog(std::shared_ptr<FolderShareProgressModel> model, const QString& title,
                              QWidget* parent);
    FolderShareProgressView* view() const { return view_; }
    // The work cannot be stopped from here.
    void reject() override {}

private:
    FolderShareProgressView* view_ = nullptr;
};

// A progress sheet on the active window, else the main window; none without either.
std::unique_ptr<FolderShareProgressWindow> attachProgressSheetOnFrontWindow(
    std::shared_ptr<FolderShareProgressModel> model, const std::string& title);

// A command's progress sheet on the front window, fed through closures that
// the command's own layer can hold: `show` presents a sheet whose window and
// model are titled `title`, done 0 of `total`; `update` moves it; `dismiss`
// ends it. Each is harmless when no sheet is shown. Main thread.
struct CommandProgressSheet {
    std::function<void(const std::string& title, std::int64_t total)> show;
    std::function<void(std::int64_t done, std::int64_t total)> update;
    std::function<void()> dismiss;
};
CommandProgressSheet frontWindowProgressSheet();

}  // namespace quillmarsh
