// The XMP sidecars of the open folder's images: the reader the listings
// share, the background read after each listing (its queue and its fill
// generation, which a newer read or a closed centre raises so that a stale
// read stops) and the read again of sidecars just written. Batches reach the
// owner on the main queue. Any thread; the generation under its counter's lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/GridList.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

class FolderSidecars : public std::enable_shared_from_this<FolderSidecars> {
public:
    // The images' paths with the metadata their sidecars gave.
    using Batch = std::vector<std::pair<std::string, std::shared_ptr<const XMPMetadataBox>>>;
    // One image read again: its metadata (none without) and whether it has a sidecar.
    struct Reread {
        std::shared_ptr<const XMPMetadataBox> box;
        bool hasSidecar = false;
    };
    // What the owner is told, on the main queue, while the read is current.
    struct Owner {
        std::function<void(Batch batch, bool last)> apply;
        std::function<void(const std::string&)> log;
    };

    static std::shared_ptr<FolderSidecars> create();
    FolderSidecars() = default;
    FolderSidecars(const FolderSidecars&) = delete;
    FolderSidecars& operator=(const FolderSidecars&) = delete;
    // Before the first read.
    void connect(Owner owner) { owner_ = std::move(owner); }

    const std::shared_ptr<XMPSidecarManager>& reader() const { return reader_; }
    const platform::DispatchQueue& queue() const { return queue_; }

    // Reads the sidecars of the listed images that have no metadata yet, in
    // the background; a new generation even when there is none to read.
    void startReading(const std::vector<BrowserItem>& items, const platform::URL& folder);
    // Stops the read in flight.
    void cancel();
    std::int64_t currentGeneration() const;
    // The images' sidecars read now, by path. A background batch read before
    // this never overwrites what it gave. Main thread.
    std::unordered_map<std::string, Reread> reread(const std::vector<platform::URL>& images);

private:
    void read(std::int64_t generation, const platform::URL& folder, std::vector<platform::URL> urls,
              double startedAt);

    Owner owner_;
    std::shared_ptr<XMPSidecarManager> reader_ = std::make_shared<XMPSidecarManager>();
    platform::DispatchQueue queue_{"com.mossgardener.xmp-fill", platform::QoS::utility};
    GridListGenerations generations_;  // its own lock
    // Counts the rereads; each image's last reread by that count (main thread).
    std::atomic<std::uint64_t> rereads_{0};
    std::unordered_map<std::string, std::uint64_t> rereadAt_;
};

}  // namespace quillmarsh
