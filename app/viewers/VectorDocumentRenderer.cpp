/*
 * Draws pages of vector documents as opaque bitmaps, trying one reader after another: libvips for
 * PDF-like files, then the installed external renderer, then, for the first page, the SVG reader.
 * EPS and PostScript pass through a temporary PDF. For the cache, one picture is rendered at the
 * largest requested size and the smaller levels are scaled down from it. Failure comes back as an
 * empty optional. The installed renderer is shared between threads, so it is read and replaced
 * under a lock.
 */
#include "app/viewers/VectorDocumentRenderer.hpp"

#include <unistd.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/viewers/BookLayout.hpp"
#include "platform/ImageSource.hpp"
#include "platform/L10n.hpp"
#include "platform/VectorDocument.hpp"
#include "platform/VipsSupport.hpp"

namespace quillmarsh::VectorDocumentRenderer {

namespace {

namespace fs = std::filesystem;

std::mutex rendererLock;
std::optional<ExternalPageRenderer> installed;  // rendererLock

std::string extension(const platform::URL& url) {
    std::string text = fs::path(url.path()).extension().string();
    // Drops the leading dot and lowers ASCII letters whatever the locale, so "Plan.PDF" gives
    // "pdf". A name without an extension gives an empty string.
    if (!text.empty()) text.erase(0, 1);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool isPostScript(const platform::URL& url) {
    const auto e = extension(url);
    return e == "eps" || e == "ps";
}

// Opaque RGBA pixels of a loaded page, on white.
std::optional<BitmapImage> pixelsOnWhite(VipsImage* loaded) {
    // Takes over the caller's reference, so every early return releases the image. Each reset
    // below drops the previous step's image, which libvips keeps referenced for as long as the
    // next step needs it.
    platform::VipsImagePtr image(loaded);
    VipsImage* out = nullptr;
    // Two or four bands are treated as grey or colour plus alpha, and the alpha is blended onto
    // white.
    if (image->Bands == 4 || image->Bands == 2) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int failed = vips_flatten(image.get(), &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed) return std::nullopt;
        image.reset(out);
    }
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr)) return std::nullopt;
    image.reset(out);
    // One byte per sample, so that with the band added next each pixel takes four bytes in the
    // buffer.
    if (vips_cast_uchar(image.get(), &out, nullptr)) return std::nullopt;
    image.reset(out);
    if (vips_bandjoin_const1(image.get(), &out, 255.0, nullptr)) return std::nullopt;
    image.reset(out);
    std::size_t size = 0;
    // libvips works lazily: most of the page is drawn in this call, so a drawing error can first
    // appear here.
    void* bytes = vips_image_write_to_memory(image.get(), &size);
    if (!bytes) return std::nullopt;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(first, first + size);
    // The buffer was allocated by GLib and has just been copied, so it is released with g_free.
    g_free(bytes);
    return BitmapImage{image->Xsize, image->Ysize, std::move(pixels)};
}

// A private copy of an EPS or PostScript file as PDF; removed by the holder.
struct ConvertedPDF {
    // Empty until a temporary file exists, in which case nothing is removed. The destructor uses
    // the overload taking an error code, so a failed removal does not throw.
    fs::path path;
    ~ConvertedPDF() {
        std::error_code error;
        if (!path.empty()) fs::remove(path, error);
    }
};

// The returned path may name the file that `converted` removes, so `converted` has to outlive
// every use of it. For other formats the document's own path is returned and `converted` stays
// empty, which keeps the original from being deleted.
std::optional<std::string> pdfPath(const platform::URL& url, ConvertedPDF& converted) {
    if (!isPostScript(url)) return url.path();
    std::string pattern = (fs::temp_directory_path() / "qm-page-XXXXXX.pdf").string();
    // Creates the file under a unique name, replacing the six X's; 4 is the length of the ".pdf"
    // suffix to keep.
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    // Recorded before the conversion, so the file is removed when the conversion fails too.
    converted.path = pattern;
    if (!platform::VectorDocument::writePDF(url.path(), converted.path, extension(url)))
        return std::nullopt;
    return converted.path.string();
}

