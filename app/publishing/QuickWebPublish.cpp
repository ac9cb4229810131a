/*
 * Runs quick publishing, withdrawal, opening and link requests as chains of callbacks on the main
 * queue. A request first turns its photos into identities on a global queue, then asks the gallery
 * store what is already online. That answer picks the path: withdraw after a confirmation, use an
 * existing link, or pass the content check and upload through the service. The store is updated
 * after a successful upload or withdrawal, so the next request sees the result. The busy flag is
 * set before a chain that may publish or withdraw, and each end of that chain has to clear it.
 */
#include "app/publishing/QuickWebPublish.hpp"

#include <cstddef>
#include <numeric>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/publishing/CloudKitPublishService.hpp"
#include "app/publishing/CloudKitPublishSheetService.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Workspace.hpp"

namespace quillmarsh {

namespace {

using Weak = std::weak_ptr<QuickWebPublish*>;

// Callbacks hold a weak reference to a small heap slot that contains the object's address, so the
// object itself need not be owned by a shared_ptr. Null means the slot is gone or was cleared. The
// result does not extend the object's life, so test it and use it within the same main-thread
// turn.
QuickWebPublish* alive(const Weak& weak) {
    auto strong = weak.lock();
    return strong ? *strong : nullptr;
}

std::string curlyQuoted(const std::string& text) {
    return "“" + text + "”";
}

}  // namespace

QuickWebPublishPorts QuickWebPublishPorts::standard() {
    QuickWebPublishPorts ports;
    ports.service = &CloudKitPublishSheetService::shared();
    ports.unpublish = [](PublishedGalleryEntry entry, VoidCompletion completion) {
        CloudKitPublishService::shared().unpublish(std::move(entry), std::move(completion));
    };
    ports.assetID = &CloudKitPublishServicePorts::photoAssetID;
    ports.openLink = [](const platform::URL& link) {
        platform::Workspace::openURLs({link}, std::nullopt, [](auto) {});
    };
    ports.beep = [] { platform::playAlertSound(); };
    ports.log = [](const std::string& line) { BufferedLogger::log(line); };
    return ports;
}

// The service pointer and the unpublish function are used without a test, so the ports must supply
// both. The other functions may be empty and are tested before each call.
QuickWebPublish::QuickWebPublish(QuickWebPublishPorts ports)
    : ports_(std::move(ports)), self_(std::make_shared<QuickWebPublish*>(this)) {}

// Clearing the slot makes a callback that arrives later get null from alive() instead of a
// dangling address.
QuickWebPublish::~QuickWebPublish() {
    *self_ = nullptr;
}

QuickWebPublish& QuickWebPublish::shared() {
    return platform::SharedInstance<QuickWebPublish>::get();
}

std::shared_ptr<QuickWebPublish> QuickWebPublish::makeSharedInstance() {
    return std::make_shared<QuickWebPublish>(QuickWebPublishPorts::standard());
}

// Titles and the server's texts: each line stays one.
void QuickWebPublish::log(const std::string& line) const {
    if (ports_.log) ports_.log(logValue(line));
}

void QuickWebPublish::beep() const {
    if (ports_.beep) ports_.beep();
}

PublishedGalleryStore& QuickWebPublish::store() const {
    return ports_.store ? *ports_.store : PublishedGalleryStore::shared();
}

WebPublishActivity& QuickWebPublish::activity() const {
    return ports_.activity ? *ports_.activity : WebPublishActivity::shared();
}

// Gives one identity per URL in the same order, which callers rely on when they pair
// photos.front() with urls.front(). The worker captures a copy of the assetID function and a weak
// handle, not `this`, so the object may be destroyed during the read; the action is then dropped.
void QuickWebPublish::withIdentities(std::vector<platform::URL> urls,
                                     IdentitiesAction action) const {
    // The asset identifiers come from the photos' sidecars: read off the main thread.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak = Weak(self_), urls = std::move(urls), assetID = ports_.assetID,
                action = std::move(action)] {
            // Galleries record the standardized paths of their photos.
            std::vector<PublishedGalleryStore::PhotoIdentity> list;
            for (const platform::URL& url : urls)
                list.push_back(PublishedGalleryStore::PhotoIdentity::of(
                    url.standardized(), assetID ? assetID(url) : std::nullopt));
            platform::DispatchQueue::main().async([weak, list = std::move(list), action] {
                if (QuickWebPublish* self = alive(weak)) action(*self, list);
            });
        });
}

