/*
 * Reads the sync store in the background and turns the answers into what the sync pane shows. A
 * refresh captures the current feed, reads it on the utility queue, then hops to the main queue,
 * where the results are stored and onChange is called. Model state is touched on the main queue
 * only, and the queued blocks hold the model weakly, so a closed pane can go away while reads are
 * running. Queue and photo answers are kept only if the feed they came from is still the model's
 * feed. The installed feed lives in a locked process-wide slot, and installing one also starts or
 * ends the record of the session's last change set.
 */
#include "app/inspector/SyncActivityModel.hpp"

#include <filesystem>
#include <mutex>

#include "app/cache/MultiResolutionCache.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// Answers for sync being off. The empty thumbnail count makes a queue read stop before it asks for
// pending rows, so the model ends up with an empty queue.
class DisabledSyncActivityFeed final : public SyncActivityFeed {
public:
    SyncActivityStatus status() const override { return {SyncActivityStatus::Kind::disabled, {}}; }
    bool accountAvailable() const override { return false; }
    std::optional<platform::Date> lastSyncDate() const override { return std::nullopt; }
    std::vector<SyncOriginalRequest> pendingOriginalRequests() const override { return {}; }
    std::set<std::string> busyAssetIDs() const override { return {}; }
    void approveAll() override {}
    void approve(const SyncOriginalRequest&) override {}
    void deny(const SyncOriginalRequest&) override {}
    std::optional<platform::URL> assetFile(const std::string&) const override {
        return std::nullopt;
    }
    // Drops the callback without running it, so a model that has only had this feed keeps an empty
    // storage() rather than a false zero.
    void estimateStorage(std::function<void(SyncStorageEstimate)>) override {}
    std::optional<std::pair<std::int64_t, std::int64_t>> thumbnailCounts() const override {
        return std::nullopt;
    }
    std::optional<std::vector<SyncPendingAsset>> pendingAssets(std::size_t) const override {
        return std::nullopt;
    }
    std::optional<std::string> lastError() const override { return std::nullopt; }
    std::optional<std::vector<SyncPendingAsset>> folderAssets(const std::string&) const override {
        return std::nullopt;
    }
    platform::Subscription observe(std::function<void()>) override { return {}; }
};

std::mutex& syncFeedLock() {
    static std::mutex lock;
    return lock;
}

// Hands out the slot itself; hold syncFeedLock() while using the reference.
std::shared_ptr<SyncActivityFeed>& syncFeed() {
    static std::shared_ptr<SyncActivityFeed> feed = std::make_shared<DisabledSyncActivityFeed>();
    return feed;
}

// Posted after a feed was installed, so that panes made before it follow it.
struct SyncActivityFeedInstalled {
    static constexpr std::string_view name = "SyncActivityFeedInstalled";
};

// The last change set of the session, kept while library sync's feed is
// installed: a pane made later shows it too. Main thread.
struct SessionDelta {
    std::optional<SyncActivityModel::Delta> last;
    platform::Subscription observing;
};

SessionDelta& sessionDelta() {
    static auto* session = new SessionDelta;  // never destroyed while the process runs
    return *session;
}

// Brings the session record in line with whether a real feed is installed. Without one, both the
// observer and the last change set go, so a pane made later doesn't show a change from a sync that
// was turned off.
void keepSessionDeltas(bool installed) {
    SessionDelta& session = sessionDelta();
    if (!installed) {
        session.observing.cancel();
        session.last.reset();
        return;
    }
    // Replacing one real feed by another keeps the running observer and the change set already
    // recorded; a second observer would record each change twice.
    if (session.observing.isActive()) return;
    session.observing = platform::NotificationCenter::defaultCenter().observe<SyncDeltaApplied>(
        [](const SyncDeltaApplied& delta) {
            sessionDelta().last =
                SyncActivityModel::Delta{delta.folder, delta.summary, platform::Date::now()};
        },
        platform::DispatchQueue::main());
}

}  // namespace

std::shared_ptr<SyncActivityFeed> SyncActivityFeed::installed() {
    std::lock_guard guard(syncFeedLock());
    return syncFeed();
}

void SyncActivityFeed::install(std::shared_ptr<SyncActivityFeed> feed) {
    // Noted before the move below, which leaves `feed` null.
    const bool installed = feed != nullptr;
    {
        // The inner scope frees the lock before the notification goes out: its handler calls
        // installed(), which takes this same non-recursive mutex.
        std::lock_guard guard(syncFeedLock());
        syncFeed() = feed ? std::move(feed) : std::make_shared<DisabledSyncActivityFeed>();
    }
    // The session record belongs to the main thread, so the update is queued there whichever
    // thread installs the feed.
    platform::DispatchQueue::main().async([installed] { keepSessionDeltas(installed); });
    platform::NotificationCenter::defaultCenter().post(SyncActivityFeedInstalled{});
}

