/*
 * Adds and removes a share's participants through one identity test, so both match a person the
 * same way: by user record name, else by e-mail, else by phone number.
 */
#include "platform/cloud/values/Share.hpp"

#include <algorithm>

namespace platform::cloud {

namespace {

// Two participants are one person when any identity they both carry agrees.
bool samePerson(const ShareParticipant& a, const ShareParticipant& b) {
    const auto& x = a.userIdentity;
    const auto& y = b.userIdentity;
    // The first kind of identity both carry settles it alone: differing record names give false
    // even when the e-mail addresses agree.
    if (x.userRecordID && y.userRecordID)
        return x.userRecordID->recordName == y.userRecordID->recordName;
    if (x.lookupInfo && y.lookupInfo) {
        if (x.lookupInfo->emailAddress && y.lookupInfo->emailAddress)
            return *x.lookupInfo->emailAddress == *y.lookupInfo->emailAddress;
        if (x.lookupInfo->phoneNumber && y.lookupInfo->phoneNumber)
            return *x.lookupInfo->phoneNumber == *y.lookupInfo->phoneNumber;
    }
    return false;
}

}  // namespace

bool ShareData::addParticipant(ShareParticipant participant) {
    if (std::ranges::any_of(participants,
                            [&](const auto& p) { return samePerson(p, participant); }))
        return false;
    // Only unknown values are replaced; what the caller chose is kept.
    if (participant.role == ParticipantRole::unknown)
        participant.role = ParticipantRole::privateUser;
    if (participant.permission == ParticipantPermission::unknown)
        participant.permission = ParticipantPermission::readOnly;
    if (participant.acceptanceStatus == ParticipantAcceptance::unknown)
        participant.acceptanceStatus = ParticipantAcceptance::pending;
    participants.push_back(std::move(participant));
    return true;
}

bool ShareData::removeParticipant(const ShareParticipant& participant) {
    // More than one entry can go: a participant with an e-mail and a phone number removes an entry
    // holding only that e-mail and another holding only that phone.
    auto removed =
        std::erase_if(participants, [&](const auto& p) { return samePerson(p, participant); });
    return removed > 0;
}

}  // namespace platform::cloud
