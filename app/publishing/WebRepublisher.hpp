// Resends a photo whose development changed to the public web galleries that
// hold it, once it has stopped changing for five seconds: callers (the image
// cache after a refresh or a turn, the browser undo) report each changed
// photo and the call returns at once. The photo is checked against the list's
// public web galleries before the wait, after it and before the resend; one
// photo is resent at a time, in the order their waits ended, and the web
// activity shows it as uploading meanwhile. A failed resend is logged and
// beeps. Main thread; the photo's asset identifier is read off it.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishPhase.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct WebRepublisherPorts {
    using Progress = std::function<void(const PublishPhase&)>;
    using Completion = std::function<void(std::expected<int, PublishError>)>;
    // The photo's asset identifier; may read the disk.
    std::function<std::optional<std::string>(const platform::URL&)> assetID;
    // Resends the photo; both callbacks on the main thread.
    std::function<void(const platform::URL&, Progress, Completion)> republish;
    std::function<void(const std::string&)> log;
    std::function<void()> beep;
    // Null for the shared instances.
    PublishedGalleryStore* store = nullptr;
    WebPublishActivity* activity = nullptr;
    platform::DispatchQueue identityQueue = platform::DispatchQueue::global(platform::QoS::utility);

    // The edit history's asset identifier, the shared publishing service, the
    // program log and the alert sound.
    static WebRepublisherPorts standard();
};

class WebRepublisher {
public:
    static constexpr double quietSeconds = 5.0;

    static WebRepublisher& shared();
    explicit WebRepublisher(WebRepublisherPorts ports);
    ~WebRepublisher();
    WebRepublisher(const WebRepublisher&) = delete;
    WebRepublisher& operator=(const WebRepublisher&) = delete;

    // Restarts the photo's quiet time.
    void scheduleRepublish(const platform::URL& imageURL);

    // Standardised paths within their quiet time, waiting their turn, and resending.
    std::set<std::string> pendingPaths() const;
    std::vector<std::string> queuedPaths() const;
    bool isRunning() const { return running_; }

private:
    using Identity = PublishedGalleryStore::PhotoIdentity;
    // Computes the identity off the main thread, then runs `then` on it.
    void withIdentity(const platform::URL& url, std::function<void(Identity)> then);
    bool isOnline(const Identity& identity) const;
    void enqueue(const platform::URL& url, const Identity& identity);
    void drain();
    void republish(const platform::URL& url, const Identity& identity);
    void finish(const platform::URL& url, std::expected<int, PublishError> result);
    PublishedGalleryStore& store() const;
    WebPublishActivity& activity() const;

    WebRepublisherPorts ports_;
    std::map<std::string, std::uint64_t> debounce_;  // path -> its latest report
    std::uint64_t generation_ = 0;
    std::deque<platform::URL> queue_;
    bool running_ = false;
    std::shared_ptr<WebRepublisher*> self_;
};

}  // namespace quillmarsh