bool SyncActivityFeed::hasInstalledFeed() {
    std::lock_guard guard(syncFeedLock());
    return syncFeed() && !dynamic_cast<DisabledSyncActivityFeed*>(syncFeed().get());
}

// Joins the names of the set bits in table order: 5 is 1 + 4 and gives "metadata+preview". Bits
// without a name add nothing, so a mask of 8 gives an empty string.
std::string syncPendingParts(std::int64_t mask) {
    std::string parts;
    const std::pair<std::int64_t, const char*> names[] = {
        {1, "metadata"}, {2, "thumb"}, {4, "preview"}};
    for (const auto& [bit, name] : names) {
        if (!(mask & bit)) continue;
        if (!parts.empty()) parts += "+";
        parts += name;
    }
    return parts;
}

SyncPendingEntry syncPendingEntry(const SyncPendingAsset& asset) {
    return {std::filesystem::path(asset.relativePath).filename().string(),
            syncPendingParts(asset.pendingMask)};
}

SyncStatusLine syncStatusLine(const SyncActivityStatus& status, std::int64_t pendingPhotoCount) {
    using Kind = SyncActivityStatus::Kind;
    // The key doubles as the fallback text, so an untranslated line still reads as English.
    auto text = [](const char* key) { return platform::L10n::text(key, key); };
    switch (status.kind) {
        case Kind::scanning:
            return {SyncDot::orange, text("Scanning")};
        case Kind::uploading:
            return {SyncDot::orange,
                    platform::L10n::format(
                        text("Uploading \u00B7 %@"),
                        platform::L10n::counted(static_cast<std::int64_t>(pendingPhotoCount),
                                                "publish.photos", "%lld photos", "1 photo"))};
        case Kind::error:
            return {SyncDot::red, platform::L10n::format(text("Error: %@"), status.text)};
        case Kind::paused:
            return {SyncDot::gray, text("Paused")};
        case Kind::idle:
            return {SyncDot::green, text("Idle")};
        case Kind::disabled:
            return {SyncDot::gray, platform::L10n::text("Sync off", "Sync off")};
    }
    return {};
}

std::string syncRequesterName(const SyncOriginalRequest& request) {
    if (request.requesterName) {
        // A name made only of whitespace counts as no name and falls through to the generic text.
        const std::string trimmed = platform::Text::trimWhitespace(*request.requesterName);
        if (!trimmed.empty()) return trimmed;
    }
    return platform::L10n::text("sync.participant", "un partecipante");
}

std::string syncPendingRequestsText(std::size_t count) {
    return platform::L10n::counted(static_cast<std::int64_t>(count), "%lld pending requests",
                                   "%lld pending requests", "1 pending request");
}

// The estimate can exceed the prediction: 100 predicted against 130 estimated would be -30, and
// shows as 0.
std::int64_t syncBytesToUpload(const SyncStorageEstimate& estimate) {
    return std::max<std::int64_t>(0, estimate.predictedCloudBytes - estimate.estimatedCloudBytes);
}

SyncPendingListShown syncPendingListShown(std::size_t entries) {
    // Zero or one entry leaves nothing to list under the head; returning here also keeps `entries
    // - 1` from wrapping around at zero.
    if (entries < 2) return {};
    const std::size_t after = entries - 1;
    if (after <= SyncActivityModel::listedRows) return {after, 0};
    // The extra 1 is the head, which is shown apart: 151 entries give 150 rows and 0 more, 500
    // entries give 150 rows and 349 more.
    return {SyncActivityModel::listedRows, entries - (SyncActivityModel::listedRows + 1)};
}

// The default thumbnailer. It passes on only the image and drops the cache's second value, so a
// failure reaches the model as an empty image. The model's callbacks hop to the main queue
// themselves, so `done` may run on any thread.
void SyncActivityModel::thumbnailFromCache(const platform::URL& file,
                                           std::function<void(std::optional<BitmapImage>)> done) {
    MultiResolutionCache::shared().requestLevel(
        file, CacheLevel::tiny, CacheLane::prefetch, 0, false,
        [done = std::move(done)](std::optional<BitmapImage> image, std::optional<std::string>) {
            done(std::move(image));
        });
}

