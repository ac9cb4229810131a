#include <cairo/cairo-pdf.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/viewers/BookLayout.hpp"
#include "app/viewers/tests/ViewerFixtures.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

namespace VDR = VectorDocumentRenderer;
using Spreads = std::vector<VDR::Spread>;

TEST(BookLayout, SpreadsOpenWithPageOneAloneThenFacingPairs) {
    EXPECT_EQ(VDR::spreads(0), Spreads{});
    EXPECT_EQ(VDR::spreads(1), (Spreads{{1}}));
    EXPECT_EQ(VDR::spreads(5), (Spreads{{1}, {2, 3}, {4, 5}}));
    EXPECT_EQ(VDR::spreads(6), (Spreads{{1}, {2, 3}, {4, 5}, {6}}));
}

TEST(BookLayout, RowsMakeThePagesLargestAndFewerRowsWinTies) {
    const auto layout = VDR::BookLayout::make(3, 1024, 1024, 0.75);
    EXPECT_EQ(layout.gap, 10);
    EXPECT_EQ(layout.spine, 4);
    EXPECT_DOUBLE_EQ(layout.slotHeight, 507);
    EXPECT_DOUBLE_EQ(layout.slotWidth, 380.25);
    EXPECT_EQ(layout.width, 765);
    EXPECT_EQ(layout.height, 1024);
    EXPECT_EQ(layout.rows.size(), 2u);

    // Two square pages fit one row or two equally: one row wins.
    const auto tie = VDR::bestRows({{1}, {2}}, 1, 200, 200, 0, 0);
    EXPECT_EQ(tie.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(tie.slotHeight, 100);
    EXPECT_TRUE(VDR::bestRows({}, 1, 100, 100, 2, 1).rows.empty());
    // Forty spreads: only the first sixteen breaks vary, and it still answers.
    const auto many = VDR::BookLayout::make(80, 4096, 4096, 0.7);
    EXPECT_GE(many.slotHeight, 1);
    const auto tiny = VDR::BookLayout::make(0, 10, 10, 1);
    EXPECT_EQ(tiny.gap, 2);
    EXPECT_EQ(tiny.spine, 1);
    EXPECT_EQ(tiny.pages, 1);
}

TEST(BookLayout, TheSheetOfAPdfShowsItsPagesFacingOnTheDarkGround) {
    const auto folder = platform::testing::makeScratchFolder("sheet");
    const auto path = folder / "booklet.pdf";
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 300, 400);
    cairo_t* context = cairo_create(surface);
    for (int page = 1; page <= 5; ++page) {
        cairo_set_source_rgb(context, page % 2 ? 1.0 : 0.2, 0.6, page % 2 ? 0.2 : 1.0);
        cairo_paint(context);
        cairo_show_page(context);
    }
    cairo_destroy(context);
    cairo_surface_destroy(surface);
    const auto url = platform::URL::fileURL(path.string());
    const auto sheet = VDR::pageSheet(url, 5, 1024);
    ASSERT_TRUE(sheet);
    const auto layout = VDR::BookLayout::make(5, 1024, 1024, 0.75);
    EXPECT_EQ(sheet->width, layout.width);
    EXPECT_EQ(sheet->height, layout.height);
    const auto at = [&](int x, int y) { return &(*sheet->pixels)[(y * sheet->width + x) * 4]; };
    // The ground shows between the rows.
    ASSERT_GE(layout.rows.size(), 2u);
    const int between = static_cast<int>(layout.slotHeight + layout.gap / 2);
    EXPECT_EQ(at(sheet->width / 2, between)[0], VDR::sheetBackground);
    // Write the sheet where the screenshots go, to look at.
    const std::filesystem::path shots = std::filesystem::path(QM_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(shots);
    ASSERT_TRUE(testing::writeTestRGB({sheet->width, sheet->height, *sheet->pixels},
                                      shots / "page-sheet.png"));
    // A document of one page gives that page alone.
    EXPECT_EQ(VDR::pageSheet(url, 1, 256)->width, 192);
}

}  // namespace
}  // namespace quillmarsh
