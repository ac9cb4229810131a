/*
 * Keeps the grid's decoded thumbnails in memory, keyed by path and pixel size, and turns a picture
 * on screen until its re-rendered version arrives. A delivery may come from another thread: it is
 * numbered under a lock, converted on a background queue with limited slots, then queued on the
 * main thread, where short flushes install it within a time budget. Lookups answer at once with
 * the best size held and ask the requester for what is absent or stale. Background blocks hold the
 * shared state weakly and reach the store through a pointer cleared at its destruction, so late
 * results are dropped. Installing also settles pending rotations and evicts the least recently
 * used entries.
 */
#include "app/grid/ThumbnailStore.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Processors.hpp"

namespace quillmarsh {

namespace {

// A key asked for again within this time is not requested, unless an install or an invalidation
// cleared its mark first.
constexpr double requestThrottle = 30;      // seconds per key
constexpr double interactionWindow = 0.15;  // seconds
constexpr double frameDelay = 1.0 / 60;

// Leaves two processors to the rest of the program but never goes below two slots: 8 processors
// give 6, 5 give 3, and 4 or fewer give 2.
int defaultDecodeSlots() {
    const int cores = static_cast<int>(platform::usableProcessors());
    return cores < 5 ? 2 : cores - 2;
}

double now() {
    return platform::Clock::shared().uptime();
}

// Another size than `desired`: the largest below it, else the smallest above.
bool nearerToDesired(int size, int choice, int desired) {
    // With 256 desired, 128 beats a choice of 512, 128 beats 64, and 512 beats 1024, but 512 never
    // beats 128. A size equal to the desired one answers false, so callers handle that case
    // themselves.
    return (size < desired && (choice > desired || choice < size)) ||
           (size > desired && choice > desired && size < choice);
}

}  // namespace

// What background conversions share with the store: the slots, the order of
// deliveries per key and the invalidation count per path. The store pointer is
// read and cleared on the main thread only.
struct ThumbnailStore::Shared {
    explicit Shared(int slots) : decodeSlots(slots) {}
    platform::Semaphore decodeSlots;
    std::mutex lock;
    // Numbers deliveries as they come in, so that install can order them whatever order their
    // conversions finish in.
    std::uint64_t sequence = 0;                                    // lock
    // A path not listed counts as 0. Only a difference between two readings matters, not the
    // number itself.
    std::unordered_map<std::string, std::uint64_t> invalidations;  // lock; by path
    std::shared_ptr<const Preparer> preparer;                      // lock
    ThumbnailStore* store = nullptr;                               // main thread

