// Seconds since the user's last key, mouse or wheel input in the desktop
// session: the X11 screen-saver extension where the session has one (loaded
// at run time, so the program runs without it); none otherwise, when only the
// program's own input events (fed by the Qt layer) count. Any thread.
#pragma once

#include <memory>
#include <optional>

namespace platform {

class IdleSource {
public:
    virtual ~IdleSource() = default;
    virtual std::optional<double> secondsSinceLastInput() const = 0;

    // The session's source: X11 when $DISPLAY names a server with the
    // extension, else one that answers none.
    static std::shared_ptr<IdleSource> session();
};

}  // namespace platform
