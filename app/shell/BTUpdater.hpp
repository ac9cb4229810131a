// The software-update controller behind "Check for Updates…". On this system the
// program is updated with the system's packages, so nothing is checked,
// downloaded or installed here: the command tells the user so. Main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class BTUpdater {
public:
    // Shows a message to the user; the window layer installs one at launch.
    using Presenter = std::function<void(const std::string& title, const std::string& message)>;

    // Made on first use, never destroyed.
    static BTUpdater& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // The action of the "Check for Updates…" items; the sender is not used.
    void checkForUpdates(const void* sender = nullptr);
    // The message of the command.
    static std::string systemPackagesMessage();

    // Without a presenter the message goes to the session log only.
    void setPresenter(Presenter presenter);
    bool hasPresenter() const { return static_cast<bool>(presenter_); }

private:
    Presenter presenter_;
};

}  // namespace quillmarsh
