// The standardized paths of the four mirrored folders ("Shared", "From My
// Devices" and their legacy names), worked out again only when the
// variables that place the data folder change, and the test whether a URL
// lies in one of them. Any thread: readers take the current set without a
// lock or a count; every set worked out stays alive with this object.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/URL.hpp"

namespace quillmarsh {

class SharedFolderMirroredRoots {
public:
    // The roots themselves count.
    bool contains(const platform::URL& url) const;

private:
    struct Roots {
        // The environment they came from: its array, its length and the two
        // variables' entries (their places; npos when absent). Setting,
        // replacing or removing a variable changes one of these.
        char** environment = nullptr;
        std::size_t count = 0, dataIndex = 0, homeIndex = 0;
        const char* dataEntry = nullptr;
        const char* homeEntry = nullptr;
        std::string shared, devices, legacyShared, legacyDevices;
        bool nonASCII = false;  // some root holds non-ASCII bytes
        bool stillCurrent() const;
    };
    const Roots& current() const;

    mutable std::atomic<const Roots*> roots_{nullptr};
    mutable std::mutex lock_;
    mutable std::vector<std::unique_ptr<const Roots>> all_;  // lock_
};

}  // namespace quillmarsh
