/*
 * Turns browser items into the cells a grid shows, deriving badges, rating, label colour and file
 * type from the file name and the XMP metadata already loaded with the item. A single cell is
 * built from its item alone, which lets long lists be split into bands filled in parallel, with
 * cells in the order of the items. The edit badges come from the settings as rendered, not as
 * stored. Cells of a suite catalogue and cells whose name changes go through the same file type
 * step as new ones.
 */
#include "app/grid/GridItemBuilder.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "app/cache/MultiResolutionCache.hpp"
#include "camera-raw/DevelopPayload.hpp"
#include "camera-raw/DevelopPayloadSupport.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

constexpr GridColor commonColor = 0xFF6B7280;
constexpr GridColor rawColor = 0xFFF97316;

// Keys are lower-case without the dot and are compared exactly, so callers have to lower-case the
// extension first.
constexpr std::array<std::pair<std::string_view, GridColor>, 16> typeColors{{
    {"heic", 0xFF14B8A6},
    {"heif", 0xFF14B8A6},
    {"gif", 0xFF22C55E},
    {"webp", 0xFFEC4899},
    {"jxl", 0xFF06B6D4},
    {"jp2", 0xFF06B6D4},
    {"bmp", 0xFF84CC16},
    {"svg", 0xFFEF4444},
    {"ai", 0xFFEF4444},
    {"eps", 0xFFEF4444},
    {"ps", 0xFFEF4444},
    {"pdf", 0xFFDC2626},
    {"idml", 0xFF8B5CF6},
    {"indd", 0xFF8B5CF6},
    {"x3f", rawColor},
    {"", commonColor},
}};

bool nonEmpty(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Extensions are nearly always ASCII: mapped here, whatever the locale, the
// rest through ICU.
std::string caseMapped(std::string_view text, bool upper) {
    std::string out(text);
    const char from = upper ? 'a' : 'A';
    for (char& c : out) {
        // One byte outside ASCII drops the partial result, and the whole original text is mapped
        // again.
        if (static_cast<unsigned char>(c) >= 0x80)
            return upper ? platform::Text::uppercased(text) : platform::Text::lowercased(text);
        // Upper and lower case ASCII letters differ only in bit 0x20, so the XOR turns 'j' (0x6A)
        // into 'J' (0x4A).
        if (c >= from && c <= from + 25) c = static_cast<char>(c ^ 0x20);
    }
    return out;
}

// A listing is mostly long runs of one extension.
GridColor memoisedTypeColor(const std::string& extension) {
    // Thread-local because bands build cells at the same time; the colour is initialised from the
    // initial extension, so the pair agrees from the first call.
    thread_local std::string last;
    thread_local GridColor color = fileTypeColor(last);
    if (extension != last) {
        color = fileTypeColor(extension);
        last = extension;
    }
    return color;
}

// A switch that was not stored counts as on.
bool on(const std::optional<bool>& flag) {
    return !flag || *flag;
}

// `extension` lower-cased.
void applyFileType(const std::string& extension, MGGridItem& cell) {
    // Leaves the cell untouched without an extension, so callers clear the old type and colour
    // beforehand.
    if (extension.empty()) return;
    cell.fileType = caseMapped(extension, true);
    cell.fileTypeColor = memoisedTypeColor(extension);
}

}  // namespace

std::int64_t gridRatingOf(const BasicXMPMetadata& basic) {
    // Caps only the top: 7 becomes 5, a missing rating becomes 0, and a negative one such as -1 is
    // kept.
    return std::min<std::int64_t>(basic.rating.value_or(0), 5);
}

