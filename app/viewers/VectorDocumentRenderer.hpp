// Pictures of vector and page documents (PDF, Illustrator, EPS, PostScript,
// SVG, IDML): the page count and one page rendered straight at a requested
// long edge on white; EPS and PostScript go through Ghostscript in a separate
// process first; SVG is read from memory, so that no reference outside the
// file is followed. Synchronous and stateless; callers run it off the main
// thread. Sizes are pixels of the longer edge.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "platform/URL.hpp"

namespace quillmarsh::VectorDocumentRenderer {

bool isVectorDocument(const platform::URL& url);
bool isPDFDocument(const platform::URL& url);        // pdf, ai, eps, ps
bool isMultiPageDocument(const platform::URL& url);  // pdf, ai, idml

// A renderer of documents this program cannot read itself, installed at
// launch where one exists; none here by default.
struct ExternalPageRenderer {
    std::function<bool(const platform::URL&)> handles;
    std::function<std::optional<int>(const platform::URL&)> pageCount;
    std::function<std::optional<BitmapImage>(const platform::URL&, int page, int maxPixelSize)>
        render;
};
void setExternalPageRenderer(std::optional<ExternalPageRenderer> renderer);
std::optional<ExternalPageRenderer> externalPageRenderer();
// Whether an installed external renderer draws the document.
bool isExternallyRendered(const platform::URL& url);

// Makes this renderer the image cache's drawer of document pages (their
// count, the pages, which documents the external renderer draws); at launch.
void installCachePageRenderer();

// At least 1.
int pageCount(const platform::URL& url);
// Pages from 1; the size is clamped to 16...4096. Nothing for a page past the end.
std::optional<BitmapImage> renderPage(const platform::URL& url, int page, int maxPixelSize);
std::optional<BitmapImage> renderPDFPage(const platform::URL& url, int page, int maxPixelSize);
// A square of 32...1024 pixels naming the file's extension ("?" without one)
// inside a dashed frame, for documents nothing renders.
std::optional<BitmapImage> placeholder(const platform::URL& url, int size);
// The long edge at the size, rounding halves away from zero; at least 1 pixel a side.
std::optional<BitmapImage> downscale(const BitmapImage& image, int maxPixelSize);
// Largest first, each from the one before; never enlarged.
std::map<int, BitmapImage> levels(const BitmapImage& image, std::vector<int> sizes);
// Every size of a document from one picture at the largest: the sheet of its
// first 9 pages where an external renderer draws several, else page 1. Empty
// when nothing renders.
std::map<int, BitmapImage> renderLevels(const platform::URL& url, const std::vector<int>& sizes,
                                        int pageCount);

// Why the RAW editor does not open a vector document, for the alert; none
// for other files. Logs the refusal.
struct DevelopRefusal {
    std::string message;
    std::string informativeText;
};
std::optional<DevelopRefusal> refuseDevelop(const platform::URL& url);

}  // namespace quillmarsh::VectorDocumentRenderer
