/*
 * Backs one window about a shared folder: replaceable functions, the ports, reach the sharing
 * service, and a model turns their answers into published values and row texts. A load reads the
 * state on a global queue and publishes it on the main queue. A change by the user sets busy,
 * makes its blocking call on a global queue, then loads again, so the rows come from a new read
 * and not from the change's own result. Busy falls once that reload has finished; until then
 * further changes are ignored. Queued blocks hold the model weakly, so they don't keep it alive.
 */
#include "app/sharing/FolderShareParticipants.hpp"

#include "app/sharing/FolderShareBadges.hpp"
#include "app/sharing/FolderShareCommands.hpp"
#include "app/sharing/FolderShareService.hpp"
#include "app/sync/CloudKitEnvironment.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

// Replaces a service failure by its text, because the ports promise plain strings. A void result
// has nothing to move out, hence the separate branch for it.
template <typename Value>
std::expected<Value, std::string> described(std::expected<Value, FolderShareFailure> result) {
    if (!result) return std::unexpected(result.error().description());
    if constexpr (std::is_void_v<Value>)
        return {};
    else
        return std::move(*result);
}

}  // namespace

FolderShareParticipantsPorts FolderShareParticipantsPorts::standard(
    std::function<void(const std::string&)> copyText) {
    FolderShareParticipantsPorts p;
    // Written out instead of going through described(), since state() fails with a
    // FolderShareError and not a FolderShareFailure.
    p.state = [](const platform::URL& folder) -> std::expected<BTFolderShareState, std::string> {
        auto state = FolderShareService::shared().state(folder);
        if (!state) return std::unexpected(state.error().description());
        return std::move(*state);
    };
    p.setPermission = [](Permission permission, const std::string& id,
                         const platform::URL& folder) {
        return described(FolderShareService::shared().setPermission(permission, id, folder));
    };
    p.removeParticipant = [](const std::string& id, const platform::URL& folder) {
        return described(FolderShareService::shared().removeParticipant(id, folder));
    };
    // The repair is a side effect of folderShare(), which makes the share anew when its zone has
    // none. The record itself isn't needed here, so only success or the error text is passed on.
    p.repair = [](const platform::URL& folder) -> std::expected<void, std::string> {
        auto share = FolderShareService::shared().folderShare(folder);
        if (!share) return std::unexpected(share.error().description());
        return {};
    };
    p.badges = &FolderShareBadges::shared();
    p.refreshBadges = [] { FolderShareBadges::shared().refresh(); };
    p.isDevelopment = [] {
        return CloudKitEnvironment::current() == platform::cloud::Environment::development;
    };
    p.markedLink = [](const std::string& link) { return CloudKitEnvironment::markedName(link); };
    p.copyText = std::move(copyText);
    p.openSharingOptions = [](const platform::URL& folder) {
        FolderShareCommands::shared().openSharingOptions(folder);
    };
    p.stopSharing = [](const platform::URL& folder) {
        FolderShareCommands::shared().confirmAndStopSharing(folder);
    };
    return p;
}

FolderShareParticipantsModel::FolderShareParticipantsModel(platform::URL folder,
                                                           FolderShareParticipantsPorts ports)
    : folderURL(std::move(folder)), ports_(std::move(ports)) {}

std::shared_ptr<FolderShareParticipantsModel> FolderShareParticipantsModel::make(
    platform::URL folder, FolderShareParticipantsPorts ports) {
    // The constructor is private, so std::make_shared couldn't reach it. The model must be owned
    // by a shared_ptr, because load() and runChange() take weak references to it.
    return std::shared_ptr<FolderShareParticipantsModel>(
        new FolderShareParticipantsModel(std::move(folder), std::move(ports)));
}

std::string FolderShareParticipantsModel::windowTitle() const {
    // Title of the participants window
    return L10n::format(L10n::text("share.people.window", "“%@” — Shared With"),
                        folderURL.lastPathComponent());
}

FolderShareParticipantsModel::Body FolderShareParticipantsModel::body() const {
    // Tested first because a failed reload keeps the previous state: a model can hold both a state
    // and an error, and then the error is shown.
    if (loadError.get()) return Body::loadError;
    const auto current = state.get();
    if (!current) return Body::loading;
    if (!current->isShared) return Body::noShare;
    return current->invitees().empty() ? Body::nobodyInvited : Body::people;
}

bool FolderShareParticipantsModel::showsLink() const {
    const Body shown = body();
    if (shown != Body::people && shown != Body::nobodyInvited && shown != Body::noShare)
        return false;
    const auto current = state.get();
    return current && current->url;
}

bool FolderShareParticipantsModel::showsDevelopmentNote() const {
    return showsLink() && ports_.isDevelopment && ports_.isDevelopment();
}

bool FolderShareParticipantsModel::showsExcludedShares() const {
    const Body shown = body();
    return (shown == Body::people || shown == Body::nobodyInvited || shown == Body::noShare) &&
           !excludedShares.get().empty();
}