std::uint64_t gridEditsMask(const XMPMetadata* metadata) {
    if (!metadata) return 0;
    std::uint64_t mask = 0;
    // Comes before the settings test because a rotated photo counts as edited even without any
    // camera raw settings.
    if (metadata->tiffOrientation && *metadata->tiffOrientation != 1) mask |= gridEditGeometry;
    if (!metadata->cameraRawSettings || !metadata->cameraRawSettings->hasSettings) return mask;
    // Every field as rendered: switched-off sections count for nothing.
    const CameraRawSettings effective =
        cameraraw::effectiveCameraRawSettings(*metadata->cameraRawSettings);
    const CameraRawSettings* crs = &effective;
    const cameraraw::DevelopValues values = cameraraw::developValues(effective);
    std::optional<std::string> profile = cameraraw::builtInLookName(
        effective.mgLook ? std::optional<std::string_view>(*effective.mgLook) : std::nullopt);
    // The camera profile stands in only when the look gives no built-in name.
    if (!profile && nonEmpty(effective.cameraProfile)) profile = effective.cameraProfile;
    if (!cameraraw::developValuesAreNeutral(std::vector<double>(values.begin(), values.end()),
                                            profile) ||
        (nonEmpty(crs->mgColorWheels) && on(crs->wheelsEnabled)) ||
        (nonEmpty(crs->mgHSLCurves) && on(crs->hslEnabled)) || crs->denoise.value_or(false))
        mask |= gridEditDevelop;
    if (crs->printSimulation.value_or(false)) mask |= gridEditPrintSimulation;
    if (crs->cmykSimulation.value_or(false)) mask |= gridEditCMYKSimulation;
    if ((nonEmpty(crs->lutPath) || nonEmpty(crs->lutName)) && on(crs->lutEnabled))
        mask |= gridEditLUT;
    if (nonEmpty(crs->ofxPlugin) && on(crs->ofxEnabled)) mask |= gridEditOpenFX;
    // A scale of 100 is the unchanged state, as is an absent one; 99 or 101 counts as an edit.
    const auto scaled = [](const std::optional<std::int64_t>& scale) {
        return scale && *scale != 100;
    };
    // Merely enabling the lens profile sets no badge; it also takes a custom setup or a changed
    // scale. Enabled with a distortion scale of 80 counts, enabled with all three at 100 and
    // another setup does not.
    const bool lens =
        crs->lensProfileEnable.value_or(false) &&
        ((crs->lensProfileSetup &&
          platform::Text::lowercased(*crs->lensProfileSetup) == "custom") ||
         scaled(crs->lensProfileDistortionScale) || scaled(crs->lensProfileVignettingScale) ||
         scaled(crs->lensProfileChromaticAberrationScale));
    // Straightening below 0.01 either way is ignored: 0.004 sets nothing, -0.5 does. The bit is
    // shared with the orientation test above.
    if (crs->hasCrop || (crs->mgStraighten && std::abs(*crs->mgStraighten) >= 0.01) || lens)
        mask |= gridEditGeometry;
    if (nonEmpty(crs->mgCurve)) mask |= gridEditToneCurve;
    return mask;
}

GridColor fileTypeColor(std::string_view extension) {
    // Raw formats are tested first, so they take the raw colour whatever the table holds.
    if (MultiResolutionCache::isRawExtension(extension)) return rawColor;
    for (const auto& [ext, color] : typeColors)
        if (ext == extension) return color;
    return commonColor;
}

GridColor gridLabelColor(XMPColorLabel label) {
    switch (label) {
        case XMPColorLabel::red:
            return 0xFFFF3B30;
        case XMPColorLabel::yellow:
            return 0xFFFFCC00;
        case XMPColorLabel::green:
            return 0xFF28CD41;
        case XMPColorLabel::blue:
            return 0xFF007AFF;
        case XMPColorLabel::purple:
            return 0xFFAF52DE;
    }
    return 0xFFFF3B30;
}

