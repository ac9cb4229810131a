// What the publish sheet shows and decides: the explicit-content check of the
// selection, run once; whether the cloud account can publish; publishing only
// the verified photos with a phase per photo; and the gallery's link, kept in
// the list of published galleries and put on the clipboard, or why it failed.
// Main thread only; never blocks it. Every callback it hands out holds it
// weakly, so the window may close while a check or an upload runs.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/publishing/PublishContentGate.hpp"
#include "app/publishing/PublishDestination.hpp"
#include "app/publishing/PublishError.hpp"
#include "app/publishing/PublishLinkAccess.hpp"
#include "app/publishing/PublishPhase.hpp"
#include "app/publishing/PublishSizeOption.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "platform/Published.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class PublishedGalleryStore;
class WebPublishActivity;

// The calls the sheet makes of the publishing service. Its callbacks arrive
// on the main thread.
class PublishSheetService {
public:
    using Progress = std::function<void(std::size_t index, const PublishPhase&)>;
    using PublishCompletion =
        std::function<void(std::expected<PublishedGalleryEntry, PublishError>)>;
    using AccountCompletion = std::function<void(std::expected<void, PublishError>)>;

    virtual ~PublishSheetService() = default;
    virtual void checkAccount(AccountCompletion completion) = 0;
    // `progress` reports each photo by its index in `urls`; refused at once
    // (busy) while another publish runs.
    virtual void publish(std::string title, std::vector<platform::URL> urls,
                         PublishSizeOption size, PublishLinkAccess linkAccess,
                         PublishDestination destination, Progress progress,
                         PublishCompletion completion) = 0;
    // The running publish then completes as cancelled.
    virtual void cancel() = 0;
};

struct PublishViewModelPorts {
    using ContentProgress = std::function<void(int done, int total)>;
    using ContentCompletion = std::function<void(PublishContentReport)>;
    // The content gate's check with its memo; progress and completion may
    // arrive on any thread.
    std::function<void(std::vector<platform::URL>, ContentProgress, ContentCompletion)>
        checkContent;
    std::function<void(const std::string&)> copyText;
    std::function<void(const std::string&)> log;
    // Null for the shared instances.
    PublishedGalleryStore* store = nullptr;
    WebPublishActivity* activity = nullptr;

    // The shared content gate, the program log; `copyText` is the caller's.
    static PublishViewModelPorts standard(std::function<void(const std::string&)> copyText);
};

class PublishViewModel {
public:
    struct Item {
        std::size_t id = 0;  // the photo's index in urls()
        platform::URL url;
        PublishPhase phase;
        std::optional<PublishContentVerdict> content;  // none until the check is over
        bool operator==(const Item&) const = default;
    };

    struct State {
        enum class Kind { blocked, done, failed, checking, ready, publishing };
        Kind kind = Kind::checking;
        std::string message;                  // blocked, failed
        std::optional<PublishedGalleryEntry> entry;  // done
        bool retryable = false;               // failed: only for network errors
        bool operator==(const State&) const = default;
    };

    struct ContentCheck {
        int done = 0;
        int total = 0;
        std::optional<PublishContentReport> report;  // finished; final
        bool finished() const { return report.has_value(); }
    };

    PublishViewModel(std::vector<platform::URL> urls, std::optional<std::string> title,
                     PublishDestination destination, PublishSheetService& service,
                     PublishViewModelPorts ports);
    PublishViewModel(const PublishViewModel&) = delete;
    PublishViewModel& operator=(const PublishViewModel&) = delete;
    ~PublishViewModel();

    platform::Published<std::string> title;
    platform::Published<PublishLinkAccess> linkAccess{PublishLinkAccess::anyoneWithLink};
    platform::Published<std::vector<Item>> items;
    platform::Published<State> state;
    platform::Published<bool> linkWasCopied{false};
    platform::Published<ContentCheck> contentCheck;

    const std::vector<platform::URL>& urls() const { return urls_; }
    PublishDestination destination() const { return destination_; }

    // Each time the sheet is shown: the content check (once) and, while
    // checking, the account check.
    void startChecks();
    // Publishes the verified photos; nothing while publishing, before the
    // check is over, or when no photo is verified.
    void publish(PublishSizeOption size);
    // Asks the service to cancel while publishing; the state changes when it answers.
    void cancelPublishing();
    void copyLink();

    std::optional<PublishedGalleryEntry> publishedEntry() const;
    int doneCount() const;
    // The selection's folder name when all photos share one (and it is not
    // the root), else the first photo's name without its extension.
    static std::string defaultTitle(const std::vector<platform::URL>& urls);

private:
    void startContentCheck();
    void setPhase(std::size_t index, const PublishPhase& phase);
    void finishPublishing(std::expected<PublishedGalleryEntry, PublishError> result);
    PublishedGalleryStore& store() const;
    WebPublishActivity& activity() const;

    std::vector<platform::URL> urls_;
    PublishDestination destination_;
    PublishSheetService& service_;
    PublishViewModelPorts ports_;
    bool contentStarted_ = false;
    std::vector<std::size_t> publishingIndices_;
    std::shared_ptr<PublishViewModel*> self_;
};

}  // namespace quillmarsh
