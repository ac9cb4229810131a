/*
 * Checks the searchable part of a photo's record: scored tags, recognised text, face count and
 * people's names. Input is cleaned and cut to size before it reaches a record, and the tests cover
 * those limits, then filtering by score, and finally reading and writing. Tags and scores are
 * parallel lists, so an entry without a partner is dropped. Reading depends on a positive
 * visionVersion, while people's names may be absent, which differs from an empty list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>

#include "library-kit/BTAssetSearchFields.hpp"

namespace librarykit {
namespace {

TEST(BTAssetSearchFields, MakeKeepsPairedTagsAndEachNameOnce) {
    // "sky" has no third score and is dropped. Names are trimmed, blank ones removed and repeats
    // found without regard to case, accented letters included; the first spelling wins, so "
    // Élodie " stays as "Élodie".
    const auto fields = BTAssetSearchFields::make(
        {"beach", "sea", "sky"}, {0.9, 0.8}, "bar", 2, 1, "studio",
        std::vector<std::string>{" Élodie ", "élodie", "", "  ", "Anna", "ÉLODIE"});
    EXPECT_EQ(fields.tags, (std::vector<std::string>{"beach", "sea"}));
    EXPECT_EQ(fields.peopleNames, (std::vector<std::string>{"Élodie", "Anna"}));
    EXPECT_EQ(fields.visionDevice, "studio");
    EXPECT_FALSE(BTAssetSearchFields::make({}, {}, "", 0, 0, "", std::nullopt).peopleNames);

    // Filled in directly, bypassing make, so the lists really differ in length. The pairing must
    // stop at the shorter one instead of reading past its end.
    BTAssetSearchFields raw{{"a", "b"}, {0.5}, "", 0, 0, "", {}};
    EXPECT_EQ(raw.scoredTags(), (std::vector<std::pair<std::string, double>>{{"a", 0.5}}));
}

}  // namespace
}  // namespace librarykit

namespace librarykit {
namespace {

using platform::cloud::List;
using platform::cloud::Record;

Record photoRecord() {
    // The name holds no valid UUID, which does no harm here: the search fields are read without
    // looking at it.
    return Record("BTAsset", {"asset-x", {}});
}

std::string numbered(const char* stem, int n) {
    char text[32];
    // The size limit makes a long stem come out cut to 31 characters instead of overrunning the
    // buffer.
    std::snprintf(text, sizeof text, "%s%d", stem, n);
    return text;
}

TEST(BTAssetSearchFields, NamesCapAtThirtyTwoAndScoresFilterInOrder) {
    std::vector<std::string> forty;
    for (int i = 0; i < 40; ++i) forty.push_back(numbered("Name ", i));
    // The cap keeps the first 32 in input order, so the last one left is number 31, counting from
    // 0.
    const auto names = BTAssetSearchFields::normalizedPeopleNames(forty);
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(names.back(), "Name 31");
    const auto fields =
        BTAssetSearchFields::make({"a", "b", "c", "d", "e"}, {0.9, 0.5, 0.2}, "", 0, 1, "", {});
    EXPECT_EQ(fields.tags.size(), 3u);
    // The minimum is inclusive: 0.5 stays and 0.2 goes, with the input order kept.
    EXPECT_EQ(fields.tagsWithMinimumScore(0.5),
              (std::vector<std::pair<std::string, double>>{{"a", 0.9}, {"b", 0.5}}));
    // NaN compares false with every number, so such a tag fails even a minimum of -1. A test
    // written as "drop if below" would let it through.
    BTAssetSearchFields withNaN{{"n"}, {std::nan("")}, "", 0, 1, "", {}};
    EXPECT_TRUE(withNaN.tagsWithMinimumScore(-1.0).empty());
}

TEST(BTAssetSearchFields, TextCutTable) {
    // 2500 lies past the middle of the 4096-byte limit, which is 2048, so a blank right after this
    // text is a valid place to cut.
    const std::string half(2500, 'a');
    struct Case {
        std::string name;
        std::string text;
        std::string expected;
    };
    // Texts over 4096 bytes are cut back to the last blank, provided it lies in the second half. A
    // blank at 1000 would lose too much, so the cut falls at the limit: 1000 + 1 + 3095 = 4096. A
    // tab counts as a blank but CR LF does not, hence 3000 + 2 + 1094.
    const Case cases[] = {
        {"exactly 4096 bytes", std::string(4096, 'x'), std::string(4096, 'x')},
        {"4097 bytes, no blank", std::string(4097, 'x'), std::string(4096, 'x')},
        {"blank past the middle", half + " " + std::string(3499, 'b'), half},
        {"only blank in the first half", std::string(1000, 'a') + " " + std::string(4999, 'b'),
         std::string(1000, 'a') + " " + std::string(3095, 'b')},
        // "é" (2 bytes) would straddle byte 4096: left out whole.
        {"straddling character", std::string(4095, 'x') + "\u00e9", std::string(4095, 'x')},
        {"CR LF is no blank", std::string(3000, 'a') + "\r\n" + std::string(2000, 'b'),
         std::string(3000, 'a') + "\r\n" + std::string(1094, 'b')},
        {"tab past the middle", std::string(3000, 'a') + "\t" + std::string(2000, 'b'),
         std::string(3000, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BTAssetSearchFields::truncatedOCRText(c.text), c.expected) << c.name;
}

TEST(BTAssetSearchFields, RecordReadAndWriteTable) {
    std::vector<std::string> seventy;
    std::vector<double> scores;
    for (int i = 0; i < 70; ++i) {
        seventy.push_back(numbered("t", i));
        scores.push_back(i / 100.0);
    }
    auto record = photoRecord();
    // Exceeds two limits at once: 70 tags against 64, and 5000 bytes of text against 4096. The
    // final {} is an empty optional, not an empty list, so no names are written.
    BTAssetSearchFields::make(seventy, scores, std::string(5000, 'o'), 3, 2, "studio", {})
        .write(record);
    const auto back = BTAssetSearchFields::read(record);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tags.size(), 64u);
    EXPECT_EQ(back->tagScores.size(), 64u);
    EXPECT_EQ(back->ocrText.size(), 4096u);
    EXPECT_EQ(back->faceCount, 3);
    EXPECT_FALSE(back->peopleNames);

    // Writing without people names keeps the record's list; with them, replaces it.
    record.set("peopleNames", List{std::vector<std::string>{"Anna"}});
    BTAssetSearchFields::make({}, {}, "", 0, 1, "", {}).write(record);
    EXPECT_EQ(BTAssetSearchFields::read(record)->peopleNames, (std::vector<std::string>{"Anna"}));
    BTAssetSearchFields::make({}, {}, "", 0, 1, "", std::vector<std::string>{"Bo"}).write(record);
    EXPECT_EQ(BTAssetSearchFields::read(record)->peopleNames, (std::vector<std::string>{"Bo"}));

    struct Case {
        std::string name;
        std::function<void(Record&)> change;
        bool reads;
    };
    // visionVersion has to be a number above 0. 1.7 passes, while 0, -1 and the text "2" make the
    // whole group absent. Mistyped tags or names do not.
    const Case cases[] = {
        {"no visionVersion", [](Record& r) { r.remove("visionVersion"); }, false},
        {"visionVersion 0", [](Record& r) { r.set("visionVersion", std::int64_t{0}); }, false},
        {"visionVersion -1", [](Record& r) { r.set("visionVersion", std::int64_t{-1}); }, false},
        {"visionVersion text", [](Record& r) { r.set("visionVersion", std::string("2")); }, false},
        {"visionVersion real", [](Record& r) { r.set("visionVersion", 1.7); }, true},
        {"tags mistyped", [](Record& r) { r.set("searchTags", std::string("a")); }, true},
        {"names mistyped", [](Record& r) { r.set("peopleNames", std::int64_t{1}); }, true},
    };
    for (const auto& c : cases) {
        // Works on a copy, so a removed or spoiled field does not leak into the next case.
        auto copy = record;
        c.change(copy);
        const auto read = BTAssetSearchFields::read(copy);
        EXPECT_EQ(read.has_value(), c.reads) << c.name;
    }
    auto mistyped = record;
    mistyped.set("searchTags", std::string("a"));
    mistyped.set("peopleNames", std::int64_t{1});
    // The record held "Bo" before the change. A mistyped list reads as no names at all, and
    // mistyped tags as an empty list.
    const auto read = BTAssetSearchFields::read(mistyped);
    EXPECT_TRUE(read->tags.empty());
    EXPECT_TRUE(read->tagScores.empty());
    EXPECT_FALSE(read->peopleNames);
}

}  // namespace
}  // namespace librarykit
