// What the Publish tab shows: the files of the current web publication with
// their phase texts, and the six newest public web galleries with their cover
// file (the first existing of the first eight source photos, found off the
// main thread and remembered per gallery and source list). The publishing
// service fills a PublishQueueFeed; the inspector only reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct PublishQueuePhase {
    enum class Kind { waiting, exporting, uploading, done, failed };
    Kind kind = Kind::waiting;
    double fraction = 0;  // uploading: 0 to 1
    std::string message;  // failed
};

struct PublishQueueRow {
    std::string path;  // standardised; the row's identity
    platform::URL url;
    PublishQueuePhase phase;
};

enum class PublishedGalleryKindShown { webLink, cloudShare, publicWeb };

struct PublishQueueGallery {
    std::string id;
    std::string title;
    std::int64_t photoCount = 0;
    platform::Date createdAt;
    platform::URL link;
    PublishedGalleryKindShown kind = PublishedGalleryKindShown::publicWeb;
    std::optional<std::vector<std::string>> sourcePaths;
};

// The publishing service's side: its rows and galleries (newest first) and a
// change signal. Main thread.
class PublishQueueFeed {
public:
    virtual ~PublishQueueFeed() = default;
    virtual std::vector<PublishQueueRow> rows() const = 0;
    virtual std::vector<PublishQueueGallery> galleries() const = 0;
    // `changed` runs on the main thread after either list changed.
    [[nodiscard]] virtual platform::Subscription observe(std::function<void()> changed) = 0;

    // The installed feed; one that lists nothing until publishing installs its own.
    static std::shared_ptr<PublishQueueFeed> installed();
    static void install(std::shared_ptr<PublishQueueFeed> feed);
    // Whether a feed other than the empty one is installed.
    static bool hasInstalledFeed();
};

enum class PublishPhaseColour { secondary, orange, green, red };
struct PublishPhaseText {
    std::string text;
    PublishPhaseColour colour = PublishPhaseColour::secondary;
    bool operator==(const PublishPhaseText&) const = default;
};
PublishPhaseText publishPhaseText(const PublishQueuePhase& phase);

// The public web galleries, in the feed's order, at most six.
std::vector<PublishQueueGallery> recentWebGalleries(
    const std::vector<PublishQueueGallery>& galleries);

// "12 photos · 14:03"
std::string publishGalleryDetail(const PublishQueueGallery& gallery,
                                 platform::TimeZone zone = platform::TimeZone::local);

// Whether a file exists on disk.
using PublishFileExists = std::function<bool(const std::string& path)>;
// The cover of a gallery: the first of its first 8 source files that exists
// (checked by `exists`, the disk without one); none when none does. Asked
// at every redraw of the pane.
std::optional<std::string> publishCoverPath(const PublishQueueGallery& gallery,
                                            const PublishFileExists& exists = {});

}  // namespace quillmarsh
