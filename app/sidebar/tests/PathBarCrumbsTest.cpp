#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/sidebar/PathBarCrumbs.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

// "name@id" for a folder crumb, "name@id!" for one that does not navigate.
std::vector<std::string> describe(const std::vector<PathBarCrumb>& crumbs) {
    std::vector<std::string> out;
    for (const auto& crumb : crumbs) {
        EXPECT_EQ(crumb.url.path(), crumb.id);
        out.push_back(crumb.name + "@" + crumb.id + (crumb.isFolder ? "" : "!"));
    }
    return out;
}

TEST(PathBarCrumbs, OneCrumbPerComponentFromTheVolume) {
    struct Case {
        std::optional<std::string> path;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {std::nullopt, {}},
        {"/", {"Disk@/"}},
        {"/home/anna/Pictures/a.jpg",
         {"Disk@/", "home@/home", "anna@/home/anna", "Pictures@/home/anna/Pictures",
          "a.jpg@/home/anna/Pictures/a.jpg!"}},
        {"/media/anna/Card/DCIM/x.jpg",
         {"Card@/media/anna/Card", "DCIM@/media/anna/Card/DCIM",
          "x.jpg@/media/anna/Card/DCIM/x.jpg!"}},
        {"/run/media/anna/Card", {"Card@/run/media/anna/Card"}},
        {"/mnt/usb/a.jpg", {"usb@/mnt/usb", "a.jpg@/mnt/usb/a.jpg!"}},
        {"/nonexistent-q/Volumes",
         {"Disk@/", "nonexistent-q@/nonexistent-q", "Volumes@/nonexistent-q/Volumes!"}},
        {"/home/./anna//../bob/.hidden/y.png",
         {"Disk@/", "home@/home", "bob@/home/bob", ".hidden@/home/bob/.hidden",
          "y.png@/home/bob/.hidden/y.png!"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.value_or("none"));
        const auto url = c.path ? std::optional(URL::fileURL(*c.path)) : std::nullopt;
        EXPECT_EQ(describe(pathBarCrumbs(url, "Disk")), c.expected);
    }
    // A URL of another scheme is shown by its path, as a file's would be.
    const auto web = URL::fromString("https://example.com/album/a.jpg");
    ASSERT_TRUE(web);
    EXPECT_EQ(describe(pathBarCrumbs(web, "Disk")),
              (std::vector<std::string>{"Disk@/", "album@/album", "a.jpg@/album/a.jpg!"}));
}

TEST(PathBarCrumbs, TheLastCrumbNavigatesOnlyToAnExistingFolder) {
    const auto root = platform::testing::makeScratchFolder("crumbs");
    std::filesystem::create_directories(root / "album");
    std::ofstream(root / "photo.jpg") << "x";
    for (const auto& [name, folder] : std::vector<std::pair<std::string, bool>>{
             {"album", true}, {"photo.jpg", false}, {"gone", false}}) {
        SCOPED_TRACE(name);
        const auto crumbs = pathBarCrumbs(URL::fileURL((root / name).string()), "Disk");
        ASSERT_GE(crumbs.size(), 2u);
        EXPECT_EQ(crumbs.back().name, name);
        EXPECT_EQ(crumbs.back().isFolder, folder);
        EXPECT_TRUE(crumbs[crumbs.size() - 2].isFolder);
    }
}

TEST(PathBarCrumbs, IconsAreCachedByFolderPathOrTypeAndTheCacheStaysBounded) {
    const PathBarCrumb folder{"/p", URL::fileURL("/p", true), "p", true};
    const PathBarCrumb jpeg{"/p/A.JPG", URL::fileURL("/p/A.JPG"), "A.JPG", false};
    const PathBarCrumb bare{"/p/README", URL::fileURL("/p/README"), "README", false};
    EXPECT_EQ(pathBarIconKey(folder), "/p");
    EXPECT_EQ(pathBarIconKey(jpeg), "type:jpg");
    EXPECT_EQ(pathBarIconKey(bare), "type:");

    PathBarIconCache<int> cache;
    int made = 0;
    const auto make = [&] { return ++made; };
    EXPECT_EQ(cache.icon("a", make), 1);
    EXPECT_EQ(cache.icon("a", make), 1);
    for (int k = 0; k < 512; ++k) cache.icon("k" + std::to_string(k), make);
    EXPECT_EQ(cache.size(), 513u);
    cache.icon("one more", make);
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.icon("a", make), made);  // made again after the emptying
}

}  // namespace
}  // namespace quillmarsh