    std::uint64_t invalidationCount(const std::string& path) {
        std::lock_guard guard(lock);
        const auto it = invalidations.find(path);
        return it == invalidations.end() ? 0 : it->second;
    }
};

ThumbnailStore::ThumbnailStore(Requester requester, std::function<void()> needsRender)
    : ThumbnailStore(std::move(requester), std::move(needsRender), Limits{}) {}

ThumbnailStore::ThumbnailStore(Requester requester, std::function<void()> needsRender,
                               Limits limits)
    : requester_(std::move(requester)),
      needsRender_(std::move(needsRender)),
      limits_(limits),
      shared_(std::make_shared<Shared>(limits.decodeSlots > 0 ? limits.decodeSlots
                                                              : defaultDecodeSlots())) {
    shared_->store = this;
}

ThumbnailStore::~ThumbnailStore() {
    // A conversion that has locked the shared state can keep it alive past this point; its
    // main-thread block then finds no store and drops the result.
    shared_->store = nullptr;
}

ThumbnailStore::Delivery ThumbnailStore::Delivery::settled(const platform::URL& url, int pixelSize,
                                                           std::optional<BitmapImage> image) {
    Delivery delivery;
    delivery.url = url;
    delivery.pixelSize = pixelSize;
    // An empty bitmap is treated like none, so the delivery is installed as a failed entry instead
    // of a blank picture.
    if (image && !image->isEmpty()) delivery.image = std::move(image);
    return delivery;
}

// Size 256 of /a/b.jpg becomes "/a/b.jpg#256". residentTransform builds the same form by hand, so
// the two must change together.
std::string ThumbnailStore::key(const platform::URL& url, int pixelSize) {
    return url.path() + "#" + std::to_string(pixelSize);
}

std::string_view ThumbnailStore::keyPath(std::string_view key) {
    // Cuts at the last '#', because a path may contain one itself: "/a#1.jpg#256" gives
    // "/a#1.jpg". A key without '#' comes back whole.
    return key.substr(0, key.rfind('#'));
}

int ThumbnailStore::desiredPixelSize(double points, double scale) {
    return pixelSize(levelForCell(points, scale));
}

void ThumbnailStore::setPreparer(Preparer preparer) {
    std::lock_guard guard(shared_->lock);
    // The function is replaced, never changed in place: a delivery that already took the old
    // pointer finishes with the old preparer.
    shared_->preparer = preparer ? std::make_shared<const Preparer>(std::move(preparer)) : nullptr;
}

void ThumbnailStore::setThumbnail(Delivery delivery) {
    deliver(shared_, std::move(delivery));
}

ThumbnailStore::Sink ThumbnailStore::sink() const {
    // The sink holds the state weakly, so it may outlive the store; what it is given afterwards
    // goes nowhere.
    return [weak = std::weak_ptr<Shared>(shared_)](Delivery delivery) {
        if (auto shared = weak.lock()) deliver(shared, std::move(delivery));
    };
}

void ThumbnailStore::deliver(const std::shared_ptr<Shared>& state, Delivery delivery) {
    if (delivery.url.path().empty()) return;
    PendingUpload upload;
    upload.key = key(delivery.url, delivery.pixelSize);
    // Kept apart from the text, since a delivery without a transform and one with an empty
    // transform would otherwise look the same to the rotation code.
    upload.known = delivery.transform.has_value();
    upload.xform = delivery.transform.value_or(std::string());
    upload.current = delivery.isCurrentState;
    upload.isFinal = delivery.isFinal;
    std::shared_ptr<const Preparer> preparer;
    {
        // The invalidation count is read here, before conversion, and compared again in install: a
        // difference means the file changed in between.
        std::lock_guard guard(state->lock);
        upload.sequence = ++state->sequence;
        const auto it = state->invalidations.find(delivery.url.path());
        upload.invalidation = it == state->invalidations.end() ? 0 : it->second;
        preparer = state->preparer;
    }
    std::weak_ptr<Shared> weak = state;
    // Nothing to convert, so no slot is taken; the failure still goes through the upload queue, to
    // be recorded and to end the pending request.
    if (!delivery.image || delivery.image->isEmpty()) {
        upload.empty = true;
        upload.reason = std::move(delivery.reason);
        platform::DispatchQueue::main().async([weak, upload = std::move(upload)]() mutable {
            if (auto shared = weak.lock(); shared && shared->store)
                shared->store->queueUpload(std::move(upload));
        });
        return;
    }
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, image = *delivery.image, upload = std::move(upload),
                preparer = std::move(preparer)]() mutable {
            // The strong reference lasts through the conversion, because the semaphore lives in
            // the shared state and must still exist when the slot is given back.
            auto shared = weak.lock();
            if (!shared) return;
            shared->decodeSlots.wait();
            upload.raster = GridTexture::make(image, true);
            if (upload.raster && preparer) (*preparer)(upload.raster);
            shared->decodeSlots.signal();
            // A picture that could not be made into a raster becomes a failure, here without a
            // reason.
            upload.empty = !upload.raster;
            platform::DispatchQueue::main().async([weak, upload = std::move(upload)]() mutable {
                if (auto alive = weak.lock(); alive && alive->store)
                    alive->store->queueUpload(std::move(upload));
            });
        });
}

void ThumbnailStore::queueUpload(PendingUpload upload) {
    uploads_.push_back(std::move(upload));
    armUploadFlush();
}

