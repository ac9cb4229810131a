// The sheet of a multi-page document laid out like an open book: page 1
// alone, then facing pairs 2-3, 4-5 and so on, broken into the rows that make
// the pages largest within a target; the sheet drawn from page pictures, and
// a document's sheet of its first pages. Pure and synchronous; any thread.
// Sizes are pixels.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "platform/URL.hpp"

namespace quillmarsh::VectorDocumentRenderer {

using Spread = std::vector<int>;  // one or two page numbers
using Row = std::vector<Spread>;

// The sheets' background, 36 of 255 on each channel.
inline constexpr std::uint8_t sheetBackground = 36;

std::vector<Spread> spreads(int pageCount);

struct BestRows {
    std::vector<Row> rows;
    double slotHeight = 0;
};
// Tries every way of breaking the spreads into rows (the first 16 breaks at
// most); a larger slot wins by more than 0.001, fewer rows win a tie.
BestRows bestRows(const std::vector<Spread>& spreads, double aspect, double width, double height,
                  double gap, double spine);

struct BookLayout {
    std::int64_t pages = 1;
    std::vector<Row> rows;
    double slotWidth = 0;
    double slotHeight = 0;
    double gap = 0;
    double spine = 0;
    std::int64_t width = 1;
    std::int64_t height = 1;

    // `aspect` is page width over page height.
    static BookLayout make(int pages, int width, int height, double aspect);
    double rowWidth(const Row& row) const;
};

// Pages fitted into their slots on an opaque grey of `background` on each
// channel; facing pages meet at the spine.
std::optional<BitmapImage> drawSheet(const BookLayout& layout,
                                     const std::map<int, BitmapImage>& pages,
                                     std::uint8_t background = sheetBackground);
// Page 1 at the whole size, the others at slot size; page 1 alone when no
// other page renders.
std::optional<BitmapImage> pageSheet(const platform::URL& url, int pageCount, int maxPixelSize);

}  // namespace quillmarsh::VectorDocumentRenderer
