/*
 * Builds small PDF, SVG and PostScript files in scratch folders and checks what
 * VectorDocumentRenderer counts, draws, logs and refuses. A test writes its input, calls the
 * renderer through a file URL and probes the returned bitmap by its size and by single pixels. The
 * expected sizes follow from one rule: the page's longer side is scaled to the requested size, and
 * the other side keeps the proportion. An external renderer is installed for a single call and
 * cleared again, because it is set outside any one test object.
 */
#include <cairo/cairo-pdf.h>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "app/log/BufferedLogger.hpp"
#include "app/log/tests/LogCapture.hpp"
#include "app/viewers/VectorDocumentRenderer.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
namespace VDR = VectorDocumentRenderer;

platform::URL url(const fs::path& path) {
    return platform::URL::fileURL(path.string());
}

// The stream is a temporary, so it is flushed and closed when the statement ends and the renderer
// can open the file at once. Binary mode keeps the bytes as given, which the offsets of the
// hand-built PDF rely on.
void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Portrait pages of 200 x 300 points; page 2 is red, the others white.
fs::path threePagePDF(const fs::path& folder) {
    const fs::path path = folder / "three.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 200, 300);
    cairo_t* context = cairo_create(surface);
    for (int page = 1; page <= 3; ++page) {
        // Pages 1 and 3 get no drawing at all, so the white a test reads there comes from the
        // renderer's background and not from paint in the file.
        if (page == 2) {
            cairo_set_source_rgb(context, 1, 0, 0);
            cairo_paint(context);
        }
        cairo_show_page(context);
    }
    // The context holds a reference to the surface, so both must be released before cairo finishes
    // the PDF; only then is the path worth returning.
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    return path;
}

// Pixels lie row by row, four bytes each, without padding; the alpha byte is left out. For (200,
// 300) in an image 400 wide the pixel is 300 * 400 + 200 = 120200 and its first byte 480800. The
// caller keeps x and y inside the image, since nothing is checked here.
std::array<int, 3> rgbAt(const BitmapImage& image, int x, int y) {
    const auto* p = &(*image.pixels)[(static_cast<std::size_t>(y) * image.width + x) * 4];
    return {p[0], p[1], p[2]};
}

TEST(VectorDocumentRenderer, PdfPagesCountAndRenderAtTheirSizeOnWhite) {
    const auto folder = platform::testing::makeScratchFolder("vector");
    const auto pdf = url(threePagePDF(folder));
    EXPECT_EQ(VDR::pageCount(pdf), 3);
    // Page numbers start at 1. 200 x 300 points at 600 pixels gives a scale of 2, hence 400 x 600.
    auto page = VDR::renderPage(pdf, 2, 600);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 400);
    EXPECT_EQ(page->height, 600);
    EXPECT_EQ(rgbAt(*page, 200, 300), (std::array<int, 3>{255, 0, 0}));
    page = VDR::renderPage(pdf, 1, 600);
    ASSERT_TRUE(page);
    EXPECT_EQ(rgbAt(*page, 10, 10), (std::array<int, 3>{255, 255, 255}));
    EXPECT_FALSE(VDR::renderPage(pdf, 4, 600));
    // A request for 8 pixels comes back with 16 on the longer side, so very small sizes are raised
    // to a floor.
    EXPECT_EQ(std::max(VDR::renderPage(pdf, 1, 8)->width, VDR::renderPage(pdf, 1, 8)->height), 16);

    // An unreadable file still counts as one page, while rendering that page gives nothing. A
    // count of 1 is therefore no proof that the document can be drawn.
    write(folder / "broken.pdf", "%PDF-1.4 nothing here");
    EXPECT_EQ(VDR::pageCount(url(folder / "broken.pdf")), 1);
    EXPECT_FALSE(VDR::renderPage(url(folder / "broken.pdf"), 1, 256));
    // This test never writes book.idml and installs no external renderer, yet the answers match
    // those for the broken PDF.
    EXPECT_EQ(VDR::pageCount(url(folder / "book.idml")), 1);
    EXPECT_FALSE(VDR::renderPage(url(folder / "book.idml"), 1, 256));
}