std::shared_ptr<SyncActivityModel> SyncActivityModel::make(std::shared_ptr<SyncActivityFeed> feed,
                                                           Thumbnailer thumbnailer) {
    // Must be tested before `feed` is moved into the model.
    const bool placeholder = dynamic_cast<DisabledSyncActivityFeed*>(feed.get()) != nullptr;
    // The constructor is private, so make_shared can't reach it. The shared_ptr has to exist
    // before observeFeed(), because weak_from_this() is empty until then.
    std::shared_ptr<SyncActivityModel> model(
        new SyncActivityModel(std::move(feed), std::move(thumbnailer)));
    model->lastDelta_ = sessionDelta().last;
    model->observeFeed();
    // A pane made before library sync installed its feed (at launch, with
    // the tab shown at the last quit) takes it when it comes.
    if (placeholder) {
        // The model owns this subscription; a strong capture would keep the model alive through
        // its own member. It isn't cancelled after the first adoption, so the model follows later
        // installs too.
        std::weak_ptr<SyncActivityModel> weak = model;
        model->installation_ =
            platform::NotificationCenter::defaultCenter().observe<SyncActivityFeedInstalled>(
                [weak](const SyncActivityFeedInstalled&) {
                    if (auto alive = weak.lock()) alive->adopt(SyncActivityFeed::installed());
                },
                platform::DispatchQueue::main());
    }
    return model;
}

void SyncActivityModel::observeFeed() {
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    feedObservation_ = feed_->observe([weak] {
        if (auto model = weak.lock()) model->changed();
    });
}

// Switches to another feed. feed_ changes first because the reads started below capture it and
// their answers are compared with it on return; answers still on the way from the old feed then no
// longer match.
void SyncActivityModel::adopt(std::shared_ptr<SyncActivityFeed> feed) {
    if (feed == feed_) return;
    feed_ = std::move(feed);
    // A change set this model has already seen wins over the session's record.
    if (!lastDelta_) lastDelta_ = sessionDelta().last;
    observeFeed();
    refreshQueue();
    estimate();
    changed();
}

// Mask 9 covers bits 1 and 8, mask 6 covers bits 2 and 4. A row with mask 12 is therefore pending
// in both, since 12 & 9 is 8 and 12 & 6 is 4, while mask 4 leaves only the proxy waiting.
SyncPhotoState syncPhotoState(const platform::URL& photo,
                              const std::vector<SyncPendingAsset>& rows) {
    const std::string path = photo.path();
    const SyncPendingAsset* match = nullptr;
    for (const auto& row : rows)
        if ((std::filesystem::path(row.rootPath) / row.relativePath).string() == path) {
            match = &row;
            break;
        }
    // Paths are compared as plain text, so a root spelled differently misses above. The fallback
    // compares the whole relative path with the file name, so it finds "a.jpg" but not
    // "trip/a.jpg".
    if (!match) {
        const std::string name = photo.lastPathComponent();
        for (const auto& row : rows)
            if (row.relativePath == name) {
                match = &row;
                break;
            }
    }
    if (!match) return {};
    return {true, (match->pendingMask & 9) != 0, (match->pendingMask & 6) != 0};
}

// Asks for the estimate at once, because ticks alone would first bring one on the fifth.
void SyncActivityModel::refreshOnAppear(std::optional<platform::URL> selected) {
    loadPhotoState(selected);
    refreshQueue();
    estimate();
}

void SyncActivityModel::tick(std::optional<platform::URL> selected) {
    loadPhotoState(selected);
    refreshQueue();
    // Incremented before the test, so ticks 5, 10 and so on ask for an estimate: every 15 s at the
    // 3 s interval.
    if (++storageTick_ % 5 == 0) estimate();
}

void SyncActivityModel::deltaApplied(const SyncDeltaApplied& delta) {
    lastDelta_ = Delta{delta.folder, delta.summary, platform::Date::now()};
    changed();
}

void SyncActivityModel::loadPhotoState(const std::optional<platform::URL>& selected) {
    if (!selected) {
        photoState_.reset();
        photoStateURL_.reset();
        return;
    }
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, feed = feed_, url = *selected] {
            const std::string folder = std::filesystem::path(url.path()).parent_path().string();
            SyncPhotoState state;
            // A failed read still posts the default state, so the photo shows as unknown instead
            // of keeping an older answer.
            if (auto rows = feed->folderAssets(folder)) state = syncPhotoState(url, *rows);
            // Answers land in the order they finish: one for an image no
            // longer selected names that image, and the view shows it for
            // the selected one only. One from a feed since replaced is dropped.
            platform::DispatchQueue::main().async([weak, feed, url, state] {
                auto model = weak.lock();
                if (!model || model->feed_ != feed) return;
                model->photoStateURL_ = url;
                model->photoState_ = state;
                model->changed();
            });
        });
}

