/*
 * Runs one publish sheet from the selection to the finished link. startChecks() begins the content
 * check and the account check, and publish() does nothing until the content check has left its
 * report. The service then answers through callbacks: setPhase() takes the progress of single
 * photos, and finishPublishing() moves the state to done, ready or failed. Index positions tie
 * urls_, items and the report's verdicts together, so none of them may be reordered or filtered on
 * its own. Content-check callbacks hop to the main thread before they touch the model.
 */
#include "app/publishing/PublishViewModel.hpp"

#include <algorithm>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using Weak = std::weak_ptr<PublishViewModel*>;

// Null once the model is gone, whether the shared cell has expired or the destructor has cleared
// it. The strong reference ends on return, so the raw pointer is good just for the current
// main-thread callback.
PublishViewModel* alive(const Weak& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
}

// A photo with no verdict yet passes too. Phase resets use this test, so rows of photos that
// failed the check are left as they are.
bool publishable(const PublishViewModel::Item& item) {
    return !item.content || item.content->kind == PublishContentVerdict::Kind::verified;
}

}  // namespace

PublishViewModelPorts PublishViewModelPorts::standard(
    std::function<void(const std::string&)> copyText) {
    PublishViewModelPorts ports;
    ports.checkContent = [](std::vector<platform::URL> urls, ContentProgress progress,
                            ContentCompletion completion) {
        PublishContentGate::shared().checkAsync(std::move(urls), true, nullptr,
                                                std::move(progress), std::move(completion));
    };
    ports.copyText = std::move(copyText);
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    return ports;
}

PublishViewModel::PublishViewModel(std::vector<platform::URL> urls,
                                   std::optional<std::string> givenTitle,
                                   PublishDestination destination, PublishSheetService& service,
                                   PublishViewModelPorts ports)
    : urls_(std::move(urls)),
      destination_(destination),
      service_(service),
      ports_(std::move(ports)),
      self_(std::make_shared<PublishViewModel*>(this)) {
    std::vector<Item> list;
    for (std::size_t i = 0; i < urls_.size(); ++i) list.push_back({i, urls_[i], {}, std::nullopt});
    items.set(std::move(list));
    title.set(givenTitle ? *givenTitle : defaultTitle(urls_));
    contentCheck.set({0, static_cast<int>(urls_.size()), std::nullopt});
}

// Clears the cell before the members go, so a callback that can still lock it finds null and not a
// dangling pointer.
PublishViewModel::~PublishViewModel() { *self_ = nullptr; }

PublishedGalleryStore& PublishViewModel::store() const {
    return ports_.store ? *ports_.store : PublishedGalleryStore::shared();
}

WebPublishActivity& PublishViewModel::activity() const {
    return ports_.activity ? *ports_.activity : WebPublishActivity::shared();
}

// Folders are compared in standardized form, so different spellings of one path count once. Two
// photos in /Trips/Rome give “Rome”; a lone /sea.jpg in the root gives “sea”. An empty selection
// gives an empty title.
std::string PublishViewModel::defaultTitle(const std::vector<platform::URL>& urls) {
    if (urls.empty()) return {};
    std::set<std::string> folders;
    for (const platform::URL& url : urls)
        folders.insert(url.standardized().deletingLastPathComponent().path());
    if (folders.size() == 1) {
        std::string name = urls.front().deletingLastPathComponent().lastPathComponent();
        if (!name.empty() && name != "/") return name;
    }
    return urls.front().deletingPathExtension().lastPathComponent();
}

void PublishViewModel::startChecks() {
    startContentCheck();
    if (state.get().kind != State::Kind::checking) return;
    service_.checkAccount([weak = Weak(self_)](std::expected<void, PublishError> result) {
        PublishViewModel* model = alive(weak);
        if (!model) return;
        if (result)
            model->state.set({State::Kind::ready, {}, std::nullopt, false});
        else
            model->state.set({State::Kind::blocked, result.error().description(), std::nullopt, false});
    });
}

void PublishViewModel::startContentCheck() {
    // Without a checkContent port no report ever arrives, and publish() then stays without effect.
    if (contentStarted_ || contentCheck.get().finished() || !ports_.checkContent) return;
    contentStarted_ = true;
    contentCheck.set({0, static_cast<int>(urls_.size()), std::nullopt});
    Weak weak(self_);
    auto progress = [weak](int done, int total) {
        platform::DispatchQueue::main().async([weak, done, total] {
            PublishViewModel* model = alive(weak);
            // Progress from another thread can reach the main queue after the report; setting it
            // would replace the report with none and block publishing again.
            if (!model || model->contentCheck.get().finished()) return;
            model->contentCheck.set({done, total, std::nullopt});
        });
    };
    auto completion = [weak](PublishContentReport report) {
        platform::DispatchQueue::main().async([weak, report = std::move(report)] {
            PublishViewModel* model = alive(weak);
            if (!model) return;
            std::vector<Item> list = model->items.get();
            for (std::size_t i = 0; i < list.size() && i < report.verdicts.size(); ++i)
                list[i].content = report.verdicts[i];
            // The verdicts go in before the check is marked finished, so whoever reacts to the
            // finished report already finds them on the items.
            model->items.set(std::move(list));
            int count = static_cast<int>(report.urls.size());
            model->contentCheck.set({count, count, report});
        });
    };
    ports_.checkContent(urls_, std::move(progress), std::move(completion));
}

