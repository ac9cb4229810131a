// The images whose sidecar the user reset on this computer, by standardised
// path, with the moment of the reset: for 30 days a received document older
// than the reset does not bring the sidecar back. Kept whole in the defaults
// under one key; one lock guards each read-modify-write including the write
// to the defaults. Any thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Date.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"

namespace platform {
class UserDefaults;
}

namespace quillmarsh {

class ResetTombstones {
public:
    static constexpr std::string_view defaultsKey = "com.mossgardener.xmp.resetTombstones";
    static constexpr double lifetimeSeconds = 2'592'000.0;  // 30 days

    // `defaults` null: the standard defaults at each use.
    explicit ResetTombstones(platform::UserDefaults* defaults = nullptr);
    ResetTombstones(const ResetTombstones&) = delete;
    ResetTombstones& operator=(const ResetTombstones&) = delete;

    static ResetTombstones& shared();

    // Records the clock's now for the image, dropping expired entries.
    void record(const platform::URL& imageURL);
    // The date of the image's tombstone while it is younger than 30 days;
    // an older one is removed here.
    std::optional<platform::Date> tombstone(const platform::URL& imageURL);
    // Removes the image's tombstone; the defaults are written only when one went.
    void clear(const platform::URL& imageURL);

private:
    static std::string keyFor(const platform::URL& imageURL);
    platform::UserDefaults& defaults() const;
    std::map<std::string, platform::Date>& loaded();  // lock_ held
    void prune(platform::Date now);                   // lock_ held
    void store();                                     // lock_ held

    platform::UserDefaults* const defaults_;
    std::mutex lock_;
    std::optional<std::map<std::string, platform::Date>> map_;  // lock_
};

}  // namespace quillmarsh
