#include "app/sidebarsections/SharedContentTexts.hpp"

#include <initializer_list>

#include "app/siblings/SuiteApp.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// Looks the whole text up with "%lld" and "%@" in place of the inserted
// values, then inserts them in order.
std::string localized(std::string_view key, std::initializer_list<std::string> values) {
    std::string text = platform::L10n::text(key, key);
    for (const auto& value : values) {
        const auto integer = text.find("%lld");
        const auto string = text.find("%@");
        if (integer == std::string::npos && string == std::string::npos) break;
        if (string == std::string::npos || (integer != std::string::npos && integer < string)) {
            text.replace(integer, 4, value);
        } else {
            text.replace(string, 2, value);
        }
    }
    return text;
}

}  // namespace

std::string suiteAppBannerText(std::string_view appKey, SuiteAppAvailability availability) {
    const auto app = SuiteApp::forKey(appKey);
    if (!app) return {};
    const std::string name(app->name);
    switch (availability) {
        case SuiteAppAvailability::available:
            return {};
        case SuiteAppAvailability::tooOld:
            return localized(
                "The copy of %@ on this computer is too old to open synced documents — its "
                "documents can be browsed here, not opened. Update %@ to open them.",
                {name, name});
        case SuiteAppAvailability::notInstalled:
            return localized(
                "%@ is not installed on this computer — its documents can be browsed here, not "
                "opened.",
                {name});
    }
    return {};
}

std::string suiteAppEmptyHint(std::string_view appKey) {
    const auto app = SuiteApp::forKey(appKey);
    if (!app) return {};
    if (app->key == "zelko") return localized("Put photos online from Zelko to see them here", {});
    return localized("Put documents online from %@ to see them here", {std::string(app->name)});
}

std::string suiteNodeToolbarCountText(std::int64_t count) {
    return localized("%lld documents", {std::to_string(count)});
}

std::string zelkoCollectionToolbarCountText(std::int64_t shown, std::int64_t total) {
    if (shown < total)
        return localized("%lld of %lld photos here",
                         {std::to_string(shown), std::to_string(total)});
    return localized("%lld photos", {std::to_string(shown)});
}

ZelkoEmptyStateTexts zelkoCollectionEmptyStateTexts(std::int64_t total) {
    if (total == 0) return {localized("This collection is empty", {}), {}};
    return {localized("%lld photos — none downloaded yet", {std::to_string(total)}),
            localized("Previews appear here as they arrive", {})};
}

}  // namespace quillmarsh
