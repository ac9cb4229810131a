/*
 * Checks the FileSystem functions on real files: atomic and checked writes, strict reading,
 * listings, stat, copying, moving, removing and folder creation. Tests build a small tree in a
 * scratch folder, make one call and then look at its error code as well as at what is left on
 * disk, so that a failure is also shown to have changed nothing. The small helpers read the
 * results back, partly through FileSystem itself. Conditions that belong to the whole process,
 * such as limits, privileges and the umask, are tried in a child process.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/FileSystem.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/JPEGHeader.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/testing/Capabilities.hpp"
#include "platform/testing/FreshChildDeathTest.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// The temporary stream is closed at the end of the statement, so the bytes are in the file when
// the function returns.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// An unreadable file is recorded as a failure and gives an empty string, so the test goes on to
// its other checks.
std::string readText(const fs::path& path) {
    auto bytes = FileSystem::readFile(path);
    EXPECT_TRUE(bytes.has_value()) << path;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Gives the names in the order of `listDirectory`, sorted by bytes, so the expected lists have to
// be written in that order. Hidden names are included, which is what lets a test notice a
// temporary file left behind.
std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> result;
    auto entries = FileSystem::listDirectory(folder);
    EXPECT_TRUE(entries.has_value());
    if (entries) {
        for (const auto& e : *entries) result.push_back(e.name);
    }
    return result;
}

// Follows links and keeps the set-user-ID, set-group-ID and sticky bits besides the permissions,
// so a mode such as 04755 can be compared whole.
mode_t modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    return st.st_mode & 07777;
}

// Runs `body` in a forked child and returns its exit status, so a test can
// change process-wide limits and privileges without affecting the others.
int inChild(const std::function<int()>& body) {
    pid_t pid = ::fork();
    // `_exit` leaves out the exit handlers and the flushing of buffers that the child inherited
    // from the test program.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit status holds 8 bits, which is enough for the errno values the tests pass through it.
    // 100 stands for a child that didn't exit by itself, for instance one ended by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// The iterator's own descriptor is counted as well. It is there in every call, so two counts can
// still be compared with each other.
std::size_t openDescriptors() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

}  // namespace

// Writes a new file, replaces one whose mode was changed and writes an empty one, then lists the
// folder.
TEST(FileSystemTest, AtomicWriteReplacesContentKeepsModeAndLeavesNoTemporaryFile) {
    auto dir = platform::testing::makeScratchFolder("atomic");
    auto target = dir / "state.json";

    ASSERT_TRUE(FileSystem::writeAtomically(target, std::string_view("first")));
    EXPECT_EQ(readText(target), "first");
    // With no mode given a new file gets 0666 less the umask, so 0644 holds for a umask of 022.
    EXPECT_EQ(modeOf(target), 0644u);

    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    // The 0600 asked for here is meant for new files. This one exists with 0640 and must come out
    // with 0640.
    ASSERT_TRUE(FileSystem::writeAtomically(target, std::string_view("second"), 0600));
    EXPECT_EQ(readText(target), "second");
    EXPECT_EQ(modeOf(target), 0640u) << "an existing file keeps its mode";

    auto other = dir / "private";
    ASSERT_TRUE(FileSystem::writeAtomically(other, std::string_view(""), 0600));
    EXPECT_EQ(modeOf(other), 0600u);
    EXPECT_EQ(readText(other), "");

    // The full listing, so any temporary file still in the folder would appear as a third name.
    EXPECT_EQ(names(dir), (std::vector<std::string>{"private", "state.json"}));
}

// Makes the write fail at two different points: in a folder that takes no new file, and after some
// bytes have been written. Either way the old content must be whole and the folder must hold
// nothing else.
TEST(FileSystemTest, FailedAtomicWriteKeepsOldContentAndLeavesNoTemporaryFile) {
    struct Case {
        const char* name;
        bool readOnlyFolder;
        int expectedError;
        std::function<int(const fs::path& target)> childWrite;  // returns errno seen, 0 = none
    };
    const Case cases[] = {
        {"read-only folder", true, EACCES,
         [](const fs::path& target) {
             // Root's capabilities override permission bits, and with them the write into the 0555
             // folder would succeed.
             if (!platform::testing::dropThreadCapabilities()) return 99;
             auto r = FileSystem::writeAtomically(target, std::string_view("new content"));
             return r ? 0 : r.error().code;
         }},
        {"file size limit reached while writing", false, EFBIG,
         [](const fs::path& target) {
             // Going over the file size limit raises SIGXFSZ, which ends the process by default.
             // With the signal ignored, the write returns EFBIG instead.
             std::signal(SIGXFSZ, SIG_IGN);
             // 4 bytes are allowed and 1000 are written, so the limit is met partway through the
             // new content.
             rlimit limit{4, 4};
             if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 99;
             auto r = FileSystem::writeAtomically(target, std::string(1000, 'x'));
             return r ? 0 : r.error().code;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dir = platform::testing::makeScratchFolder("failedwrite");
        auto target = dir / "state.json";
        writeText(target, "old");
        if (c.readOnlyFolder) {
            ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        }
        // The lowered limit and the dropped capabilities end with the child. The parent then gives
        // the folder its write permission back, so the scratch folder can be cleaned up.
        int code = inChild([&] { return c.childWrite(target); });
        ::chmod(dir.c_str(), 0755);
        EXPECT_EQ(code, c.expectedError) << "99: the child could not set up the failure";
        EXPECT_EQ(readText(target), "old");
        EXPECT_EQ(names(dir), std::vector<std::string>{"state.json"});
    }
}

// The description must hold the path the caller gave, both when a folder is in the way and when
// the parent folder is missing.
TEST(FileSystemTest, WriteErrorsNameThePath) {
    auto dir = platform::testing::makeScratchFolder("writeerrors");
    auto inTheWay = dir / "folder";
    fs::create_directory(inTheWay);
    // With something inside, the folder also shows that the failed write left its contents alone.
    fs::create_directory(inTheWay / "child");

    auto overFolder = FileSystem::writeAtomically(inTheWay, std::string_view("x"));
    ASSERT_FALSE(overFolder);
    EXPECT_EQ(overFolder.error().code, EISDIR);
    EXPECT_NE(overFolder.error().description().find(inTheWay.string()), std::string::npos);

    auto missing = FileSystem::writeAtomically(dir / "no" / "file", std::string_view("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_NE(missing.error().description().find("no/file"), std::string::npos)
        << missing.error().description();

    // Neither failure may leave a temporary file, beside the folder or inside it.
    EXPECT_EQ(names(dir), std::vector<std::string>{"folder"});
    EXPECT_EQ(names(inTheWay), std::vector<std::string>{"child"});
}

// Valid text must come back byte for byte. Anything else must be refused with the kind
// `invalidUTF8`, not repaired or read as another encoding.
TEST(FileSystemTest, ReadUTF8IsStrict) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // Several rows sit on either side of a limit: F4 8F BF BF is the highest code point and is
    // accepted, while F4 90 80 80 lies just above it and is refused.
    const Case cases[] = {
        {"ASCII", "plain", true},
        {"two- and three-byte", "h\xC3\xA9 \xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x8C\xBF", true},
        {"highest code point", "\xF4\x8F\xBF\xBF", true},
        {"empty", "", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong slash", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"UTF-16 surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at end", "ok\xE2\x82", false},
        {"Latin-1 text", "caf\xE9", false},
    };
    auto dir = platform::testing::makeScratchFolder("utf8");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = dir / "text";
        writeText(file, c.bytes);
        auto text = FileSystem::readUTF8(file);
        EXPECT_EQ(text.has_value(), c.valid);
        if (text) {
            EXPECT_EQ(*text, c.bytes);
        } else {
            EXPECT_EQ(text.error().kind, FileError::Kind::invalidUTF8);
            EXPECT_NE(text.error().description().find(file.string()), std::string::npos);
        }
    }
    writeText(dir / "text", "abc\xFF");
    // The position counts from zero: a, b and c are bytes 0 to 2, so the bad one is byte 3.
    EXPECT_NE(FileSystem::readUTF8(dir / "text").error().description().find("byte 3"),
              std::string::npos);
}

// Follows one path through a failed parse, a missing file, a round trip and a value that can't be
// written.
TEST(FileSystemTest, UnparseableJSONIsMovedAsideReplacingAnOlderBadFile) {
    auto dir = platform::testing::makeScratchFolder("json");
    auto file = dir / "list.json";
    // An older bad file already has the name, so the move has to replace it instead of failing or
    // choosing another name.
    writeText(dir / "list.json.bad", "older bad");
    writeText(file, "{\"a\": [1, 2");

    auto result = FileSystem::readJSON(file);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, FileError::Kind::invalidJSON);
    ASSERT_TRUE(result.error().movedTo);
    EXPECT_EQ(*result.error().movedTo, dir / "list.json.bad");
    EXPECT_NE(result.error().description().find("moved aside"), std::string::npos);
    EXPECT_FALSE(FileSystem::exists(file));
    // The newer broken text is kept for inspection and the older one is gone.
    EXPECT_EQ(readText(dir / "list.json.bad"), "{\"a\": [1, 2");

    // A missing file is not a bad one.
    auto missing = FileSystem::readJSON(dir / "none.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    EXPECT_FALSE(missing.error().movedTo);

    // Mixes non-ASCII text, an integer, a fraction, a boolean and null, so a change of type or
    // encoding on the way would show in the comparison.
    nlohmann::json value = {{"name", "mo\xC3\xB6s"}, {"n", 3}, {"list", {1.5, true, nullptr}}};
    ASSERT_TRUE(FileSystem::writeJSON(file, value));
    auto back = FileSystem::readJSON(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);

    // The string isn't valid UTF-8 and so has no JSON form. The error must come without a file
    // having been created.
    auto invalid = FileSystem::writeJSON(dir / "invalid.json", nlohmann::json("caf\xE9"));
    ASSERT_FALSE(invalid);
    EXPECT_EQ(invalid.error().kind, FileError::Kind::invalidUTF8);
    EXPECT_FALSE(FileSystem::exists(dir / "invalid.json"));
}

// The order must be that of the names' bytes, free of any locale, and a link must be reported as a
// link.
TEST(FileSystemTest, ListingIsSortedByNameBytesWithUnfollowedTypes) {
    auto dir = platform::testing::makeScratchFolder("list");
    // Created in an order unlike the sorted one.
    for (const char* name : {"z", "\xC3\xA9t\xC3\xA9", "B", "a.txt", "a", "_x", "A10", "A2"})
        writeText(dir / name, "");
    fs::create_directory(dir / "folder");
    fs::create_directory_symlink(dir / "folder", dir / "link");
    ::mkfifo((dir / "pipe").c_str(), 0600);

    auto entries = FileSystem::listDirectory(dir);
    ASSERT_TRUE(entries);
    std::vector<std::string> got;
    for (const auto& e : *entries) got.push_back(e.name);
    // Compared byte by byte, A10 comes before A2 because '1' is less than '2'. Capitals come
    // before the underscore, the underscore before small letters, and the accented name last
    // because its first byte is C3.
    EXPECT_EQ(got, (std::vector<std::string>{"A10", "A2", "B", "_x", "a", "a.txt", "folder", "link",
                                             "pipe", "z", "\xC3\xA9t\xC3\xA9"}));
    // Gives `other` for a name that isn't listed, too. The pipe's check still means something
    // because the comparison above has shown that its name is there.
    auto typeOf = [&](std::string_view name) {
        for (const auto& e : *entries)
            if (e.name == name) return e.type;
        return FileType::other;
    };
    EXPECT_EQ(typeOf("a"), FileType::file);
    EXPECT_EQ(typeOf("folder"), FileType::directory);
    EXPECT_EQ(typeOf("link"), FileType::symlink);
    EXPECT_EQ(typeOf("pipe"), FileType::other);
    EXPECT_EQ((*entries)[0].path, dir / "A10");

    EXPECT_EQ(FileSystem::listDirectory(dir / "none").error().code, ENOENT);

    auto names = FileSystem::listNames(dir);
    ASSERT_TRUE(names);
    // Sorted here because the test asks nothing of the order in which `listNames` gives them.
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, got);
    EXPECT_EQ(FileSystem::listNames(dir / "none").error().code, ENOENT);
}

// Every folder below `root`, listed both ways: the examined listing must hold
// exactly the entries the plain listing finds and stat can examine, with the
// same facts. Answers one line per difference, and the entries seen.
std::string compareListings(const fs::path& root, std::size_t& seen) {
    std::string differences;
    std::vector<fs::path> folders{root};
    while (!folders.empty()) {
        // A copy, since `pop_back` destroys the element before the path is used.
        const fs::path folder = folders.back();
        folders.pop_back();
        auto plain = FileSystem::listDirectory(folder);
        auto examined = FileSystem::listDirectoryExamined(folder);
        // Two failures with the same code count as agreement, and there is nothing further to
        // compare. One success and one failure, or two different codes, is a difference.
        if (!plain || !examined) {
            if (plain.has_value() != examined.has_value() ||
                (!plain && plain.error().code != examined.error().code))
                differences += "listing of " + folder.string() + " differs\n";
            continue;
        }
        std::vector<ExaminedEntry> expected;
        for (const auto& entry : *plain) {
            // Links are not followed, so the facts are those of the entry itself.
            auto info = FileSystem::stat(entry.path, false);
            // An entry that can be listed but not examined is expected to be missing from the
            // examined listing.
            if (!info) continue;
            expected.push_back({entry.name, info->type, info->size, info->modificationDate,
                                info->modificationTime});
            // Decided by the entry's own type, so a link to a folder isn't entered. The walk stays
            // below `root` and can't run in circles.
            if (entry.type == FileType::directory) folders.push_back(entry.path);
        }
        // The loop below goes by index and would read past the shorter list if the counts
        // differed.
        if (expected.size() != examined->size()) {
            differences += folder.string() + ": " + std::to_string(expected.size()) + " vs " +
                           std::to_string(examined->size()) + "\n";
            continue;
        }
        // Entries are paired by position, so a difference in order is reported as well.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto& a = expected[i];
            const auto& b = (*examined)[i];
            if (a.name != b.name || a.type != b.type || a.size != b.size ||
                a.modificationTime.tv_sec != b.modificationTime.tv_sec ||
                a.modificationTime.tv_nsec != b.modificationTime.tv_nsec)
                differences += folder.string() + ": " + a.name + " differs\n";
        }
        // Adds to the caller's number, which has to start at zero.
        seen += expected.size();
    }
    return differences;
}

std::string shellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The examined listing agrees with the plain one and stat on links, odd
// names and folders that an unprivileged user cannot open or search.
TEST(FileSystemTest, ExaminedListingAgreesWithListingAndStat) {
    // The test starts its own program again as another user, with this variable set. In that child
    // it walks the given tree, prints the result for the parent to search and skips the rest.
    if (const char* tree = std::getenv("QM_LISTING_TREE")) {
        std::size_t seen = 0;
        const auto differences = compareListings(tree, seen);
        std::printf("LISTED %zu\n%s", seen, differences.empty() ? "SAME\n" : differences.c_str());
        GTEST_SKIP() << "child";
    }
    // Placed directly below /tmp because the other user must be able to reach it by its path. The
    // process number keeps runs at the same time apart.
    const fs::path shared = fs::path("/tmp") / ("qm-test-listing-" + std::to_string(::getpid()));
    // Removes what an earlier run with the same process number may have left.
    fs::remove_all(shared);
    const fs::path tree = shared / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    writeText(tree / "plain.txt", "12345");
    writeText(tree / "sub" / "deeper" / "x", "");
    // An invalid UTF-8 name, a line break, spaces at both ends and a non-ASCII name: names must
    // pass through as bytes.
    for (const char* odd : {"\xff\xfe", "line\nbreak", " spaced ", "\xC3\xA9t\xC3\xA9"})
        writeText(tree / "sub" / odd, odd);
    fs::create_symlink(tree / "plain.txt", tree / "to-file");
    fs::create_symlink(tree / "nowhere", tree / "dangling");
    fs::create_directory_symlink(tree / "sub", tree / "to-folder");
    ::mkfifo((tree / "pipe").c_str(), 0600);
    fs::create_directories(tree / "locked" / "inner");
    writeText(tree / "locked" / "secret", "s");
    fs::create_directories(tree / "unsearchable");
    writeText(tree / "unsearchable" / "hidden-facts", "h");
    // Sets the modes explicitly so that the umask has no say in what the other user may do.
    fs::permissions(shared, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(tree, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // The other user can't open this folder at all, so both listings must fail with the same code.
    fs::permissions(tree / "locked", fs::perms::owner_all);
    // Others may read this folder but not search it: its names can be listed, but the entries
    // can't be examined.
    fs::permissions(tree / "unsearchable", fs::perms::owner_all | fs::perms::others_read);

    std::size_t seen = 0;
    EXPECT_EQ(compareListings(tree, seen), "");
    // 8 entries at the top, 5 in "sub", 1 in "deeper", 2 in "locked" and 1 in "unsearchable" make
    // 17. This holds for the owner, who may look everywhere.
    EXPECT_EQ(seen, 17u);
    auto top = FileSystem::listDirectoryExamined(tree);
    ASSERT_TRUE(top);
    // Refers to `top` itself, so after the listing is replaced below the same lambda searches the
    // new one. An unknown name gives a default entry, which fails the checks that follow.
    auto entry = [&](std::string_view name) {
        for (const auto& e : *top)
            if (e.name == name) return e;
        return ExaminedEntry{};
    };
    EXPECT_EQ(entry("plain.txt").size, 5u);
    EXPECT_EQ(entry("to-file").type, FileType::symlink);
    EXPECT_EQ(entry("to-folder").type, FileType::symlink);
    EXPECT_EQ(entry("pipe").type, FileType::other);
    EXPECT_EQ(FileSystem::listDirectoryExamined(tree / "none").error().code, ENOENT);

    // Examining only what the filter accepts: the rest keep their listed type.
    std::map<std::string, FileType> asked;
    // The filter is asked with the name and the listed type, before the entry has been examined.
    top = FileSystem::listDirectoryExamined(tree, [&](std::string_view name, FileType type) {
        asked[std::string(name)] = type;
        return name == "plain.txt";
    });
    ASSERT_TRUE(top);
    // The filter must have been asked about every entry, the refused ones included.
    EXPECT_EQ(asked.size(), top->size());
    EXPECT_EQ(entry("plain.txt").size, 5u);
    EXPECT_GT(entry("plain.txt").modificationTime.tv_sec, 0);
    for (const auto& [name, type] : std::map<std::string, FileType>{{"sub", FileType::directory},
                                                                    {"to-file", FileType::symlink},
                                                                    {"pipe", FileType::other}}) {
        EXPECT_EQ(asked[name], type) << name;
        EXPECT_EQ(entry(name).type, type) << name;
        // A time of zero shows that the entry was listed but not examined.
        EXPECT_EQ(entry(name).modificationTime.tv_sec, 0) << name;
    }
    // Visited without collecting: only what the filter accepted is examined.
    std::map<std::string, bool> examined;
    ASSERT_TRUE(FileSystem::visitDirectoryExamined(
        tree, [](std::string_view name, FileType) { return name == "plain.txt"; },
        [&](const ExaminedFacts& facts) {
            examined[std::string(facts.name)] = facts.examined;
            if (facts.examined) {
                EXPECT_EQ(facts.size, 5u);
            }
        }));
    // The visitor must be called for refused entries too, with `examined` false.
    EXPECT_EQ(examined.size(), asked.size());
    EXPECT_TRUE(examined["plain.txt"]);
    EXPECT_FALSE(examined["sub"]);
    // Visiting a file instead of a folder must give an error and not an empty visit.
    EXPECT_EQ(FileSystem::visitDirectoryExamined(tree / "plain.txt", nullptr,
                                                 [](const ExaminedFacts&) {})
                  .error()
                  .code,
              ENOTDIR);

    // Changing to another user takes root. Run by anyone else, the test ends with the checks
    // above.
    if (::geteuid() == 0) {
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        // Starts in / because the other user may not be allowed into the present folder, and
        // points HOME and TMPDIR at a place it can write to. All groups are dropped, so the
        // "others" permission bits decide.
        const auto output = platform::testing::outputOf(
            "cd / && QM_LISTING_TREE=" + shellQuoted(tree.string()) + " HOME=/tmp TMPDIR=/tmp " +
            "setpriv --reuid=65534 --regid=65534 --clear-groups " + shellQuoted(self) +
            " --gtest_filter=FileSystemTest.ExaminedListingAgreesWithListingAndStat 2>&1");
        // The listings must agree for the restricted user as well. The count below then comes to
        // 17 - 2 - 1 = 14.
        EXPECT_NE(output.find("SAME\n"), std::string::npos) << output;
        // Without the locked folder's two entries and the unsearchable one's.
        EXPECT_NE(output.find("LISTED 14\n"), std::string::npos) << output;
    }
    fs::remove_all(shared);
}

// Sets known times on a file and compares the facts read through a link with those of the system's
// own stat.
TEST(FileSystemTest, StatGivesNanosecondTimesAndOptionalBirthTime) {
    auto dir = platform::testing::makeScratchFolder("stat");
    auto file = dir / "photo.jpg";
    writeText(file, "12345");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The first element is the access time and the second the modification time. They differ in
    // their nanoseconds, so taking the wrong one would show.
    const timespec times[2] = {{1'700'000'000, 5}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    fs::create_symlink(file, dir / "link");

    auto info = FileSystem::stat(dir / "link", true);
    ASSERT_TRUE(info);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(info->type, FileType::file);
    EXPECT_EQ(info->size, 5u);
    // The mode holds the permission bits without the file type, so it can be compared with 0640
    // directly.
    EXPECT_EQ(info->mode, 0640u);
    EXPECT_EQ(info->inode, st.st_ino);
    EXPECT_EQ(info->device, st.st_dev);
    EXPECT_EQ(info->modificationTime.tv_sec, 1'700'000'000);
    EXPECT_EQ(info->modificationTime.tv_nsec, 123'456'789);
    // A double near 1.7 billion has steps of about 0.24 microseconds, so the nanoseconds can't
    // survive exactly. The timespec above is what keeps them.
    EXPECT_NEAR(info->modificationDate.unixTime(), 1'700'000'000.123456789, 1e-6);

    // The file system may not record birth times; when it does they are recent.
    if (info->creationTime) {
        ASSERT_TRUE(info->creationDate);
        // The modification time was set far back, but the birth time is still that of the file's
        // creation, so it must lie near the present.
        EXPECT_NEAR(static_cast<double>(info->creationTime->tv_sec),
                    static_cast<double>(std::time(nullptr)), 3600.0);
    } else {
        EXPECT_FALSE(info->creationDate);
    }

    // Not following gives the link's own type and inode instead of the file's.
    auto link = FileSystem::stat(dir / "link", false);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->type, FileType::symlink);
    EXPECT_NE(link->inode, info->inode);

    EXPECT_TRUE(FileSystem::exists(dir / "link"));
    EXPECT_FALSE(FileSystem::isDirectory(file));
    EXPECT_TRUE(FileSystem::isDirectory(dir));
    auto missing = FileSystem::stat(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
}

// Copies a small tree, tries each operation on a target that exists, removes everything again and
// checks that neither success nor failure left a descriptor open.
TEST(FileSystemTest, CopyMoveAndRemoveRefuseToReplaceAndLeakNoDescriptors) {
    auto dir = platform::testing::makeScratchFolder("copy");
    auto source = dir / "album";
    ASSERT_TRUE(FileSystem::createDirectories(source / "sub"));
    EXPECT_TRUE(FileSystem::createDirectories(source / "sub")) << "an existing folder is fine";
    writeText(source / "a.jpg", "A");
    writeText(source / "sub" / "b.xmp", "B");
    ::chmod((source / "sub" / "b.xmp").c_str(), 0600);
    fs::create_symlink("a.jpg", source / "alias");
    // Counted before the first copy, so the comparison at the end covers the copies, moves,
    // removals and failed calls.
    const auto descriptorsBefore = openDescriptors();

    ASSERT_TRUE(FileSystem::copyItem(source, dir / "copy"));
    EXPECT_EQ(names(dir / "copy"), (std::vector<std::string>{"a.jpg", "alias", "sub"}));
    EXPECT_EQ(readText(dir / "copy" / "sub" / "b.xmp"), "B");
    EXPECT_EQ(modeOf(dir / "copy" / "sub" / "b.xmp"), 0600u);
    // The link's text is copied as it stands. It is relative and so points to the copy's own
    // a.jpg.
    EXPECT_EQ(fs::read_symlink(dir / "copy" / "alias"), "a.jpg");
    // A file's mode is kept whether the umask would take bits from it or not.
    for (const mode_t mode : {0644u, 0755u, 0666u, 0640u, 0604u, 04755u}) {
        // The number in the name is decimal, so 0644 gives "mode-420". It only has to differ from
        // one mode to the next.
        const auto file = dir / ("mode-" + std::to_string(mode));
        writeText(file, "m");
        ::chmod(file.c_str(), mode);
        ASSERT_TRUE(FileSystem::copyItem(file, dir / ("copy-" + std::to_string(mode))));
        // With a umask of 022 a newly created file asked to be 0666 would end up as 0644, so the
        // copy has to set the mode explicitly.
        EXPECT_EQ(modeOf(dir / ("copy-" + std::to_string(mode))), mode) << std::oct << mode;
    }

    // A copy into its own subfolder would keep finding what it has just written. It must be
    // refused before the target folder is made.
    auto intoItself = FileSystem::copyItem(source, source / "sub" / "again");
    ASSERT_FALSE(intoItself);
    EXPECT_EQ(intoItself.error().code, EINVAL);
    EXPECT_FALSE(FileSystem::exists(source / "sub" / "again"));

    auto overExisting = FileSystem::copyItem(source / "a.jpg", dir / "copy" / "sub" / "b.xmp");
    ASSERT_FALSE(overExisting);
    EXPECT_EQ(overExisting.error().code, EEXIST);
    EXPECT_EQ(readText(dir / "copy" / "sub" / "b.xmp"), "B");

    // A plain `rename` would replace the target without a word, so the refusal has to be checked,
    // along with both files afterwards.
    auto moveOver = FileSystem::moveItem(dir / "copy" / "a.jpg", dir / "copy" / "sub" / "b.xmp");
    ASSERT_FALSE(moveOver);
    EXPECT_EQ(moveOver.error().code, EEXIST);
    EXPECT_EQ(readText(dir / "copy" / "a.jpg"), "A");
    ASSERT_TRUE(FileSystem::moveItem(dir / "copy" / "a.jpg", dir / "moved.jpg"));
    EXPECT_EQ(readText(dir / "moved.jpg"), "A");
    EXPECT_FALSE(FileSystem::exists(dir / "copy" / "a.jpg"));

    // `removeItem` takes one item and must not descend into a folder, which is what `removeTree`
    // is for.
    auto notEmpty = FileSystem::removeItem(dir / "copy");
    ASSERT_FALSE(notEmpty);
    EXPECT_EQ(notEmpty.error().code, ENOTEMPTY);
    // The link has pointed nowhere since a.jpg was moved away, so removing it must act on the link
    // and not on its target.
    EXPECT_TRUE(FileSystem::removeItem(dir / "copy" / "alias"));
    EXPECT_TRUE(FileSystem::removeTree(dir / "copy"));
    EXPECT_FALSE(FileSystem::exists(dir / "copy"));
    EXPECT_EQ(FileSystem::removeTree(dir / "copy").error().code, ENOENT);

    // The first round moves the unparseable moved.jpg aside and the later rounds find it missing,
    // so `readJSON` goes through both of its failures.
    for (int i = 0; i < 3; ++i) {
        (void)FileSystem::readFile(dir / "none");
        (void)FileSystem::readJSON(dir / "moved.jpg");  // not JSON: moved aside
        (void)FileSystem::writeAtomically(dir / "none" / "x", std::string_view("x"));
        (void)FileSystem::listDirectory(source);
        (void)FileSystem::stat(source);
    }
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
}

// Copies single items: first onto targets that exist, then links, then files whose size isn't
// known beforehand.
TEST(FileSystemTest, CopyOfOneItemKeepsLinksAsLinksAndNeverHarmsAnExistingTarget) {
    auto dir = platform::testing::makeScratchFolder("copyone");
    writeText(dir / "a.jpg", "A");
    fs::create_directory(dir / "album");
    writeText(dir / "album" / "kept.jpg", "K");
    fs::create_symlink("a.jpg", dir / "alias");
    fs::create_symlink("album", dir / "album-link");
    fs::create_symlink("nowhere", dir / "dangling");

    struct Case {
        const char* name;
        fs::path from, to;
    };
    // For the dangling link, a check that follows links would find nothing there. It must still
    // count as existing, otherwise the copy would replace it or write through it.
    const std::vector<Case> refused{
        {"a file over a file", dir / "a.jpg", dir / "album" / "kept.jpg"},
        {"a file over a folder", dir / "a.jpg", dir / "album"},
        {"a file over a dangling link", dir / "a.jpg", dir / "dangling"},
        {"a link over a file", dir / "alias", dir / "album" / "kept.jpg"},
    };
    for (const auto& c : refused) {
        auto copied = FileSystem::copyItem(c.from, c.to);
        ASSERT_FALSE(copied) << c.name;
        EXPECT_EQ(copied.error().code, EEXIST) << c.name;
    }
    EXPECT_EQ(readText(dir / "album" / "kept.jpg"), "K");
    // Copying onto a folder must not put the file inside that folder, as the cp command would.
    EXPECT_EQ(names(dir / "album"), std::vector<std::string>{"kept.jpg"});
    EXPECT_EQ(fs::read_symlink(dir / "dangling"), "nowhere");

    ASSERT_TRUE(FileSystem::copyItem(dir / "alias", dir / "alias-copy"));
    EXPECT_EQ(fs::read_symlink(dir / "alias-copy"), "a.jpg");
    // A link to a folder is copied as a link as well, so copying doesn't walk into whatever it
    // points to.
    ASSERT_TRUE(FileSystem::copyItem(dir / "album-link", dir / "album-link-copy"));
    EXPECT_EQ(fs::read_symlink(dir / "album-link-copy"), "album") << "not the folder's contents";

    // The kernel reports no size for these: they are read to their end.
    ASSERT_TRUE(FileSystem::copyItem("/proc/self/status", dir / "status"));
    EXPECT_NE(readText(dir / "status").find("Name:"), std::string::npos);
    // Its first read fails (nothing is mapped at address 0): no partial copy stays.
    auto unreadable = FileSystem::copyItem("/proc/self/mem", dir / "mem");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().code, EIO);
    // Looks at the name without following it, so a leftover of any type would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "mem")));

    EXPECT_FALSE(FileSystem::createDirectories(dir / "a.jpg"))
        << "a file where the folder would go";
    EXPECT_EQ(readText(dir / "a.jpg"), "A");
}

// The program's folders hold what only the user may read: below its data,
// config and cache folders every folder is made 0700, and one an older run
// left open to others is narrowed when it is made again; elsewhere folders
// keep the usual mode.
TEST(FileSystemTest, FoldersOfTheProgramAreTheUsersAlone) {
    // Reduces the status to the permission bits. It follows links, which doesn't matter for the
    // real folders used here.
    const auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
    for (const fs::path& root : {Paths::applicationSupport(), Paths::config(), Paths::caches()}) {
        SCOPED_TRACE(root.string());
        fs::create_directories(root / "Old");
        // Opens the root and an existing subfolder to others first, so that a later 0700 can't
        // come from the way they were created.
        fs::permissions(root, fs::perms(0755));
        fs::permissions(root / "Old", fs::perms(0755));
        // Creating a deeper folder must also narrow the folders on the way to it, the root
        // included.
        ASSERT_TRUE(FileSystem::createDirectories(root / "New" / "Deeper"));
        EXPECT_EQ(mode(root), fs::perms(0700));
        EXPECT_EQ(mode(root / "New"), fs::perms(0700));
        EXPECT_EQ(mode(root / "New" / "Deeper"), fs::perms(0700));
        EXPECT_EQ(mode(root / "Old"), fs::perms(0755)) << "not on the way";
        ASSERT_TRUE(FileSystem::createDirectories(root / "Old"));
        EXPECT_EQ(mode(root / "Old"), fs::perms(0700)) << "an existing folder is narrowed";
        std::ofstream(root / "file") << "x";
        EXPECT_FALSE(FileSystem::createDirectories(root / "file")) << "a file in the way";
    }
    const fs::path elsewhere = platform::testing::makeScratchFolder("plainfolders") / "a" / "b";
    ASSERT_TRUE(FileSystem::createDirectories(elsewhere));
    // Outside the program's folders the usual rule holds: with a umask of 022, 0777 becomes 0755.
    EXPECT_EQ(mode(elsewhere), fs::perms(FileSystem::umasked(0777)));
}

// Every one of these would block the reader in open() or read without end.
TEST(FileSystemReadTest, RefusesWhatIsNotARegularFileWithoutBlocking) {
    const fs::path folder = platform::testing::makeScratchFolder("nonregular");
    // Nothing ever opens the pipe for writing, so an ordinary blocking open for reading would wait
    // for good.
    ASSERT_EQ(::mkfifo((folder / "pipe.xmp").c_str(), 0600), 0);
    // The check has to look at what the link leads to, since following links is allowed in a
    // default read.
    fs::create_symlink(folder / "pipe.xmp", folder / "to-pipe.jpg");
    fs::create_symlink("/dev/zero", folder / "zero.xmp");
    fs::create_directory(folder / "folder.xmp");
    struct Case {
        const char* name;
        int code;
    };
    // A folder has its own code, EISDIR. The other special files are refused with EINVAL.
    for (const Case& c : {Case{"pipe.xmp", EINVAL}, Case{"to-pipe.jpg", EINVAL},
                          Case{"zero.xmp", EINVAL}, Case{"folder.xmp", EISDIR}}) {
        auto bytes = FileSystem::readFile(folder / c.name);
        ASSERT_FALSE(bytes) << c.name;
        EXPECT_EQ(bytes.error().code, c.code) << c.name;
        EXPECT_FALSE(FileSystem::readUTF8(folder / c.name)) << c.name;
    }
}

// Each reader that opens image files itself, on a FIFO and on a link to an
// endless device, both named like images.
TEST(FileSystemReadTest, ImageReadersRefuseSpecialFilesWithoutBlocking) {
    const fs::path folder = platform::testing::makeScratchFolder("special-images");
    ASSERT_EQ(::mkfifo((folder / "pipe.jpg").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder / "zero.jpg");
    // Each reader is reduced to whether it succeeded, because their result types differ and the
    // exact error is not part of this test.
    const std::pair<const char*, std::function<bool(const fs::path&)>> readers[] = {
        {"open", [](const fs::path& p) { return ImageSource::open(p).has_value(); }},
        {"thumbnail", [](const fs::path& p) { return ImageSource::thumbnail(p, 64).has_value(); }},
        {"properties",
         [](const fs::path& p) { return ImageSourceProperties::read(p).has_value(); }},
        {"JPEG header", [](const fs::path& p) { return readJPEGHeader(p).has_value(); }},
        {"hash", [](const fs::path& p) { return SHA256::hashFile(p, 1 << 20).has_value(); }},
        {"embedding",
         [](const fs::path& p) { return ImageDestination::embedXMP(p, "<x/>").has_value(); }},
    };
    for (const char* name : {"pipe.jpg", "zero.jpg"}) {
        // There is no time-out here: a reader that blocks or reads on without end makes the test
        // hang instead of fail.
        for (const auto& [reader, read] : readers) {
            EXPECT_FALSE(read(folder / name)) << reader << " " << name;
        }
    }
}

TEST(FileSystemReadTest, LimitsAndLinkRefusalApplyBeforeReading) {
    const fs::path folder = platform::testing::makeScratchFolder("limits");
    writeText(folder / "f", "12345");
    fs::create_symlink(folder / "f", folder / "link");

    // The limit is inclusive: 5 bytes pass a limit of 5 and are refused at a limit of 4, with
    // EFBIG.
    auto fits = FileSystem::readUTF8(folder / "f", {.maximumSize = 5, .followLinks = true});
    ASSERT_TRUE(fits);
    EXPECT_EQ(*fits, "12345");
    auto tooLarge = FileSystem::readFile(folder / "f", {.maximumSize = 4, .followLinks = true});
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().code, EFBIG);

    // With following turned off the link itself is refused with ELOOP, although its target is an
    // ordinary file.
    auto link = FileSystem::readFile(folder / "link", {.maximumSize = {}, .followLinks = false});
    ASSERT_FALSE(link);
    EXPECT_EQ(link.error().code, ELOOP);

    // A header: the first bytes only, the facts of the whole file.
    FileInfo head;
    // Asks for 3 of the 5 bytes and gets "123", while the facts still give the size 5.
    auto first = FileSystem::readFileHead(folder / "f", 3, {}, &head);
    ASSERT_TRUE(first);
    EXPECT_EQ(std::string(first->begin(), first->end()), "123");
    EXPECT_EQ(head.size, 5u);
    // Asking for more than there is gives the whole file and is no error.
    EXPECT_EQ(FileSystem::readFileHead(folder / "f", 9)->size(), 5u);
    // The limit applies to the whole file, not to the part asked for: 3 bytes would fit into 4,
    // but the file has 5.
    EXPECT_FALSE(FileSystem::readFileHead(folder / "f", 3, {.maximumSize = 4, .followLinks = true}));
    EXPECT_FALSE(FileSystem::readFileHead(folder / "link", 3, {.maximumSize = {}, .followLinks = false}));

    FileInfo info;
    ASSERT_TRUE(FileSystem::readFile(folder / "link", {}, &info));
    auto stat = FileSystem::stat(folder / "f");
    ASSERT_TRUE(stat);
    // The facts filled in during the read describe the file behind the link, so they can later be
    // compared with a fresh stat of that file.
    EXPECT_EQ(FileIdentity::of(info), FileIdentity::of(*stat));
    EXPECT_EQ(info.linkCount, 1u);
}

// Covers a chain of links, a linked folder, a link to nothing and a loop, first with links
// followed and then with `throughLinks` off.
TEST(FileSystemWriteTest, AtomicWriteGoesThroughLinksToTheirTarget) {
    const fs::path folder = platform::testing::makeScratchFolder("through");
    fs::create_directory(folder / "real");
    fs::create_directory_symlink(folder / "real", folder / "linked");
    writeText(folder / "real" / "target", "old");
    // A relative link counts from the folder it lies in, not from the process's current folder.
    // The next one is absolute, so the chain has both kinds.
    fs::create_symlink("real/target", folder / "first");
    fs::create_symlink(folder / "first", folder / "second");
    fs::create_symlink("missing", folder / "dangling");
    fs::create_symlink("loop-b", folder / "loop-a");
    fs::create_symlink("loop-a", folder / "loop-b");

    ASSERT_TRUE(FileSystem::writeAtomically(folder / "second", std::string_view("new")));
    // Both links must still be links. A replacement made at the path given would have turned the
    // outer one into a file.
    EXPECT_TRUE(fs::is_symlink(folder / "second"));
    EXPECT_TRUE(fs::is_symlink(folder / "first"));
    EXPECT_EQ(readText(folder / "real" / "target"), "new");

    auto resolved = FileSystem::resolvedTarget(folder / "linked" / "target");
    ASSERT_TRUE(resolved);
    // The scratch folder's own path may go through links, so it is made canonical before the
    // comparison.
    EXPECT_EQ(*resolved, fs::canonical(folder) / "real" / "target");

    // The target doesn't exist yet. It is created at the place the link names, and the link stays.
    ASSERT_TRUE(FileSystem::writeAtomically(folder / "dangling", std::string_view("made")));
    EXPECT_TRUE(fs::is_symlink(folder / "dangling"));
    EXPECT_EQ(readText(folder / "missing"), "made");

    // The two links point at each other, so following them has to end in ELOOP.
    auto loop = FileSystem::writeAtomically(folder / "loop-a", std::string_view("x"));
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().code, ELOOP);
    // The new content was put in place in the target's folder, and no temporary file may remain
    // there.
    EXPECT_EQ(names(folder / "real"), std::vector<std::string>{"target"});

    // Not through links: the link at the path becomes the file, its target
    // stays as it was; a write through a linked folder still lands in it.
    const WriteOptions here{.newFileMode = 0666,
                            .requireUnchanged = false,
                            .expected = std::nullopt,
                            .durable = true,
                            .throughLinks = false};
    ASSERT_TRUE(FileSystem::writeAtomically(folder / "first", std::string_view("own"), here));
    // The link was replaced by a file of its own, so its former target must still hold "new" from
    // the earlier write.
    EXPECT_FALSE(fs::is_symlink(folder / "first"));
    EXPECT_EQ(readText(folder / "first"), "own");
    EXPECT_EQ(readText(folder / "real" / "target"), "new");
    ASSERT_TRUE(
        FileSystem::writeAtomically(folder / "linked" / "target", std::string_view("in"), here));
    EXPECT_EQ(readText(folder / "real" / "target"), "in");
}

// Uses the identity taken at reading time as the condition for writing, to protect changes made by
// someone else in between.
TEST(FileSystemWriteTest, CheckedWriteReplacesOnlyTheFileThatWasRead) {
    const fs::path folder = platform::testing::makeScratchFolder("checked");
    const fs::path file = folder / "s.xmp";
    writeText(file, "read");
    auto read = FileSystem::stat(file);
    ASSERT_TRUE(read);
    const FileIdentity identity = FileIdentity::of(*read);
    // `expected` without a value says that the file was absent when it was read, which is a
    // condition of its own and not the lack of one.
    auto checked = [&](std::optional<FileIdentity> expected) {
        return FileSystem::writeAtomically(
            file, std::string_view("mine"),
            WriteOptions{.newFileMode = 0644, .requireUnchanged = true, .expected = expected, .durable = true});
    };

    // Another program replaced it after the read: nothing is written.
    ASSERT_TRUE(FileSystem::writeAtomically(file, std::string_view("theirs")));
    // The identity still describes the file that held "read". An atomic write has since put
    // another file in its place, so the check must fail.
    auto refused = checked(identity);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, FileError::Kind::changed);
    EXPECT_EQ(readText(file), "theirs");
    // It was absent when read, and is there now.
    EXPECT_FALSE(checked(std::nullopt));
    // A refused write must clean up after itself as well.
    EXPECT_EQ(names(folder), std::vector<std::string>{"s.xmp"});

    // With the identity taken afresh the same call succeeds, so the refusals above came from the
    // outdated condition.
    auto now = FileSystem::stat(file);
    ASSERT_TRUE(now);
    ASSERT_TRUE(checked(FileIdentity::of(*now)));
    EXPECT_EQ(readText(file), "mine");
    // Expecting absence is met by a name that isn't there, and the file is then created.
    ASSERT_TRUE(FileSystem::writeAtomically(
        folder / "fresh.xmp", std::string_view("x"),
        WriteOptions{.newFileMode = 0644, .requireUnchanged = true, .expected = std::nullopt, .durable = true}));
}

TEST(FileSystemWriteTest, AWriteThatNeedNotLastStillReplacesWholeAndLeavesNoTemporaryFile) {
    const fs::path folder = platform::testing::makeScratchFolder("undurable");
    const fs::path file = folder / "note.txt";
    const WriteOptions quick{
        .newFileMode = 0600, .requireUnchanged = false, .expected = std::nullopt, .durable = false};
    ASSERT_TRUE(FileSystem::writeAtomically(file, std::string_view("first"), quick));
    // The second text is longer than the first, and the file must hold exactly that text.
    ASSERT_TRUE(FileSystem::writeAtomically(file, std::string_view("second, longer"), quick));
    EXPECT_EQ(readText(file), "second, longer");
    // The first write creates the file with the mode asked for and the second keeps it.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names(folder), std::vector<std::string>{"note.txt"});
}

// The umask is read once, so each case writes in a fresh process started
// under it: a new file gets the requested mode less the umask, an existing
// one keeps its mode.
TEST(FileSystemWriteDeathTest, ANewFileTakesTheUmaskAndAnExistingOneKeepsItsMode) {
    // Makes the folders that the parent prepares and the child writes into, so the parent can
    // check the files after the child has ended.
    const platform::testing::FreshChildDeathTest fresh("QM_TEST_UMASK_FOLDER", "umask");
    struct Case {
        mode_t umask;
        mode_t byDefault;  // the mode a new file gets when none is asked
        // The mode of a new file when 0640 is asked for. The umask is taken from that as well.
        mode_t asked0640;
    };
    // 0666 less 027 gives 0640 and 0666 less 002 gives 0664. 0640 less 077 gives 0600, while 002
    // takes nothing from 0640.
    for (const Case c : {Case{077, 0600, 0600}, Case{027, 0640, 0640}, Case{002, 0664, 0640}}) {
        const fs::path folder = fresh.folder() / fmt::format("{:03o}", c.umask);
        fs::create_directories(folder);
        writeText(folder / "existing.xmp", "old");
        ::chmod((folder / "existing.xmp").c_str(), 0644);
        // A child process inherits the umask, so it is set just before the child starts. The
        // test's own files are already made, and the old value is restored afterwards.
        const mode_t previous = ::umask(c.umask);
        // Writes to disk outlast the child, but failures of its assertions wouldn't reach the
        // parent. It therefore reports through its exit code, and the parent checks the modes
        // itself.
        EXPECT_EXIT(
            {
                fs::remove_all(platform::testing::scratchRoot());
                const bool written =
                    FileSystem::writeAtomically(folder / "new.xmp", std::string_view("n")) &&
                    FileSystem::writeAtomically(folder / "asked", std::string_view("a"), 0640) &&
                    FileSystem::writeAtomically(folder / "existing.xmp", std::string_view("e"));
                std::exit(written && FileSystem::umasked(0666) == c.byDefault ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << std::oct << c.umask;
        ::umask(previous);
        EXPECT_EQ(modeOf(folder / "new.xmp"), c.byDefault) << std::oct << c.umask;
        EXPECT_EQ(modeOf(folder / "asked"), c.asked0640) << std::oct << c.umask;
        // 0644 holds under each of the three umasks, even 077, which would leave a new file at
        // 0600.
        EXPECT_EQ(modeOf(folder / "existing.xmp"), 0644u) << std::oct << c.umask;
        EXPECT_EQ(readText(folder / "existing.xmp"), "e");
    }
}

// Checks the pattern that marks a temporary file, then that removing touches just the files whose
// target the caller accepts.
TEST(FileSystemWriteTest, OnlyTheWritersOwnTemporaryFilesAreRemoved) {
    struct Case {
        const char* name;
        // The file the temporary one was meant to become, or nothing when the name doesn't fit the
        // pattern.
        std::optional<std::string> target;
    };
    // A matching name is a dot, the target's name, ".tmp-" and six letters or digits, with nothing
    // after them.
    const Case cases[] = {
        {".IMG_1.xmp.tmp-AbC123", "IMG_1.xmp"},    {".IMG_1.JPG.tmp-zz99ZZ", "IMG_1.JPG"},
        {".IMG_1.xmp.tmp-AbC12", std::nullopt},     // five characters
        {".IMG_1.xmp.tmp-AbC12!", std::nullopt},    // not alphanumeric
        {"IMG_1.xmp.tmp-AbC123", std::nullopt},     // not hidden
        {".IMG_1.xmp.tmp-AbC123.x", std::nullopt},  // something after
    };
    const fs::path folder = platform::testing::makeScratchFolder("temporary");
    for (const Case& c : cases) {
        EXPECT_EQ(FileSystem::temporaryFileTarget(c.name), c.target) << c.name;
        writeText(folder / c.name, "x");
    }
    // The name fits the pattern and the filter, but it is a folder and has to stay.
    fs::create_directory(folder / ".dir.xmp.tmp-AAAAAA");
    auto removed = FileSystem::removeTemporaryFiles(
        folder, [](std::string_view target) { return target.ends_with(".xmp"); });
    ASSERT_TRUE(removed);
    // Two files fit the pattern. The filter accepts the target IMG_1.xmp and refuses IMG_1.JPG, so
    // one is removed.
    EXPECT_EQ(*removed, 1u);
    EXPECT_FALSE(fs::exists(folder / ".IMG_1.xmp.tmp-AbC123"));
    // Six files were made, one was removed and the folder was added, which makes six again.
    EXPECT_EQ(names(folder).size(), std::size(cases));
}
