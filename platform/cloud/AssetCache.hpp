// Downloaded asset bytes, one file per content hash in the cache folder
// (written as ".part", hash-checked, renamed into place), so a second use
// needs no download. Files unused for 7 days are pruned. Calls block and
// never run on the main queue; thread-safe.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "platform/Clock.hpp"
#include "platform/cloud/values/FieldValue.hpp"

namespace platform::cloud {

class AssetCache final : public AssetSource {
public:
    // `readBlob` streams the bytes of an asset the caller may read to the
    // sink (16 otherwise, or a transport error).
    using Sink = std::function<Result<void>(std::span<const std::uint8_t>)>;
    using BlobReader = std::function<Result<void>(const Asset&, const Sink&)>;
    AssetCache(std::filesystem::path folder, BlobReader readBlob, const Clock& clock);

    Result<URL> materialize(const Asset& asset, Stop stop, const Progress& progress) const override;
    // Removes files not used for `days` days.
    void prune(double days = 7) const;
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    BlobReader readBlob_;
    const Clock& clock_;
};

}  // namespace platform::cloud
