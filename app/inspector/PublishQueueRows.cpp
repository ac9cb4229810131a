/*
 * Turns the publishing service's rows and galleries into the texts, colours and cover paths a view
 * can draw, and holds the one feed they come from. The feed sits in a process-wide slot behind a
 * mutex and starts out as one that lists nothing, so readers need no null check. The formatting
 * functions keep no state and can be called in any order.
 */
#include "app/inspector/PublishQueueRows.hpp"

#include <cmath>
#include <filesystem>

#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

class EmptyPublishQueueFeed final : public PublishQueueFeed {
public:
    std::vector<PublishQueueRow> rows() const override { return {}; }
    std::vector<PublishQueueGallery> galleries() const override { return {}; }
    platform::Subscription observe(std::function<void()>) override { return {}; }
};

std::mutex& publishFeedLock() {
    static std::mutex lock;
    return lock;
}

// Returns the slot itself, not a copy, so the caller must hold publishFeedLock() for as long as it
// uses the reference.
std::shared_ptr<PublishQueueFeed>& publishFeed() {
    static std::shared_ptr<PublishQueueFeed> feed = std::make_shared<EmptyPublishQueueFeed>();
    return feed;
}

}  // namespace

// The copy made under the lock keeps the feed alive for its caller even if another is installed
// meanwhile.
std::shared_ptr<PublishQueueFeed> PublishQueueFeed::installed() {
    std::lock_guard guard(publishFeedLock());
    return publishFeed();
}

void PublishQueueFeed::install(std::shared_ptr<PublishQueueFeed> feed) {
    std::lock_guard guard(publishFeedLock());
    // Null puts the empty feed back, which keeps installed() from ever returning null.
    publishFeed() = feed ? std::move(feed) : std::make_shared<EmptyPublishQueueFeed>();
}

bool PublishQueueFeed::hasInstalledFeed() {
    std::lock_guard guard(publishFeedLock());
    return publishFeed() && !dynamic_cast<EmptyPublishQueueFeed*>(publishFeed().get());
}

PublishPhaseText publishPhaseText(const PublishQueuePhase& phase) {
    using Kind = PublishQueuePhase::Kind;
    switch (phase.kind) {
        case Kind::waiting:
            return {platform::L10n::text("publish.queued", "queued"),
                    PublishPhaseColour::secondary};
        case Kind::exporting:
            return {platform::L10n::text("publish.exporting", "exporting\u2026"),
                    PublishPhaseColour::orange};
        case Kind::uploading: {
            // Checked before the conversion, which is undefined outside the integers.
            const double percent = phase.fraction * 100;
            // A fraction of 0.429 gives 42.9 and shows as 42%; truncating keeps 0.999 at 99%
            // instead of rounding it up to 100%. NaN and infinity get a dash.
            if (!std::isfinite(percent) || std::fabs(percent) > 1e15)
                return {"\u2014", PublishPhaseColour::orange};
            return {std::to_string(static_cast<std::int64_t>(std::trunc(percent))) + "%",
                    PublishPhaseColour::orange};
        }
        case Kind::done:
            return {"\u2713", PublishPhaseColour::green};
        case Kind::failed:
            return {phase.message.empty() ? platform::L10n::text("publish.failed", "failed")
                                          : phase.message,
                    PublishPhaseColour::red};
    }
    return {};
}

std::vector<PublishQueueGallery> recentWebGalleries(
    const std::vector<PublishQueueGallery>& galleries) {
    std::vector<PublishQueueGallery> recent;
    for (const auto& gallery : galleries) {
        // Other kinds are skipped before counting, so they never use up one of the six places.
        if (gallery.kind != PublishedGalleryKindShown::publicWeb) continue;
        recent.push_back(gallery);
        if (recent.size() == 6) break;
    }
    return recent;
}

std::string publishGalleryDetail(const PublishQueueGallery& gallery, platform::TimeZone zone) {
    return platform::L10n::counted(gallery.photoCount, "publish.photos", "%lld photos", "1 photo") +
           " \u00B7 " + gallery.createdAt.format("HH:mm", zone);
}

std::optional<std::string> publishCoverPath(const PublishQueueGallery& gallery,
                                            const PublishFileExists& exists) {
    if (!gallery.sourcePaths) return std::nullopt;
    const auto& paths = *gallery.sourcePaths;
    for (std::size_t i = 0; i < paths.size() && i < 8; ++i) {
        std::error_code error;
        // The error_code overload returns false on a failed lookup instead of throwing, so such a
        // path just gives way to the next candidate.
        if (exists ? exists(paths[i]) : std::filesystem::exists(paths[i], error)) return paths[i];
    }
    return std::nullopt;
}

}  // namespace quillmarsh
