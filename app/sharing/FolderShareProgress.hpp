// The small progress sheet of an operation the user waits for (sharing a
// folder, bringing it back): its model, which the caller feeds, and the sheet
// that shows it on the front window through the window layer. It shows
// progress only and owns no work. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/Published.hpp"

namespace quillmarsh {

// "3 / 40": the numbers as they are, a slash with a blank on each side, as
// the language writes it ("share.progress.count").
std::string progressCountText(int done, int total);

class FolderShareProgressModel {
public:
    platform::Published<std::string> title{std::string()};
    platform::Published<int> done{0};
    // Below 1 while the caller has not said how much work there is.
    platform::Published<int> total{0};

    bool isIndeterminate() const { return total.get() < 1; }
    // The bar's maximum: the total, never below 1.
    int maximum() const;
    // "Preparing…" until the total is known, then the count.
    std::string subtitle() const;
};

// A sheet window the window layer attached; destroying it ends the sheet.
class FolderShareProgressWindow {
public:
    virtual ~FolderShareProgressWindow() = default;
};

class FolderShareProgressUI {
public:
    virtual ~FolderShareProgressUI() = default;
    // A sheet of `title` showing `model` on the key window, else the main
    // window; none when there is neither.
    virtual std::unique_ptr<FolderShareProgressWindow> attachProgressSheet(
        std::shared_ptr<FolderShareProgressModel> model, const std::string& title) = 0;
};

class FolderShareProgressSheet {
public:
    static constexpr int width = 420;
    static constexpr int height = 110;

    // `ui` none: the sheet never shows.
    FolderShareProgressSheet(std::string title, FolderShareProgressUI* ui);

    const std::string title;  // the window's title
    const std::shared_ptr<FolderShareProgressModel> model =
        std::make_shared<FolderShareProgressModel>();

    // Nothing when already shown or no window can carry it.
    void present();
    // Harmless when not shown or called again.
    void dismiss();
    bool isShown() const { return window_ != nullptr; }

private:
    FolderShareProgressUI* ui_;
    std::unique_ptr<FolderShareProgressWindow> window_;
};

}  // namespace quillmarsh
