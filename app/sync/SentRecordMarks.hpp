// What each record and proxy on its way up carried, kept until its save
// result: the file date and tiers of its thumbnails, its sidecar's digest,
// whether it announced a proxy, and the proxy's file date. Lives on the sync
// core's queue, which guards it.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SentRecordMarks {
public:
    using UUID = platform::UUID;

    struct Record {
        std::optional<platform::Date> thumbMtime;
        int thumbTiers = 0;  // tier bits
        std::optional<std::string> xmpDigest;
    };

    void noteDigest(const UUID& id, std::string digest) { digests_[id] = std::move(digest); }
    void noteThumb(const UUID& id, platform::Date fileModifiedAt) {
        thumbMtimes_[id] = fileModifiedAt;
    }
    void noteTiers(const UUID& id, int bits) { thumbTiers_[id] = bits; }
    void noteProxy(const UUID& id, platform::Date fileModifiedAt) {
        proxyMtimes_[id] = fileModifiedAt;
    }
    void dropProxy(const UUID& id) { proxyMtimes_.erase(id); }
    void announceProxy(const UUID& id) { announced_.insert(id); }

    // The record's marks, forgotten (its proxy announcement stays).
    Record takeRecord(const UUID& id);
    // The proxy's file date, forgotten.
    std::optional<platform::Date> takeProxy(const UUID& id);
    // Whether the record announced the proxy, forgotten.
    bool takeAnnouncement(const UUID& id) { return announced_.erase(id) > 0; }
    // A failed save: the record's marks and its announcement go.
    void recordFailed(const UUID& id);
    // A failed proxy save: the proxy's date and its announcement go.
    void proxyFailed(const UUID& id);
    void clear();

    const std::map<UUID, platform::Date>& thumbMtimes() const { return thumbMtimes_; }
    const std::map<UUID, platform::Date>& proxyMtimes() const { return proxyMtimes_; }
    const std::map<UUID, int>& thumbTiers() const { return thumbTiers_; }
    const std::map<UUID, std::string>& digests() const { return digests_; }
    const std::set<UUID>& announcedProxies() const { return announced_; }

private:
    std::map<UUID, platform::Date> thumbMtimes_, proxyMtimes_;
    std::map<UUID, int> thumbTiers_;
    std::map<UUID, std::string> digests_;
    std::set<UUID> announced_;
};

}  // namespace quillmarsh
