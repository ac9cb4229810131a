#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/inspector/PublishQueueRows.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Kind = PublishQueuePhase::Kind;

TEST(PublishQueueRows, PhaseTexts) {
    // The percentage is cut, not rounded: 0.999 gives 99%, so 100% appears only when the upload is
    // complete. A NaN or huge progress shows a dash instead of being converted to an integer. A
    // failure shows its message, or "failed" when there is none.
    const struct {
        PublishQueuePhase phase;
        PublishPhaseText text;
    } cases[] = {
        {{Kind::waiting, 0, ""}, {"queued", PublishPhaseColour::secondary}},
        {{Kind::exporting, 0, ""}, {"exporting\u2026", PublishPhaseColour::orange}},
        {{Kind::uploading, 0.999, ""}, {"99%", PublishPhaseColour::orange}},
        {{Kind::uploading, 1.0, ""}, {"100%", PublishPhaseColour::orange}},
        {{Kind::uploading, 0.0, ""}, {"0%", PublishPhaseColour::orange}},
        {{Kind::uploading, std::numeric_limits<double>::quiet_NaN(), ""},
         {"\u2014", PublishPhaseColour::orange}},
        {{Kind::uploading, 1e300, ""}, {"\u2014", PublishPhaseColour::orange}},
        {{Kind::done, 0, ""}, {"\u2713", PublishPhaseColour::green}},
        {{Kind::failed, 0, ""}, {"failed", PublishPhaseColour::red}},
        {{Kind::failed, 0, "HTTP 503"}, {"HTTP 503", PublishPhaseColour::red}},
    };
    for (const auto& c : cases) EXPECT_EQ(publishPhaseText(c.phase), c.text) << c.text.text;
}

TEST(PublishQueueRows, SixNewestPublicGalleriesWithTheirCovers) {
    platform::testing::TestTimeScope time;
    std::vector<PublishQueueGallery> galleries;
    // Galleries 1 and 2 are of other kinds, which leaves seven public ones; the limit of six then
    // drops g8. No dates are set, so the expected order is simply that of the input.
    for (int i = 0; i < 9; ++i) {
        PublishQueueGallery g;
        g.id = "g" + std::to_string(i);
        g.kind = i == 1   ? PublishedGalleryKindShown::cloudShare
                 : i == 2 ? PublishedGalleryKindShown::webLink
                          : PublishedGalleryKindShown::publicWeb;
        galleries.push_back(g);
    }
    std::vector<std::string> ids;
    for (const auto& g : recentWebGalleries(galleries)) ids.push_back(g.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"g0", "g3", "g4", "g5", "g6", "g7"}));

    PublishQueueGallery g;
    g.photoCount = 12;
    g.createdAt =
        platform::Date::parse("yyyy-MM-dd HH:mm:ss", "2020-02-03 14:03:59", platform::TimeZone::utc)
            .value();
    EXPECT_EQ(publishGalleryDetail(g, platform::TimeZone::utc), "12 photos \u00B7 14:03");

    const auto folder = platform::testing::makeScratchFolder("publish-covers");
    // The temporary stream closes at the end of the statement, so the file exists before the first
    // lookup. Only b.jpg is there, though a.jpg comes first in the sources.
    std::ofstream(folder / "b.jpg") << "x";
    g.id = "cover";
    g.sourcePaths =
        std::vector<std::string>{(folder / "a.jpg").string(), (folder / "b.jpg").string()};
    // Looked at on the spot, every time: a cover deleted since is replaced by the next.
    EXPECT_EQ(publishCoverPath(g), (folder / "b.jpg").string());
    std::ofstream(folder / "a.jpg") << "x";
    // Once a.jpg exists it wins by its place in the list.
    EXPECT_EQ(publishCoverPath(g), (folder / "a.jpg").string());
    std::filesystem::remove(folder / "a.jpg");
    EXPECT_EQ(publishCoverPath(g), (folder / "b.jpg").string());
    // Only the first eight sources are looked at, and the first found ends the search.
    std::vector<std::string> nine(8, (folder / "gone.jpg").string());
    // The only existing file is in ninth place, so a search without the limit would find it and
    // return a cover.
    nine.push_back((folder / "b.jpg").string());
    g.sourcePaths = nine;
    int checks = 0;
    const auto counted = [&](const std::string& path) {
        ++checks;
        return std::filesystem::exists(path);
    };
    EXPECT_EQ(publishCoverPath(g, counted), std::nullopt);
    EXPECT_EQ(checks, 8);
    // A gallery without a source list has no cover, just as one whose files are all gone.
    g.sourcePaths = std::nullopt;
    EXPECT_EQ(publishCoverPath(g), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh
