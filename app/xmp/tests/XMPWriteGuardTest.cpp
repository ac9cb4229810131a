/*
 * Exercises a process-wide list of read-only folders: roots are set or registered, URLs are tested
 * against them, and a match becomes an error with text for the user. The list is static state, so
 * the fixture empties it on both sides of each test. Matching works on standardized path text;
 * none of the paths has to exist on disk.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/xmp/XMPWriteGuard.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

class XMPWriteGuardTest : public ::testing::Test {
protected:
    void SetUp() override { XMPWriteGuard::resetForTesting(); }
    void TearDown() override { XMPWriteGuard::resetForTesting(); }
};

TEST_F(XMPWriteGuardTest, NoRootsMeansEverythingIsWritable) {
    EXPECT_FALSE(XMPWriteGuard::isReadOnly(URL::fileURL("/Users/a/Shared/Trip/IMG_1.JPG")));
    EXPECT_TRUE(XMPWriteGuard::ensureWritable(URL::fileURL("/")).has_value());
}

TEST_F(XMPWriteGuardTest, MatchesRootAndItsContentsOnly) {
    // Stored standardized: the trailing slash and the ".." disappear.
    XMPWriteGuard::setReadOnlyRoots({"/Users/a/Shared/x/../Trip/", ""});
    // One root is left of the two given, since the empty string is dropped.
    EXPECT_EQ(XMPWriteGuard::readOnlyRoots(), std::vector<std::string>{"/Users/a/Shared/Trip"});

    // A match needs whole path components: "Trip2" merely starts with the root's characters,
    // "trip" differs in case, and "/Users/a/Shared" lies above the root.
    struct Case {
        const char* path;
        bool readOnly;
    } cases[] = {
        {"/Users/a/Shared/Trip", true},
        {"/Users/a/Shared/Trip/IMG_1.JPG", true},
        {"/Users/a/Shared/Trip/sub/IMG_2.JPG", true},
        {"/Users/a/Shared/Other/../Trip/IMG_1.JPG", true},
        {"/Users/a/Shared/Trip2/IMG_1.JPG", false},
        {"/Users/a/Shared/trip/IMG_1.JPG", false},
        {"/Users/a/Shared", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(XMPWriteGuard::isReadOnly(URL::fileURL(c.path)), c.readOnly) << c.path;
}

TEST_F(XMPWriteGuardTest, SharedRootsAreReplacedRegisteredRootsStay) {
    XMPWriteGuard::setReadOnlyRoots({"/shares/one"});
    XMPWriteGuard::registerReadOnlyRoot("/previews");
    XMPWriteGuard::registerReadOnlyRoot("/previews/");
    // An empty list replaces the shared roots but not the registered ones, and readOnlyRoots()
    // reports just the shared ones, hence empty here although "/previews" still refuses writes.
    XMPWriteGuard::setReadOnlyRoots({});
    EXPECT_TRUE(XMPWriteGuard::readOnlyRoots().empty());
    EXPECT_FALSE(XMPWriteGuard::isReadOnly(URL::fileURL("/shares/one/a.jpg")));
    EXPECT_TRUE(XMPWriteGuard::isReadOnly(URL::fileURL("/previews/a.jpg")));
}

TEST_F(XMPWriteGuardTest, RefusalNamesTheFile) {
    XMPWriteGuard::setReadOnlyRoots({"/Users/a/Shared/Trip"});
    auto result = XMPWriteGuard::ensureWritable(URL::fileURL("/Users/a/Shared/Trip/IMG_1.JPG"));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, XMPWriteGuardError::Kind::readOnlyShare);
    EXPECT_EQ(result.error().fileName, "IMG_1.JPG");
    EXPECT_EQ(result.error().description(),
              "\u201cIMG_1.JPG\u201d is in a folder shared with you as read-only. Ask the owner "
              "for editing access.");
}

}  // namespace
}  // namespace quillmarsh
