#include "app/preferences/SyncEnableConfirmation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <filesystem>

#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/SyncRenderPipeline.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileFacts.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

std::string tr(std::string_view english) {
    return L10n::text(english, english);
}

std::string lowercased(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::string formattedByteCount(std::int64_t bytes) {
    if (bytes < 1000)
        return platform::L10n::format(platform::L10n::text("%lld bytes", "%lld bytes"), bytes);
    static constexpr std::array<std::string_view, 5> units{"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < units.size()) {
        value /= 1000;
        ++unit;
    }
    return unit == 0 ? fmt::format("{:.0f} {}", value, units[unit])
                     : fmt::format("{:.1f} {}", value, units[unit]);
}

SyncEnableConfirmation::SyncEnableConfirmation(std::shared_ptr<LibrarySyncPreferences> sync,
                                               std::optional<platform::URL> openFolder,
                                               std::vector<Image> images)
    : sync_(std::move(sync)), openFolder_(std::move(openFolder)), images_(std::move(images)) {}

void SyncEnableConfirmation::start(std::function<void()> changed) {
    std::vector<platform::URL> withSidecars;
    for (const auto& image : images_)
        if (image.hasXMPSidecar) withSidecars.push_back(image.url);
    std::weak_ptr<Measured> weak = measured_;
    if (!withSidecars.empty()) {
        platform::DispatchQueue::global(platform::QoS::utility)
            .async([weak, changed, withSidecars = std::move(withSidecars)] {
                const std::int64_t total = sidecarByteTotal(withSidecars);
                platform::DispatchQueue::main().async([weak, changed, total] {
                    if (auto measured = weak.lock()) {
                        measured->sidecarBytes = total;
                        if (changed) changed();
                    }
                });
            });
    }
    if (sync_ && sync_->hasLibraryDatabase()) {
        sync_->estimateStorage([weak, changed](LibraryStorageEstimate estimate) {
            if (auto measured = weak.lock()) {
                measured->previous = estimate;
                if (changed) changed();
            }
        });
    }
}

std::int64_t SyncEnableConfirmation::sidecarByteTotal(const std::vector<platform::URL>& images) {
    // One listing per folder answers which sidecar each image has, with its size.
    std::int64_t total = 0;
    std::optional<XMPSidecarManager::FolderSidecars> folder;
    std::string folderPath;
    for (const auto& image : images) {
        const std::string_view path = image.filePath();
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos) continue;
        const std::string_view parent = path.substr(0, std::max<std::size_t>(slash, 1));
        if (!folder || parent != folderPath) {
            folderPath = parent;
            folder.emplace(image.deletingLastPathComponent());
        }
        const auto sidecar = folder->stamped(path.substr(slash + 1));
        if (!sidecar || platform::FileFacts::lowercasedExtension(platform::URL::fileURL(sidecar->first)) != "xmp")
            continue;
        total += std::int64_t(sidecar->second.size);
    }
    return total;
}

std::string SyncEnableConfirmation::title() const {
    return tr("Turn on cloud sync?");
}

std::string SyncEnableConfirmation::folderSummary() const {
    if (!openFolder_)
        return tr("Every folder you browse from now on joins your cloud library, starting with the "
                  "next one you open.");
    const std::string name = openFolder_->lastPathComponent();
    if (sync_ && sync_->isExcluded(*openFolder_))
        return L10n::format(tr("Every folder you browse from now on joins your cloud library. “%@” "
                               "is on the excluded list, so it starts with the next folder you "
                               "open."),
                            name);
    const auto sidecars = std::ranges::count_if(images_, &Image::hasXMPSidecar);
    std::string text =
        L10n::format(tr("Every folder you browse from now on joins your cloud library, starting "
                        "right away with “%@”: "),
                     name) +
        (images_.size() == 1 ? tr("1 photo")
                             : L10n::format(tr("%lld photos"), std::int64_t(images_.size())));
    if (sidecars > 0) {
        text += L10n::format(tr(", %lld with an XMP sidecar"), std::int64_t(sidecars));
        if (measured_->sidecarBytes)
            text += L10n::format(tr(" (%@ of sidecar text)"),
                                 formattedByteCount(*measured_->sidecarBytes));
    }
    return text + ".";
}

std::vector<std::string> SyncEnableConfirmation::bullets() const {
    std::vector<std::string> lines;
    lines.push_back(folderSummary());
    lines.push_back(tr("What goes up now: one small record per photo — file name, size, dates, "
                       "rating, label and the text of its XMP sidecar. ") +
                    originalsStayText());
    // What library sync attaches to a photo's record in this process.
    const std::string inline_ = formattedByteCount(librarykit::BTSchema::maxInlineXMPBytes);
    if (LibrarySyncCore::uploadsProxies())
        lines.push_back(L10n::format(
            tr("Right after each record: its thumbnails and a preview of up to %lld pixels, the "
               "mask of a masked photo, and a sidecar over %@ as a file of its own."),
            std::int64_t(SyncRenderPipeline::proxyLongEdgeLimit), inline_));
    else
        lines.push_back(L10n::format(
            tr("Right after each record: its thumbnails, the mask of a masked photo, and a sidecar "
               "over %@ as a file of its own. Previews stay on this computer (BTUploadsProxies)."),
            inline_));
    const auto account = sync_ ? sync_->accountText() : std::nullopt;
    lines.push_back(tr("This uses the cloud storage of the account signed in on this computer: ") +
                    lowercased(account ? *account : tr("Checking…")) + ".");
    if (const auto& previous = measured_->previous; previous && (previous->folders >= 1 || previous->assets >= 1))
        lines.push_back(L10n::format(tr("A library database from an earlier session is already on "
                                        "this computer (%lld folders, %lld photos): anything it "
                                        "still had to send resumes now."),
                                     previous->folders, previous->assets));
    lines.push_back(tr("You can pause uploads or exclude folders at any time. Turning sync off "
                       "stops all traffic; it does not delete what is already in the cloud."));
    return lines;
}

std::optional<std::string> SyncEnableConfirmation::accountWarning() const {
    if (sync_ && sync_->accountText() && sync_->accountAvailable()) return std::nullopt;
    return tr("Without a usable cloud account the sync turns on but waits: nothing is sent until "
              "this computer has one. ") +
           cloudAccountSetupText();
}

}  // namespace quillmarsh