std::optional<BitmapImage> renderSVG(const platform::URL& url, int size) {
    std::ifstream file(url.path(), std::ios::binary);
    if (!file) return std::nullopt;
    // Has to live until the pixels are written out: the buffer loader refers to this memory and
    // does not copy it.
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    // Read from memory: without a base file, references outside it are not followed.
    VipsImage* header = nullptr;
    if (vips_svgload_buffer(const_cast<char*>(text.data()), text.size(), &header, nullptr))
        return std::nullopt;
    // The first load supplies the natural size, the second draws at the wanted scale, which keeps
    // edges sharp. A 200 by 100 drawing at size 800 gets scale 4 and comes out 800 by 400.
    const double longer = std::max(header->Xsize, header->Ysize);
    g_object_unref(header);
    if (longer < 1) return std::nullopt;
    VipsImage* page = nullptr;
    if (vips_svgload_buffer(const_cast<char*>(text.data()), text.size(), &page, "scale",
                            size / longer, nullptr))
        return std::nullopt;
    return pixelsOnWhite(page);
}

// The first page where no page renderer drew it: SVG through its own reader;
// a document nothing reads is logged as not renderable, with the reader's error.
std::optional<BitmapImage> firstPagePreview(const platform::URL& url, int size) {
    // Logged when the file is not SVG or the reader left no message.
    std::string error = "nessuna rappresentazione";
    if (extension(url) == "svg") {
        auto picture = renderSVG(url, size);
        if (!picture) {
            // Read before the buffer is cleared, and cut to its first line because libvips can
            // gather several messages there.
            std::string text = vips_error_buffer();
            if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
            if (!text.empty()) error = text;
        }
        vips_error_clear();
        if (picture) return picture;
    }
    BufferedLogger::log("🖼️ VETTORIALE: " + url.lastPathComponent() +
                        " non renderizzabile — " + error);
    return std::nullopt;
}

int roundHalfAway(double value) {
    // At least 1, so the short side of a very thin picture does not vanish: 0.3 gives 1, 2.5 gives
    // 3.
    return std::max(1, static_cast<int>(std::round(value)));
}

}  // namespace

bool isVectorDocument(const platform::URL& url) {
    static const std::set<std::string> all{"svg", "pdf", "ai", "eps", "ps", "idml"};
    return all.contains(extension(url));
}

// EPS and PostScript count as PDF because renderPDFPage converts them first. IDML is absent, so
// only an external renderer can draw it.
bool isPDFDocument(const platform::URL& url) {
    static const std::set<std::string> pdf{"pdf", "ai", "eps", "ps"};
    return pdf.contains(extension(url));
}

// EPS and PostScript are left out, so pageCount answers 1 for them without opening the file.
bool isMultiPageDocument(const platform::URL& url) {
    static const std::set<std::string> multi{"pdf", "ai", "idml"};
    return multi.contains(extension(url));
}

void setExternalPageRenderer(std::optional<ExternalPageRenderer> renderer) {
    std::lock_guard guard(rendererLock);
    installed = std::move(renderer);
}

std::optional<ExternalPageRenderer> externalPageRenderer() {
    std::lock_guard guard(rendererLock);
    // Hands out a copy, so callers run the renderer without holding the lock, and replacing it
    // does not disturb a call in progress.
    return installed;
}

bool isExternallyRendered(const platform::URL& url) {
    const auto external = externalPageRenderer();
    return external && external->handles && external->handles(url);
}

void installCachePageRenderer() {
    // Filled by position: the order of these four has to match what setPageRenderer takes.
    MultiResolutionCache::setPageRenderer(
        {pageCount, renderPage, isExternallyRendered, renderLevels});
}

// The result is at least 1. A PDF that cannot be read, or reports no pages, falls through to the
// external renderer and then to 1.
int pageCount(const platform::URL& url) {
    if (!isMultiPageDocument(url)) return 1;
    if (isPDFDocument(url)) {
        VipsImage* header = nullptr;
        if (vips_pdfload(url.path().c_str(), &header, nullptr) == 0) {
            int pages = 0;
            if (vips_image_get_int(header, "n-pages", &pages) != 0) pages = 0;
            g_object_unref(header);
            if (pages > 0) return pages;
        }
        vips_error_clear();
    }
    if (const auto external = externalPageRenderer(); external && external->handles(url))
        if (const auto pages = external->pageCount(url); pages && *pages > 0) return *pages;
    return 1;
}

std::optional<BitmapImage> renderPage(const platform::URL& url, int page, int maxPixelSize) {
    const int size = std::clamp(maxPixelSize, 16, 4096);
    // Pages count from 1; zero and negative numbers mean the first page.
    const int wanted = std::max(page, 1);
    if (isPDFDocument(url))
        if (auto picture = renderPDFPage(url, wanted, size)) return picture;
    if (const auto external = externalPageRenderer(); external && external->handles(url))
        if (auto picture = external->render(url, wanted, size)) return picture;
    // A later page that nothing could draw stays empty, so the first page is not shown in its
    // place.
    if (wanted > 1) return std::nullopt;
    return firstPagePreview(url, size);
}

