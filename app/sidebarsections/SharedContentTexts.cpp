#include "app/sidebarsections/SharedContentTexts.hpp"

#include <vector>

#include "app/siblings/SuiteApp.hpp"
#include "platform/ByteCountText.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// Looks the whole text up with "%lld" and "%@" in place of the inserted
// values, then inserts them in order.
template <class... Values>
std::string localized(std::string_view key, const Values&... values) {
    return platform::L10n::format(platform::L10n::text(key, key), values...);
}

// "%lld documents", one in the singular.
std::string documentsText(std::int64_t count) {
    return platform::L10n::counted(count, "%lld documents", "%lld documents", "1 document");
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
                name, name);
        case SuiteAppAvailability::notInstalled:
            return localized(
                "%@ is not installed on this computer — its documents can be browsed here, not "
                "opened.",
                name);
    }
    return {};
}

std::string suiteAppEmptyHint(std::string_view appKey) {
    const auto app = SuiteApp::forKey(appKey);
    if (!app) return {};
    if (app->key == "zelko") return localized("Put photos online from Zelko to see them here");
    return localized("Put documents online from %@ to see them here", app->name);
}

std::string_view suiteAppEmptySymbol(std::string_view appKey) {
    const auto app = SuiteApp::forKey(appKey);
    return app ? app->systemImage : suiteDocumentSymbol;
}

SuiteDocumentBarTexts suiteDocumentBarTexts(const SuiteCatalogEntry& entry) {
    std::vector<std::string> parts;
    if (!entry.deviceName.empty()) parts.push_back(entry.deviceName);
    parts.push_back(platform::L10n::abbreviatedDateTime(entry.modifiedAt));
    parts.push_back(platform::ByteCountText::file(entry.byteSize));
    std::string details;
    for (const auto& part : parts) details += (details.empty() ? "" : " · ") + part;
    return {entry.name, details, entry.relativePath};
}

std::string sidebarRowCountText(std::int64_t count) {
    return localized("%lld", count);
}

std::string suiteNodeToolbarCountText(std::int64_t count) {
    return documentsText(count);
}

std::string suiteAppRowSubtitle(std::int64_t count, std::int64_t bytes,
                                std::optional<std::int64_t> libraryCount) {
    if (libraryCount && *libraryCount >= 1) {
        auto text =
            platform::L10n::counted(*libraryCount, "%lld libraries", "%lld libraries", "1 library");
        if (count >= 1) text += " · " + documentsText(count);
        return text;
    }
    if (count != 0) {
        auto text = documentsText(count);
        if (bytes >= 1) text += " · " + platform::ByteCountText::file(bytes);
        return text;
    }
    return libraryCount ? localized("No libraries yet") : localized("No documents yet");
}

std::string suiteAppRowTooltip(std::string_view appName) {
    return localized("Documents %@ syncs through the cloud. Double-click one to open it in %@.",
                     std::string(appName), std::string(appName));
}

std::string zelkoCollectionToolbarCountText(std::int64_t shown, std::int64_t total) {
    if (shown < total) return localized("%lld of %lld photos here", shown, total);
    return platform::L10n::counted(shown, "%lld photos", "%lld photos", "1 photo");
}

ZelkoEmptyStateTexts zelkoCollectionEmptyStateTexts(std::int64_t total) {
    if (total == 0) return {localized("This collection is empty"), {}};
    return {platform::L10n::counted(total, "%lld photos — none downloaded yet",
                                    "%lld photos — none downloaded yet",
                                    "1 photo — none downloaded yet"),
            localized("Previews appear here as they arrive from the cloud")};
}

}  // namespace quillmarsh