// Refreshes the excluded names at once on the calling thread, then the state asynchronously.
// `then` runs on every path: without a state port, after a failed read, and even when the model is
// gone by then.
void FolderShareParticipantsModel::load(std::function<void()> then) {
    excludedShares.set(ports_.badges ? ports_.badges->innerShareNames(folderURL)
                                     : std::vector<std::string>{});
    if (!ports_.state) {
        if (then) then();
        return;
    }
    std::weak_ptr<FolderShareParticipantsModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, read = ports_.state, folder = folderURL, then = std::move(then)] {
            auto result =
                std::make_shared<std::expected<BTFolderShareState, std::string>>(read(folder));
            platform::DispatchQueue::main().async([weak, result, then] {
                if (auto model = weak.lock()) {
                    if (*result) {
                        model->state.set(std::move(**result));
                        // Success clears an earlier error, while a failure leaves the earlier
                        // state untouched.
                        model->loadError.set(std::nullopt);
                    } else {
                        model->loadError.set(result->error());
                    }
                }
                if (then) then();
            });
        });
}

// `change` must not touch the model, as it runs on a global queue; the callers give it copies of
// the port, the ID and the folder. It runs to its end even if the model has been destroyed
// meanwhile.
void FolderShareParticipantsModel::runChange(std::function<void()> change,
                                             std::function<void()> after) {
    // Set before anything is queued, so a second action on the main thread already finds it true.
    busy.set(true);
    std::weak_ptr<FolderShareParticipantsModel> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, change = std::move(change), after = std::move(after)] {
            change();
            platform::DispatchQueue::main().async([weak, after] {
                auto model = weak.lock();
                if (!model) return;
                // Runs before the reload and still under busy. With the model gone, neither this
                // nor the reload happens.
                if (after) after();
                model->load([weak] {
                    if (auto reloaded = weak.lock()) reloaded->busy.set(false);
                });
            });
        });
}

void FolderShareParticipantsModel::choosePermission(const BTSharePerson& person,
                                                    Permission permission) {
    if (permission == person.permission || busy.get() || !ports_.setPermission) return;
    // A failure is not shown: the reload shows the share as the server has it.
    runChange([set = ports_.setPermission, permission, id = person.id, folder = folderURL] {
        (void)set(permission, id, folder);
    });
}

void FolderShareParticipantsModel::remove(const BTSharePerson& person) {
    if (busy.get() || !ports_.removeParticipant) return;
    runChange([drop = ports_.removeParticipant, id = person.id, folder = folderURL] {
        (void)drop(id, folder);
    });
}

void FolderShareParticipantsModel::repair() {
    if (busy.get() || !ports_.repair) return;
    // Drops the text of the last attempt, so it doesn't stand beside the one now starting.
    repairError.set(std::nullopt);
    // Written on the global queue and read on the main queue. That needs no lock, because the
    // reading block is queued only after the change has returned.
    auto failure = std::make_shared<std::optional<std::string>>();
    std::weak_ptr<FolderShareParticipantsModel> weak = weak_from_this();
    runChange(
        [fix = ports_.repair, folder = folderURL, failure] {
            if (auto repaired = fix(folder); !repaired) *failure = repaired.error();
        },
        [weak, failure, refresh = ports_.refreshBadges] {
            if (auto model = weak.lock(); model && *failure) model->repairError.set(*failure);
            // Refreshed after a failure too: a repair that finds the zone gone clears the folder's
            // share mark and still reports an error.
            if (refresh) refresh();
        });
}

void FolderShareParticipantsModel::copyLink() {
    const auto current = state.get();
    if (!current || !current->url || !ports_.copyText) return;
    // Without a markedLink port the link is copied unmarked.
    ports_.copyText(ports_.markedLink ? ports_.markedLink(*current->url) : *current->url);
}

void FolderShareParticipantsModel::openSharingOptions() {
    if (ports_.openSharingOptions) ports_.openSharingOptions(folderURL);
}

// Leaves busy alone and starts no reload: what is shown stays as last read until the next load().
void FolderShareParticipantsModel::stopSharing() {
    if (busy.get()) return;
    if (ports_.stopSharing) ports_.stopSharing(folderURL);
}

std::string FolderShareParticipantsModel::personName(const BTSharePerson& person) {
    // Placeholder name for a share participant with no known identity
    return person.name ? *person.name : L10n::text("share.participant.unnamed", "Invited person");
}

std::string FolderShareParticipantsModel::statusText(Acceptance acceptance) {
    switch (acceptance) {
        case Acceptance::pending:
            // Participant status
            return L10n::text("share.status.pending", "Invitation sent");
        case Acceptance::accepted:
            // Participant status
            return L10n::text("share.status.accepted", "Accepted");
        case Acceptance::removed:
            // Participant status
            return L10n::text("share.status.removed", "Removed");
        case Acceptance::unknown:
            // Falls to the text below, which also serves any value that no case names.
            break;
    }
    // Participant status
    return L10n::text("share.status.unknown", "Unknown");
}

std::string FolderShareParticipantsModel::permissionText(Permission permission) {
    // Share permission: read write
    return permission == Permission::readWrite ? L10n::text("share.permission.write", "Can edit")
                                               // Share permission: read only
                                               : L10n::text("share.permission.read", "Can view");
}

}  // namespace quillmarsh
