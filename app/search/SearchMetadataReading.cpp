#include <algorithm>
#include <limits>
#include <set>

#include "app/browser/ImageMetadataReader.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

// The Dublin Core subjects, then the IPTC keywords.
void appendKeywords(std::vector<std::string>& all, const std::optional<XMPMetadata>& xmp) {
    if (xmp && xmp->dublinCore && xmp->dublinCore->subject)
        all.insert(all.end(), xmp->dublinCore->subject->begin(), xmp->dublinCore->subject->end());
    if (xmp && xmp->iptc && xmp->iptc->keywords)
        all.insert(all.end(), xmp->iptc->keywords->begin(), xmp->iptc->keywords->end());
}

// The file's IPTC keywords; none when they cannot be read.
std::vector<std::string> iptcKeywords(const platform::URL& file) {
    std::vector<std::string> keywords;
    const auto properties = platform::ImageSource::propertyDictionary(file.path());
    if (!properties) return keywords;
    const auto group = properties->find("{IPTC}");
    if (group == properties->end()) return keywords;
    const auto* iptc = group->second.get<platform::ValueMap>();
    if (!iptc) return keywords;
    const auto entry = iptc->find("Keywords");
    if (entry == iptc->end()) return keywords;
    if (const auto* list = entry->second.get<platform::ValueArray>())
        for (const auto& keyword : *list)
            if (auto text = keyword.string()) keywords.push_back(std::move(*text));
    return keywords;
}

// Trimmed, empty ones dropped, each kept once whatever its letter case (the
// first spelling wins).
std::vector<std::string> cleanedKeywords(const std::vector<std::string>& all) {
    std::vector<std::string> kept;
    std::set<std::string> seen;
    for (const auto& entry : all) {
        auto trimmed = platform::Text::trimWhitespace(entry);
        if (trimmed.empty() || !seen.insert(platform::Text::lowercased(trimmed)).second) continue;
        kept.push_back(std::move(trimmed));
    }
    return kept;
}

}  // namespace

std::optional<SearchMetaRecord> readSearchMetadata(const platform::URL& file,
                                                   XMPOrientationService& sidecars) {
    auto exif = ImageMetadataReader::shared().readMetadata(file);
    if (!exif) return std::nullopt;
    SearchMetaRecord r;
    r.captureDate = exif->captureDate ? exif->captureDate : exif->dateCreated;
    r.cameraMake = exif->cameraMake;
    r.cameraModel = exif->cameraModel;
    r.lens = exif->lens;
    if (exif->iso) r.iso = *exif->iso;
    r.aperture = exif->aperture;
    r.shutter = exif->shutterSpeed;
    r.focalMM = exif->focalLength;
    const auto sidecarTurn = sidecars.sidecarOrientation(file);
    const auto orientation =
        sidecarTurn ? *sidecarTurn : XMPOrientation::fromEXIF(exif->orientation);
    r.orientation = sidecarTurn ? sidecarTurn->exifOrientation() : exif->orientation;
    const bool swapped = orientation.quarterTurnsCW % 2 == 1;
    r.width = swapped ? exif->height : exif->width;
    r.height = swapped ? exif->width : exif->height;
    auto& manager = sidecars.sidecarManager();
    const auto sidecar = manager.sidecarURL(file);
    if (sidecar)
        if (auto info = platform::FileSystem::stat(sidecar->path()))
            r.sidecarMTime = info->modificationDate.unixTime();
    const auto xmp = manager.metadata(file);
    if (xmp && xmp->basic) {
        // As stored; only what no int holds is cut to its range.
        if (xmp->basic->rating)
            r.rating = static_cast<int>(std::clamp<std::int64_t>(*xmp->basic->rating,
                                                                 std::numeric_limits<int>::min(),
                                                                 std::numeric_limits<int>::max()));
        r.label = xmp->basic->label;
    }
    // The sidecar's keywords, then the file's own: the combined metadata
    // carries the keywords of the file's packet (its IPTC read as XMP) when it
    // has one, else the sidecar's, which then count once. The combined
    // metadata alone would lose the sidecar's keywords of a file with a packet.
    // Where it holds none, the file's IPTC keywords stand in: a packet without
    // keywords leaves them out.
    std::vector<std::string> keywords;
    if (sidecar) appendKeywords(keywords, manager.readSidecar(*sidecar));
    std::vector<std::string> own;
    appendKeywords(own, xmp);
    if (own.empty() && xmp) own = iptcKeywords(file);
    keywords.insert(keywords.end(), own.begin(), own.end());
    r.keywords = cleanedKeywords(keywords);
    if (exif->dateModified)
        r.fileMTime = exif->dateModified->unixTime();
    else if (auto info = platform::FileSystem::stat(file.path()))
        r.fileMTime = info->modificationDate.unixTime();
    r.fileSize = exif->fileSize;
    return r;
}

}  // namespace quillmarsh