void ThumbnailStore::armUploadFlush() {
    // At most one flush is scheduled at a time; uploads that arrive meanwhile join it.
    if (uploadFlushArmed_ || uploads_.empty()) return;
    uploadFlushArmed_ = true;
    std::weak_ptr<Shared> weak = shared_;
    auto flush = [weak] {
        auto shared = weak.lock();
        if (!shared || !shared->store) return;
        // Cleared before flushing, because flushUploads arms the next flush itself when uploads
        // remain and would otherwise be refused.
        shared->store->uploadFlushArmed_ = false;
        shared->store->flushUploads();
    };
    if (userIsInteracting())
        platform::DispatchQueue::main().asyncAfter(frameDelay, std::move(flush));
    else
        platform::DispatchQueue::main().async(std::move(flush));
}

// Installs a batch and leaves the rest to the next flush. Ten uploads waiting during an
// interaction need at least three flushes, of 4, 4 and 2.
void ThumbnailStore::flushUploads() {
    if (uploads_.empty()) return;
    const bool interacting = userIsInteracting();
    const double budget = interacting ? 0.001 : 0.004;
    const std::size_t limit = interacting ? 4 : 12;
    const double start = now();
    std::size_t installed = 0;
    while (!uploads_.empty()) {
        // The budget counts only after the first install, so each flush makes progress even if a
        // single install takes longer than that.
        if (installed > 0 && now() - start >= budget) break;
        PendingUpload upload = std::move(uploads_.front());
        uploads_.pop_front();
        install(std::move(upload));
        if (++installed >= limit) break;
    }
    if (needsRender_) needsRender_();
    armUploadFlush();
}

void ThumbnailStore::install(PendingUpload upload) {
    // The request has been answered even if the upload is refused below, so the key may be asked
    // for again without waiting out the throttle.
    pending_.erase(upload.key);
    auto existing = thumbs_.find(upload.key);
    // The order checks protect a picture already held; an entry without one gives way to whatever
    // arrives.
    if (existing != thumbs_.end() && existing->second.image) {
        const MGThumb& old = existing->second;
        // Conversions finish in any order: an older delivery never replaces a
        // newer one, and a quick preview never replaces a final picture that
        // is still current.
        if (!upload.isFinal && old.isFinal && !old.stale) return;
        // A final picture replaces a preview even with a lower number: a preview numbered 7 yields
        // to a final numbered 6. Otherwise the lower number loses.
        const bool finalOverPreview = upload.isFinal && !old.isFinal;
        if (!finalOverPreview && old.sequence > upload.sequence) return;
    }
    MGThumb entry;
    entry.lastUse = ++useClock_;
    // Drawn from the same counter as a rotation's stamp, so comparing the two tells whether the
    // picture was installed before or after the turn began.
    entry.stamp = ++rotClock_;
    entry.xform = upload.xform;
    entry.known = upload.known;
    entry.sequence = upload.sequence;
    entry.isFinal = upload.isFinal;
    const std::string path(keyPath(upload.key));
    // Invalidated while it was converted: drawn, but asked for again.
    entry.stale = upload.invalidation != shared_->invalidationCount(path);
    if (upload.raster) {
        entry.image = upload.raster;
    } else {
        entry.failed = true;
        entry.failureReason = std::move(upload.reason);
        BufferedLogger::log("[MGSkiaGridView] install FAILED for " + upload.key);
    }
    // Taken out first so that its bytes are subtracted before the new picture's are added; bytes_
    // must equal the sum over the entries.
    if (existing != thumbs_.end()) erase(existing);
    bytes_ += entry.image ? entry.image->byteSize() : 0;
    thumbs_[upload.key] = std::move(entry);
    // Must follow the insertion, since it looks the new entry up by key, and precede eviction,
    // since it may itself free stale sizes.
    clearPendingRotationIfSatisfied(upload.key, upload.current);
    if (installObserver_) installObserver_(upload.key, upload.current);
    evictIfNeeded();
}

