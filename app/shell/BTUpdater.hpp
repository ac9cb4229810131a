// The software-update controller behind "Check for Updates…". The program is
// built from its source code and no package of it exists, so nothing is
// checked, downloaded or installed here: the command tells the user so and how
// a newer version is had. Main thread.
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
    static std::string noUpdaterMessage();

    // Without a presenter the message goes to the session log only.
    void setPresenter(Presenter presenter);
    bool hasPresenter() const { return static_cast<bool>(presenter_); }

private:
    Presenter presenter_;
};

}  // namespace quillmarsh
