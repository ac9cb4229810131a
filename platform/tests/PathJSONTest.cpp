/*
 * Checks that file names which are not valid UTF-8 survive being stored in JSON, whose strings
 * must be UTF-8. Values go in through the put functions, pass through written text and come back
 * through the matching get functions. The tests cover single names, lists and object members,
 * including different names that share one readable text.
 */
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/PathJSON.hpp"

namespace platform {
namespace {

using nlohmann::json;

const std::string latin1 = "Rom\xe9";            // "Romé" as a Latin-1 system names it
const std::string other = "Rom\xe8";             // another name of the same text
// The three bytes ef bf bd are U+FFFD, the replacement character, which stands in for the byte
// that is not UTF-8.
const std::string replaced = "Rom\xef\xbf\xbd";  // both, as UTF-8 text

// What is written comes back byte for byte after the file's text is read.
json throughText(const json& document) {
    return json::parse(pathjson::dump(document));
}

TEST(PathJSON, NamesListsAndMembersComeBackByteForByte) {
    // The names range from plain ASCII and valid UTF-8 to a stray byte in the middle and a lead
    // byte cut off at the end.
    for (const std::string& name : {std::string("Roma/IMG_1.CR3"), std::string("caf\u00e9"), latin1,
                                    std::string("a\xff/b\xc3"), std::string()}) {
        json object = json::object();
        pathjson::put(object, "path", name);
        pathjson::putList(object, "names", {"plain", name, latin1});
        json folders = json::object();
        pathjson::putMember(folders, name, json{{"n", 1}});
        object["folders"] = folders;

        const json back = throughText(object);
        EXPECT_EQ(pathjson::get(back, "path"), name);
        EXPECT_TRUE(back["path"].is_string());
        EXPECT_EQ(pathjson::getList(back, "names"),
                  (std::vector<std::string>{"plain", name, latin1}));
        ASSERT_EQ(back["folders"].size(), 1u);
        for (const auto& [key, value] : back["folders"].items())
            EXPECT_EQ(pathjson::memberName(key, value), name);
    }
}

TEST(PathJSON, WritesThePlainFormForUTF8AndReadsFilesWithoutBytes) {
    json object = json::object();
    pathjson::put(object, "path", "/Volumes/Card/DCIM");
    pathjson::putList(object, "names", {"a", "b"});
    EXPECT_EQ(pathjson::dump(object), R"({"names":["a","b"],"path":"/Volumes/Card/DCIM"})");

    json lossy = json::object();
    pathjson::put(lossy, "path", latin1);
    EXPECT_EQ(lossy["path"], replaced);
    // Base64 of the original bytes 52 6f 6d e9, kept beside the readable text so that get() can
    // restore the name.
    EXPECT_EQ(lossy["pathBytes"], "Um9t6Q==");

    // One name but two entries of bytes: the lengths differ, so the text counts. The path has no
    // bytes beside it and is read as it stands.
    const json old = json::parse(R"({"path":"Rom","names":["x"],"namesBytes":["eA==","eQ=="]})");
    EXPECT_EQ(pathjson::get(old, "path"), "Rom");
    EXPECT_EQ(pathjson::getList(old, "names"), std::vector<std::string>{"x"})
        << "bytes of another length are not this list's";
    EXPECT_EQ(pathjson::get(json::parse(R"({"path":3})"), "path"), std::nullopt);
    // A single element of the wrong type rejects the whole list, not just that element.
    EXPECT_EQ(pathjson::getList(json::parse(R"({"names":["a",3]})"), "names"), std::nullopt);
}

TEST(PathJSON, MembersWhoseNamesGiveOneTextAreEachKept) {
    // Each order lets a different name claim the shared text first. The last also holds that text
    // with " 2" after it, which would clash with a key made unique by such a number.
    for (const auto& order : {std::vector<std::string>{latin1, replaced, other},
                              std::vector<std::string>{replaced, other, latin1},
                              std::vector<std::string>{other, latin1, replaced + " 2", replaced}}) {
        json folders = json::object();
        for (std::size_t i = 0; i < order.size(); ++i)
            pathjson::putMember(folders, order[i], json{{"at", i}});
        std::map<std::string, std::size_t> names;
        const json back = throughText(folders);
        for (const auto& [key, value] : back.items())
            names[pathjson::memberName(key, value)] = value["at"].get<std::size_t>();
        // Names that were merged or overwritten would leave fewer entries here. The stored index
        // then shows that each value is still under its own name.
        ASSERT_EQ(names.size(), order.size());
        for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(names[order[i]], i);
        // In the last order this name is added after two others with the same text, and must still
        // get that text as its key.
        EXPECT_TRUE(folders.contains(replaced)) << "a name that is UTF-8 keeps its own text";
    }
}

}  // namespace
}  // namespace platform