void ThumbnailStore::erase(std::unordered_map<std::string, MGThumb>::iterator it) {
    if (it->second.image) bytes_ -= it->second.image->byteSize();
    thumbs_.erase(it);
}

ThumbnailStore::Lookup ThumbnailStore::imageFor(const MGGridItem& item, int desired,
                                                bool requesting) {
    Lookup out;
    const std::string wanted = key(item.url, desired);
    // A stale picture is still returned while its replacement is asked for. A failed entry causes
    // no new request, only a search for another size; invalidate removes it, which lets the next
    // lookup ask again.
    if (auto it = thumbs_.find(wanted); it != thumbs_.end()) {
        MGThumb& entry = it->second;
        entry.lastUse = ++useClock_;
        if (entry.image) {
            if (requesting && entry.stale && shouldIssueRequest(wanted) && requester_)
                requester_(item, desired);
            return {entry.image, entry.stamp, entry.xform, entry.known, desired};
        }
    } else if (requesting && shouldIssueRequest(wanted) && requester_) {
        requester_(item, desired);
    }
    MGThumb* choice = nullptr;
    int choiceSize = 0;
    for (int size : gridPictureSizes) {
        if (size == desired) continue;
        auto it = thumbs_.find(key(item.url, size));
        if (it == thumbs_.end() || !it->second.image) continue;
        if (choice && !nearerToDesired(size, choiceSize, desired)) continue;
        choice = &it->second;
        choiceSize = size;
        choice->lastUse = ++useClock_;
    }
    if (choice) out = {choice->image, choice->stamp, choice->xform, choice->known, choiceSize};
    return out;
}

// Answers and records in one step, so call it only when a request will follow. A key asked for at
// second 100 is refused at 110 and allowed again at 130.
bool ThumbnailStore::shouldIssueRequest(const std::string& key) {
    const double t = now();
    if (auto it = pending_.find(key); it != pending_.end() && t - it->second < requestThrottle)
        return false;
    pending_[key] = t;
    return true;
}

void ThumbnailStore::invalidate(const platform::URL& url) {
    const std::string path = url.path();
    {
        // Raising the count marks conversions under way: their pictures are installed as stale and
        // asked for again.
        std::lock_guard guard(shared_->lock);
        ++shared_->invalidations[path];
    }
    for (int size : gridPictureSizes) {
        const std::string k = key(url, size);
        if (auto it = thumbs_.find(k); it != thumbs_.end()) {
            // A picture stays on screen until its successor comes, whereas a failed entry has
            // nothing to show and is removed so that the file is tried again.
            if (it->second.image)
                it->second.stale = true;
            else
                erase(it);
        }
        pending_.erase(k);
    }
    std::erase_if(uploads_, [&](const PendingUpload& u) { return keyPath(u.key) == path; });
    if (needsRender_) needsRender_();
}

void ThumbnailStore::invalidateAll() {
    {
        std::lock_guard guard(shared_->lock);
        // Runs before the entries are cleared, as the paths come from their keys. A path held at
        // two sizes rises by two, which is harmless because counts are only compared for equality.
        for (const auto& [k, entry] : thumbs_) ++shared_->invalidations[std::string(keyPath(k))];
    }
    thumbs_.clear();
    pending_.clear();
    uploads_.clear();
    pendingRotations_.clear();
    stopRotationTimer();
    bytes_ = 0;
    if (needsRender_) needsRender_();
}

