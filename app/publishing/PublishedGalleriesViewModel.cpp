/*
 * Drives the published-galleries window: row() turns an entry into the texts, buttons and menu of
 * its row, and perform() sends the chosen action to the matching method. Unpublishing,
 * republishing and removal from the list first ask through present(), whose answer starts the real
 * work. While an unpublish or republish runs, the gallery's id sits in unpublishingIDs or
 * republishing, which isBusy() reads to hold back other actions. Service callbacks keep the model
 * weakly but the store by plain pointer, so a success is still recorded after the window closes;
 * the store must outlive those calls.
 */
#include "app/publishing/PublishedGalleriesViewModel.hpp"

#include "app/log/FileLogger.hpp"
#include "app/publishing/PublishedGalleryStore.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

std::string text(std::string_view english) {
    return L10n::text(english, english);
}

// Translates the pattern first and fills in the arguments afterwards, so gallery titles and names
// are never looked up as text to translate.
template <class... Arguments>
std::string format(std::string_view english, const Arguments&... arguments) {
    return L10n::format(text(english), arguments...);
}

ShareAlertButton button(std::string_view title,
                        ShareAlertButton::Role role = ShareAlertButton::Role::normal,
                        bool returnKey = false) {
    return {text(title), role, returnKey};
}

// Carries the return-key flag, so confirmations built with it put Return on Cancel and not on the
// action.
ShareAlertButton cancelButton() {
    return button("Cancel", ShareAlertButton::Role::cancel, true);
}

}  // namespace

std::string photoCountText(int count) {
    return L10n::counted(count, "%lld photos", "%lld photos", "1 photo");
}

std::string galleryCountText(int count) {
    return L10n::counted(count, "%lld galleries", "%lld galleries", "1 gallery");
}

namespace {

std::string sizeLabel(PublishSizeOption size) {
    switch (size) {
        case PublishSizeOption::web:
            return format("Web %lld px", 2048);
        case PublishSizeOption::fullRes:
            return text("Full resolution");
        case PublishSizeOption::original:
            return text("Original files");
    }
    return {};
}

}  // namespace

// The cast finds out whether the service also handles shares. If it can just remove galleries,
// shares_ stays null, the share methods return early and row() leaves out invite, access and
// republish.
PublishedGalleriesViewModel::PublishedGalleriesViewModel(PublishedGalleryStore& store,
                                                         PublishGalleryRemoval& service,
                                                         PublishedGalleriesViewModelPorts ports)
    : store_(store),
      service_(service),
      shares_(dynamic_cast<PublishShareOperations*>(&service)),
      ports_(std::move(ports)),
      self_(std::make_shared<PublishedGalleriesViewModel*>(this)) {}

PublishedGalleriesViewModel::~PublishedGalleriesViewModel() = default;

bool PublishedGalleriesViewModel::isBusy(const std::string& id) const {
    return unpublishingIDs.get().contains(id) || republishing.get().contains(id);
}