TEST(VectorDocumentRenderer, APageRotatedAQuarterTurnBackRendersInLandscape) {
    const auto folder = platform::testing::makeScratchFolder("vector-rotated");
    // One portrait page of 200 x 300 points turned by -90 degrees.
    std::string body = "%PDF-1.4\n";
    // The cross-reference table needs each object's byte position from the start of the file, so
    // the length of the body is noted just before the object is appended. The first is 9, the
    // length of the header line.
    std::vector<std::size_t> offsets;
    const std::string content = "1 0 0 rg 0 0 100 50 re f";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Rotate -90 /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream"};
    // Object numbers come from the array order, starting at 1. References such as "3 0 R" inside
    // the texts depend on it, so reordering the array breaks the document.
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(body.size());
        body += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    // Taken before the table is appended, because startxref must give the position where the table
    // begins.
    const std::size_t xref = body.size();
    body += "xref\n0 5\n0000000000 65535 f \n";
    // Each entry must be exactly 20 bytes, counting the space before the newline. The first
    // object's entry reads 0000000009 00000 n.
    for (std::size_t offset : offsets) body += fmt::format("{:010d} 00000 n \n", offset);
    body += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    write(folder / "turned.pdf", body);
    const auto page = VDR::renderPage(url(folder / "turned.pdf"), 1, 600);
    ASSERT_TRUE(page);
    // The quarter turn makes 200 x 300 into 300 x 200, and 600 / 300 doubles it to 600 x 400.
    // Without the turn the result would be 400 x 600.
    EXPECT_EQ(page->width, 600);
    EXPECT_EQ(page->height, 400);
}

TEST(VectorDocumentRenderer, AFirstPageNothingReadsIsLoggedAsNotRenderable) {
    const auto folder = platform::testing::makeScratchFolder("vector-unreadable");
    // The opening tag is never closed, so the SVG reader fails with an error of its own.
    write(folder / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10'");
    const std::string out = testing::capturedLog([&] {
        EXPECT_FALSE(VDR::renderPage(url(folder / "book.idml"), 1, 256));
        EXPECT_FALSE(VDR::renderPage(url(folder / "bad.svg"), 1, 256));
        EXPECT_FALSE(VDR::renderPage(url(folder / "book.idml"), 2, 256));  // not past page 1
    });
    EXPECT_NE(
        out.find("🖼️ VETTORIALE: book.idml non renderizzabile — nessuna rappresentazione"),
        std::string::npos)
        << out;
    const auto svg = out.find("🖼️ VETTORIALE: bad.svg non renderizzabile — ");
    ASSERT_NE(svg, std::string::npos) << out;
    // The search starts at the SVG's entry because the IDML file was tried first and its entry
    // holds this same text.
    EXPECT_EQ(out.find("nessuna rappresentazione", svg), std::string::npos)
        << "the reader's own error is named";
    // Searching again from one character past the first match finds only a second entry, which the
    // request for page 2 would have added.
    const auto idml = out.find("book.idml non renderizzabile");
    EXPECT_EQ(out.find("book.idml non renderizzabile", idml + 1), std::string::npos)
        << "page 2 is not tried\n"
        << out;
}

TEST(VectorDocumentRenderer, SvgRendersItsFirstPageAndFollowsNoOutsideReference) {
    const auto folder = platform::testing::makeScratchFolder("vector-svg");
    const fs::path red = folder / "red.jpg";
    platform::ImageThumbnail pixels{8, 8, std::vector<std::uint8_t>(8 * 8 * 4, 0)};
    // Sets the red byte of every pixel. Alpha stays 0, which does no harm because writeTestJPEG
    // drops it.
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) pixels.rgba[i] = 255;
    ASSERT_TRUE(testing::writeTestJPEG(pixels, red));
    // Both image elements cover the right half, one by absolute file URL and one by relative name,
    // so loading either would turn that half red. The upper-case extension also checks that
    // recognition ignores case.
    write(folder / "Logo.SVG",
          "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
          "width='100' height='50'><rect x='0' y='0' width='50' height='50' fill='#0000ff'/>"
          "<image x='50' y='0' width='50' height='50' xlink:href='file://" +
              red.string() +
              "'/><image x='50' y='0' width='50' height='50' xlink:href='red.jpg'/>"
              "</svg>");
    const auto svg = url(folder / "Logo.SVG");
    EXPECT_TRUE(VDR::isVectorDocument(svg));
    EXPECT_EQ(VDR::pageCount(svg), 1);
    auto page = VDR::renderPage(svg, 1, 200);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 200);
    EXPECT_EQ(page->height, 100);
    // At a scale of 2 the border between the halves lies at x = 100, so x = 50 probes the
    // rectangle and x = 150 the images' area.
    EXPECT_EQ(rgbAt(*page, 50, 50), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(rgbAt(*page, 150, 50), (std::array<int, 3>{255, 255, 255}));  // not loaded
    EXPECT_FALSE(VDR::renderPage(svg, 2, 200));
}

