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

#include "platform/ImageSource.hpp"
#include "platform/VectorDocument.hpp"
#include "platform/VipsSupport.hpp"

namespace quillmarsh::VectorDocumentRenderer {

namespace {

namespace fs = std::filesystem;

std::mutex rendererLock;
std::optional<ExternalPageRenderer> installed;  // rendererLock

std::string extension(const platform::URL& url) {
    std::string text = fs::path(url.path()).extension().string();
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
    platform::VipsImagePtr image(loaded);
    VipsImage* out = nullptr;
    if (image->Bands == 4 || image->Bands == 2) {
        VipsArrayDouble* white = vips_array_double_newv(3, 255.0, 255.0, 255.0);
        const int failed = vips_flatten(image.get(), &out, "background", white, nullptr);
        vips_area_unref(VIPS_AREA(white));
        if (failed) return std::nullopt;
        image.reset(out);
    }
    if (vips_colourspace(image.get(), &out, VIPS_INTERPRETATION_sRGB, nullptr)) return std::nullopt;
    image.reset(out);
    if (vips_cast_uchar(image.get(), &out, nullptr)) return std::nullopt;
    image.reset(out);
    if (vips_bandjoin_const1(image.get(), &out, 255.0, nullptr)) return std::nullopt;
    image.reset(out);
    std::size_t size = 0;
    void* bytes = vips_image_write_to_memory(image.get(), &size);
    if (!bytes) return std::nullopt;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    auto pixels = std::make_shared<const std::vector<std::uint8_t>>(first, first + size);
    g_free(bytes);
    return BitmapImage{image->Xsize, image->Ysize, std::move(pixels)};
}

// A private copy of an EPS or PostScript file as PDF; removed by the holder.
struct ConvertedPDF {
    fs::path path;
    ~ConvertedPDF() {
        std::error_code error;
        if (!path.empty()) fs::remove(path, error);
    }
};

std::optional<std::string> pdfPath(const platform::URL& url, ConvertedPDF& converted) {
    if (!isPostScript(url)) return url.path();
    std::string pattern = (fs::temp_directory_path() / "qm-page-XXXXXX.pdf").string();
    const int fd = ::mkstemps(pattern.data(), 4);
    if (fd < 0) return std::nullopt;
    ::close(fd);
    converted.path = pattern;
    if (!platform::VectorDocument::writePDF(url.path(), converted.path, extension(url)))
        return std::nullopt;
    return converted.path.string();
}

std::optional<BitmapImage> renderSVG(const platform::URL& url, int size) {
    std::ifstream file(url.path(), std::ios::binary);
    if (!file) return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), {});
    // Read from memory: without a base file, references outside it are not followed.
    VipsImage* header = nullptr;
    if (vips_svgload_buffer(const_cast<char*>(text.data()), text.size(), &header, nullptr))
        return std::nullopt;
    const double longer = std::max(header->Xsize, header->Ysize);
    g_object_unref(header);
    if (longer < 1) return std::nullopt;
    VipsImage* page = nullptr;
    if (vips_svgload_buffer(const_cast<char*>(text.data()), text.size(), &page, "scale",
                            size / longer, nullptr))
        return std::nullopt;
    return pixelsOnWhite(page);
}

int roundHalfAway(double value) {
    return std::max(1, static_cast<int>(std::round(value)));
}

}  // namespace

bool isVectorDocument(const platform::URL& url) {
    static const std::set<std::string> all{"svg", "pdf", "ai", "eps", "ps", "idml"};
    return all.contains(extension(url));
}

bool isPDFDocument(const platform::URL& url) {
    static const std::set<std::string> pdf{"pdf", "ai", "eps", "ps"};
    return pdf.contains(extension(url));
}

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
    return installed;
}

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
    const int wanted = std::max(page, 1);
    if (isPDFDocument(url))
        if (auto picture = renderPDFPage(url, wanted, size)) return picture;
    if (const auto external = externalPageRenderer(); external && external->handles(url))
        if (auto picture = external->render(url, wanted, size)) return picture;
    if (wanted > 1) return std::nullopt;
    // No preview service here: SVG through its own reader, the rest nothing.
    if (extension(url) == "svg") {
        auto picture = renderSVG(url, size);
        vips_error_clear();
        return picture;
    }
    return std::nullopt;
}

std::optional<BitmapImage> renderPDFPage(const platform::URL& url, int page, int maxPixelSize) {
    ConvertedPDF converted;
    const auto path = pdfPath(url, converted);
    if (!path || page < 1) return std::nullopt;
    VipsImage* header = nullptr;
    if (vips_pdfload(path->c_str(), &header, "page", page - 1, nullptr)) {
        vips_error_clear();
        return std::nullopt;
    }
    const double longer = std::max(header->Xsize, header->Ysize);
    g_object_unref(header);
    if (longer < 1) return std::nullopt;
    VipsImage* loaded = nullptr;
    if (vips_pdfload(path->c_str(), &loaded, "page", page - 1, "scale",
                     std::clamp(maxPixelSize, 16, 4096) / longer, nullptr)) {
        vips_error_clear();
        return std::nullopt;
    }
    return pixelsOnWhite(loaded);
}

std::optional<BitmapImage> downscale(const BitmapImage& image, int maxPixelSize) {
    if (image.isEmpty() || maxPixelSize < 1) return std::nullopt;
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
    std::ranges::sort(sizes, std::greater<>());
    std::map<int, BitmapImage> result;
    BitmapImage current = image;
    for (int size : sizes) {
        if (size < std::max(current.width, current.height)) {
            if (auto smaller = downscale(current, size)) current = *smaller;
        }
        result[size] = current;
    }
    return result;
}

}  // namespace quillmarsh::VectorDocumentRenderer