std::optional<std::string> PublishedGalleriesViewModel::progressText(const std::string& id) const {
    const auto& map = republishing.get();
    const auto it = map.find(id);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::string> PublishedGalleriesViewModel::errorText(const std::string& id) const {
    const auto& map = errors.get();
    const auto it = map.find(id);
    return it == map.end() ? std::nullopt : std::optional(it->second);
}

// No value clears the id's error. When there was none to clear, the method returns before set(),
// so clearing ahead of an action doesn't publish an unchanged map again.
void PublishedGalleriesViewModel::setError(const std::string& id, std::optional<std::string> value) {
    auto map = errors.get();
    if (value)
        map[id] = std::move(*value);
    else if (!map.erase(id))
        return;
    errors.set(std::move(map));
}

// Titles come from other computers too: each line stays one.
void PublishedGalleriesViewModel::log(const std::string& line) const {
    if (ports_.log) ports_.log(logValue(line));
}

// The window can close while the alert is up; the answer is then dropped. `then` gets the live
// model as a parameter, so callers capture just the entry, and it may be empty for alerts that
// need no answer. Callers compare `pressed` with a position in the alert's button list, so
// reordering the buttons changes what an answer does.
void PublishedGalleriesViewModel::present(
    const ShareAlert& alert,
    std::function<void(PublishedGalleriesViewModel&, int, const std::string&)> then) {
    if (!ports_.presentAlert) return;
    Weak weak = self_;
    ports_.presentAlert(alert, [weak, then = std::move(then)](int pressed, const std::string& field) {
        if (auto self = weak.lock(); self && then) then(**self, pressed, field);
    });
}

void PublishedGalleriesViewModel::showAlert(const std::string& message,
                                            const std::string& informative) {
    present({ShareAlert::Style::informational, message, informative, {button("OK")}, std::nullopt},
            {});
}

void PublishedGalleriesViewModel::copyLink(const PublishedGalleryEntry& entry) {
    if (ports_.copyText) ports_.copyText(entry.link.absoluteString());
    copiedID.set(entry.id);
    // A newer copy supersedes the older one's reset.
    const std::uint64_t generation = ++copyGeneration_;
    Weak weak = self_;
    platform::DispatchQueue::main().asyncAfter(copiedSeconds, [weak, generation] {
        auto self = weak.lock();
        // Copying A and then B brings the counter from 1 to 2. A's timer carries 1 and leaves the
        // mark alone, so B keeps “Copied” for its full time; B's timer carries 2 and clears it.
        if (!self || (*self)->copyGeneration_ != generation) return;
        (*self)->copiedID.set(std::nullopt);
    });
}

void PublishedGalleriesViewModel::setLinkAccess(PublishLinkAccess access,
                                                const PublishedGalleryEntry& entry) {
    // An action on a kind that can't take it, or during another run on the same gallery, is
    // dropped without a message.
    if (!shares_ || entry.kind != PublishedGalleryKind::iCloudShare || isBusy(entry.id)) return;
    if (entry.linkAccess == access) return;
    setError(entry.id, std::nullopt);
    Weak weak = self_;
    PublishedGalleryStore* store = &store_;
    shares_->setLinkAccess(access, entry, [weak, store, entry](auto result) {
        // The store is updated even when the window has closed, because the service has already
        // changed the share; a failure then has no window to appear in and is dropped.
        if (result) {
            store->update(*result);
            return;
        }
        auto self = weak.lock();
        if (!self) return;
        const std::string why = result.error().description();
        (*self)->setError(entry.id, why);
        (*self)->showAlert(format("Couldn't change who can open “%@”", entry.title), why);
    });
}

void PublishedGalleriesViewModel::promptInvite(const PublishedGalleryEntry& entry) {
    if (!shares_ || entry.kind != PublishedGalleryKind::iCloudShare || isBusy(entry.id)) return;
    ShareAlert alert{ShareAlert::Style::informational,
                     format("Invite someone to “%@”", entry.title),
                     text("Type the email address or phone number of their cloud account. They'll "
                          "be able to open the gallery in Quillmarsh — view only."),
                     {button("Invite"), button("Cancel", ShareAlertButton::Role::cancel)},
                     "name@example.org"};
    present(alert, [entry](PublishedGalleriesViewModel& model, int pressed,
                           const std::string& field) {
        if (pressed != 0 || !model.shares_) return;
        // A field of spaces alone counts as no address and sends nothing; otherwise the trimmed
        // address goes both to the service and into the failure text.
        const std::string address = platform::Text::trimWhitespace(field);
        if (address.empty()) return;
        Weak weak = model.self_;
        model.shares_->invite(address, entry, [weak, entry, address](auto result) {
            auto self = weak.lock();
            if (!self) return;
            if (result)
                (*self)->showAlert(format("Invited %@", *result),
                                   format("They'll find “%@” in the cloud once they open the link.",
                                          entry.title));
            else
                (*self)->showAlert(format("Couldn't invite %@", address),
                                   result.error().description());
        });
    });
}

void PublishedGalleriesViewModel::confirmRepublishAsShare(const PublishedGalleryEntry& entry) {
    if (entry.kind != PublishedGalleryKind::webLink || !shares_ || isBusy(entry.id)) return;
    ShareAlert alert{
        ShareAlert::Style::informational,
        format("Republish “%@” as a cloud share?", entry.title),
        format("Its %@ will be downloaded from the old public copy and uploaded again as a cloud "
               "share, then the public copy is removed.",
               photoCountText(entry.photoCount)) +
            "\n\n" +
            text("The link CHANGES: the old one stops working, so anyone you already sent it to "
                 "will need the new one."),
        {button("Republish"), cancelButton()},
        std::nullopt};
    present(alert, [entry](PublishedGalleriesViewModel& model, int pressed, const std::string&) {
        if (pressed == 0) model.republishAsShare(entry);
    });
}

void PublishedGalleriesViewModel::republishAsShare(const PublishedGalleryEntry& entry) {
    if (!shares_) return;
    auto progress = republishing.get();
    // Set before the call: from here isBusy() is true for this id, and row() shows this text in
    // place of the buttons until the first step arrives.
    progress[entry.id] = text("Starting…");
    republishing.set(std::move(progress));
    setError(entry.id, std::nullopt);
    log("♻️ REPUBLISH: richiesto per “" + entry.title + "” (" + entry.id + ")");
    Weak weak = self_;
    PublishedGalleryStore* store = &store_;
    shares_->republishAsShare(
        entry,
        [weak, id = entry.id](const std::string& step) {
            auto self = weak.lock();
            if (!self) return;
            auto map = (*self)->republishing.get();
            map[id] = step;
            (*self)->republishing.set(std::move(map));
        },
        [weak, store, entry](auto result) {
            auto self = weak.lock();
            // The busy mark goes first, on success and failure alike; left behind, it would keep
            // the row without buttons.
            if (self) {
                auto map = (*self)->republishing.get();
                map.erase(entry.id);
                (*self)->republishing.set(std::move(map));
            }
            if (!result) {
                if (!self) return;
                const std::string why = result.error().description();
                (*self)->setError(entry.id, why);
                (*self)->showAlert(format("Couldn't republish “%@”", entry.title),
                                   why + "\n\n" +
                                       text("The gallery is unchanged: the old link still works."));
                return;
            }
            // The new share is stored before the old entry is touched, so there is no moment when
            // neither is listed.
            store->upsert(result->entry);
            const std::string done = format("“%@” is now a cloud share", entry.title);
            // The share exists but the old page is still up. The old entry must stay, since it is
            // what “Unpublish…” works on; its error text makes the row offer a retry and the menu
            // offer removal from the list.
            if (result->legacyStillOnline) {
                if (!self) return;
                (*self)->setError(entry.id, *result->legacyStillOnline);
                (*self)->showAlert(done, format("The old public gallery couldn't be removed (%@) "
                                                "and is still online. It stays in this list so "
                                                "you can try “Unpublish…” again.",
                                                *result->legacyStillOnline));
                return;
            }
            store->remove(entry.id, PublishedGalleryStore::RemovalReason::republishedAsShare);
            if (self)
                (*self)->showAlert(done,
                                   text("The new link is in the list. The old web link no longer works."));
        });
}

void PublishedGalleriesViewModel::confirmUnpublish(const PublishedGalleryEntry& entry) {
    if (unpublishingIDs.get().contains(entry.id)) return;
    const std::string ending =
        entry.isWebGallery()
            ? text(" will be removed from the public site. ")
            : text(" will be removed from the cloud, including for anyone who already opened "
                   "the share. ");
    ShareAlert alert{ShareAlert::Style::warning,
                     format("Unpublish “%@”?", entry.title),
                     format("The gallery and its %@", photoCountText(entry.photoCount)) + ending +
                         text("Anyone with the link will no longer be able to open it. This "
                              "can't be undone."),
                     {button("Unpublish", ShareAlertButton::Role::destructive), cancelButton()},
                     std::nullopt};
    present(alert, [entry](PublishedGalleriesViewModel& model, int pressed, const std::string&) {
        if (pressed == 0) model.unpublish(entry);
    });
}

void PublishedGalleriesViewModel::unpublish(const PublishedGalleryEntry& entry) {
    // Marks the gallery and clears its old error before calling the service, so the row drops its
    // buttons at once and a repeated confirmUnpublish() for this id returns early.
    auto ids = unpublishingIDs.get();
    ids.insert(entry.id);
    unpublishingIDs.set(std::move(ids));
    setError(entry.id, std::nullopt);
    log("🗑️ UNPUBLISH: richiesto per “" + entry.title + "” (" + entry.id + ", " +
        std::to_string(entry.photoCount) + " foto)");
    Weak weak = self_;
    PublishedGalleryStore* store = &store_;
    // The log function is copied into the callback, since ports_ goes away with the model and a
    // failure after closing still has to be written down.
    service_.unpublish(entry, [weak, store, entry, log = ports_.log](auto result) {
        auto self = weak.lock();
        if (self) {
            auto ids = (*self)->unpublishingIDs.get();
            ids.erase(entry.id);
            (*self)->unpublishingIDs.set(std::move(ids));
        }
        if (result) {
            if (self) (*self)->setError(entry.id, std::nullopt);
            // Removal waits for the service's success; taken out earlier, a gallery that stayed
            // online would be gone from the list with no way to retry from here.
            store->remove(entry.id, PublishedGalleryStore::RemovalReason::unpublishedFromList);
            return;
        }
        const std::string why = result.error().description();
        // Without a window there is no alert: the log line is the trace left, and the entry
        // remains in the store to be tried again later.
        if (!self) {
            if (log)
                log("⚠️ UNPUBLISH: “" + entry.title +
                    "” fallito a finestra chiusa — resta in lista: " + why);
            return;
        }
        (*self)->setError(entry.id, why);
        (*self)->showUnpublishFailure(entry, why);
    });
}

void PublishedGalleriesViewModel::showUnpublishFailure(const PublishedGalleryEntry& entry,
                                                       const std::string& message) {
    ShareAlert alert{ShareAlert::Style::warning,
                     format("Couldn't unpublish “%@”", entry.title),
                     message + "\n\n" +
                         text("The gallery is still online and stays in this list so you can try "
                              "again. “Remove from List Only” forgets it here without taking it "
                              "offline."),
                     {button("OK"), button("Remove from List Only")},
                     std::nullopt};
    // Button 0 is OK and changes nothing. Button 1 passes `confirmed` as true, since this alert
    // already explained that the gallery stays online; false would ask a second time.
    present(alert, [entry](PublishedGalleriesViewModel& model, int pressed, const std::string&) {
        if (pressed == 1) model.removeFromListOnly(entry, true);
    });
}

// Runs in two passes: perform() calls it with `confirmed` false, which shows the alert, and the
// answer calls it again with true. The busy test is repeated on the second pass, so a gallery that
// became busy while the alert was open is left alone.
void PublishedGalleriesViewModel::removeFromListOnly(const PublishedGalleryEntry& entry,
                                                     bool confirmed) {
    if (isBusy(entry.id)) return;
    if (confirmed) {
        log("🗑️ UNPUBLISH: “" + entry.title + "” (" + entry.id +
            ") tolta SOLO dalla lista locale — resta online");
        setError(entry.id, std::nullopt);
        store_.remove(entry.id, PublishedGalleryStore::RemovalReason::forgottenLocally);
        return;
    }
    // The alert includes the link, which the list no longer shows once the entry is removed.
    ShareAlert alert{
        ShareAlert::Style::warning,
        format("Remove “%@” from this list only?", entry.title),
        text("The gallery stays online and anyone with the link can still open it. You will no "
             "longer be able to unpublish it from here; it can still be deleted with the cloud "
             "service's administration tools.") +
            "\n\n" + format("Link: %@", entry.link.absoluteString()),
        {button("Remove from List", ShareAlertButton::Role::destructive), cancelButton()},
        std::nullopt};
    present(alert, [entry](PublishedGalleriesViewModel& model, int pressed, const std::string&) {
        if (pressed == 0) model.removeFromListOnly(entry, true);
    });
}

// Builds the row from the entry and the current maps without changing anything, so it has to be
// called again whenever errors, copiedID or either busy collection changes.
PublishedGalleryRowContent PublishedGalleriesViewModel::row(
    const PublishedGalleryEntry& entry,
    const std::function<std::string(platform::Date)>& formatDate) const {
    using Action = PublishedGalleryAction;
    PublishedGalleryRowContent content;
    content.title = entry.title;
    switch (entry.kind) {
        case PublishedGalleryKind::webLink:
            content.badge = {text("web link (legacy)"), false};
            break;
        case PublishedGalleryKind::publicWeb:
            content.badge = {text("public web page"), true};
            break;
        // A share open to anyone with the link is the plain case and gets no badge.
        case PublishedGalleryKind::iCloudShare:
            if (entry.linkAccess == PublishLinkAccess::invitedOnly)
                content.badge = {text("invited only"), true};
            break;
    }
    // An empty formatDate leaves the date blank but keeps the separators: 12 photos at full size
    // read “12 photos · Full resolution · ” in English.
    content.summary = photoCountText(entry.photoCount) + " · " + sizeLabel(entry.sizeOption) +
                      " · " + (formatDate ? formatDate(entry.createdAt) : std::string());
    content.link = entry.link.absoluteString();
    content.error = errorText(entry.id);
    const bool busy = isBusy(entry.id);
    // Both tests include shares_, so with a removal-only service the row leaves out actions whose
    // methods would return at once. A public web page matches neither.
    const bool share = entry.kind == PublishedGalleryKind::iCloudShare && shares_;
    const bool legacy = entry.kind == PublishedGalleryKind::webLink && shares_;
    const std::string unpublishTitle = content.error ? text("Retry Unpublish…") : text("Unpublish…");

    if (auto progress = progressText(entry.id))
        content.busyText = *progress;
    else if (unpublishingIDs.get().contains(entry.id))
        content.busyText = text("Unpublishing…");
    else {
        content.buttons.push_back(
            {Action::copyLink, copiedID.get() == entry.id ? text("Copied") : text("Copy Link")});
        if (share) content.buttons.push_back({Action::invite, text("Invite…")});
        if (legacy) content.buttons.push_back({Action::republish, text("Republish…")});
        content.buttons.push_back({Action::unpublish, unpublishTitle});
    }

    // The menu keeps its items while the gallery is busy, with those that would start another
    // operation switched off by !busy; copying and opening the link stay available.
    content.menu.push_back({Action::copyLink, text("Copy Link")});
    content.menu.push_back({Action::openLink, text("Open Link")});
    if (share) {
        content.menu.push_back({Action::invite, text("Invite Someone…"), !busy, true});
        // The wording names the access a click would switch to, the opposite of the current one;
        // perform() works out the same flip.
        content.menu.push_back({Action::changeAccess,
                                entry.linkAccess == PublishLinkAccess::invitedOnly
                                    ? text("Let Anyone with the Link View")
                                    : text("Restrict to Invited People"),
                                !busy});
    } else if (legacy) {
        content.menu.push_back({Action::republish, text("Republish as Cloud Share…"), !busy, true});
    }
    content.menu.push_back({Action::unpublish, text("Unpublish…"), !busy, true});
    // Appears while the gallery has an error, and goes again once a new attempt clears it.
    if (content.error)
        content.menu.push_back({Action::removeFromList, text("Remove from List Only…"), !busy});
    return content;
}

// Unpublishing, republishing and removal from the list open a confirmation first, and inviting
// asks for an address; copying, opening and the access change go ahead without a question.
void PublishedGalleriesViewModel::perform(PublishedGalleryAction action,
                                          const PublishedGalleryEntry& entry) {
    switch (action) {
        case PublishedGalleryAction::copyLink:
            return copyLink(entry);
        case PublishedGalleryAction::openLink:
            if (ports_.openURL) ports_.openURL(entry.link);
            return;
        case PublishedGalleryAction::invite:
            return promptInvite(entry);
        case PublishedGalleryAction::changeAccess:
            return setLinkAccess(entry.linkAccess == PublishLinkAccess::invitedOnly
                                     ? PublishLinkAccess::anyoneWithLink
                                     : PublishLinkAccess::invitedOnly,
                                 entry);
        case PublishedGalleryAction::republish:
            return confirmRepublishAsShare(entry);
        case PublishedGalleryAction::unpublish:
            return confirmUnpublish(entry);
        case PublishedGalleryAction::removeFromList:
            return removeFromListOnly(entry, false);
    }
}

}  // namespace quillmarsh