void QuickWebPublish::toggle(const std::vector<platform::URL>& urls) {
    if (urls.empty() || busy_) {
        beep();
        return;
    }
    // Set before the identities are read, so a second key press during the disk read is refused
    // with a beep rather than starting a parallel operation.
    busy_ = true;
    withIdentities(urls, [urls](QuickWebPublish& self, const Identities& photos) {
        auto online = self.store().webGalleries(photos);
        // Withdrawal is offered only when the whole selection is online. With three photos of
        // which two are online, control falls through and all three go to the content check for a
        // new page. The non-empty test also guarantees that unpublish() gets at least one gallery.
        if (!online.empty() && self.store().areAllWebPublished(photos)) {
            self.confirmUnpublish(std::move(online));
            return;
        }
        // Without a content check the empty report takes the same path as a cancelled one:
        // afterCheck() releases the busy flag and nothing is uploaded.
        if (!self.ports_.checkContent) {
            self.afterCheck(urls, std::nullopt);
            return;
        }
        self.ports_.checkContent(
            urls, [weak = Weak(self.self_), urls](std::optional<PublishContentReport> report) {
                if (QuickWebPublish* checked = alive(weak))
                    checked->afterCheck(urls, std::move(report));
            });
    });
}

// Entered with the busy flag set. It either clears the flag here or leaves that to the completion
// of publishSelection().
void QuickWebPublish::afterCheck(const std::vector<platform::URL>& urls,
                                 std::optional<PublishContentReport> report) {
    if (!report) {
        busy_ = false;
        log("⚡️ Ctrl+J: analisi dei contenuti annullata dall'utente");
        return;
    }
    const std::vector<platform::URL> verified = report->verifiedURLs();
    if (verified.empty()) {
        busy_ = false;
        beep();
        log("⚡️ Ctrl+J: niente da pubblicare — nessuna delle " + std::to_string(urls.size()) +
            " foto è verificata dal filtro");
        if (ports_.showContentNotice) ports_.showContentNotice(*report, false);
        return;
    }
    // Every photo passed, and toggle() has already found that this selection is not fully online,
    // so it can be published without asking the store again.
    if (verified.size() == report->urls.size()) {
        publishSelection(verified);
        return;
    }
    // Some photos were held back, so the store is asked again about the rest. With five selected,
    // three verified and two blocked, toggle() may have seen "not all online" only because of the
    // blocked two; publishing the three again would then create a duplicate page.
    withIdentities(verified, [verified, report = std::move(*report)](QuickWebPublish& self,
                                                                     const Identities& photos) {
        const bool online = self.store().areAllWebPublished(photos);
        if (online) {
            self.busy_ = false;
            self.beep();
            self.log("⚡️ Ctrl+J: le " + std::to_string(verified.size()) +
                     " foto verificate sono già online — niente da fare");
        }
        if (self.ports_.showContentNotice) self.ports_.showContentNotice(report, true);
        if (!online) self.publishSelection(verified);
    });
}

// Expects the busy flag to be set already; the completion clears it on success and on failure.
void QuickWebPublish::publishSelection(const std::vector<platform::URL>& urls) {
    std::string title = PublishViewModel::defaultTitle(urls);
    log("⚡️ Ctrl+J publish: " + std::to_string(urls.size()) + " foto → pagina web (silente)");
    // The activity is captured as a raw pointer, apart from the weak handle, so its entries are
    // finished even when this object is gone by then. It must therefore outlive the upload.
    WebPublishActivity* tracked = &activity();
    tracked->begin(urls);
    auto progress = [urls, tracked](std::size_t index, const PublishPhase& phase) {
        // The index is a position in the same list that was given to the service; one outside the
        // list is ignored.
        if (index < urls.size()) tracked->update(urls[index], phase);
    };
    auto completion = [weak = Weak(self_), urls,
                       tracked](std::expected<PublishedGalleryEntry, PublishError> result) {
        QuickWebPublish* self = alive(weak);
        if (self) {
            if (!result) {
                self->beep();
                self->log("⚡️ Ctrl+J publish fallito: " + result.error().description());
            } else {
                self->store().upsert(*result);
                const std::string link = result->link.absoluteString();
                if (self->ports_.copyText) self->ports_.copyText(link);
                self->log("⚡️ Ctrl+J publish: online — link negli appunti: " + link);
            }
            self->busy_ = false;
        }
        tracked->finish(urls);
    };
    ports_.service->publish(std::move(title), urls, PublishSizeOption::web,
                            PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb,
                            std::move(progress), std::move(completion));
}

