// Grid items from browser items: identifiers, names, file-type pills and their
// colours, the HDR mark, ratings, colour labels and the seven-bit edit mask
// from the item's parsed XMP. Pure; any thread. No file access: what needs the
// disk (folder counts, a sidecar not read yet) arrives later as updates.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/folders/BrowserSuiteDocuments.hpp"
#include "app/grid/MGGridItem.hpp"
#include "app/xmp/XMPColorLabel.hpp"

namespace quillmarsh {

// The edit mask's bits.
enum GridEditBits : std::uint64_t {
    gridEditDevelop = 0x01,
    gridEditPrintSimulation = 0x02,
    gridEditCMYKSimulation = 0x04,
    gridEditLUT = 0x08,
    gridEditOpenFX = 0x10,
    gridEditGeometry = 0x20,
    gridEditToneCurve = 0x40,
};

std::uint64_t gridEditsMask(const XMPMetadata* metadata);
// The cell's stars: the sidecar's rating as read (0 when absent; a negative one
// shows none), at most five, since a row of more would cover the neighbouring
// cells.
std::int64_t gridRatingOf(const BasicXMPMetadata& basic);
// The pill colour of a lower-case extension.
GridColor fileTypeColor(std::string_view extension);
GridColor gridLabelColor(XMPColorLabel label);
// The folder's cells count their entries later: subCount starts at -1.
MGGridItem makeGridItem(const BrowserItem& item);
// makeGridItem of each item, in order; a long list is built in parallel bands.
// `alongside`, when given, runs once meanwhile, on this thread or on a helper
// while this thread waits.
std::vector<MGGridItem> makeGridItems(const std::vector<BrowserItem>& items,
                                      const std::function<void()>& alongside = {});
// The log line of a rebuild of `cells` cells that took `seconds` on the main
// thread: none up to 10 ms (rounded to whole milliseconds).
std::optional<std::string> gridRebuildLogLine(std::size_t cells, double seconds);
// The file-type pill and the HDR mark of a file named `name`.
void applyGridFileType(std::string_view name, MGGridItem& cell);
// A sibling application's document: the catalogued name, read-only, the pill
// of that name's extension and no HDR mark; no other flag.
void applySuiteCatalogEntry(const SuiteCatalogEntry& entry, MGGridItem& cell);

}  // namespace quillmarsh