void ThumbnailStore::evictIfNeeded() {
    if (thumbs_.size() <= limits_.maxEntries && bytes_ <= limits_.maxBytes) return;
    std::vector<std::pair<std::uint64_t, std::string>> order;
    order.reserve(thumbs_.size());
    for (const auto& [k, entry] : thumbs_) order.emplace_back(entry.lastUse, k);
    std::sort(order.begin(), order.end());
    // Drops down to keptEntries, not just to the cap: with a cap of 1000 and 800 kept, 1001
    // entries lose 201. keptEntries must not exceed maxEntries, or the unsigned subtraction could
    // wrap.
    std::size_t drop =
        thumbs_.size() > limits_.maxEntries ? thumbs_.size() - limits_.keptEntries : 0;
    // Over the byte cap: down to 80 % of it, so that the next installs do not sort again.
    const std::size_t keptBytes = bytes_ > limits_.maxBytes ? limits_.maxBytes / 5 * 4 : bytes_;
    // Goes from the least recently used on and stops only when both the count and the bytes are
    // satisfied. The list holds copies of the keys, so erasing entries does not disturb it.
    for (const auto& [use, k] : order) {
        if (drop == 0 && bytes_ <= keptBytes) break;
        erase(thumbs_.find(k));
        if (drop > 0) --drop;
    }
}

bool ThumbnailStore::userIsInteracting() const {
    return now() - lastInteraction_ < interactionWindow;
}

void ThumbnailStore::noteInteraction() {
    lastInteraction_ = now();
    // One wake-up serves a whole run of interactions: it checks the latest time when it fires and
    // re-arms itself if the user is still active.
    if (!resumeArmed_) armResume(0.17);
}

// Once the user stops, the uploads held back during the interaction go out.
void ThumbnailStore::armResume(double delay) {
    resumeArmed_ = true;
    std::weak_ptr<Shared> weak = shared_;
    platform::DispatchQueue::main().asyncAfter(delay, [weak] {
        auto shared = weak.lock();
        if (!shared || !shared->store) return;
        ThumbnailStore& store = *shared->store;
        store.resumeArmed_ = false;
        if (store.userIsInteracting()) {
            // Waits out what is left of the window plus a margin: an interaction 0.05 s ago gives
            // 0.12 s. The floor of 0.05 s avoids a rapid series of wake-ups.
            store.armResume(
                std::max(store.lastInteraction_ + interactionWindow + 0.02 - now(), 0.05));
            return;
        }
        if (store.needsRender_) store.needsRender_();
        store.flushUploads();
    });
}

// --- Rotation ---

namespace {
constexpr double rotationStep = 0.28;                        // seconds a quarter turn takes
constexpr double rotationStepGap = rotationStep + 1.0 / 30;  // until the next queued one
// Also right for turns the other way: -4 leaves 0, while -3 leaves -3, which is not zero.
bool wholeTurns(std::int64_t quarters) {
    return quarters % 4 == 0;
}
}  // namespace

void ThumbnailStore::noteRotation(const platform::URL& url, std::int64_t turns) {
    if (!platform::DispatchQueue::isMainThread()) {
        std::weak_ptr<Shared> weak = shared_;
        platform::DispatchQueue::main().async([weak, url, turns] {
            if (auto shared = weak.lock(); shared && shared->store)
                shared->store->noteRotation(url, turns);
        });
        return;
    }
    const std::string path = url.path();
    if (path.empty() || turns == 0) return;
    const bool reduce = reduceMotion_ && reduceMotion_();
    const double t = static_cast<double>(turns);
    auto it = pendingRotations_.find(path);
    if (it != pendingRotations_.end()) {
        PendingRotation& r = it->second;
        // netTurns counts the quarter turns the base picture does not show yet, and
        // unresolvedSteps keeps them one by one, so that a picture rendered between two turns can
        // be matched to the first.
        r.netTurns += turns;
        r.unresolvedSteps.push_back(turns);
        if (reduce) {
            r.stepQueue.clear();
            r.animating = false;
            r.animFrom += t;
            r.animTo += t;
        } else if (r.animating) {
            // Turns made during an animation wait their turn; tickRotations starts them one after
            // another.
            r.stepQueue.push_back(turns);
        } else {
            r.animFrom = r.animTo;
            r.animTo += t;
            r.animStart = now();
            r.animating = true;
        }
    } else {
        PendingRotation r;
        r.stamp = ++rotClock_;
        // With a known transform held, a later picture is recognised by its different transform;
        // without one, only by its newer stamp.
        if (const auto resident = residentTransform(path)) {
            r.hadResident = true;
            r.baseXform = *resident;
        }
        r.netTurns = turns;
        r.unresolvedSteps.push_back(turns);
        r.animTo = t;
        r.animStart = now();
        r.animating = !reduce;
        it = pendingRotations_.emplace(path, std::move(r)).first;
    }
    const PendingRotation& r = it->second;
    // With no animation to finish, a full circle looks like the stored picture: one turn followed
    // by three makes 4, and the record goes. A running animation is left to tickRotations.
    if (!r.animating && r.stepQueue.empty() && wholeTurns(r.netTurns)) {
        pendingRotations_.erase(it);
    } else if (r.animating && !rotationTimer_) {
        rotationTimer_ = std::make_unique<platform::Timer>(platform::DispatchQueue::main(),
                                                           [this] { tickRotations(); });
        rotationTimer_->schedule(frameDelay, frameDelay);
        rotationTimer_->resume();
    }
    if (needsRender_) needsRender_();
}