// Builds the text from the galleries' own photo counts. Two galleries of 3 and 4 photos give “A”,
// “B” and 7 in all; a photo that is in both counts twice. One gallery gets its own wording, with a
// singular form for exactly one photo.
QuickUnpublishQuestion QuickWebPublish::unpublishQuestion(
    const std::vector<PublishedGalleryEntry>& galleries) {
    using platform::L10n;
    const auto text = [](std::string_view english) { return L10n::text(english, english); };
    const int photos = std::accumulate(
        galleries.begin(), galleries.end(), 0,
        [](int sum, const PublishedGalleryEntry& entry) { return sum + entry.photoCount; });
    QuickUnpublishQuestion question;
    if (galleries.size() == 1) {
        question.message = L10n::format(text("Unpublish “%@”?"), galleries.front().title);
        question.informativeText =
            photos == 1
                ? L10n::format(text("Its %lld photo will be removed from the public site. "),
                               photos)
                : L10n::format(text("Its %lld photos will be removed from the public site. "),
                               photos);
    } else {
        question.message =
            L10n::format(text("Unpublish %lld web galleries?"), std::int64_t(galleries.size()));
        std::string titles;
        for (const PublishedGalleryEntry& entry : galleries)
            titles += (titles.empty() ? "" : ", ") + curlyQuoted(entry.title);
        question.informativeText =
            L10n::format(text("%@ — %lld photos in all — will be removed from the public site. "),
                         titles, photos);
    }
    // Both branches above end their sentence with a space, so this text can be appended directly.
    question.informativeText +=
        text("Anyone with the link will no longer be able to open it. This can't be undone.") +
        "\n\n" +
        text(
            "Everything you have selected is already online: that is why this command would "
            "unpublish instead of publish.");
    question.unpublishTitle = text("Unpublish");
    question.cancelTitle = text("Cancel");
    return question;
}

// The busy flag stays set while the question is open. The answer callback holds its own copy of
// the galleries, since it may run after this method has returned.
void QuickWebPublish::confirmUnpublish(std::vector<PublishedGalleryEntry> galleries) {
    auto answer = [weak = Weak(self_), galleries](bool accepted) {
        QuickWebPublish* self = alive(weak);
        if (!self) return;
        if (accepted) {
            self->unpublish(galleries);
            return;
        }
        self->busy_ = false;
        self->log("⚡️ Ctrl+J: ritiro annullato dall'utente");
    };
    // With nobody to ask, the answer counts as a refusal, which also releases the busy flag.
    if (!ports_.confirmUnpublish) {
        answer(false);
        return;
    }
    ports_.confirmUnpublish(unpublishQuestion(galleries), std::move(answer));
}

void QuickWebPublish::unpublish(const std::vector<PublishedGalleryEntry>& galleries) {
    log("⚡️ Ctrl+J unpublish: ritiro " + std::to_string(galleries.size()) +
        " galleria/e web (silente)");
    // Shared by all completions and set to the full count before the first request, so an early
    // completion cannot bring it to zero too soon. For three galleries it goes 3, 2, 1, 0, and the
    // last one to finish clears the busy flag, whatever the order. The list must not be empty, and
    // each request must complete exactly once.
    auto outstanding = std::make_shared<std::size_t>(galleries.size());
    for (const PublishedGalleryEntry& gallery : galleries) {
        ports_.unpublish(gallery, [weak = Weak(self_), gallery,
                                   outstanding](std::expected<void, PublishError> result) {
            QuickWebPublish* self = alive(weak);
            if (!self) return;
            if (result) {
                self->store().remove(gallery.id,
                                     PublishedGalleryStore::RemovalReason::unpublishedByToggle);
                self->log("⚡️ Ctrl+J unpublish: " + curlyQuoted(gallery.title) + " ritirata");
            } else {
                // A gallery that could not be withdrawn stays in the store, so it still counts as
                // online at the next request. The others are not affected.
                self->beep();
                self->log("⚡️ Ctrl+J unpublish di " + curlyQuoted(gallery.title) +
                          " fallito: " + result.error().description());
            }
            if (--*outstanding == 0) self->busy_ = false;
        });
    }
}