TEST(VectorDocumentRenderer, PostScriptRunsSafelyInItsOwnProcess) {
    const auto folder = platform::testing::makeScratchFolder("vector-eps");
    const fs::path victim = folder / "keep.txt";
    write(victim, "data");
    // The delete stands before the drawing. The test expects no picture from this file as well as
    // a victim that still exists.
    write(folder / "box.eps",
          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
          "(" +
              victim.string() +
              ") deletefile\n"
              "0 1 0 setrgbcolor 0 0 100 50 rectfill showpage\n");
    EXPECT_FALSE(VDR::renderPage(url(folder / "box.eps"), 1, 200));
    EXPECT_TRUE(fs::exists(victim));  // not even in the temporary folder

    // The same drawing without the delete does render, which ties the failure above to the
    // deletefile line and not to the rest of the file.
    write(folder / "plain.eps",
          "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 50\n"
          "0 1 0 setrgbcolor 0 0 100 50 rectfill showpage\n");
    const auto page = VDR::renderPage(url(folder / "plain.eps"), 1, 200);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->width, 200);
    EXPECT_EQ(page->height, 100);
    EXPECT_EQ(rgbAt(*page, 100, 50), (std::array<int, 3>{0, 255, 0}));
}

TEST(VectorDocumentRenderer, LevelsNeverEnlargeAndStepDownFromTheLargest) {
    std::vector<std::uint8_t> bytes(800 * 400 * 4, 200);
    const BitmapImage picture{800, 400, std::make_shared<const std::vector<std::uint8_t>>(bytes)};
    // Sizes of zero or less are dropped, which leaves four levels, and the sizes need not come in
    // order.
    const auto levels = VDR::levels(picture, {256, 2048, 0, 1024, -5, 512});
    ASSERT_EQ(levels.size(), 4u);
    // Levels above the picture's 800 pixels keep its own size and share its pixel buffer instead
    // of copying it.
    EXPECT_EQ(levels.at(2048).width, 800);
    EXPECT_EQ(levels.at(1024).pixels, picture.pixels);
    EXPECT_EQ(levels.at(512).width, 512);
    // 512 / 800 is 0.64, and 400 * 0.64 gives 256.
    EXPECT_EQ(levels.at(512).height, 256);
    EXPECT_EQ(levels.at(256).height, 128);
    // A 3 x 1 picture reduced to a width of 1 would have a height of a third of a pixel.
    const BitmapImage odd{3, 1, std::make_shared<const std::vector<std::uint8_t>>(12, 0)};
    EXPECT_EQ(VDR::downscale(odd, 1)->height, 1);  // at least one pixel
}

TEST(VectorDocumentRenderer, RenderLevelsDrawOncePerDocumentAndRefuseTheEditor) {
    const auto root = platform::testing::makeScratchFolder("vector-levels");
    const auto pdf = url(threePagePDF(root));
    auto all = VDR::renderLevels(pdf, {256, 1024, 0, -5, 512}, 3);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at(1024).height, 1024) << "page 1 alone: no external renderer";
    EXPECT_EQ(all.at(512).height, 512);
    EXPECT_EQ(all.at(256).height, 256);
    // With no usable size, or with a file that does not exist, the result is an empty map and not
    // an error.
    EXPECT_TRUE(VDR::renderLevels(pdf, {0, -1}, 3).empty());
    EXPECT_TRUE(VDR::renderLevels(url(root / "missing.pdf"), {512}, 1).empty());

    // An external renderer's documents of several pages give their sheet.
    VDR::ExternalPageRenderer external;
    external.handles = [](const platform::URL& u) { return u.path().ends_with(".idml"); };
    external.pageCount = [](const platform::URL&) { return std::optional(4); };
    // Stands in for pages of 3:4, 768 x 1024 for a size of 1024. No file is read, so book.idml
    // need not exist.
    external.render = [](const platform::URL&, int, int size) {
        return std::optional(
            BitmapImage{size * 3 / 4, size,
                        std::make_shared<const std::vector<std::uint8_t>>(
                            static_cast<std::size_t>(size * 3 / 4) * size * 4, 255)});
    };
    VDR::setExternalPageRenderer(external);
    const auto sheet = VDR::renderLevels(url(root / "book.idml"), {1024}, 4);
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and the
    // renderer would stay installed for later tests.
    VDR::setExternalPageRenderer(std::nullopt);
    ASSERT_EQ(sheet.size(), 1u);
    const auto& picture = sheet.at(1024);
    EXPECT_GT(std::abs(static_cast<double>(picture.width) / picture.height - 0.75), 0.05)
        << "a sheet of pages, not page 1";

    // Neither Logo.SVG nor photo.jpg is written by this test, so the decision has to come from the
    // name.
    const auto refusal = VDR::refuseDevelop(url(root / "Logo.SVG"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->message, "Logo.SVG is a vector document");
    EXPECT_EQ(refusal->informativeText,
              "SVG, PDF, Illustrator, EPS, PostScript and IDML files have no photographic pixels "
              "to develop. Press Space to preview them, or double-click to open them in the app "
              "set in Preferences ▸ Open With.");
    EXPECT_FALSE(VDR::refuseDevelop(url(root / "photo.jpg")));
}

}  // namespace
}  // namespace quillmarsh