void ThumbnailStore::tickRotations() {
    const double t = now();
    bool running = false;
    for (auto it = pendingRotations_.begin(); it != pendingRotations_.end();) {
        PendingRotation& r = it->second;
        // The gap is longer than the turn itself, about 0.313 s against 0.28 s, so each step rests
        // briefly at its end before the next begins.
        if (r.animating && t - r.animStart >= rotationStepGap) {
            if (!r.stepQueue.empty()) {
                r.animFrom = r.animTo;
                r.animTo += static_cast<double>(r.stepQueue.front());
                r.stepQueue.pop_front();
                r.animStart = t;
            } else {
                r.animating = false;
                r.animFrom = r.animTo;
            }
        }
        if (r.animating) {
            running = true;
        } else if (wholeTurns(r.netTurns)) {
            it = pendingRotations_.erase(it);
            continue;
        }
        ++it;
    }
    if (needsRender_) needsRender_();
    if (!running) stopRotationTimer();
}

// Released on a later turn: the timer may be the one whose handler runs.
void ThumbnailStore::stopRotationTimer() {
    if (!rotationTimer_) return;
    rotationTimer_->cancel();
    // The member is empty from here on, so noteRotation can start a new timer before the old one
    // is released.
    std::shared_ptr<platform::Timer> released(rotationTimer_.release());
    platform::DispatchQueue::main().async([released] {});
}

double ThumbnailStore::animatedTurns(const PendingRotation& r, bool& settled) {
    if (r.animating) {
        const double t = (now() - r.animStart) / rotationStep;
        if (t < 1) {
            settled = false;
            // Cubic ease-out: fast at first, slow at the end. Halfway through a turn from 0 to 1,
            // the angle is already 1 - 0.125 = 0.875.
            const double e = t <= 0 ? 0 : 1 - (1 - t) * (1 - t) * (1 - t);
            return r.animFrom + (r.animTo - r.animFrom) * e;
        }
    }
    // Past the end of a step the angle rests at its target, but it is settled only when no queued
    // step is still to be shown.
    settled = r.stepQueue.empty();
    return r.animTo;
}

std::optional<std::string> ThumbnailStore::residentTransform(const std::string& path) const {
    const int desired = desired_ ? desired_() : 256;
    const MGThumb* choice = nullptr;
    int choiceSize = 0;
    for (int size : gridPictureSizes) {
        const auto it = thumbs_.find(path + "#" + std::to_string(size));
        // Uses the size preference of imageFor, but skips pictures without a known transform,
        // which could not serve as a base for comparison.
        if (it == thumbs_.end() || !it->second.image || !it->second.known) continue;
        if (size == desired) return it->second.xform;
        if (!choice || nearerToDesired(size, choiceSize, desired)) {
            choice = &it->second;
            choiceSize = size;
        }
    }
    if (!choice) return std::nullopt;
    return choice->xform;
}

