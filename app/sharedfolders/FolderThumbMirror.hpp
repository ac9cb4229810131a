// The received folder mosaics: one PNG per folder UUID in the data folder's
// "FolderThumbMirror", served to the grid and the sidebar from a memory cache.
// install() copies a file on the caller's queue and announces it through
// `version` on the main queue; image() and the memo run on the main thread,
// where a mosaic is decoded whole at its first ask.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Texture.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"
#include "platform/cloud/values/FieldValue.hpp"

namespace quillmarsh {

class FolderThumbMirror {
public:
    // A received mosaic larger than this is skipped before it is fetched.
    static constexpr std::uint64_t maxMosaicBytes = 32ull << 20;
    // A mosaic whose header claims more pixels is never decoded.
    static constexpr std::int64_t maxMosaicPixelCount = 4096ll * 4096;

    FolderThumbMirror();
    static FolderThumbMirror& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Main thread. None when there is no mosaic or it does not decode (then
    // the file is not read again until a new mosaic is installed).
    platform::TextureRef image(const platform::UUID& folderID);
    static platform::URL fileURL(const platform::UUID& folderID);
    // Any queue: puts the received mosaic in place atomically.
    void install(const platform::UUID& folderID, const platform::cloud::Asset& mosaic);

    platform::Published<std::int64_t> version{0};

private:
    // Lives as long as the mirror; main-queue blocks hold it weakly.
    struct Memo {
        std::map<platform::UUID, platform::TextureRef> cache;
        std::set<platform::UUID> missing;
    };
    std::shared_ptr<Memo> memo_;  // main thread
};

}  // namespace quillmarsh
