// The main thread's remembered sidecar readings (rememberedTransform's; the
// transform look-up itself keeps nothing): each image's transform state by path,
// with the stamps of the image, its folder (sidecars added or removed) and
// its sidecars it was read under; a reading holds while those stamps do. It
// owns the readings under its one lock, `lock_`; files are never stat'ed or
// read under it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/cache/XMPTransformState.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class CacheTransformMemo {
public:
    // A file's change stamp; `exists` false when it cannot be read.
    struct FileStamp {
        bool exists = false;
        std::int64_t seconds = 0;
        std::int64_t nanoseconds = 0;
        std::uint64_t size = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileStamp&) const = default;
    };
    struct Stamps {
        FileStamp image;
        FileStamp folder;
        std::vector<FileStamp> sidecars;
        bool operator==(const Stamps&) const = default;
    };

    // Readings kept; past it the memo starts afresh.
    explicit CacheTransformMemo(std::size_t limit) : limit_(limit) {}
    CacheTransformMemo(const CacheTransformMemo&) = delete;
    CacheTransformMemo& operator=(const CacheTransformMemo&) = delete;

    // The stamps of the image, its folder and the sidecars (paths), now.
    static Stamps stampsOf(const platform::URL& imageURL, const std::vector<std::string>& sidecars);
    // The remembered reading while every stamp it was read under holds.
    std::optional<XMPTransformState> find(const platform::URL& imageURL) const;
    // Remembers a reading of the sidecars taken under `stamps`; nothing when
    // the image itself had no stamp.
    void remember(const platform::URL& imageURL, std::vector<std::string> sidecars,
                  const Stamps& stamps, const XMPTransformState& state);
    void forget(const platform::URL& imageURL);
    // True for the first caller while no reading of the image is queued; done() ends it.
    bool claimReading(const platform::URL& imageURL);
    void readingDone(const platform::URL& imageURL);

private:
    struct Reading {
        std::string image;
        std::string folder;
        std::vector<std::string> sidecars;
        Stamps stamps;
        XMPTransformState state;
    };
    static Stamps stampsOf(const Reading& reading);

    const std::size_t limit_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::shared_ptr<const Reading>> readings_;  // lock_: by image path
    std::unordered_set<std::string> queuedReadings_;     // lock_: image paths
};

}  // namespace quillmarsh
