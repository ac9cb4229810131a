// What the sharing dialog shows and changes of one zone-wide share: its
// people with their status and permission, its link access and link, and the
// edits the owner makes before saving. The calls that reach the server block
// and run on the caller's queue, never the main queue; the rest is plain
// state. One dialog owns one model.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/Container.hpp"
#include "platform/cloud/values/Record.hpp"

namespace platform::cloud {

// The formatted name of the identity, else its e-mail address, else its
// telephone number (each only when not empty), else none.
std::optional<std::string> participantDisplayName(const UserIdentity& identity);

// A Development build's link carries a fragment ending in "~development":
// appended to a fragment it has, or as a new one; Production's is unchanged.
std::string markedShareLink(const std::string& link, Environment environment);

class SharingPickerModel {
public:
    struct Row {
        std::string name;    // "You" for the owner, participantDisplayName(), else "Unknown person"
        std::string status;  // "Owner", "Invited", "Accepted", "Removed"
        std::string permission;  // "Can view", "Can make changes", "No access"
        bool isOwner = false;
        ParticipantPermission level = ParticipantPermission::none;
        bool operator==(const Row&) const = default;
    };

    // `share` is the zone-wide share record as fetched or saved.
    SharingPickerModel(std::shared_ptr<Container> container, Record share);

    std::vector<Row> rows() const;
    ParticipantPermission linkAccess() const { return share_.share()->publicPermission; }
    // The link to copy (marked in Development) and a mailto: address with it; none before the first
    // save.
    std::optional<std::string> link() const;
    std::optional<std::string> mailtoURL() const;

    // Looks the address (an e-mail address when it holds "@", else a phone
    // number) up and lists the person; the error's text says why not, "No
    // account on this server for <address>" when nobody has it. Blocks.
    Result<void> addPerson(const std::string& address, ParticipantPermission permission,
                           Stop stop = {});
    // Rows as rows() lists them; the owner's row cannot be changed.
    void setPermission(std::size_t row, ParticipantPermission permission);
    void removePerson(std::size_t row);
    void setLinkAccess(ParticipantPermission permission);
    bool hasChanges() const { return !edits_.empty(); }

    // Saves unless the share changed on the server since it was read; then
    // the edits go once more onto the server's share and that is saved.
    // Blocks; the saved share becomes the model's.
    Result<void> save(Stop stop = {});

    // The server's share as fetched again (people who accepted since, for
    // example) becomes the model's, with the edits not saved yet on top.
    void adopt(Record server);
    // Whether the share as the server holds it invites anyone.
    bool invitesAnyone() const { return invitesAnyone_; }
    const RecordID& shareID() const { return share_.recordID(); }
    const std::shared_ptr<Container>& container() const { return container_; }

private:
    using Edit = std::function<void(ShareData&)>;
    void apply(Edit edit);

    std::shared_ptr<Container> container_;
    Record share_;
    std::vector<Edit> edits_;
    bool invitesAnyone_ = false;
};

}  // namespace platform::cloud
