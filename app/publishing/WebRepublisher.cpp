/*
 * Carries a changed photo through a quiet time, a queue and a resend, using three pieces of
 * main-thread state: `debounce_`, `queue_` and `running_`. `scheduleRepublish()` records the
 * report and starts the wait, `enqueue()` moves the photo to the queue, and `drain()` starts one
 * resend when none is running. `finish()`, or a photo found to be offline, clears `running_` and
 * drains again, which keeps the queue moving. Each identity is computed on `identityQueue` and
 * handed back on the main queue.
 */
#include "app/publishing/WebRepublisher.hpp"

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/publishing/CloudKitPublishService.hpp"
#include "platform/AlertSound.hpp"

namespace quillmarsh {

namespace {

// Paths are the keys of `debounce_` and the measure of sameness in `queue_`, so two spellings such
// as `/x/../a.jpg` and `/a.jpg` have to become one.
std::string standardPath(const platform::URL& url) {
    return url.standardized().path();
}

}  // namespace

WebRepublisherPorts WebRepublisherPorts::standard() {
    WebRepublisherPorts ports;
    ports.assetID = &CloudKitPublishServicePorts::photoAssetID;
    ports.republish = [](const platform::URL& url, Progress progress, Completion completion) {
        CloudKitPublishService::shared().republishPhoto(url, std::move(progress),
                                                        std::move(completion));
    };
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    ports.beep = [] { platform::playAlertSound(); };
    return ports;
}

WebRepublisher& WebRepublisher::shared() {
    // Allocated once and not deleted, so no destructor runs at exit while callbacks may still be
    // pending.
    static auto* republisher = new WebRepublisher(WebRepublisherPorts::standard());
    return *republisher;
}

WebRepublisher::WebRepublisher(WebRepublisherPorts ports)
    : ports_(std::move(ports)), self_(std::make_shared<WebRepublisher*>(this)) {}

WebRepublisher::~WebRepublisher() = default;

PublishedGalleryStore& WebRepublisher::store() const {
    return ports_.store ? *ports_.store : PublishedGalleryStore::shared();
}

WebPublishActivity& WebRepublisher::activity() const {
    return ports_.activity ? *ports_.activity : WebPublishActivity::shared();
}

std::set<std::string> WebRepublisher::pendingPaths() const {
    std::set<std::string> paths;
    for (const auto& [path, generation] : debounce_) paths.insert(path);
    return paths;
}

std::vector<std::string> WebRepublisher::queuedPaths() const {
    std::vector<std::string> paths;
    for (const auto& url : queue_) paths.push_back(standardPath(url));
    return paths;
}

void WebRepublisher::withIdentity(const platform::URL& url, std::function<void(Identity)> then) {
    std::weak_ptr<WebRepublisher*> weak = self_;
    ports_.identityQueue.async([weak, url, then = std::move(then),
                                assetID = ports_.assetID] {
        auto identity =
            Identity::of(url.standardized(), assetID ? assetID(url) : std::nullopt);
        // The weak handle is tested here, on the main queue, before `then` runs. The callers rely
        // on that when they capture a plain `this`.
        platform::DispatchQueue::main().async([weak, then, identity = std::move(identity)] {
            if (weak.lock()) then(identity);
        });
    });
}

bool WebRepublisher::isOnline(const Identity& identity) const {
    return store().webPublishedMatch().covers(identity.path, identity.assetID, identity.name);
}

void WebRepublisher::scheduleRepublish(const platform::URL& imageURL) {
    const std::string path = standardPath(imageURL);
    // A newer report supersedes the wait of the older one.
    const std::uint64_t generation = ++generation_;
    // The counter is shared by all photos and only grows. Two reports of one photo might get 7 and
    // 8: the map then holds 8, and the closures that carry 7 fail `current()` both after the
    // identity lookup and after the wait.
    debounce_[path] = generation;
    const auto current = [this, path, generation] {
        const auto it = debounce_.find(path);
        return it != debounce_.end() && it->second == generation;
    };
    withIdentity(imageURL, [this, imageURL, path, current](Identity identity) {
        if (!current()) return;
        if (!isOnline(identity)) {
            debounce_.erase(path);
            return;
        }
        std::weak_ptr<WebRepublisher*> weak = self_;
        platform::DispatchQueue::main().asyncAfter(
            quietSeconds, [weak, this, imageURL, identity, current] {
                // The handle has to be tested first, since `current()` reads members through
                // `this`.
                if (!weak.lock() || !current()) return;
                enqueue(imageURL, identity);
            });
    });
}

void WebRepublisher::enqueue(const platform::URL& url, const Identity& identity) {
    const std::string path = standardPath(url);
    debounce_.erase(path);
    // Asked again because the list of galleries may have changed during the quiet time.
    if (!isOnline(identity)) return;
    // The waiting entry sends the newest development anyway.
    if (std::ranges::any_of(queue_, [&](const auto& queued) { return standardPath(queued) == path; }))
        return;
    queue_.push_back(url);
    drain();
}

void WebRepublisher::drain() {
    if (running_ || queue_.empty()) return;
    const platform::URL url = queue_.front();
    // Removed before the resend starts, so a change reported meanwhile can queue the same photo
    // again.
    queue_.pop_front();
    // Set before the identity lookup, which is asynchronous; otherwise another `drain()` could
    // start a second resend in between.
    running_ = true;
    withIdentity(url, [this, url](Identity identity) { republish(url, identity); });
}

void WebRepublisher::republish(const platform::URL& url, const Identity& identity) {
    if (!isOnline(identity)) {
        // Cleared before `drain()`, which returns at once while it is set.
        running_ = false;
        drain();
        return;
    }
    activity().begin({url});
    if (ports_.log)
        ports_.log("🔁 republish: " + url.lastPathComponent() + " — develop cambiato, rimando su");
    std::weak_ptr<WebRepublisher*> weak = self_;
    ports_.republish(
        url,
        [weak, url](const PublishPhase& phase) {
            if (auto self = weak.lock()) (*self)->activity().update(url, phase);
        },
        [weak, url](std::expected<int, PublishError> result) {
            if (auto self = weak.lock()) (*self)->finish(url, std::move(result));
        });
}

// Ends the activity that `republish()` began, whatever the result. A failed photo is not queued
// again, and the next one starts either way. A count below 1 is a success that found no gallery
// left to update.
void WebRepublisher::finish(const platform::URL& url, std::expected<int, PublishError> result) {
    activity().finish({url});
    const std::string name = url.lastPathComponent();
    if (!result) {
        if (ports_.log)
            ports_.log("⚠️ republish fallito per " + name + ": " + result.error().description());
        if (ports_.beep) ports_.beep();
    } else if (ports_.log) {
        ports_.log(*result < 1 ? "🔁 republish: " + name + " non è più online, niente da fare"
                               : "🔁 republish: " + name + " → " + std::to_string(*result) +
                                     " gallerie aggiornate");
    }
    running_ = false;
    drain();
}

}  // namespace quillmarsh
