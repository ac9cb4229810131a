#include "app/sidebarsections/ReadOnlyShareAlert.hpp"

#include <algorithm>
#include <mutex>

#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

struct PresenterSlot {
    std::mutex mutex;
    ReadOnlyShareAlertPresenter presenter;
};

PresenterSlot& slot() {
    static PresenterSlot installed;
    return installed;
}

}  // namespace

std::optional<ReadOnlyShareAlert> readOnlyShareAlert(const std::vector<platform::URL>& urls,
                                                     std::string_view action) {
    const auto first = std::ranges::find_if(
        urls, [](const platform::URL& url) { return XMPWriteGuard::isReadOnly(url); });
    if (first == urls.end()) return std::nullopt;
    using platform::L10n;
    return ReadOnlyShareAlert{
        L10n::text("share.readOnly.title", "This folder is shared with you as read-only"),
        L10n::format(L10n::text("share.readOnly.body",
                                "“%@” can't be changed here (%@). Ask the person who shared the "
                                "folder for editing access."),
                     first->deletingLastPathComponent().lastPathComponent(), std::string(action)),
        L10n::text("OK", "OK"),
    };
}

void setReadOnlyShareAlertPresenter(ReadOnlyShareAlertPresenter presenter) {
    std::lock_guard guard(slot().mutex);
    slot().presenter = std::move(presenter);
}

bool presentReadOnlyShareAlert(const std::vector<platform::URL>& urls, std::string_view action) {
    auto alert = readOnlyShareAlert(urls, action);
    if (!alert) return false;
    ReadOnlyShareAlertPresenter presenter;
    {
        std::lock_guard guard(slot().mutex);
        presenter = slot().presenter;
    }
    if (!presenter) return true;
    if (platform::DispatchQueue::isMainThread())
        presenter(*alert);
    else
        platform::DispatchQueue::main().sync([&] { presenter(*alert); });
    return true;
}

}  // namespace quillmarsh
