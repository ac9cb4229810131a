// The in-memory log of what happened where edits of a shared folder's two
// sides met: the 40 newest events, newest first, and the number of events
// recorded since launch. Both published, changed only on the main thread;
// recorders on other threads hand events over with post().
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Date.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SharedFolderActivity {
public:
    static constexpr std::size_t capacity = 40;

    enum class Kind { applied, setAside, superseded, refused };

    struct Event {
        platform::UUID id;
        platform::Date date;
        Kind kind = Kind::refused;
        std::string fileName;
        std::optional<std::string> person;
        std::optional<std::string> folderName;
        std::optional<platform::URL> revealURL;
        bool inHistory = false;
        bool operator==(const Event&) const = default;
    };

    static SharedFolderActivity& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Main thread.
    void record(Event event);
    // Any thread: records the event on the main queue; returns at once.
    static void post(Event event);

    platform::Published<std::vector<Event>> events;
    platform::Published<std::int64_t> unseen{0};
};

}  // namespace quillmarsh