// Can be called at every redraw. It returns null while the picture is missing, and onChange fires
// once it is there. The pointer leads into a std::map, whose elements stay in place when others
// are inserted, so it holds while later pictures arrive.
const BitmapImage* SyncActivityModel::requestThumb(const std::string& assetID) {
    if (auto it = requestThumbs_.find(assetID); it != requestThumbs_.end()) return &it->second;
    // insert() reports false when the ID is already there, meaning a load is under way, and no
    // second one starts.
    if (!requestThumbsLoading_.insert(assetID).second) return nullptr;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, feed = feed_, thumbnailer = thumbnailer_, assetID] {
            // Both outcomes end here, a missing file as well as the thumbnailer's answer, so the
            // loading mark is cleared either way; left in place, it would block later attempts.
            auto finish = [weak, assetID](std::optional<BitmapImage> image) {
                platform::DispatchQueue::main().async(
                    [weak, assetID, image = std::move(image)]() mutable {
                        auto model = weak.lock();
                        if (!model) return;
                        model->requestThumbsLoading_.erase(assetID);  // a failure is tried again
                        if (!image) return;
                        model->requestThumbs_[assetID] = std::move(*image);
                        model->changed();
                    });
            };
            auto file = feed->assetFile(assetID);
            if (!file) return finish(std::nullopt);
            thumbnailer(*file, finish);
        });
    return nullptr;
}

void SyncActivityModel::estimate() {
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    // The feed answers on the main thread, so the result is stored without another hop.
    feed_->estimateStorage([weak](SyncStorageEstimate estimate) {
        auto model = weak.lock();
        if (!model) return;
        model->storage_ = estimate;
        model->changed();
    });
}

void SyncActivityModel::refreshQueue() {
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, feed = feed_] {
            // The defaults stand for a failed read: no counts, nothing pending and no head, which
            // apply() then shows as an empty queue.
            QueueSnapshot snapshot;
            // Every read counts every asset row; a failed count reads no
            // pending rows.
            snapshot.sentCounts = feed->thumbnailCounts();
            if (snapshot.sentCounts) {
                if (auto pending = feed->pendingAssets(pendingLimit)) {
                    // Counts the rows returned, so it stops at pendingLimit: with 800 rows waiting
                    // it says 500.
                    snapshot.pendingCount = std::int64_t(pending->size());
                    for (const auto& asset : *pending)
                        snapshot.pendingList.push_back(syncPendingEntry(asset));
                    if (!pending->empty())
                        snapshot.head = platform::URL::fileURL(
                            (std::filesystem::path(pending->front().rootPath) /
                             pending->front().relativePath)
                                .string());
                }
            }
            platform::DispatchQueue::main().async(
                [weak, feed, snapshot = std::move(snapshot)]() mutable {
                    // In the order the reads finish; a read of a feed since
                    // replaced counted another store.
                    auto model = weak.lock();
                    if (!model || model->feed_ != feed) return;
                    model->apply(std::move(snapshot));
                });
        });
}

void SyncActivityModel::apply(QueueSnapshot snapshot) {
    pendingPhotoCount_ = snapshot.pendingCount;
    pendingList_ = std::move(snapshot.pendingList);
    sentCounts_ = snapshot.sentCounts;
    // Kept before the overwrite, to tell below whether the head has changed.
    const auto previous = pendingHead_;
    pendingHead_ = snapshot.head;
    if (!pendingHead_) {
        pendingThumb_.reset();
        changed();
        return;
    }
    // Reads come every few seconds, mostly with the same head. The thumbnailer is asked only for a
    // new head or while there is no picture yet.
    if (previous == pendingHead_ && pendingThumb_) {
        changed();
        return;
    }
    ++thumbnailRequests_;
    std::weak_ptr<SyncActivityModel> weak = weak_from_this();
    const platform::URL requested = *pendingHead_;
    thumbnailer_(requested, [weak, requested](std::optional<BitmapImage> image) {
        platform::DispatchQueue::main().async(
            [weak, requested, image = std::move(image)]() mutable {
                auto model = weak.lock();
                // The head may have moved on while the picture was loading; one that arrives for
                // an earlier head is dropped, as is an empty answer.
                if (!model || !image || model->pendingHead_ != requested) return;
                model->pendingThumb_ = std::move(image);
                model->changed();
            });
    });
    // Shows the new counts and list right away; the picture brings its own call when it arrives.
    changed();
}

}  // namespace quillmarsh