double ThumbnailStore::pendingTurns(const MGGridItem& item, const Lookup& lookup) const {
    if (pendingRotations_.empty()) return 0;
    const auto it = pendingRotations_.find(item.url.path());
    if (it == pendingRotations_.end()) return 0;
    const PendingRotation& r = it->second;
    // Decides whether the picture about to be drawn predates the turn. An old one is drawn at the
    // full angle. A new one already contains the turns, so only the remainder is taken back: at
    // 0.875 of one turn it is drawn at -0.125.
    const bool old =
        r.hadResident ? (!lookup.known || lookup.xform == r.baseXform) : lookup.stamp < r.stamp;
    bool settled = false;
    const double angle = animatedTurns(r, settled);
    if (old) return angle;
    return settled ? 0 : angle - static_cast<double>(r.netTurns);
}

void ThumbnailStore::clearPendingRotationIfSatisfied(const std::string& key, bool current) {
    if (pendingRotations_.empty()) return;
    if (key.rfind('#') == std::string::npos) return;
    const std::string path(keyPath(key));
    auto it = pendingRotations_.find(path);
    if (it == pendingRotations_.end()) return;
    const auto stored = thumbs_.find(key);
    if (stored == thumbs_.end()) return;
    const MGThumb& thumb = stored->second;
    PendingRotation& r = it->second;
    if (!r.hadResident) {
        if (thumb.stamp <= r.stamp) return;
    } else {
        // The same transform means a picture from before the turn, and an unknown one proves
        // nothing, so the rotation goes on waiting.
        if (!thumb.known || thumb.xform == r.baseXform) return;
        bool settled = false;
        animatedTurns(r, settled);
        if (current || (settled && r.stepQueue.empty())) {
            // The picture contains every turn made so far, including queued ones. The angles shift
            // so that the motion ends upright: with 0 to 1 running and one more turn queued, x is
            // 2, the range becomes -2 to -1, and the queued step ends at 0.
            double x = r.animTo;
            for (std::int64_t step : r.stepQueue) x += static_cast<double>(step);
            r.unresolvedSteps.clear();
            r.netTurns = 0;
            r.baseXform = thumb.xform;
            r.animFrom -= x;
            r.animTo -= x;
        } else {
            // The picture is taken to include just the oldest unresolved step. After two single
            // turns, netTurns falls from 2 to 1 and the angles move back by 1, so the visible
            // position does not jump.
            std::int64_t step = 1;
            if (!r.unresolvedSteps.empty()) {
                step = r.unresolvedSteps.front();
                r.unresolvedSteps.pop_front();
            }
            r.baseXform = thumb.xform;
            r.netTurns -= step;
            r.animFrom -= static_cast<double>(step);
            r.animTo -= static_cast<double>(step);
        }
    }
    // Stale sizes must go once the base has moved: their older transform differs from the new
    // base, so pendingTurns would take them for new pictures and draw them without the missing
    // turns.
    for (auto e = thumbs_.begin(); e != thumbs_.end();) {
        if (e->first != key && keyPath(e->first) == path && e->second.stale) {
            if (e->second.image) bytes_ -= e->second.image->byteSize();
            e = thumbs_.erase(e);
        } else {
            ++e;
        }
    }
    if (!r.hadResident) {
        // Without a base transform, the record stays while another size from before the turn is
        // held, as that one still has to be drawn turned.
        for (const auto& [k, entry] : thumbs_)
            if (keyPath(k) == path && entry.stamp < r.stamp) return;
    }
    bool settled = false;
    animatedTurns(r, settled);
    if (settled && (!r.hadResident || wholeTurns(r.netTurns))) pendingRotations_.erase(it);
}

// Does not count as a use for eviction. The pointer holds only until the entry is replaced,
// evicted or cleared.
const MGThumb* ThumbnailStore::entry(const std::string& key) const {
    const auto it = thumbs_.find(key);
    return it == thumbs_.end() ? nullptr : &it->second;
}

}  // namespace quillmarsh
