/*
 * Holds the texts and limits of a progress display and the lifetime of its sheet. The sheet lives
 * exactly as long as the window object the UI returned.
 */
#include "app/sharing/FolderShareProgress.hpp"

#include <algorithm>

#include "platform/L10n.hpp"

namespace quillmarsh {

std::string progressCountText(int done, int total) {
    // Progress sheet count: records done of all records
    return platform::L10n::format(platform::L10n::text("share.progress.count", "%lld / %lld"),
                                  static_cast<long long>(done), static_cast<long long>(total));
}

int FolderShareProgressModel::maximum() const {
    // A total of 0 gives 1, so the bar's range is never empty; a total of 40 stays 40.
    return std::max(1, total.get());
}

std::string FolderShareProgressModel::subtitle() const {
    // Progress sheet subtitle before the record count is known
    if (isIndeterminate()) return platform::L10n::text("share.progress.preparing", "Preparing…");
    return progressCountText(done.get(), total.get());
}

FolderShareProgressSheet::FolderShareProgressSheet(std::string title, FolderShareProgressUI* ui)
    : title(std::move(title)), ui_(ui) {}

void FolderShareProgressSheet::present() {
    // If the UI returns no window, window_ stays empty and a later call tries again.
    if (window_ || !ui_) return;
    window_ = ui_->attachProgressSheet(model, title);
}

void FolderShareProgressSheet::dismiss() {
    window_.reset();
}

}  // namespace quillmarsh
