// The files other parts of the program changed on disk, collected for 2 s
// from the first note of a burst, then re-aligned with the store and, when a
// record, sidecar or mask is owed, promoted to the user lane. Lives on the
// sync core's queue, which guards it.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class DiskChangeNotes {
public:
    static constexpr double windowSeconds = 2.0;

    // What a flush asks of the core; each runs on the core's queue.
    struct Ports {
        // Runs the body on the core's queue after `seconds` while the core lives.
        std::function<platform::WorkItem(double seconds, std::function<void()>)> after;
        // The photo a "<base>.mask.png" belongs to.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>
            photoOfMask;
        // Realigns the file's row with the file when the store has one.
        struct Realigned {
            bool rowChanged = false;
            bool promoted = false;  // newly in the user lane
        };
        std::function<Realigned(const std::filesystem::path&)> realign;
        std::function<void()> dispatch;
    };

    explicit DiskChangeNotes(Ports ports) : ports_(std::move(ports)) {}

    void note(const std::filesystem::path& file);
    // Handles every note collected so far, while sync is on.
    void flush();

private:
    Ports ports_;
    std::set<std::filesystem::path> pending_;
    bool flushScheduled_ = false;
};

}  // namespace quillmarsh
