/*
 * Checks that a path inside a container root is stored with the token $APP in place of the root,
 * and that expanding the token gives a path again. The roots are passed in, so the results don't
 * depend on the machine.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CacheFolderKeyPath.hpp"

namespace platform {
namespace {

TEST(CacheFolderKeyPathTest, ContainerPrefixBecomesTokenAndBack) {
    const std::vector<std::string> roots = {"/private/var/box", "/Users/u/Library/Containers/app"};
    struct Case {
        const char* path;
        const char* stored;
    } cases[] = {
        {"/Users/u/Library/Containers/app", "$APP"},
        {"/Users/u/Library/Containers/app/Data/a.jpg", "$APP/Data/a.jpg"},
        {"/Users/u/Library/Containers/apple/a.jpg", "/Users/u/Library/Containers/apple/a.jpg"},
        {"/home/u/a.jpg", "/home/u/a.jpg"},
    };
    // Each pair is checked in both directions. The apple row shows that a root matches whole path
    // components only: "app" is a prefix of "apple" as text but not as a folder.
    for (const auto& c : cases) {
        EXPECT_EQ(cacheFolderKeyPath(c.path, roots), c.stored) << c.path;
        EXPECT_EQ(expandCacheFolderKeyPath(c.stored, roots), c.path) << c.stored;
    }
    // The first root under /private/ only when every root is.
    EXPECT_EQ(cacheFolderKeyPath("/private/var/box/x", roots), "$APP/x");
    // Not a round trip: /private/var/box/x was stored as $APP/x but comes back under the second
    // root, since the first lies under /private/.
    EXPECT_EQ(expandCacheFolderKeyPath("$APP/x", roots), "/Users/u/Library/Containers/app/x");
    const std::vector<std::string> privateOnly = {"/private/a", "/private/b"};
    EXPECT_EQ(expandCacheFolderKeyPath("$APP/x", privateOnly), "/private/a/x");
    // Not the token: a longer word, or no roots at all.
    EXPECT_EQ(expandCacheFolderKeyPath("$APPLE/x", roots), "$APPLE/x");
    EXPECT_EQ(expandCacheFolderKeyPath("$APP/x", {}), "/x");
    EXPECT_EQ(cacheFolderKeyPath("/any/path", {}), "/any/path");
}

TEST(CacheFolderKeyPathTest, ProgramHasNoContainerRoots) {
    // Without a roots argument both functions leave the path as it is.
    EXPECT_EQ(cacheFolderKeyPath("/home/u/Pictures"), "/home/u/Pictures");
    EXPECT_EQ(expandCacheFolderKeyPath("/home/u/Pictures"), "/home/u/Pictures");
}

}  // namespace
}  // namespace platform