std::optional<BitmapImage> renderPDFPage(const platform::URL& url, int page, int maxPixelSize) {
    ConvertedPDF converted;
    const auto path = pdfPath(url, converted);
    if (!path || page < 1) return std::nullopt;
    VipsImage* header = nullptr;
    // libvips counts pages from 0. This load is used for the page's size; a page past the end
    // fails here.
    if (vips_pdfload(path->c_str(), &header, "page", page - 1, nullptr)) {
        vips_error_clear();
        return std::nullopt;
    }
    const double longer = std::max(header->Xsize, header->Ysize);
    g_object_unref(header);
    if (longer < 1) return std::nullopt;
    VipsImage* loaded = nullptr;
    // The scale brings the longer side to the wanted size: a page of 600 by 800 asked for at 1600
    // gets scale 2 and becomes 1200 by 1600.
    if (vips_pdfload(path->c_str(), &loaded, "page", page - 1, "scale",
                     std::clamp(maxPixelSize, 16, 4096) / longer, nullptr)) {
        vips_error_clear();
        return std::nullopt;
    }
    return pixelsOnWhite(loaded);
}

std::optional<BitmapImage> placeholder(const platform::URL& url, int size) {
    std::string label = extension(url);
    for (char& c : label)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (label.empty()) label = "?";
    const int n = std::clamp(size, 32, 1024);
    // The cast comes first so that the product is computed in size_t.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(n) * n * 4);
    // Blends a colour given in 0 to 1 over the pixel and leaves its alpha byte alone. Points
    // outside the picture are ignored, so a label wider than the square is clipped.
    const auto paint = [&](int x, int y, const double rgb[3], double alpha) {
        if (x < 0 || y < 0 || x >= n || y >= n) return;
        auto* p = &pixels[(static_cast<std::size_t>(y) * n + x) * 4];
        for (int c = 0; c < 3; ++c)
            p[c] =
                static_cast<std::uint8_t>(std::lround(p[c] * (1 - alpha) + rgb[c] * 255 * alpha));
    };
    const double ground[3] = {0.16, 0.16, 0.18};
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            paint(x, y, ground, 1);
            pixels[(static_cast<std::size_t>(y) * n + x) * 4 + 3] = 255;
        }
    // The dashed frame, its dashes running clockwise from the top left.
    const double frame[3] = {0.45, 0.45, 0.5};
    const double inset = 0.12 * n;
    const int line = std::max(1, static_cast<int>(std::lround(0.012 * n)));
    const double on = 0.05 * n;
    const double period = on + 0.035 * n;
    const double side = n - 2 * inset;
    // Walks the outline one pixel at a time; t / side picks the edge: 0 top, 1 right, 2 bottom, 3
    // left. With n = 100 the inset is 12, the side 76 and a dash 5 out of every 8.5. At t = 80 the
    // remainder 3.5 falls in a dash, on the right edge 4 pixels down, at (88, 16).
    for (double t = 0; t < 4 * side; t += 1) {
        if (std::fmod(t, period) >= on) continue;
        const double along = std::fmod(t, side);
        const int edge = static_cast<int>(t / side);
        double x = inset, y = inset;
        if (edge == 0) x += along;
        if (edge == 1) x += side, y += along;
        if (edge == 2) x += side - along, y += side;
        if (edge == 3) y += side - along;
        // Thickens the line across its direction, centred on it: a width of 3 covers offsets -1 to
        // 1.
        for (int d = 0; d < line; ++d) {
            const bool vertical = edge % 2 == 1;
            paint(static_cast<int>(x) + (vertical ? d - line / 2 : 0),
                  static_cast<int>(y) + (vertical ? 0 : d - line / 2), frame, 1);
        }
    }
    // The label, centred by the bounds of its glyphs.
    const int points = static_cast<int>(std::lround((label.size() < 5 ? 0.22 : 0.16) * n));
    VipsImage* text = nullptr;
    const std::string font = "DejaVu Sans Bold " + std::to_string(std::max(points, 1));
    // The text comes as a one-band mask whose bytes serve as the ink's alpha. If it cannot be
    // made, the picture is returned without a label.
    if (vips_text(&text, label.c_str(), "font", font.c_str(), "dpi", 72, nullptr) == 0) {
        platform::VipsImagePtr mask(text);
        std::size_t length = 0;
        void* bytes = vips_image_write_to_memory(mask.get(), &length);
        if (bytes) {
            const auto* alpha = static_cast<const std::uint8_t*>(bytes);
            const double ink[3] = {0.78, 0.78, 0.82};
            const int left = (n - mask->Xsize) / 2;
            const int top = (n - mask->Ysize) / 2;
            for (int y = 0; y < mask->Ysize; ++y)
                for (int x = 0; x < mask->Xsize; ++x)
                    if (const auto a = alpha[static_cast<std::size_t>(y) * mask->Xsize + x])
                        paint(left + x, top + y, ink, a / 255.0);
            g_free(bytes);
        }
    }
    // Clears a text error, which firstPagePreview could otherwise log as the reason for another
    // document.
    vips_error_clear();
    return BitmapImage{n, n, std::make_shared<const std::vector<std::uint8_t>>(std::move(pixels))};
}

