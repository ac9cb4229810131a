/*
 * Opens a shared gallery on a background queue and brings each step back to the main queue as a
 * `State`, which the window redraws on `onChange`. `start()` numbers its attempts, and late
 * results are checked against `attempt_` before they touch the model. The scope it stores is the
 * one `fetchImage()` downloads with, so the gallery is opened before photos are fetched.
 * Background closures carry copies and a weak handle to `self_`. Saving, the texts and the grid
 * arithmetic are static and need no model.
 */
#include "app/publishing/SharedGalleryViewModel.hpp"

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

// The window's progress messages, titles and alerts are shown as written, in
// every language.
std::string openingText() {
    return "Opening the shared gallery…";
}

}  // namespace

SharedGalleryViewModel::SharedGalleryViewModel(platform::cloud::CKShareMetadata metadata,
                                               SharedGalleryService& service, Ports ports)
    : metadata_(std::move(metadata)),
      service_(service),
      ports_(std::move(ports)),
      state_{State::Kind::loading, openingText(), std::nullopt},
      self_(std::make_shared<SharedGalleryViewModel*>(this)) {}

void SharedGalleryViewModel::setState(State state) {
    state_ = std::move(state);
    // Called after the assignment, because a listener reads the new state back through `state()`.
    changed();
}

void SharedGalleryViewModel::start() {
    // Results of an earlier attempt still under way are dropped.
    const std::uint64_t attempt = ++attempt_;
    setState({State::Kind::loading, openingText(), std::nullopt});
    std::weak_ptr<SharedGalleryViewModel*> weak = self_;
    // The background work gets a plain pointer, so the service has to outlive whatever is queued
    // here.
    auto* service = &service_;
    const auto metadata = metadata_;
    const bool development = ports_.developmentEnvironment;
    // Called on the main queue, where `attempt_` is changed. If `start()` runs twice, the first
    // run's closures carry 1 while `attempt_` is 2, so they get null and leave the newer state
    // alone.
    auto current = [weak, attempt]() -> SharedGalleryViewModel* {
        auto self = weak.lock();
        return self && (*self)->attempt_ == attempt ? *self : nullptr;
    };
    auto fail = [current, development](const SharedGalleryError& error) {
        BufferedLogger::log("⚠️ SHARE: apertura fallita — " + logValue(error.description()));
        platform::DispatchQueue::main().async(
            [current, text = SharedGalleryService::failureMessage(error, development)] {
                if (auto* self = current()) self->setState({State::Kind::failed, text, std::nullopt});
            });
    };
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([=] {
        auto accepted = service->accept(metadata);
        if (!accepted) return fail(accepted.error());
        // Posted before the gallery is read, so the window shows the second message meanwhile; the
        // loaded or failed state is queued behind it and replaces it.
        platform::DispatchQueue::main().async([current, accepted = *accepted] {
            if (auto* self = current()) {
                self->zoneID_ = accepted.zoneID;
                self->scope_ = accepted.scope;
                self->setState(
                    {State::Kind::loading, std::string("Loading photos…"), std::nullopt});
            }
        });
        auto gallery = service->loadGallery(accepted->zoneID, accepted->scope);
        if (!gallery) return fail(gallery.error());
        // `mutable` lets the closure move its gallery into the state instead of copying it.
        platform::DispatchQueue::main().async([current, gallery = std::move(*gallery)]() mutable {
            if (auto* self = current())
                self->setState({State::Kind::loaded, {}, std::move(gallery)});
        });
    });
}

void SharedGalleryViewModel::fetchImage(const SharedPhoto& photo,
                                        std::function<void(const std::filesystem::path&)> then) {
    const std::string key = photo.id.recordName;
    // `insert` reports false when the record name is already in the set; that request ends here
    // and its `then` is not called.
    if (!downloading_.insert(key).second) return;
    changed();
    std::weak_ptr<SharedGalleryViewModel*> weak = self_;
    auto* service = &service_;
    const auto scope = scope_;
    // Copied out of the ports so that a failure can still be alerted once the model is gone.
    auto alert = ports_.alert;
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([=] {
        auto file = service->downloadImage(photo, scope);
        platform::DispatchQueue::main().async([=] {
            if (file) {
                // A photo still arriving after its window closed is opened all the same.
                if (then) then(*file);
            } else {
                const std::string reason = file.error().description();
                BufferedLogger::log("⚠️ SHARE: download di " + logValue(photo.filename) +
                                    " fallito — " + logValue(reason));
                if (alert) alert("Couldn't download “" + photo.filename + "”", reason);
            }
            // Locked only after `then` or the alert has run, so a model destroyed by either is not
            // touched. Erasing the key on success and failure alike lets the photo be fetched
            // again.
            if (auto self = weak.lock()) {
                (*self)->downloading_.erase(key);
                (*self)->changed();
            }
        });
    });
}

void SharedGalleryViewModel::save(const std::filesystem::path& fetched,
                                  const std::filesystem::path& destination,
                                  const std::string& filename, Alert alert) {
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([fetched, destination, filename, alert = std::move(alert)] {
            auto copied = copyReplacing(fetched, destination);
            if (copied) return;
            BufferedLogger::log("⚠️ SHARE: salvataggio fallito (" + logValue(filename) + ") — " +
                                logValue(copied.error()));
            if (alert)
                platform::DispatchQueue::main().async([alert, filename, why = copied.error()] {
                    alert("Couldn't save “" + filename + "”", why);
                });
        });
}

std::string SharedGalleryViewModel::windowTitle(const platform::cloud::CKShareMetadata& metadata) {
    // An empty title counts as no title, and a name that formats to nothing counts as no owner.
    if (metadata.title && !metadata.title->empty()) return *metadata.title;
    if (metadata.ownerIdentity.nameComponents) {
        std::string owner = metadata.ownerIdentity.nameComponents->formatted();
        if (!owner.empty()) return "Shared by " + owner;
    }
    return "Shared Gallery";
}

std::string SharedGalleryViewModel::photoCountText(std::size_t count) {
    return platform::L10n::counted(static_cast<std::int64_t>(count), "%lld photos", "%lld photos",
                                   "1 photo");
}

std::string SharedGalleryViewModel::toolTip(
    const SharedPhoto& photo, const std::function<std::string(platform::Date)>& formatDate) {
    std::string text = photo.filename;
    if (photo.width >= 1 && photo.height >= 1)
        text += "\n" + std::to_string(photo.width) + " × " + std::to_string(photo.height);
    if (photo.captureDate && formatDate) text += "\n" + formatDate(*photo.captureDate);
    return text;
}

SharedGalleryViewModel::GridColumns SharedGalleryViewModel::gridColumns(int width) {
    // `n` columns need `n * 140 + (n - 1) * 10` pixels, so `n` is at most `(width + 10) / 150`. At
    // 600 pixels that is 610 / 150 = 4 columns, which share 600 - 30 = 570 pixels at 142 each. At
    // 100 pixels the division gives 0 and is raised to 1, which also keeps the next line from
    // dividing by zero.
    const int count = std::max(1, (width + columnSpacing) / (minColumnWidth + columnSpacing));
    const int shared = (width - (count - 1) * columnSpacing) / count;
    // The clamp acts at the edges: one column in 100 pixels is still 140 wide, and one in 289
    // pixels stops at 220.
    return {count, std::clamp(shared, minColumnWidth, maxColumnWidth)};
}

}  // namespace quillmarsh
