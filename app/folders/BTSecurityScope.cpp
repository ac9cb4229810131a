/*
 * Counts the users of each folder under a mutex, so that access is started by the first acquire of
 * a key and stopped by the release that brings its count to zero. Each acquire therefore needs one
 * matching release.
 */
#include "app/folders/BTSecurityScope.hpp"

#include "platform/Bookmark.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

BTSecurityScope::BTSecurityScope()
    : BTSecurityScope(
          Access{[](const platform::URL& url) { return platform::Bookmark::startAccessing(url); },
                 [](const platform::URL& url) { platform::Bookmark::stopAccessing(url); }}) {}

BTSecurityScope::BTSecurityScope(Access access) : access_(std::move(access)) {}

BTSecurityScope& BTSecurityScope::shared() {
    return platform::SharedInstance<BTSecurityScope>::get();
}

std::string BTSecurityScope::key(const platform::URL& url) {
    return url.standardized().resolvingSymlinksInPath().path();
}

bool BTSecurityScope::acquire(const platform::URL& url) {
    const std::string k = key(url);
    std::lock_guard guard(lock_);
    if (auto it = entries_.find(k); it != entries_.end()) {
        ++it->second.count;
        return true;
    }
    // A refusal is stored as well: later acquires only count up and do not ask again.
    const bool granted = access_.start(url);
    entries_.emplace(k, Entry{1, granted, url});
    return true;
}

void BTSecurityScope::release(const platform::URL& url) {
    const std::string k = key(url);
    std::optional<platform::URL> toStop;
    {
        std::lock_guard guard(lock_);
        auto it = entries_.find(k);
        // Releasing a key that is not held does nothing.
        if (it == entries_.end()) return;
        if (--it->second.count < 1) {
            // Stop gets the URL that start got, since the last user may have reached the folder
            // through another spelling or a link.
            if (it->second.granted) toStop = it->second.url;
            entries_.erase(it);
        }
    }
    if (toStop) access_.stop(*toStop);
}

std::optional<BTSecurityScope::Entry> BTSecurityScope::entry(const platform::URL& url) const {
    std::lock_guard guard(lock_);
    auto it = entries_.find(key(url));
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmarsh
