// A photo's record as it goes up, assembled from its store row, its file's
// header, its sidecar and mask (copied to staging when they cannot travel
// inline), the staged previews and the search index. Holds no state; runs
// on the sync core's queue.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "library-kit/BTAssetRecord.hpp"
#include "library-kit/BTAssetSearchFields.hpp"
#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/Date.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

class SyncAssetRecords {
public:
    using Lite = librarykit::BTSyncStoreLite;

    // What the record takes from the image file's header.
    struct ImageFacts {
        std::int64_t pixelWidth = 0;  // after the EXIF orientation
        std::int64_t pixelHeight = 0;
        std::optional<platform::Date> captureDate;
    };
    static ImageFacts readImageFacts(const std::filesystem::path& file);
    static std::optional<librarykit::BTAssetSearchFields> indexedSearchFields(
        const std::string& path, const std::string& host);

    struct Ports {
        std::function<bool(const std::string&)> isOnUnpluggedVolume;
        std::function<ImageFacts(const std::filesystem::path&)> imageFacts;
        std::function<std::optional<librarykit::BTAssetSearchFields>(const std::string& path,
                                                                     const std::string& host)>
            searchFields;
        // The sidecar the scanner finds for the file.
        std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)> sidecar;
        // Copies a file into the photo's staging folder under the part's name.
        std::function<std::optional<std::filesystem::path>(
            const std::filesystem::path&, std::string_view part, const platform::UUID&)>
            stageCopy;
        std::function<std::optional<std::string>()> deviceID;
    };

    explicit SyncAssetRecords(Ports ports) : ports_(std::move(ports)) {}

    // The photo's record from its row, the staged previews by long edge and
    // whether it announces a proxy (none: the row decides); none when the
    // file is gone from a reachable disk.
    std::optional<librarykit::BTAssetRecord> make(
        const Lite::AssetRow& row, const std::map<int, std::filesystem::path>& thumbTiers,
        std::optional<bool> hasProxy) const;
    // The ".xmp" sidecar of the file; none for embedded XMP.
    std::optional<std::filesystem::path> xmpSidecar(const std::filesystem::path& file) const;

private:
    Ports ports_;
};

}  // namespace quillmarsh
