/*
 * Checks the helpers the document sync uses on local files: hashes and fingerprints, the document
 * id kept in an extended attribute, free and conflict-copy names, moves, trash and installs. Each
 * test works on real files in its own scratch folder, under a label no other test here uses. Files
 * are set up with writeHelperFile, and the tests that move or replace files read them back, so
 * lost or overwritten bytes show as a mismatch. The tag tests need a scratch file system that
 * takes user extended attributes, and the trash test blocks the Trash folder under dataHome for a
 * while.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <fstream>

#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "suite-sync-documents/SuiteDocumentTag.hpp"
#include "suite-sync-documents/SuiteFileHash.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {
namespace {

namespace helperfs = std::filesystem;

// The ASSERTs need a function that returns void, and a failed one leaves this helper alone: the
// calling test is marked failed but runs on without the file.
void writeHelperFile(const helperfs::path& path, std::string_view bytes) {
    ASSERT_TRUE(platform::FileSystem::createDirectories(path.parent_path()));
    ASSERT_TRUE(platform::FileSystem::writeAtomically(path, bytes));
}

// A file that cannot be read gives a marker text instead of an error, so the comparison in the
// test fails with a readable message.
std::string readHelperFile(const helperfs::path& path) {
    return platform::FileSystem::readUTF8(path).value_or("<unreadable>");
}

// A folder that cannot be listed gives an empty list, which fails against the non-empty lists the
// tests expect.
std::vector<std::string> helperFolderNames(const helperfs::path& folder) {
    std::vector<std::string> names;
    const auto entries = platform::FileSystem::listDirectory(folder);
    if (entries)
        for (const auto& entry : *entries) names.push_back(entry.name);
    return names;
}

TEST(SuiteFileHash, HashesAndFingerprints) {
    const auto folder = platform::testing::makeScratchFolder("hash");
    writeHelperFile(folder / "empty", "");
    EXPECT_EQ(SuiteFileHash::sha256Hex(folder / "empty").value(),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

    writeHelperFile(folder / "abc", "abc");
    EXPECT_EQ(SuiteFileHash::sha256Hex(folder / "abc").value(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A fingerprint is the size in decimal, a dash and the SHA-256 of the file's head. These 3
    // bytes are shorter than the head, so the digest equals the full hash above.
    EXPECT_EQ(SuiteFingerprint::of(folder / "abc").value(),
              "3-ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    // A long file: the fingerprint hashes only the head, the hash all of it.
    std::string big(200'000, 'x');
    // The repeating alphabet makes the content differ from place to place, so a head read from the
    // wrong offset or with the wrong length would very likely give another digest.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    writeHelperFile(folder / "big", big);
    const std::string head = big.substr(0, SuiteFingerprint::headLength);
    const std::span<const std::uint8_t> headBytes(
        reinterpret_cast<const std::uint8_t*>(head.data()), head.size());
    // The file's fingerprint must match one built from the full size and the head bytes alone.
    // This holds only while headLength stays the limit that both ways use.
    EXPECT_EQ(SuiteFingerprint::of(folder / "big").value(),
              SuiteFingerprint::make(200'000, headBytes));
    EXPECT_TRUE(SuiteFingerprint::of(folder / "big")->starts_with("200000-"));
    // The last byte, index 199999, was 'h' (199999 % 26 is 7). Changing it keeps the size and the
    // head, so the fingerprints of the two files agree while their full hashes differ: an equal
    // fingerprint does not prove equal content.
    big.back() = '!';
    writeHelperFile(folder / "big2", big);
    EXPECT_EQ(SuiteFingerprint::of(folder / "big2").value(),
              SuiteFingerprint::of(folder / "big").value());
    EXPECT_NE(SuiteFileHash::sha256Hex(folder / "big2").value(),
              SuiteFileHash::sha256Hex(folder / "big").value());

    // A missing path and a folder must both give no value, so that a caller cannot take a failed
    // read for the hash of some content.
    for (const helperfs::path& bad : {folder / "missing", folder}) {
        SCOPED_TRACE(bad.string());
        EXPECT_FALSE(SuiteFileHash::sha256Hex(bad));
        EXPECT_FALSE(SuiteFingerprint::of(bad));
    }
}

TEST(SuiteDocumentTag, WritesReadsAndRemoves) {
    const auto folder = platform::testing::makeScratchFolder("tag");
    const auto file = folder / "doc.txt";
    writeHelperFile(file, "x");
    // The id is parsed from lower case but must be stored in upper case, as the raw attribute
    // check below shows.
    const auto id = *platform::UUID::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    EXPECT_EQ(SuiteDocumentTag::read(file), std::nullopt);
    SuiteDocumentTag::write(id, file);
    EXPECT_EQ(SuiteDocumentTag::read(file), id);
    char raw[80];
    // Reads the attribute without going through SuiteDocumentTag, which pins its name and exact
    // bytes: 36 characters with no NUL after them. A failed call returns -1 and becomes an empty
    // string, so the comparison fails instead of building a string of a huge length.
    const ssize_t size = ::getxattr(file.c_str(), "user.com.suitesync.docid", raw, sizeof raw);
    EXPECT_EQ(std::string(raw, size > 0 ? std::size_t(size) : 0),
              "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");

    // A link reads its target's tag.
    helperfs::create_symlink(file, folder / "link");
    EXPECT_EQ(SuiteDocumentTag::read(folder / "link"), id);

    SuiteDocumentTag::remove(file);
    EXPECT_EQ(SuiteDocumentTag::read(file), std::nullopt);
    SuiteDocumentTag::remove(file);  // nothing to remove: silent
}

TEST(SuiteDocumentTag, OversizedMalformedAndUnsupportedTagsReadAsNone) {
    const auto folder = platform::testing::makeScratchFolder("tagbad");
    const auto file = folder / "doc.txt";
    writeHelperFile(file, "x");
    const std::string uuid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    // The values have 65, 10, 35 and 64 bytes: a valid id padded with blanks, plain text, an id
    // one character short, and 64 characters that are no id. The first shows that a good id at the
    // front is not enough.
    for (const std::string& value : {uuid + std::string(29, ' '), std::string("not a uuid"),
                                     uuid.substr(0, 35), std::string(64, 'A')}) {
        SCOPED_TRACE(value);
        // The attribute must really be set, or the read below would give none for the wrong
        // reason. With flags 0 each round replaces the value left by the one before.
        ASSERT_EQ(
            ::setxattr(file.c_str(), "user.com.suitesync.docid", value.data(), value.size(), 0), 0);
        EXPECT_EQ(SuiteDocumentTag::read(file), std::nullopt);
    }
    // A missing file and a file system without user attributes (procfs).
    const auto id = platform::UUID::random();
    // The calls to write and remove here give nothing to check; the test asks that they return
    // quietly and that no tag can be read afterwards.
    SuiteDocumentTag::write(id, folder / "missing");
    EXPECT_EQ(SuiteDocumentTag::read(folder / "missing"), std::nullopt);
    SuiteDocumentTag::write(id, "/proc/self/status");
    EXPECT_EQ(SuiteDocumentTag::read("/proc/self/status"), std::nullopt);
    SuiteDocumentTag::remove("/proc/self/status");
}

// The result is a pair of size in bytes and modification date. The date must equal the one
// FileSystem::stat gives, so that dates from either source can be compared.
TEST(SuiteFileOps, RegularFileStat) {
    const auto folder = platform::testing::makeScratchFolder("stat");
    writeHelperFile(folder / "five", "12345");
    auto stat = SuiteFileOps::regularFileStat(folder / "five");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->first, 5);
    EXPECT_EQ(stat->second, platform::FileSystem::stat(folder / "five")->modificationDate);
    // A document can be a folder with an extension. It must give no value, like a missing path,
    // whatever its name looks like.
    helperfs::create_directory(folder / "Bundle.pages");
    for (const helperfs::path& other :
         {folder / "missing", helperfs::path(folder), folder / "Bundle.pages"})
        EXPECT_FALSE(SuiteFileOps::regularFileStat(other)) << other;
}

// uniqueURL returns the path itself while nothing holds that name, and otherwise adds a number
// starting at 2 before the last extension.
TEST(SuiteFileOps, FreeNames) {
    const auto folder = platform::testing::makeScratchFolder("names");
    EXPECT_EQ(SuiteFileOps::uniqueURL(folder / "Notes.txt"), folder / "Notes.txt");
    writeHelperFile(folder / "Notes.txt", "");
    writeHelperFile(folder / "Notes 2.txt", "");
    writeHelperFile(folder / "Makefile", "");
    writeHelperFile(folder / "a.tar.gz", "");
    // The link's target does not exist, yet the name is taken. A check that follows links would
    // call it free, and the expected "dangling 2.txt" would not come out.
    helperfs::create_symlink(folder / "nowhere", folder / "dangling.txt");
    struct Case {
        const char* name;
        const char* free;
    };
    // "Notes.txt" and "Notes 2.txt" are both there, so the count goes on to 3. Only the last
    // extension is split off, which gives "a.tar 2.gz", and a name without one gets its number at
    // the end.
    const Case cases[] = {{"Notes.txt", "Notes 3.txt"},
                          {"Makefile", "Makefile 2"},
                          {"a.tar.gz", "a.tar 2.gz"},
                          {"dangling.txt", "dangling 2.txt"},
                          {"Fresh.txt", "Fresh.txt"}};
    for (const auto& c : cases)
        EXPECT_EQ(SuiteFileOps::uniqueURL(folder / c.name), folder / c.free) << c.name;

    // A name too long for the file system holds nothing; a numbered name is
    // cut at whole characters to fit.
    const std::string tooLong = std::string(300, 'n') + ".txt";
    EXPECT_EQ(SuiteFileOps::uniqueURL(folder / tooLong), folder / tooLong);
    std::string accents;
    // Each "é" takes 2 bytes, so the name has 250 + 4 = 254 bytes and fits. With " 2.txt" (6
    // bytes) only 249 of 255 are left for the stem; the cut falls to 248 because byte 249 would be
    // half a character.
    for (int i = 0; i < 125; ++i) accents += "é";
    writeHelperFile(folder / (accents + ".txt"), "");
    EXPECT_EQ(SuiteFileOps::uniqueURL(folder / (accents + ".txt")),
              folder / (accents.substr(0, 248) + " 2.txt"));
}

TEST(SuiteFileOps, ConflictCopyNames) {
    const auto folder = platform::testing::makeScratchFolder("conflict");
    // A fixed date and an explicit time zone keep the expected names the same on every machine.
    // The colon of the time comes out as a dot.
    const auto date =
        *platform::Date::parse("yyyy-MM-dd HH:mm", "2024-05-01 14:05", platform::TimeZone::utc);
    const auto copy = [&](std::string_view device) {
        return SuiteFileOps::conflictCopyURL(folder / "Report.pages", device, date,
                                             platform::TimeZone::utc)
            .filename()
            .string();
    };
    // The colon and the slash in the device name each become a dash; a slash left in would split
    // the name into a folder and a file.
    EXPECT_EQ(copy("Studio: Mac/2"), "Report (conflict Studio- Mac-2 2024-05-01 14.05).pages");
    EXPECT_EQ(copy(""), "Report (conflict device 2024-05-01 14.05).pages");
    EXPECT_EQ(copy(" \t\n"), "Report (conflict device 2024-05-01 14.05).pages");
    // White space of every kind goes from both ends: no-break, ideographic
    // and line-separator spaces too, not only ASCII blanks.
    EXPECT_EQ(copy("\u00a0Studio Mac\u3000\u2028"),
              "Report (conflict Studio Mac 2024-05-01 14.05).pages");
    EXPECT_EQ(copy("\u00a0\u2003"), "Report (conflict device 2024-05-01 14.05).pages");
    // Control characters stay; only a NUL goes.
    EXPECT_EQ(copy("Bad\x1b[2Jname\x7f"),
              "Report (conflict Bad\x1b[2Jname\x7f 2024-05-01 14.05).pages");
    // The length 8 is given because a plain C string would end at the NUL and hide the rest of the
    // name from the test.
    EXPECT_EQ(copy(std::string_view("Bad\0name", 8)),
              "Report (conflict Badname 2024-05-01 14.05).pages");
    // A long device name stays whole while the copy's name fits; one too
    // long for any name keeps the whole characters that fit in 255 bytes.
    std::string euros;
    for (int i = 0; i < 40; ++i) euros += "€";
    // 40 euro signs take 120 bytes; with "Report" (6) and the fixed 35 bytes the name has 161,
    // well under 255, so nothing is cut.
    EXPECT_EQ(copy(euros), "Report (conflict " + euros + " 2024-05-01 14.05).pages");
    for (int i = 0; i < 60; ++i) euros += "€";
    const std::string fixedPart = " (conflict  2024-05-01 14.05).pages";
    // Now 100 signs take 300 bytes. The fixed part has 35, which leaves 220, and rounding down to
    // whole 3-byte characters gives 219, or 73 signs.
    const std::size_t room = (255 - fixedPart.size()) / 3 * 3;
    const std::string tail = " (conflict " + euros.substr(0, room) + " 2024-05-01 14.05).pages";
    // The tail has 35 + 219 = 254 bytes, so one byte is left for the document's name and only "R"
    // of "Report" stays.
    EXPECT_EQ(copy(euros), std::string("Report").substr(0, 255 - tail.size()) + tail);
    // With the plain copy name taken, the number goes after the closing bracket and before the
    // extension.
    writeHelperFile(folder / "Report (conflict device 2024-05-01 14.05).pages", "");
    EXPECT_EQ(copy(""), "Report (conflict device 2024-05-01 14.05) 2.pages");
    EXPECT_EQ(
        SuiteFileOps::conflictCopyURL(folder / "Makefile", "Pad", date, platform::TimeZone::utc),
        folder / "Makefile (conflict Pad 2024-05-01 14.05)");

    // A long document name is shortened so its copy can be made.
    const std::string longBase(240, 'r');
    writeHelperFile(folder / (longBase + ".txt"), "");
    const auto longCopy = SuiteFileOps::conflictCopyURL(folder / (longBase + ".txt"), "Pad", date,
                                                        platform::TimeZone::utc);
    const std::string suffix = " (conflict Pad 2024-05-01 14.05).txt";
    // The suffix has 36 bytes, so 219 of the 240 letters stay and the name is exactly 255 bytes
    // long. The device, date and extension are kept whole; the document's name gives way.
    EXPECT_EQ(longCopy, folder / (longBase.substr(0, 255 - suffix.size()) + suffix));
    writeHelperFile(longCopy, "");
    // The 255-byte name is now taken, so the next one needs a number as well. It must be shortened
    // again to make room for it and still end at 255.
    EXPECT_EQ(SuiteFileOps::conflictCopyURL(folder / (longBase + ".txt"), "Pad", date,
                                            platform::TimeZone::utc)
                  .filename()
                  .string()
                  .size(),
              255u);
}

TEST(SuiteFileOps, TrashAndItsFallback) {
    const auto folder = platform::testing::makeScratchFolder("trash");
    writeHelperFile(folder / "gone.txt", "bye");
    auto trashed = SuiteFileOps::moveToTrash(folder / "gone.txt", folder / "fallback");
    ASSERT_TRUE(trashed) << trashed.error().description();
    EXPECT_FALSE(platform::FileSystem::exists(folder / "gone.txt"));
    EXPECT_EQ(readHelperFile(*trashed), "bye");
    // The fallback folder is made only when it is needed: a move that the trash accepts leaves no
    // trace of it.
    EXPECT_FALSE(platform::FileSystem::exists(folder / "fallback"));

    // A trash that cannot be made refuses: the file goes to the fallback
    // folder under a free name.
    const helperfs::path trash = platform::Paths::dataHome() / "Trash";
    (void)platform::FileSystem::removeTree(trash);
    // A plain file in the place of the Trash folder keeps the folder from being made. It is
    // removed again before the ASSERT below, since a failed ASSERT leaves the test at once and
    // would leave the trash blocked.
    writeHelperFile(trash, "not a folder");
    writeHelperFile(folder / "kept.txt", "new");
    writeHelperFile(folder / "fallback" / "kept.txt", "old");
    auto fellBack = SuiteFileOps::moveToTrash(folder / "kept.txt", folder / "fallback");
    (void)platform::FileSystem::removeItem(trash);
    ASSERT_TRUE(fellBack) << fellBack.error().description();
    EXPECT_EQ(*fellBack, folder / "fallback" / "kept 2.txt");
    EXPECT_EQ(readHelperFile(*fellBack), "new");
    // The older file of the same name in the fallback folder keeps its bytes; the newcomer took
    // the number.
    EXPECT_EQ(readHelperFile(folder / "fallback" / "kept.txt"), "old");

    // Nothing to move: the fallback's error is the answer.
    EXPECT_FALSE(SuiteFileOps::moveToTrash(folder / "missing.txt", folder / "fallback"));
}

TEST(SuiteFileOps, MovesNeverReplace) {
    const auto folder = platform::testing::makeScratchFolder("move");
    writeHelperFile(folder / "a.txt", "a");
    // The target's missing parent folders are made on the way.
    ASSERT_TRUE(
        SuiteFileOps::coordinatedMove(folder / "a.txt", folder / "sub" / "deeper" / "a.txt"));
    EXPECT_EQ(readHelperFile(folder / "sub" / "deeper" / "a.txt"), "a");
    writeHelperFile(folder / "b.txt", "b");
    auto refused =
        SuiteFileOps::coordinatedMove(folder / "b.txt", folder / "sub" / "deeper" / "a.txt");
    ASSERT_FALSE(refused);
    // A taken target is refused with EEXIST, and the checks after this show both files untouched.
    // The caller has to choose another name.
    EXPECT_EQ(refused.error().code, EEXIST);
    EXPECT_EQ(readHelperFile(folder / "sub" / "deeper" / "a.txt"), "a");
    EXPECT_EQ(readHelperFile(folder / "b.txt"), "b");

    // Moving to a folder chooses the name itself: "b.txt" while that is free, then "b 2.txt" the
    // second time, where coordinatedMove would refuse.
    auto moved = SuiteFileOps::coordinatedMoveToFolder(folder / "b.txt", folder / "sub" / "deeper");
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, folder / "sub" / "deeper" / "b.txt");
    writeHelperFile(folder / "b.txt", "b2");
    EXPECT_EQ(
        SuiteFileOps::coordinatedMoveToFolder(folder / "b.txt", folder / "sub" / "deeper").value(),
        folder / "sub" / "deeper" / "b 2.txt");
}

TEST(SuiteFileOps, InstallReplacesInOneStepAndLeavesNoStagingFile) {
    const auto folder = platform::testing::makeScratchFolder("install");
    writeHelperFile(folder / "new.bin", "fresh bytes");
    ASSERT_TRUE(SuiteFileOps::coordinatedInstall(folder / "new.bin", folder / "docs" / "doc.bin"));
    EXPECT_EQ(readHelperFile(folder / "docs" / "doc.bin"), "fresh bytes");
    writeHelperFile(folder / "newer.bin", "newer");
    ASSERT_TRUE(SuiteFileOps::coordinatedCopy(folder / "newer.bin", folder / "docs" / "doc.bin"));
    EXPECT_EQ(readHelperFile(folder / "docs" / "doc.bin"), "newer");
    EXPECT_EQ(readHelperFile(folder / "newer.bin"), "newer");  // a copy: the source stays
    // The whole listing is compared, so a staging file left beside the document would show up
    // here.
    EXPECT_EQ(helperFolderNames(folder / "docs"), std::vector<std::string>{"doc.bin"});

    // The rename onto a folder fails: the folder stays and no staging file is left.
    helperfs::create_directories(folder / "docs" / "busy" / "inside");
    // A file cannot be renamed over a folder, so the install gets as far as its last step and
    // fails there. That is the case in which a staging file already exists and has to be cleaned
    // up.
    auto failed = SuiteFileOps::coordinatedInstall(folder / "newer.bin", folder / "docs" / "busy");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().operation, "rename");
    EXPECT_TRUE(platform::FileSystem::isDirectory(folder / "docs" / "busy" / "inside"));
    // Vectors compare in order, so this also expects the listing to give "busy" before "doc.bin".
    EXPECT_EQ(helperFolderNames(folder / "docs"), (std::vector<std::string>{"busy", "doc.bin"}));

    // A missing source changes nothing.
    EXPECT_FALSE(SuiteFileOps::coordinatedCopy(folder / "missing", folder / "docs" / "doc.bin"));
    EXPECT_EQ(readHelperFile(folder / "docs" / "doc.bin"), "newer");
    EXPECT_EQ(helperFolderNames(folder / "docs"), (std::vector<std::string>{"busy", "doc.bin"}));
}

}  // namespace
}  // namespace suitesyncdocuments
