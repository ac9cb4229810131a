/*
 * Checks the JSON string writer against a table: each text must give exactly the listed literal,
 * parse back to itself, and come out the same when appended to a buffer already in use.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/JSONString.hpp"

namespace platform {
namespace {

TEST(JSONString, EscapesExactlyTheFixedSetAndReadsBack) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"plain caf\u00e9", "\"plain caf\u00e9\""},
        {"/a/b", R"("\/a\/b")"},
        {"q\"b\\", R"("q\"b\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("x\x01y\x1f", 4), R"("x\u0001y\u001f")"},
        {"/", R"("\/")"},
        {"end\n", R"("end\n")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsonString(c.text), c.json) << c.json;
        EXPECT_EQ(nlohmann::json::parse(c.json).get<std::string>(), c.text) << c.json;
        // The buffer starts with a bracket, so an append that cleared it would show.
        std::string appended = "[";
        appendJSONString(appended, c.text);
        EXPECT_EQ(appended, "[" + c.json);
    }
}

}  // namespace
}  // namespace platform
