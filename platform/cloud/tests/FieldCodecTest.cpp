#include <gtest/gtest.h>

#include "platform/cloud/server/FieldCodec.hpp"

namespace platform::cloud::server {
namespace {

const RecordZoneID zone{"Library", "__defaultOwner__"};

Asset serverAsset(AssetContent content) {
    return Asset::server(Environment::development, "_owner", std::move(content), nullptr);
}

std::optional<Fields> decode(std::string_view text) {
    return decodeFields(text, serverAsset, zone);
}

TEST(CloudFieldCodec, EveryKindRoundTrips) {
    Fields fields{
        {"plain", std::string("Holidays")},
        {"escaped", std::string("quote \" backslash \\ slash / tab \t line\n\x01 end")},
        {"unicode", std::string("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")},
        {"empty", std::string()},
        {"count", std::int64_t{-9223372036854775807 - 1}},
        {"ratio", 0.1},
        {"date", Date::fromReference(123456.25)},
        {"blob", Bytes{0, 1, 2, 255}},
        {"folder", Reference{RecordID{"folder-1", zone}, Reference::Action::deleteSelf}},
        {"image", serverAsset({"ab12", 4096})},
        {"names", List(std::vector<std::string>{"a", "b\"c"})},
        {"none", List(std::vector<std::int64_t>{})},
        {"dates", List(std::vector<Date>{Date::fromReference(1), Date::fromReference(2.5)})},
        {"refs", List(std::vector<Reference>{Reference{RecordID{"x", zone}}})},
        {"thumbs", List(std::vector<Asset>{serverAsset({"cd34", 1})})},
    };
    auto encoded = encodeFields(fields);
    ASSERT_TRUE(encoded);
    EXPECT_EQ(decode(*encoded), fields);
}

TEST(CloudFieldCodec, ReadsAnyJSONLayoutAndEscapes) {
    // PostgreSQL gives the stored form back spaced and with its members reordered.
    auto fields = decode(
        R"( { "n" : { "v" : 7 , "t" : "i" } , "s": {"t": "s", "v": "caf\u00e9 \ud83d\ude00 \/"},)"
        R"( "l": {"v": {"v": [1.5, 2, -3e2], "et": "d"}, "t": "l"}, "d": {"t": "d", "v": 1E3} } )");
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->at("n"), FieldValue(std::int64_t{7}));
    EXPECT_EQ(fields->at("s"), FieldValue(std::string("caf\xc3\xa9 \xf0\x9f\x98\x80 /")));
    EXPECT_EQ(fields->at("l"), FieldValue(List(std::vector<double>{1.5, 2, -300})));
    EXPECT_EQ(fields->at("d"), FieldValue(1000.0));
}

TEST(CloudFieldCodec, DamagedTextGivesNothing) {
    const char* cases[] = {
        "",
        "[]",
        "{",
        R"({"a":{"t":"s","v":"x"}} trailing)",
        R"({"a":{"t":"s"}})",
        R"({"a":{"v":"x"}})",
        R"({"a":{"t":"s","v":1}})",
        R"({"a":{"t":"i","v":1.5}})",
        R"({"a":{"t":"i","v":99999999999999999999}})",
        R"({"a":{"t":"i","v":01}})",
        R"({"a":{"t":"d","v":1e999}})",
        R"({"a":{"t":"d","v":-}})",
        R"({"a":{"t":"q","v":"x"}})",
        R"({"a":{"t":"s","v":"bad \x escape"}})",
        R"({"a":{"t":"s","v":"lone \ud800 surrogate"}})",
        R"({"a":{"t":"s","v":"low \udc00 first"}})",
        "{\"a\":{\"t\":\"s\",\"v\":\"raw \x01 control\"}}",
        "{\"a\":{\"t\":\"s\",\"v\":\"not \xff UTF-8\"}}",
        R"({"a":{"t":"s","v":"unterminated})",
        R"({"a":{"t":"y","v":"not base64!"}})",
        R"({"a":{"t":"r","v":{"name":"x"}}})",
        R"({"a":{"t":"a","v":{"sha256":"ab","size":-1}}})",
        R"({"a":{"t":"l","v":{"et":"s","v":["x",1]}}})",
        R"({"a":{"t":"l","v":{"et":"s","v":"x"}}})",
        R"({"a":{"t":"l","v":[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]}})",
    };
    for (const char* text : cases) EXPECT_FALSE(decode(text)) << text;
}

TEST(CloudFieldCodec, RefusesTextsNoStoreKeepsAlike) {
    for (std::string bad : {std::string("not \xff UTF-8"), std::string("nul \0 inside", 12)}) {
        for (FieldValue value :
             {FieldValue(bad), FieldValue(List(std::vector<std::string>{"ok", bad})),
              FieldValue(Reference{RecordID{bad, zone}})}) {
            auto encoded = encodeFields(Fields{{"title", value}});
            ASSERT_FALSE(encoded);
            EXPECT_EQ(encoded.error().code, CloudErrorCode::invalidArguments);
        }
    }
}

}  // namespace
}  // namespace platform::cloud::server
