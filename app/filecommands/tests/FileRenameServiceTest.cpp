/*
 * Checks that renaming a photo carries its companion files along, updates the aliases that point
 * at it, and changes nothing when a name is bad or taken. The fixture fills a scratch folder with
 * files whose content is their own first name, so a test can tell after a rename where a file came
 * from. Hooks given to the service and an observer of the rename notice record who else is told
 * about the move.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/filecommands/FileRenameService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/tests/SidecarFixtures.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;
using platform::URL;
using Kind = FileRenameError::Kind;

class FileRenameServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The sidecar memo is shared by the whole process, so it is emptied before and after each
        // test to keep one test's sidecars out of the next.
        XMPSidecarManager::clearMemo();
        folder = platform::testing::makeScratchFolder("rename");
        // Five of these belong together: the CR2 itself, IMG_0001.xmp, IMG_0001(1).xmp, the acr
        // and the mask. The -edit sidecar and the lower-case mask only look similar and must stay
        // behind.
        for (const char* name : {"IMG_0001.CR2", "IMG_0001.xmp", "IMG_0001(1).xmp", "IMG_0001.acr",
                                 "IMG_0001.mask.png", "IMG_0001-edit.xmp", "img_0001.mask.png"})
            testing::writeFile(folder / name, name);
    }
    void TearDown() override { XMPSidecarManager::clearMemo(); }

    URL at(const std::string& name) const { return URL::fileURL((folder / name).string()); }
    // Directory order is unspecified, hence the sort. It goes by byte value: capitals come before
    // small letters, and Trip(1).xmp before Trip.CR2.
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& e : fs::directory_iterator(folder)) found.push_back(e.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }

    platform::testing::TestTimeScope time;
    fs::path folder;
    std::vector<std::string> calls;
};

TEST_F(FileRenameServiceTest, TypedNamesAreValidatedBeforeAnythingMoves) {
    const URL photo = URL::fileURL("/p/IMG_0001.jpg");
    struct Case {
        std::string typed;
        std::optional<Kind> refused;
        std::string characters;
        // Null means that only acceptance is checked, not the resulting path.
        const char* destination;
    };
    // The photo's extension counts towards the length: 251 + 4 for .jpg makes 255 bytes, the
    // longest file name that common Linux file systems take, and 252 makes 256. The NUL case
    // passes its length, because a plain literal would end after the a.
    const Case cases[] = {
        {"  Trip \n", {}, "", "/p/Trip.jpg"},
        {"img_0001", {}, "", "/p/img_0001.jpg"},  // letter case alone is a rename
        {"IMG_0001", Kind::unchanged, "", ""},
        {" \t", Kind::emptyName, "", ""},
        {"a/b", Kind::invalidName, "/ :", ""},
        {"a:b", Kind::invalidName, "/ :", ""},
        {"..", Kind::invalidName, ".", ""},
        {".hidden", Kind::invalidName, ".", ""},
        {std::string("a\0b", 3), Kind::invalidName, "NUL", ""},
        {std::string(251, 'x'), {}, "", nullptr},
        {std::string(252, 'x'), Kind::tooLong, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto result = FileRenameService::validatedDestination(photo, c.typed);
        if (c.refused) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.refused);
            EXPECT_EQ(result.error().characters, c.characters);
        } else {
            ASSERT_TRUE(result) << result.error().description();
            if (c.destination) {
                EXPECT_EQ(result->path(), c.destination);
            }
        }
    }
    EXPECT_EQ(FileRenameService::fileNameCharacter(U'/'), "-");
    EXPECT_EQ(FileRenameService::fileNameCharacter(U':'), "-");
    EXPECT_EQ(FileRenameService::fileNameCharacter(U'é'), "é");
    FileRenameError exists{Kind::destinationExists, {}, "Trip.xmp", {}};
    EXPECT_EQ(exists.description(), "“Trip.xmp” already exists in this folder.");
}

TEST_F(FileRenameServiceTest, ThePhotoMovesWithItsCompanionsAndItsAliasesFollow) {
    // Two kinds of alias are set up: a link with a relative target, and an ordinary file that
    // names its photo in an extended attribute. The attribute's 12 bytes are IMG_0001.CR2 without
    // a closing NUL.
    fs::create_symlink("IMG_0001.CR2", folder / "Best.CR2");
    testing::writeFile(folder / "Alias.CR2", "alias");
    ASSERT_EQ(::setxattr((folder / "Alias.CR2").c_str(), aliasAttributeName, "IMG_0001.CR2", 12, 0),
              0);
    std::vector<std::string> posted;
    // Held in a local so that the observer stays registered through the rename below.
    const platform::Subscription observer =
        platform::NotificationCenter::defaultCenter().observe<ImageFileRenamed>(
            [&](const ImageFileRenamed& e) {
                posted.push_back(e.oldURL.lastPathComponent() + " " + e.newURL.lastPathComponent());
            });
    FileRenameServices services;
    services.rekeyCache = [&](const URL& a, const URL& b) {
        calls.push_back("rekey " + a.lastPathComponent() + " " + b.lastPathComponent());
    };
    services.stopMonitoring = [&](const URL& a) {
        calls.push_back("stop " + a.lastPathComponent());
    };
    FileRenameService service(services);

    const auto renamed = service.rename(at("IMG_0001.CR2"), " Trip ");
    ASSERT_TRUE(renamed) << renamed.error().description();
    EXPECT_EQ(renamed->lastPathComponent(), "Trip.CR2");
    EXPECT_EQ(names(), (std::vector<std::string>{
                           "Alias.CR2", "Best.CR2", "IMG_0001-edit.xmp", "Trip(1).xmp", "Trip.CR2",
                           "Trip.acr", "Trip.mask.png", "Trip.xmp", "img_0001.mask.png"}));
    // The content is still the old name, which shows that this is the numbered sidecar moved and
    // not a new file.
    EXPECT_EQ(testing::readFile(folder / "Trip(1).xmp"), "IMG_0001(1).xmp");
    EXPECT_EQ(fs::read_symlink(folder / "Best.CR2"), "Trip.CR2");
    // Zero-filled because the attribute comes back without a terminator; Trip.CR2 is 8 bytes, the
    // length getxattr must return.
    char value[64] = {};
    ASSERT_EQ(::getxattr((folder / "Alias.CR2").c_str(), aliasAttributeName, value, sizeof value),
              8);
    EXPECT_STREQ(value, "Trip.CR2");
    EXPECT_EQ(calls.front(), "rekey IMG_0001.CR2 Trip.CR2");
    EXPECT_EQ(calls.size(), 6u);  // the re-key, then the photo and its four companions
    EXPECT_EQ(posted, std::vector<std::string>{"IMG_0001.CR2 Trip.CR2"});
}

// An alias made as a link keeps its mark when its photo is renamed and when
// it is renamed itself.
TEST_F(FileRenameServiceTest, AnAliasLinkKeepsItsMarkAcrossRenames) {
    const auto alias = cameraraw::createAliasFile(at("IMG_0001.CR2"));
    ASSERT_TRUE(alias && !alias->isRealCopy);
    FileRenameService service;
    ASSERT_TRUE(service.rename(at("IMG_0001.CR2"), "Trip"));
    EXPECT_EQ(fs::read_symlink(alias->url.path()), "Trip.CR2");
    EXPECT_EQ(cameraraw::aliasOriginalPath(alias->url.path()), "Trip.CR2");
    // The mark names the photo, so renaming the alias leaves the mark's value at Trip.CR2 and only
    // has to carry it over to the new alias name.
    const auto renamed = service.rename(alias->url, "Trip bw");
    ASSERT_TRUE(renamed) << renamed.error().description();
    EXPECT_EQ(cameraraw::aliasOriginalPath(renamed->path()), "Trip.CR2");
    // No mark file may stay behind under the alias's first name.
    EXPECT_FALSE(fs::exists(folder / ".IMG_0001 copy.CR2.aliasOf"));
}

TEST_F(FileRenameServiceTest, ATakenNameRefusesAndLosesNothing) {
    const auto before = names();
    struct Case {
        const char* taken;
        const char* typed;
        const char* named;
    };
    // The first case blocks the photo's own new name, the others block a companion's. One blocked
    // companion is enough to refuse the whole rename, and the error names that file.
    for (const Case c : {Case{"Trip.CR2", "Trip", "Trip.CR2"}, Case{"Trip.xmp", "Trip", "Trip.xmp"},
                         Case{"Trip(1).xmp", "Trip", "Trip(1).xmp"}}) {
        SCOPED_TRACE(c.taken);
        testing::writeFile(folder / c.taken, "someone else's");
        const auto renamed = FileRenameService().rename(at("IMG_0001.CR2"), c.typed);
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error(), (FileRenameError{Kind::destinationExists, {}, c.named, {}}));
        EXPECT_EQ(testing::readFile(folder / c.taken), "someone else's");
        fs::remove(folder / c.taken);
        EXPECT_EQ(names(), before);
        for (const auto& name : before) EXPECT_EQ(testing::readFile(folder / name), name);
    }
    // The companions are still there; without the photo itself the rename is refused all the same.
    fs::remove(folder / "IMG_0001.CR2");
    const auto gone = FileRenameService().rename(at("IMG_0001.CR2"), "Trip");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().kind, Kind::sourceMissing);
    EXPECT_EQ(gone.error().description(), "“IMG_0001.CR2” is no longer there.");
}

}  // namespace
}  // namespace quillmarsh
