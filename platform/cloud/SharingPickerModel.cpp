/*
 * Keeps an editable copy of a share for a dialog and replays the owner's edits whenever a newer
 * copy of that share comes from the server. Each change goes through apply(), which alters the
 * local share at once and also records the edit as a function. rows(), link() and mailtoURL() read
 * the altered copy; save() uploads it, and adopt() replaces it with a fetched one. The recorded
 * edits are dropped once a save succeeds, so hasChanges() turns false only then.
 */
#include "platform/cloud/SharingPickerModel.hpp"

#include <algorithm>

#include "platform/L10n.hpp"
#include "platform/URL.hpp"

namespace platform::cloud {

namespace {

std::string text(std::string_view key, std::string_view english) {
    return L10n::text(key, english);
}

std::string permissionText(ParticipantPermission permission) {
    switch (permission) {
        case ParticipantPermission::readWrite:
            return text("sharing.picker.permission.readWrite", "Can make changes");
        case ParticipantPermission::readOnly:
            return text("sharing.picker.permission.readOnly", "Can view");
        default:
            return text("sharing.picker.permission.none", "No access");
    }
}

std::string statusText(ParticipantAcceptance acceptance) {
    switch (acceptance) {
        case ParticipantAcceptance::accepted:
            return text("sharing.picker.status.accepted", "Accepted");
        case ParticipantAcceptance::removed:
            return text("sharing.picker.status.removed", "Removed");
        default:
            return text("sharing.picker.status.invited", "Invited");
    }
}

}  // namespace

std::optional<std::string> participantDisplayName(const UserIdentity& identity) {
    if (identity.nameComponents)
        if (auto name = identity.nameComponents->formatted(); !name.empty()) return name;
    if (identity.lookupInfo) {
        const auto& address = *identity.lookupInfo;
        if (address.emailAddress && !address.emailAddress->empty()) return address.emailAddress;
        if (address.phoneNumber && !address.phoneNumber->empty()) return address.phoneNumber;
    }
    return std::nullopt;
}

std::string markedShareLink(const std::string& link, Environment environment) {
    constexpr std::string_view mark = "~development";
    // A link that already ends in the mark is returned as it is, so marking twice gives the same
    // result. A link ending in "#x" becomes "#x~development"; one without "#" gains
    // "#~development".
    if (environment != Environment::development || link.empty() || link.ends_with(mark))
        return link;
    return link + (link.find('#') == std::string::npos ? "#" : "") + std::string(mark);
}

namespace {
// The owner and people marked as removed do not count as invited. A record that carries no share
// data gives false.
bool anyoneInvited(const Record& share) {
    const ShareData* data = share.share();
    return data && std::ranges::any_of(data->participants, [](const ShareParticipant& p) {
               return p.role != ParticipantRole::owner &&
                      p.acceptanceStatus != ParticipantAcceptance::removed;
           });
}
}  // namespace

// invitesAnyone_ is computed from share_, not from the moved-from parameter. This relies on share_
// being declared before invitesAnyone_ in the class, since members are initialised in declaration
// order.
SharingPickerModel::SharingPickerModel(std::shared_ptr<Container> container, Record share)
    : container_(std::move(container)),
      share_(std::move(share)),
      invitesAnyone_(anyoneInvited(share_)) {}

void SharingPickerModel::adopt(Record server) {
    if (!server.share()) return;
    // Taken before the unsaved edits are replayed, because the flag describes what the server
    // holds and not what the dialog shows.
    invitesAnyone_ = anyoneInvited(server);
    for (const auto& edit : edits_) edit(*server.share());
    share_ = std::move(server);
}

std::vector<SharingPickerModel::Row> SharingPickerModel::rows() const {
    std::vector<Row> rows;
    const ShareData* data = share_.share();
    if (!data) return rows;
    const auto name = [](const ShareParticipant& p) {
        return participantDisplayName(p.userIdentity)
            .value_or(text("sharing.picker.unknownPerson", "Unknown person"));
    };
    // Only an owner looking at their own share sees "You"; a participant sees the owner's name in
    // row 0.
    const bool mine = data->currentUserParticipant &&
                      data->currentUserParticipant->role == ParticipantRole::owner;
    rows.push_back({mine ? text("sharing.picker.you", "You") : name(data->owner),
                    text("sharing.picker.status.owner", "Owner"),
                    permissionText(ParticipantPermission::readWrite), true,
                    ParticipantPermission::readWrite});
    for (const auto& p : data->participants)
        rows.push_back({name(p), statusText(p.acceptanceStatus), permissionText(p.permission),
                        false, p.permission});
    return rows;
}

std::optional<std::string> SharingPickerModel::link() const {
    const ShareData* data = share_.share();
    if (!data || !data->url) return std::nullopt;
    return markedShareLink(*data->url, container_->environment());
}

std::optional<std::string> SharingPickerModel::mailtoURL() const {
    auto shared = link();
    if (!shared) return std::nullopt;
    const std::string subject = text("sharing.picker.mail.subject", "Photos shared with you");
    return "mailto:?subject=" + platform::percentEncodedQueryValue(subject) +
           "&body=" + platform::percentEncodedQueryValue(*shared);
}

// The edit runs now for display and is stored to run again on another copy of the share. It must
// therefore capture values, not row numbers or pointers into the current participants.
void SharingPickerModel::apply(Edit edit) {
    if (ShareData* data = share_.share()) edit(*data);
    edits_.push_back(std::move(edit));
}

Result<void> SharingPickerModel::addPerson(const std::string& address,
                                           ParticipantPermission permission, Stop stop) {
    const auto first = address.find_first_not_of(" \t");
    if (first == std::string::npos)
        return fail(
            CloudErrorCode::invalidArguments,
            text("sharing.picker.error.noAddress", "Enter an e-mail address or a phone number"));
    // For "  a@b " first is 2 and the last character kept is at 4, so the length is 4 - 2 + 1 = 3.
    const std::string trimmed = address.substr(first, address.find_last_not_of(" \t") - first + 1);
    LookupInfo lookup;
    if (trimmed.find('@') != std::string::npos)
        lookup.emailAddress = trimmed;
    else
        lookup.phoneNumber = trimmed;
    auto person = container_->shareParticipant(lookup, stop);
    if (!person) {
        if (person.error().code == CloudErrorCode::unknownItem)
            return fail(CloudErrorCode::unknownItem,
                        L10n::format(text("sharing.picker.error.noAccount",
                                          "No account on this server for %@"),
                                     trimmed));
        return std::unexpected(person.error());
    }
    person->permission = permission;
    apply([person = *person](ShareData& data) { data.addParticipant(person); });
    return {};
}

void SharingPickerModel::setPermission(std::size_t row, ParticipantPermission permission) {
    const ShareData* data = share_.share();
    // Row 0 is the owner, so row n stands for participants[n - 1] and the last valid row equals
    // the number of participants. Other rows are ignored without an error.
    if (!data || row == 0 || row > data->participants.size()) return;
    // The person is matched by user record ID, because a replay may meet a share whose
    // participants are in another order.
    apply([identity = data->participants[row - 1].userIdentity, permission](ShareData& data) {
        for (auto& p : data.participants)
            if (p.userIdentity.userRecordID == identity.userRecordID) p.permission = permission;
    });
}

void SharingPickerModel::removePerson(std::size_t row) {
    const ShareData* data = share_.share();
    if (!data || row == 0 || row > data->participants.size()) return;
    apply([person = data->participants[row - 1]](ShareData& data) {
        data.removeParticipant(person);
    });
}

void SharingPickerModel::setLinkAccess(ParticipantPermission permission) {
    apply([permission](ShareData& data) { data.publicPermission = permission; });
}

Result<void> SharingPickerModel::save(Stop stop) {
    auto& database = container_->privateCloudDatabase();
    auto saved = database.saveRecord(share_, SavePolicy::ifServerRecordUnchanged, stop);
    if (!saved && saved.error().code == CloudErrorCode::serverRecordChanged &&
        saved.error().serverRecord && saved.error().serverRecord->share()) {
        // The edits are replayed on a copy of the server's share, which keeps what others changed
        // there. This happens once: a second conflict is returned as an error.
        Record again = *saved.error().serverRecord;
        for (const auto& edit : edits_) edit(*again.share());
        saved = database.saveRecord(again, SavePolicy::ifServerRecordUnchanged, stop);
    }
    // On failure share_ and edits_ stay as they were, so the caller can save again or adopt a
    // newer share.
    if (!saved) return std::unexpected(saved.error());
    share_ = std::move(*saved);
    edits_.clear();
    invitesAnyone_ = anyoneInvited(share_);
    return {};
}

}  // namespace platform::cloud
