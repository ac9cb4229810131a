// Who changed a photo of a shared folder: per shared-folder zone, the display
// names of the people taking part in its share, learnt from the share
// whenever one is at hand, and the signed-in user's own record name so that
// the user's own changes name nobody. Answers at once and never waits for the
// network: an unknown name is "Someone" while the zone's share is fetched in
// the background. Any thread; one lock, never held across a server call.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/cloud/Container.hpp"
#include "platform/cloud/values/Share.hpp"

namespace quillmarsh {

// What the shared-folder work needs of the cloud and of the program around it.
struct SharedFolderCloudPorts {
    // The program's container; none when the program is not entitled to it
    // or no account is usable. Called from global queues.
    std::function<std::shared_ptr<platform::cloud::Container>()> container;
    std::function<bool()> isSyncEnabled;
    // A share participant's identifier (its user record, else its address)
    // and display name.
    std::function<std::string(const platform::cloud::ShareParticipant&)> personID;
    std::function<std::optional<std::string>(const platform::cloud::ShareParticipant&)> personName;
    // The container from the settings (entitlement checked, opened once) and
    // library sync's switch; no names until the shell gives the rule.
    static SharedFolderCloudPorts live();
};

class SharedFolderPeople : public std::enable_shared_from_this<SharedFolderPeople> {
public:
    struct Ports {
        SharedFolderCloudPorts cloud;
        // The owner's record name of the first mirrored folder of the zone, in
        // the order of display names.
        std::function<std::optional<std::string>(const std::string& zoneName)> mirroredOwner;
    };

    // The answer when no name is known.
    static std::string someone();

    explicit SharedFolderPeople(Ports ports) : ports_(std::move(ports)) {}
    void setPorts(Ports ports);

    // Merges the share's named participants into the zone's names.
    void learnNames(const platform::cloud::ShareData& share, const std::string& zoneName);
    // The participant's learnt name, else "Someone" (and the zone's share is
    // fetched unless a fetch runs).
    std::string displayName(const std::optional<std::string>& participantID,
                            const std::string& zoneName);
    // Starts a background fetch of the zone's share unless one runs.
    void resolveNames(const std::string& zoneName);
    std::optional<std::string> cachedName(const std::string& participantID,
                                          const std::string& zoneName) const;
    // Starts a background fetch of the user's own record name unless known or running.
    void resolveOwnIdentity();
    std::optional<std::string> ownRecordName() const;
    // The zone is no longer shared with the user: its names go.
    void forgetZone(const std::string& zoneName);

private:
    Ports ports() const;
    void learnFromZone(const std::string& zoneName, const std::shared_ptr<platform::cloud::Container>& container);

    mutable std::mutex lock_;
    Ports ports_;                                                    // lock_
    std::map<std::string, std::map<std::string, std::string>> names_;  // lock_
    std::set<std::string> inFlight_;                                 // lock_
    std::optional<std::string> ownRecordName_;                       // lock_
    bool resolvingOwnIdentity_ = false;                              // lock_
};

}  // namespace quillmarsh