// Does not test the busy flag, because looking up and opening an existing page changes nothing.
// Only the single-photo path below may publish, and it makes its own test.
void QuickWebPublish::openPublishedPage(const std::vector<platform::URL>& urls) {
    if (urls.empty()) {
        beep();
        return;
    }
    withIdentities(urls, [urls](QuickWebPublish& self, const Identities& photos) {
        if (auto gallery = self.store().webGallery(photos)) {
            self.log("🌐 Ctrl+B: apro " + curlyQuoted(gallery->title) + " (" + gallery->id +
                     ") — " + gallery->link.absoluteString());
            if (self.ports_.openLink) self.ports_.openLink(gallery->link);
            return;
        }
        if (urls.size() == 1) {
            self.singlePhotoLink(
                urls.front(), photos.front(),
                [weak = Weak(self.self_)](std::optional<platform::URL> link) {
                    QuickWebPublish* opener = alive(weak);
                    // No message is needed here for a missing link: singlePhotoLink() and
                    // publishSinglePhoto() do their own reporting.
                    if (!opener || !link) return;
                    opener->log("🌐 Ctrl+B: apro il link unico — " + link->absoluteString());
                    if (opener->ports_.openLink) opener->ports_.openLink(*link);
                });
            return;
        }
        self.log("🌐 Ctrl+B: le " + std::to_string(urls.size()) +
                 " foto selezionate non stanno tutte in una stessa pagina pubblicata — niente da "
                 "aprire (Ctrl+J le pubblica)");
        self.beep();
    });
}

void QuickWebPublish::withSinglePhotoLink(const platform::URL& photo, LinkAction action) {
    withIdentities({photo}, [photo, action](QuickWebPublish& self, const Identities& photos) {
        self.singlePhotoLink(photo, photos.front(), action);
    });
}

void QuickWebPublish::singlePhotoLink(const platform::URL& photo,
                                      const PublishedGalleryStore::PhotoIdentity& identity,
                                      LinkAction action) {
    // Looked up before the busy test, so a link that already exists is handed out even while
    // another operation runs.
    if (auto link = store().singlePhotoLink(identity)) {
        action(*link);
        return;
    }
    if (busy_) {
        beep();
        return;
    }
    busy_ = true;
    auto checked = [weak = Weak(self_), photo, action](std::optional<PublishContentReport> report) {
        QuickWebPublish* self = alive(weak);
        if (!self) return;
        if (!report) {
            self->busy_ = false;
            action(std::nullopt);
            return;
        }
        // Only one photo was submitted, so a count of one means it passed. The busy flag stays set
        // here, and publishSinglePhoto() clears it when the upload ends.
        if (report->verifiedCount() == 1) {
            self->publishSinglePhoto(photo, action);
            return;
        }
        self->busy_ = false;
        self->log("⚡️ link unico: fermato dal filtro dei contenuti (foto non verificata)");
        if (self->ports_.showContentNotice) self->ports_.showContentNotice(*report, false);
        action(std::nullopt);
    };
    if (!ports_.checkContent) {
        checked(std::nullopt);
        return;
    }
    ports_.checkContent({photo}, std::move(checked));
}

// Expects the busy flag to be set and the photo to have passed the content check.
void QuickWebPublish::publishSinglePhoto(const platform::URL& photo, LinkAction action) {
    WebPublishActivity* tracked = &activity();
    tracked->begin({photo});
    std::string title = PublishViewModel::defaultTitle({photo});
    log("⚡️ link unico: pubblico " + photo.lastPathComponent() + " come foto singola");
    auto progress = [photo, tracked](std::size_t, const PublishPhase& phase) {
        tracked->update(photo, phase);
    };
    auto completion = [weak = Weak(self_), photo, action,
                       tracked](std::expected<PublishedGalleryEntry, PublishError> result) {
        QuickWebPublish* self = alive(weak);
        // Cleared before the action runs, so the action may itself start another operation.
        if (self) self->busy_ = false;
        // Comes before the early return so that the activity entry is closed even when this object
        // no longer exists.
        tracked->finish({photo});
        if (!self) return;
        if (!result) {
            self->log("⚡️ link unico fallito: " + result.error().description());
            self->beep();
            action(std::nullopt);
            return;
        }
        // Stored before the link is handed out, so that a further request for this photo can find
        // the page instead of uploading it again.
        self->store().upsert(*result);
        action(result->link);
    };
    ports_.service->publish(std::move(title), {photo}, PublishSizeOption::web,
                            PublishLinkAccess::anyoneWithLink, PublishDestination::publicWeb,
                            std::move(progress), std::move(completion));
}

void QuickWebPublish::copySinglePhotoLink(const platform::URL& photo) {
    withSinglePhotoLink(photo, [weak = Weak(self_)](std::optional<platform::URL> link) {
        QuickWebPublish* self = alive(weak);
        if (self && link && self->ports_.copyText) self->ports_.copyText(link->absoluteString());
    });
}

void QuickWebPublish::openSinglePhotoPage(const platform::URL& photo) {
    withSinglePhotoLink(photo, [weak = Weak(self_)](std::optional<platform::URL> link) {
        QuickWebPublish* self = alive(weak);
        if (self && link && self->ports_.openLink) self->ports_.openLink(*link);
    });
}

}  // namespace quillmarsh