std::optional<BitmapImage> downscale(const BitmapImage& image, int maxPixelSize) {
    if (image.isEmpty() || maxPixelSize < 1) return std::nullopt;
    // Fits the longer side and keeps the proportions: 3000 by 2000 at 1000 becomes 1000 by 667. A
    // factor above 1 would enlarge; levels() calls this for smaller sizes only.
    const double factor = static_cast<double>(maxPixelSize) / std::max(image.width, image.height);
    if (!std::isfinite(factor)) return std::nullopt;
    const platform::ImageThumbnail source{image.width, image.height, *image.pixels};
    auto scaled = platform::ImageSource::scaled(source, roundHalfAway(image.width * factor),
                                                roundHalfAway(image.height * factor));
    if (!scaled) return std::nullopt;
    return BitmapImage{scaled->width, scaled->height,
                       std::make_shared<const std::vector<std::uint8_t>>(std::move(scaled->rgba))};
}

std::map<int, BitmapImage> levels(const BitmapImage& image, std::vector<int> sizes) {
    std::erase_if(sizes, [](int size) { return size <= 0; });
    // Largest first, so each level is scaled from the one before it and not from the full picture.
    // An 800 by 600 image with sizes 256, 512 and 1024 is kept as it is for 1024, then becomes 512
    // by 384, then 256 by 192.
    std::ranges::sort(sizes, std::greater<>());
    std::map<int, BitmapImage> result;
    BitmapImage current = image;
    for (int size : sizes) {
        if (size < std::max(current.width, current.height)) {
            if (auto smaller = downscale(current, size)) current = *smaller;
        }
        // Every positive size gets an entry: one the picture does not exceed, or whose scaling
        // failed, holds the current picture and shares its pixels.
        result[size] = current;
    }
    return result;
}

std::map<int, BitmapImage> renderLevels(const platform::URL& url, const std::vector<int>& sizes,
                                        int pageCount) {
    // The empty case is tested first because max_element would then return end(), which must not
    // be dereferenced.
    const int largest = sizes.empty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    if (largest <= 0) return {};
    // An externally rendered document with several pages is shown as a sheet of at most nine;
    // otherwise the first page is drawn.
    const auto picture = isExternallyRendered(url) && pageCount > 1
                             ? pageSheet(url, std::min(pageCount, 9), largest)
                             : renderPage(url, 1, largest);
    if (!picture || picture->isEmpty()) return {};
    return levels(*picture, sizes);
}

constexpr std::string_view noPixelsText =
    "SVG, PDF, Illustrator, EPS, PostScript and IDML files have no photographic pixels to "
    "develop. Press Space to preview them, or double-click to open them in the app set in "
    "Preferences ▸ Open With.";

// An empty result means developing may go ahead; a vector document gets a title and an explanation
// for the user.
std::optional<DevelopRefusal> refuseDevelop(const platform::URL& url) {
    if (!isVectorDocument(url)) return std::nullopt;
    const std::string name = url.lastPathComponent();
    logLine("🚫 EDITOR: " + name + " è un documento vettoriale — non si sviluppa");
    // The name goes in after the translation is looked up, so a translated text can place it
    // elsewhere: "logo.svg is a vector document".
    return DevelopRefusal{
        platform::L10n::format(
            platform::L10n::text("%@ is a vector document", "%@ is a vector document"), name),
        platform::L10n::text(noPixelsText, noPixelsText)};
}

}  // namespace quillmarsh::VectorDocumentRenderer
