// Counted access to user folders: a folder used by several parts at once is
// started once and stopped when the last user lets go. Keyed by the
// standardized path with symbolic links resolved. Any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class BTSecurityScope {
public:
    struct Entry {
        std::int64_t count = 0;
        bool granted = false;
        platform::URL url;  // as the first acquirer passed it
    };

    // How access is started and stopped (the platform's by default).
    struct Access {
        std::function<bool(const platform::URL&)> start;
        std::function<void(const platform::URL&)> stop;
    };

    BTSecurityScope();
    explicit BTSecurityScope(Access access);

    static BTSecurityScope& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Always true; the first use of a key starts access.
    bool acquire(const platform::URL& url);
    // The last use of a key stops access (when it was granted).
    void release(const platform::URL& url);

    static std::string key(const platform::URL& url);
    std::optional<Entry> entry(const platform::URL& url) const;

private:
    Access access_;
    mutable std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace quillmarsh
