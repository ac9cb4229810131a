// The decision for one received photo sidecar on this computer: echo, RAW
// twin, the newer "xmp:ModifyDate", reset tombstones, conflict copies of the
// losing side, and the photo's upload-state row written before the file (and
// put back when the write fails). Runs on the sync store's queue with the
// open store; holds no state between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/sync/ParticipantEdits.hpp"
#include "app/sync/XMPSyncApplier.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class XMPSidecarManager;

class IncomingSidecar {
public:
    using Lite = librarykit::BTSyncStoreLite;

    // `isOpenInEditor`: whether the image is open in a RAW editor window.
    IncomingSidecar(XMPSidecarManager& sidecars,
                    std::function<bool(const platform::URL&)> isOpenInEditor,
                    ParticipantEdits::Ports participants);

    // The received packet against the photo's sidecar and row; the store's
    // error when the row cannot be read or written (nothing is written then).
    Lite::Result<XMPSyncApplier::Outcome> decide(const XMPSyncApplier::Incoming& incoming,
                                                 const platform::URL& imageURL,
                                                 const std::optional<Lite::AssetRow>& row,
                                                 Lite& store);

    // The text saved beside the photo as "NAME.xmp.conflict-DATE" (a
    // suffix "-2", "-3" … when that name is taken); none when the folder
    // already holds a copy with that text, or the copy could not be written.
    static std::optional<platform::URL> saveConflictCopy(std::string_view text,
                                                         const platform::URL& imageURL);
    // "xmp:Rating" as a decimal integer, not clamped; 0 when absent or not one.
    static std::int64_t rating(std::string_view packet);
    // The camera RAW file beside a non-RAW image with the same base name
    // (ignoring case); none for a RAW image.
    static std::optional<platform::URL> rawTwinURL(const platform::URL& imageURL);

private:
    XMPSidecarManager& sidecars_;
    std::function<bool(const platform::URL&)> isOpenInEditor_;
    ParticipantEdits participants_;
};

}  // namespace quillmarsh