void PublishViewModel::publish(PublishSizeOption size) {
    if (state.get().kind == State::Kind::publishing) return;
    const ContentCheck check = contentCheck.get();
    if (!check.finished()) return;
    const PublishContentReport& report = *check.report;
    std::vector<std::size_t> indices = report.verifiedIndices();
    if (indices.empty()) return;
    std::vector<platform::URL> verified;
    for (std::size_t index : indices)
        if (index < urls_.size()) verified.push_back(urls_[index]);
    if (verified.empty()) return;

    const bool web = destination_ == PublishDestination::publicWeb;
    // A public web page ignores the chosen size and, further down, the chosen access: it goes out
    // at web size, open to anyone with the link.
    const PublishSizeOption sentSize = web ? PublishSizeOption::web : size;
    std::string sentTitle = platform::Text::trimWhitespace(title.get());
    // A title of spaces alone falls back to the default, and the field is updated so the sheet
    // shows the title that is sent.
    if (sentTitle.empty()) {
        sentTitle = defaultTitle(urls_);
        title.set(sentTitle);
    }
    std::vector<Item> list = items.get();
    // A new attempt after a failure passes here too: failed or done phases of the photos to be
    // sent go back to waiting.
    for (Item& item : list)
        if (publishable(item)) item.phase = PublishPhase::waiting();
    items.set(std::move(list));
    linkWasCopied.set(false);
    state.set({State::Kind::publishing, {}, std::nullopt, false});
    publishingIndices_ = indices;

    PublishLinkAccess access = linkAccess.get();
    if (web) {
        activity().begin(verified);
        access = PublishLinkAccess::anyoneWithLink;
    }
    const int blocked = report.blockedCount();
    // What is neither verified nor blocked could not be checked: 10 photos with 7 verified and 2
    // blocked leave 1.
    const int unverifiable = static_cast<int>(report.urls.size()) -
                             static_cast<int>(verified.size()) - blocked;
    if (ports_.log)
        ports_.log("🔞 PUBLISH: " + std::to_string(verified.size()) + " foto verificate su " +
                   std::to_string(urls_.size()) + " — " + std::to_string(blocked) +
                   " bloccate, " + std::to_string(unverifiable) + " non verificabili restano fuori");

    Weak weak(self_);
    WebPublishActivity* tracked = web ? &activity() : nullptr;
    // The service counts within the verified list, the sheet within the whole selection. With
    // indices {0, 2, 5}, a report for k = 1 moves item 2 and, for the web, tells the activity
    // about verified[1], the same photo.
    auto progress = [weak, indices, verified, tracked](std::size_t k, const PublishPhase& phase) {
        PublishViewModel* model = alive(weak);
        if (!model || k >= indices.size()) return;
        model->setPhase(indices[k], phase);
        if (tracked && k < verified.size()) tracked->update(verified[k], phase);
    };
    // Resolved now and captured as plain pointers, since the completion may run after the model is
    // gone; both objects must outlive the upload.
    WebPublishActivity* finished = &activity();
    PublishedGalleryStore* listed = &store();
    auto completion = [weak, verified, finished, listed](
                          std::expected<PublishedGalleryEntry, PublishError> result) {
        finished->finish(verified);
        if (PublishViewModel* model = alive(weak)) {
            model->finishPublishing(std::move(result));
        } else if (result) {
            // The window closed while the gallery went online: it is still listed.
            listed->upsert(*result);
        }
    };
    service_.publish(std::move(sentTitle), verified, sentSize, access, destination_,
                     std::move(progress), std::move(completion));
}

void PublishViewModel::setPhase(std::size_t index, const PublishPhase& phase) {
    std::vector<Item> list = items.get();
    if (index >= list.size()) return;
    list[index].phase = phase;
    items.set(std::move(list));
}

void PublishViewModel::finishPublishing(std::expected<PublishedGalleryEntry, PublishError> result) {
    if (result) {
        store().upsert(*result);
        // copyLink() takes the link from the done state, so the state has to be set first.
        state.set({State::Kind::done, {}, *result, false});
        copyLink();
        if (ports_.log)
            ports_.log("🔗 PUBLISH: link negli appunti — " + result->link.absoluteString());
        return;
    }
    const PublishError& error = result.error();
    // Cancelling is not shown as a failure: the sheet returns to ready, photos already done or
    // failed keep their phase, and those still exporting or uploading go back to waiting.
    if (error.kind == PublishError::Kind::cancelled) {
        std::vector<Item> list = items.get();
        for (Item& item : list) {
            auto kind = item.phase.kind;
            if (kind != PublishPhase::Kind::failed && kind != PublishPhase::Kind::done &&
                publishable(item))
                item.phase = PublishPhase::waiting();
        }
        items.set(std::move(list));
        state.set({State::Kind::ready, {}, std::nullopt, false});
        return;
    }
    state.set({State::Kind::failed, error.description(), std::nullopt,
               error.kind == PublishError::Kind::network});
}

void PublishViewModel::cancelPublishing() {
    if (state.get().kind == State::Kind::publishing) service_.cancel();
}

void PublishViewModel::copyLink() {
    std::optional<PublishedGalleryEntry> entry = publishedEntry();
    if (!entry) return;
    if (ports_.copyText) ports_.copyText(entry->link.absoluteString());
    linkWasCopied.set(true);
}

// Gives nothing outside the done state, which also makes copyLink() a no-op while a publish is
// running or has failed.
std::optional<PublishedGalleryEntry> PublishViewModel::publishedEntry() const {
    State current = state.get();
    return current.kind == State::Kind::done ? current.entry : std::nullopt;
}

int PublishViewModel::doneCount() const {
    return items.read([](const std::vector<Item>& list) {
        return static_cast<int>(std::ranges::count_if(
            list, [](const Item& item) { return item.phase.kind == PublishPhase::Kind::done; }));
    });
}

}  // namespace quillmarsh
