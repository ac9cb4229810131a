#include "app/viewers/BookLayout.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/log/BufferedLogger.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "platform/ImageSource.hpp"

namespace quillmarsh::VectorDocumentRenderer {

namespace {

std::int64_t roundHalfAway(double value) {
    return static_cast<std::int64_t>(std::round(value));
}

}  // namespace

std::vector<Spread> spreads(int pageCount) {
    std::vector<Spread> result;
    if (pageCount <= 0) return result;
    result.push_back({1});
    int i = 2;
    for (; i + 1 <= pageCount; i += 2) result.push_back({i, i + 1});
    if (i == pageCount) result.push_back({pageCount});
    return result;
}

BestRows bestRows(const std::vector<Spread>& all, double aspect, double width, double height,
                  double gap, double spine) {
    if (all.empty()) return {};
    const std::size_t k = all.size();
    const std::size_t varying = std::min<std::size_t>(k, 17) - 1;
    BestRows best{{Row(all.begin(), all.end())}, 0};
    for (std::uint32_t m = 0; m < (1u << varying); ++m) {
        std::vector<Row> rows{{all[0]}};
        for (std::size_t i = 1; i < k; ++i) {
            if (i - 1 < varying && (m >> (i - 1)) & 1u) {
                rows.push_back({all[i]});
            } else {
                rows.back().push_back(all[i]);
            }
        }
        const double r = static_cast<double>(rows.size());
        double h = (height - gap * (r - 1)) / r;
        for (const Row& row : rows) {
            double pages = 0, pairs = 0;
            for (const Spread& spread : row) {
                pages += static_cast<double>(spread.size());
                if (spread.size() == 2) ++pairs;
            }
            const double e = static_cast<double>(row.size());
            h = std::min(h, (width - spine * pairs - gap * (e - 1)) / (aspect * pages));
        }
        if (h > best.slotHeight + 0.001 ||
            (std::abs(h - best.slotHeight) <= 0.001 && rows.size() < best.rows.size()))
            best = {std::move(rows), h};
    }
    return best;
}

double BookLayout::rowWidth(const Row& row) const {
    double total = 0;
    for (const Spread& spread : row)
        total += slotWidth * static_cast<double>(spread.size()) + (spread.size() == 2 ? spine : 0);
    return total + gap * (static_cast<double>(row.size()) - 1);
}

BookLayout BookLayout::make(int pages, int width, int height, double aspect) {
    BookLayout layout;
    const int m = std::min(width, height);
    if (m < 16) {
        layout.gap = 2;
        layout.spine = 1;
    } else {
        layout.gap = m < 192 ? 2 : m / 96;
        layout.spine = m < 256 ? 1 : m / 256;
    }
    layout.pages = std::max(1, pages);
    if (!std::isfinite(aspect) || aspect <= 0) aspect = 1;
    const auto best = bestRows(spreads(static_cast<int>(layout.pages)), aspect, width, height,
                               layout.gap, layout.spine);
    layout.rows = best.rows;
    layout.slotHeight = std::max(best.slotHeight, 1.0);
    layout.slotWidth = std::max(aspect * layout.slotHeight, 1.0);
    double widest = 0;
    for (const Row& row : layout.rows) widest = std::max(widest, layout.rowWidth(row));
    const double r = static_cast<double>(layout.rows.size());
    layout.width = std::max<std::int64_t>(1, roundHalfAway(widest));
    layout.height =
        std::max<std::int64_t>(1, roundHalfAway(layout.slotHeight * r + layout.gap * (r - 1)));
    return layout;
}

std::optional<BitmapImage> drawSheet(const BookLayout& layout,
                                     const std::map<int, BitmapImage>& pages,
                                     std::uint8_t background) {
    if (layout.width * layout.height > platform::ImageSource::maximumPixelCount)
        return std::nullopt;
    const int w = static_cast<int>(layout.width);
    const int h = static_cast<int>(layout.height);
    std::vector<std::uint8_t> sheet(static_cast<std::size_t>(w) * h * 4, background);
    for (std::size_t i = 3; i < sheet.size(); i += 4) sheet[i] = 255;
    double y = 0;  // top of the row, from the top
    for (const Row& row : layout.rows) {
        double x = (static_cast<double>(w) - layout.rowWidth(row)) / 2;
        for (const Spread& spread : row) {
            for (std::size_t p = 0; p < spread.size(); ++p) {
                auto it = pages.find(spread[p]);
                if (it != pages.end() && !it->second.isEmpty()) {
                    const BitmapImage& page = it->second;
                    const double factor =
                        std::min(layout.slotWidth / page.width, layout.slotHeight / page.height);
                    const int pw = std::max(1, static_cast<int>(std::round(page.width * factor)));
                    const int ph = std::max(1, static_cast<int>(std::round(page.height * factor)));
                    double px = x + (layout.slotWidth - pw) / 2;
                    if (spread.size() == 2) px = p == 0 ? x + layout.slotWidth - pw : x;
                    const double py = y + (layout.slotHeight - ph) / 2;
                    const platform::ImageThumbnail source{page.width, page.height, *page.pixels};
                    if (auto fitted = platform::ImageSource::scaled(source, pw, ph)) {
                        const int left = static_cast<int>(std::round(px));
                        const int top = static_cast<int>(std::round(py));
                        for (int row = 0; row < ph; ++row) {
                            const int sy = top + row;
                            if (sy < 0 || sy >= h) continue;
                            const int from = std::max(0, -left);
                            const int to = std::min(pw, w - left);
                            if (from >= to) continue;
                            std::memcpy(
                                &sheet[(static_cast<std::size_t>(sy) * w + left + from) * 4],
                                &fitted->rgba[(static_cast<std::size_t>(row) * pw + from) * 4],
                                static_cast<std::size_t>(to - from) * 4);
                        }
                    }
                }
                x += layout.slotWidth;
                if (spread.size() == 2 && p == 0) x += layout.spine;
            }
            x += layout.gap;
        }
        y += layout.slotHeight + layout.gap;
    }
    return BitmapImage{w, h, std::make_shared<const std::vector<std::uint8_t>>(std::move(sheet))};
}

std::optional<BitmapImage> pageSheet(const platform::URL& url, int pageCount, int maxPixelSize) {
    const int size = std::clamp(maxPixelSize, 16, 4096);
    auto first = renderPage(url, 1, size);
    if (!first) return std::nullopt;
    const double aspect = static_cast<double>(first->width) / std::max(1, first->height);
    const auto layout = BookLayout::make(pageCount, size, size, aspect);
    const int pageSize = std::clamp(
        static_cast<int>(std::ceil(std::max(layout.slotWidth, layout.slotHeight))), 16, 4096);
    std::map<int, BitmapImage> pages{{1, *first}};
    const auto external = externalPageRenderer();
    for (int page = 2; page <= pageCount; ++page) {
        std::optional<BitmapImage> picture;
        if (isPDFDocument(url)) picture = renderPDFPage(url, page, pageSize);
        if (!picture && external && external->handles(url))
            picture = external->render(url, page, pageSize);
        if (picture) pages[page] = std::move(*picture);
    }
    const std::string name = url.lastPathComponent();
    if (pages.size() == 1) {
        BufferedLogger::log("🖼️ PAGINE: " + name +
                            " — nessuna pagina oltre la prima, la miniatura resta la pagina 1");
        return first;
    }
    if (static_cast<int>(pages.size()) < pageCount)
        BufferedLogger::log("🖼️ PAGINE: " + name + " — foglio con " +
                            std::to_string(pages.size()) + " pagine su " +
                            std::to_string(pageCount));
    if (auto sheet = drawSheet(layout, pages)) return sheet;
    return first;
}

}  // namespace quillmarsh::VectorDocumentRenderer
