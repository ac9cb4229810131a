/*
 * Checks the text form of a folder on a device: a scheme, the UUID of a root and a subpath below
 * it. make builds the text, parse takes it apart again, and safeComponents splits the parsed
 * subpath into names or refuses it as a whole.
 */
#include <gtest/gtest.h>

#include "library-kit/BTDevicePath.hpp"

namespace librarykit {
namespace {

const std::string kRootUUID = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
const platform::UUID kRoot = *platform::UUID::parse(kRootUUID);
// A root is written without a trailing slash, so the expected texts below add their own.
const std::string kRootPath = "fennelcot://" + kRootUUID;

TEST(BTDevicePath, MakeTrimsOuterSlashesOnly) {
    EXPECT_EQ(BTDevicePath::make(kRoot, ""), kRootPath);
    EXPECT_EQ(BTDevicePath::make(kRoot, "/"), kRootPath);
    EXPECT_EQ(BTDevicePath::make(kRoot, "///"), kRootPath);
    EXPECT_EQ(BTDevicePath::make(kRoot, "/Trips/2024/"), kRootPath + "/Trips/2024");
    // Doubled slashes inside the subpath survive make and parse; it is safeComponents that refuses
    // them.
    EXPECT_EQ(BTDevicePath::make(kRoot, "a//b"), kRootPath + "/a//b");
    EXPECT_TRUE(BTDevicePath::hasScheme(kRootPath));
    EXPECT_FALSE(BTDevicePath::hasScheme("Fennelcot://" + kRootUUID));
}

TEST(BTDevicePath, ParseTable) {
    struct Case {
        std::string text;
        std::optional<std::string> subpath;  // none: not a device path
    };
    // The scheme must match in letter case, while the UUID may be lower-case. A UUID text has 36
    // characters, so one more or one less makes the whole text no device path.
    const Case cases[] = {
        {kRootPath, ""},
        {kRootPath + "/", ""},
        {kRootPath + "//a//b/", "a//b"},
        {kRootPath + "/Trips/2024", "Trips/2024"},
        {"fennelcot://0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d/x", "x"},
        {"FENNELCOT://" + kRootUUID, std::nullopt},
        {"fennelcot:///" + kRootUUID, std::nullopt},
        {"fennelcot://" + kRootUUID + "0", std::nullopt},
        {"fennelcot://" + kRootUUID.substr(1), std::nullopt},
        {"/home/anna/Photos", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = BTDevicePath::parse(c.text);
        ASSERT_EQ(parsed.has_value(), c.subpath.has_value()) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->rootID, kRoot);
        EXPECT_EQ(parsed->subpath, *c.subpath);
        EXPECT_EQ(parsed->isRoot(), c.subpath->empty());
        EXPECT_EQ(BTDevicePath::rootID(c.text), kRoot);
    }
    // The round trip gives back the trimmed subpath, so "/a/b/" returns as "a/b".
    EXPECT_EQ(BTDevicePath::parse(BTDevicePath::make(kRoot, "/a/b/")),
              (BTDevicePath::Parsed{kRoot, "a/b"}));
}

TEST(BTDevicePath, SafeComponentsRefuseClimbingAndEmptySegments) {
    struct Case {
        std::string subpath;
        std::optional<std::vector<std::string>> components;
    };
    // An empty subpath is the root and gives an empty list, which differs from a refusal. Just the
    // whole segments "." and ".." are refused, so "..b" passes as a name. The NUL case passes its
    // length of 3 because a plain literal would end after "a".
    const Case cases[] = {
        {"", std::vector<std::string>{}},
        {"a/b c", std::vector<std::string>{"a", "b c"}},
        {"a/..b", std::vector<std::string>{"a", "..b"}},
        {"a//b", std::nullopt},
        {"a/./b", std::nullopt},
        {"..", std::nullopt},
        {"a/../../etc", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ((BTDevicePath::Parsed{kRoot, c.subpath}.safeComponents()), c.components)
            << c.subpath;
}

}  // namespace
}  // namespace librarykit