MGGridItem makeGridItem(const BrowserItem& item) {
    MGGridItem out;
    out.itemID = item.id();
    if (const auto* folder = item.asFolder()) {
        out.url = folder->url;
        out.name = folder->url.lastPathComponent();
        out.isFolder = true;
        out.subCount = -1;
        return out;
    }
    // Relies on an item that is not a folder being an image, as the pointer is dereferenced
    // directly.
    const ImageFile& image = *item.asImage();
    out.url = image.url;
    out.name = image.url.lastPathComponent();
    out.hasXMP = image.hasXMPSidecar;
    out.hasMask = image.hasMask;
    if (image.xmpBox) {
        const XMPMetadata& xmp = image.xmpBox->value;
        // Either a sidecar or camera raw settings in the loaded metadata is enough.
        out.hasXMP = out.hasXMP || (xmp.cameraRawSettings && xmp.cameraRawSettings->hasSettings);
        out.editsMask = gridEditsMask(&xmp);
        out.hasEdits = out.editsMask != 0;
        if (xmp.basic) {
            out.rating = gridRatingOf(*xmp.basic);
            if (const auto label = XMPColorLabel::fromLabelName(xmp.basic->label))
                out.labelColor = gridLabelColor(*label);
        }
    }
    applyGridFileType(out.name, out);
    return out;
}

void applyGridFileType(std::string_view name, MGGridItem& cell) {
    const std::string extension = caseMapped(platform::URL::extensionOf(name), false);
    cell.isHDR = extension == "exr" || extension == "hdr";
    // Type and colour are reset first, so a cell renamed to a name without an extension does not
    // keep its former type.
    cell.fileType.clear();
    cell.fileTypeColor = MGGridItem{}.fileTypeColor;
    applyFileType(extension, cell);
}

std::vector<MGGridItem> makeGridItems(const std::vector<BrowserItem>& items,
                                      const std::function<void()>& alongside) {
    // Bands of an eighth of the list, so that the threads end together, and
    // none for a list shorter than 4,096 items: handing it over (the helpers'
    // first start too) costs more than building it.
    const std::size_t band = std::clamp<std::size_t>(items.size() / 8, 512, 4096);
    // Sized up front, so that bands write separate elements and the vector never reallocates under
    // them.
    std::vector<MGGridItem> cells(items.size());
    const auto fill = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) cells[i] = makeGridItem(items[i]);
    };
    if (items.size() < 4096) {
        if (alongside) alongside();
        fill(0, items.size());
        return cells;
    }
    // Rounds up to cover the remainder: 10,000 items give 8 bands of 1,250, while 40,000 hit the
    // 4,096 limit and give 10 bands, the last holding 3,136.
    const int bands = static_cast<int>((items.size() + band - 1) / band);
    // Band 0, taken first, is `alongside`.
    const int first = alongside ? 1 : 0;
    // With `alongside` present the indices shift by one, so band 1 fills from item 0. It may run
    // while cells are being built, so it must not change the items.
    platform::parallelBands(bands + first, 4, [&](int b) {
        if (b < first) return alongside();
        b -= first;
        fill(std::size_t(b) * band, std::min(items.size(), std::size_t(b + 1) * band));
    });
    return cells;
}

std::optional<std::string> gridRebuildLogLine(std::size_t cells, double seconds) {
    const long milliseconds = std::lround(seconds * 1000);
    // Compares rounded milliseconds: 0.0104 s becomes 10 and logs nothing, 0.012 s becomes 12 and
    // is logged.
    if (milliseconds <= 10) return std::nullopt;
    return "🧱 GRID: " + std::to_string(cells) + " celle installate in " +
           std::to_string(milliseconds) + " ms (main)";
}

void applySuiteCatalogEntry(const SuiteCatalogEntry& entry, MGGridItem& cell) {
    cell.name = entry.name;
    cell.isReadOnly = true;
    // Stays false whatever the extension, unlike in applyGridFileType.
    cell.isHDR = false;
    cell.fileType.clear();
    cell.fileTypeColor = MGGridItem{}.fileTypeColor;
    // The slash makes the bare name an absolute path, used only to take its extension.
    applyFileType(caseMapped(platform::URL::fileURL("/" + entry.name).pathExtension(), false),
                  cell);
}

}  // namespace quillmarsh
