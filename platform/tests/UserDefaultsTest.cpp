/*
 * Exercises UserDefaults through real files in scratch folders: typed storage, conversions on
 * reading, registered fallbacks, observers, damaged files and threads. Most tests set values on
 * one instance, get them to disk with synchronize(), destruction or the instance's own queue, then
 * open a second instance on the same path, so what is checked comes from the file and not from
 * memory. A few read the JSON directly to pin down the format. The last test changes
 * XDG_CONFIG_HOME and the shared instance, which are process-wide state, and puts the variable
 * back before it ends.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include <sys/stat.h>

#include "platform/FileSystem.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Builds the path without creating the file, so a UserDefaults opened on it starts with nothing to
// load unless the test writes there first.
fs::path freshFile(const char* hint) {
    return platform::testing::makeScratchFolder(hint) / "defaults.json";
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the next
// line can open the finished file.
void writeText(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Covers the zero byte and sequences that are not valid UTF-8, so the data has to survive being
// stored in a text format.
Data allBytes() {
    Data d;
    for (int i = 0; i < 256; ++i) d.push_back(static_cast<std::uint8_t>(i));
    return d;
}

}  // namespace

TEST(UserDefaultsTest, TypedValuesRoundTripThroughTheFile) {
    auto file = freshFile("roundtrip");
    // Several entries differ by type more than by value: true and 1, false and 0, 3.0 beside the
    // integers. Others test the limits of the format: the extremes of a 64-bit integer, an
    // infinity, which JSON has no number for, and user data containing "$type", the key the file
    // itself uses as a tag.
    const ValueMap values = {
        {"bool", true},
        {"one", 1},
        {"falseBool", false},
        {"zero", 0},
        {"int", std::int64_t{-42}},
        {"intMax", std::numeric_limits<std::int64_t>::max()},
        {"intMin", std::numeric_limits<std::int64_t>::min()},
        {"realWhole", 3.0},
        {"realTenth", 0.1},
        {"infinity", -std::numeric_limits<double>::infinity()},
        {"string", "Mo\xC3\xB6s \"quoted\""},
        {"emptyString", ""},
        {"data", allBytes()},
        {"data1", Data{0xFF}},
        {"data2", Data{0x00, 0x01}},
        {"emptyData", Data{}},
        {"date", Date::fromReference(789'123'456.125)},
        {"fileURL", URL::fileURL("/photos/2024/a b.jpg")},
        {"folderURL", URL::fileURL("/photos/2024", true)},
        {"latin1URL", URL::fileURL("/photos/Rom\xE9", true)},  // named on another system
        {"latin1Path", "/photos/Rom\xE9/a.jpg"},
        {"webURL", *URL::fromString("https://example.com/a?b=c")},
        {"nested", ValueArray{1, 2.5, ValueMap{{"$type", "data"}, {"inner", ValueArray{true, "x"}}},
                              ValueArray{}, ValueMap{}}},
        {"$type", "a key that looks like a tag"},
    };
    {
        // This instance is gone before the second one opens, so nothing below can be answered from
        // its memory.
        UserDefaults defaults(file);
        for (const auto& [k, v] : values) defaults.set(k, v);
        // NaN is kept out of the table because it is unequal to itself: the equality check in the
        // loop below would fail even after a perfect round trip.
        defaults.set("nan", std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.loadProblems(), "");
    for (const auto& [k, v] : values) {
        auto back = reread.object(k);
        ASSERT_TRUE(back) << k;
        // Comparing the variant index first tells a changed type, such as 3.0 coming back as the
        // integer 3, apart from a changed value.
        EXPECT_EQ(back->storage.index(), v.storage.index()) << k << " changed its type";
        EXPECT_TRUE(*back == v) << k;
    }
    auto nan = reread.object("nan");
    ASSERT_TRUE(nan && nan->is<double>());
    EXPECT_TRUE(std::isnan(*nan->get<double>()));
    // The trailing-slash property of a folder URL has to be stored too, as the path alone would
    // not tell a folder from a file.
    EXPECT_EQ(reread.object("folderURL")->get<URL>()->hasDirectoryPath(), true);
    EXPECT_EQ(reread.object("absent"), std::nullopt);
}

// Keys are paths too: one that is not UTF-8 comes back byte for byte, at the
// top and inside dictionaries, beside keys sharing its text; the file still
// reads as plain values under the keys' texts.
TEST(UserDefaultsTest, KeysThatAreNotUTF8KeepTheirBytes) {
    auto file = freshFile("keybytes");
    // A lone E9 or E8 byte before a slash is not valid UTF-8. Replaced by U+FFFD, whose UTF-8 form
    // is EF BF BD, both keys become the same text as the third key, which really contains that
    // character. Three different keys thus compete for one JSON name.
    const std::string latin1 = "/photos/caf\xE9/IMG_1.CR3";
    const std::string other = "/photos/caf\xE8/IMG_1.CR3";
    const std::string replaced = "/photos/caf\xEF\xBF\xBD/IMG_1.CR3";
    const ValueMap counts = {
        {latin1, 1}, {other, 2}, {replaced, 3}, {"$keyBytes", 4}, {"$type", 5}};
    // Puts the awkward keys at the top level, in a dictionary, and in a dictionary inside an array
    // inside a dictionary, so the handling has to be recursive.
    const ValueMap values = {
        {"counts", counts},
        {latin1, "top"},
        {"$keyBytes", ValueMap{{"a", "b"}}},
        {"nested", ValueArray{ValueMap{{std::string("\xFF"), ValueMap{{other, true}}}}}},
    };
    {
        UserDefaults defaults(file);
        for (const auto& [k, v] : values) defaults.set(k, v);
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(file);
    EXPECT_EQ(reread.loadProblems(), "");
    // Comparing whole dictionaries also catches an extra key, for instance a bookkeeping entry
    // leaking out as if the user had set it.
    EXPECT_TRUE(reread.dictionaryRepresentation() == values);

    // Written before keys kept their bytes: read as it stands.
    auto old = freshFile("keybytes-old");
    // Two shapes are read here: "counts" is an untagged object and becomes a dictionary directly,
    // while the value under the user's key "$type" is a tagged one whose content sits in "value".
    writeText(old,
              R"({"counts": {"/photos/a": 1}, "$type": {"$type": "dictionary", "value": {}}})");
    UserDefaults before(old);
    EXPECT_TRUE(before.object("counts") == Value(ValueMap{{"/photos/a", 1}}));
    EXPECT_TRUE(before.object("$type") == Value(ValueMap{}));

    // A reader that knows nothing of the bytes finds every value under a text.
    auto json = FileSystem::readJSON(file);
    ASSERT_TRUE(json);
    // At the top level no other key has this text, so the Latin-1 key's entry is found under it.
    EXPECT_EQ((*json)[replaced], "top");
    // This dictionary is written in the tagged form, with its entries under "value". There are
    // still five of them, so the colliding keys did not overwrite each other, and the genuine
    // U+FFFD key keeps its own text and its value 3 instead of 1 or 2.
    const auto& written = (*json)["counts"]["value"];
    EXPECT_EQ(written.size(), counts.size());
    EXPECT_EQ(written[replaced], 3);
}

// The file holds the user's paths: private whatever the umask, and an older
// file readable by others is made private on the next write.
TEST(UserDefaultsTest, TheFileIsPrivateToTheUser) {
    auto file = freshFile("private");
    auto modeOf = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions along with the setuid,
        // setgid and sticky bits.
        return st.st_mode & 07777;
    };
    // With this umask a file created as 0666 would end up 0644, so a mode of 0600 has to come from
    // the writer. The umask belongs to the whole process, hence the saved value.
    const mode_t old = ::umask(022);
    UserDefaults defaults(file);
    defaults.set("folder", URL::fileURL("/photos/2024"));
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_EQ(modeOf(), 0600u);
    ::chmod(file.c_str(), 0644);
    // A different URL than before, so there is a change to write after the mode was loosened.
    defaults.set("folder", URL::fileURL("/photos/2025"));
    EXPECT_TRUE(defaults.synchronize());
    ::umask(old);
    EXPECT_EQ(modeOf(), 0600u);
}

TEST(UserDefaultsTest, TypedReadsConvertLikeThePlatformDefaults) {
    UserDefaults defaults(freshFile("typed"));
    defaults.set("two", 2);
    defaults.set("zero", 0);
    defaults.set("real", 3.9);
    defaults.set("yes", true);
    defaults.set("text", "YES");
    defaults.set("number", "42");
    defaults.set("word", "moss");
    defaults.set("data", Data{1, 2});
    defaults.set("list", ValueArray{"a"});
    defaults.set("map", ValueMap{{"k", 1}});

    // One row gives the answers of four accessors for the same stored value.
    struct Case {
        const char* key;
        bool b;
        std::int64_t i;
        double d;
        std::optional<std::string> s;
    };
    // The accessors convert independently: 3.9 truncates to the integer 3, "YES" is true yet
    // counts as 0, "42" is parsed as a number, and "moss" is false and 0. Data has no string form,
    // so stringForKey answers nullopt for it, just as for an absent key.
    const Case cases[] = {
        {"two", true, 2, 2.0, "2"},
        {"zero", false, 0, 0.0, "0"},
        {"real", true, 3, 3.9, "3.9"},
        {"yes", true, 1, 1.0, "1"},
        {"text", true, 0, 0.0, "YES"},
        {"number", true, 42, 42.0, "42"},
        {"word", false, 0, 0.0, "moss"},
        {"data", false, 0, 0.0, std::nullopt},
        {"absent", false, 0, 0.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(defaults.boolForKey(c.key), c.b);
        EXPECT_EQ(defaults.integerForKey(c.key), c.i);
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(c.key), c.d);
        EXPECT_EQ(defaults.stringForKey(c.key), c.s);
    }
    EXPECT_EQ(defaults.dataForKey("data"), (Data{1, 2}));
    // The container accessors do not convert: a value of another kind gives nullopt and not an
    // empty container.
    EXPECT_EQ(defaults.dataForKey("word"), std::nullopt);
    EXPECT_EQ(defaults.arrayForKey("list"), (ValueArray{"a"}));
    EXPECT_EQ(defaults.arrayForKey("map"), std::nullopt);
    EXPECT_EQ(defaults.dictionaryForKey("map"), (ValueMap{{"k", 1}}));
    EXPECT_EQ(defaults.dictionaryForKey("list"), std::nullopt);
}

TEST(UserDefaultsTest, TableKeysReadTheirKindClampedOrElseTheirDefault) {
    // Each key carries its default and, for some, a range. The stored value is clamped to that
    // range when read; offset has none and shows the unclamped number.
    constexpr DefaultsKey<double> size{"size", 280, DefaultsRange<double>{50, 1024}};
    constexpr DefaultsKey<double> offset{"offset", 0};
    constexpr DefaultsKey<std::int64_t> tab{"tab", 2, DefaultsRange<std::int64_t>{0, 4}};
    constexpr DefaultsKey<bool> on{"on", true};
    constexpr DefaultsKey<std::string_view> name{"name", "none"};
    UserDefaults defaults(freshFile("table"));
    EXPECT_EQ(defaults.value(size), 280);
    EXPECT_EQ(defaults.value(tab), 2);
    EXPECT_TRUE(defaults.value(on));
    EXPECT_EQ(defaults.value(name), "none");

    const double nan = std::nan("");
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Value stored;
        double size, offset;
        std::int64_t tab;
        bool on;
        std::string name;
    };
    // Integer 200 reads as the double 200 but is clamped to 4 for tab. A real is not accepted for
    // an integer key, even a whole one: 10.0 leaves tab at 2. NaN and infinity give the default,
    // so infinity reads as 280 and not as the upper bound 1024. Numbers and Booleans do not stand
    // in for each other.
    const Case cases[] = {
        {Value(200), 200, 200, 4, true, "none"},
        {Value(612.5), 612.5, 612.5, 2, true, "none"},
        {Value(10.0), 50, 10, 2, true, "none"},
        {Value(-3), 50, -3, 0, true, "none"},
        {Value(5000), 1024, 5000, 4, true, "none"},
        {Value(nan), 280, 0, 2, true, "none"},
        {Value(infinity), 280, 0, 2, true, "none"},
        {Value(false), 280, 0, 2, false, "none"},
        {Value(0), 50, 0, 0, true, "none"},  // a number is no Boolean
        {Value("300"), 280, 0, 2, true, "300"},
        {Value(ValueArray{Value(1)}), 280, 0, 2, true, "none"},
    };
    for (const Case& c : cases) {
        // The same value goes under all five keys, so every row is read as each kind, including
        // the kinds it does not fit.
        for (const auto* key : {"size", "offset", "tab", "on", "name"}) defaults.set(key, c.stored);
        EXPECT_EQ(defaults.value(size), c.size) << c.size;
        EXPECT_EQ(defaults.value(offset), c.offset) << c.offset;
        EXPECT_EQ(defaults.value(tab), c.tab) << c.tab;
        EXPECT_EQ(defaults.value(on), c.on) << c.on;
        EXPECT_EQ(defaults.value(name), c.name) << c.name;
    }
    defaults.registerDefaults({{"size", Value(64)}});
    // The loop left an array under "size". It has to go before the registered 64 can show through,
    // and 64 then wins over the 280 in the key's own table entry.
    defaults.removeObject("size");
    EXPECT_EQ(defaults.value(size), 64) << "a registered default counts as stored";
}

TEST(UserDefaultsTest, RegisteredDefaultsAreFallbacksThatAreNeverWritten) {
    auto file = freshFile("registered");
    {
        UserDefaults defaults(file);
        defaults.registerDefaults({{"gridSize", 128}, {"showHidden", false}});
        EXPECT_EQ(defaults.integerForKey("gridSize"), 128);
        defaults.set("gridSize", 256);
        defaults.set("stored", "x");
        EXPECT_EQ(defaults.integerForKey("gridSize"), 256);
        // The listing merges registered and stored keys in sorted order, and gridSize, present in
        // both, appears once.
        EXPECT_EQ(defaults.keys(), (std::vector<std::string>{"gridSize", "showHidden", "stored"}));
        EXPECT_EQ(defaults.dictionaryRepresentation().at("showHidden"), Value(false));
        // Removal uncovers the registered 128 again; it does not make the key absent.
        defaults.removeObject("gridSize");
        EXPECT_EQ(defaults.integerForKey("gridSize"), 128);
    }  // destruction writes without synchronize()
    UserDefaults reread(file);
    // showHidden was registered but not set, and gridSize was removed, so neither reached the
    // file.
    EXPECT_EQ(reread.keys(), std::vector<std::string>{"stored"});
}

TEST(UserDefaultsTest, ChangesAreWrittenSoonWithoutSynchronize) {
    platform::testing::TestTimeScope time;
    auto file = freshFile("soon");
    UserDefaults defaults(file);
    defaults.set("a", 1);
    defaults.set("b", 2);
    // The writing instance is still alive when the file is read, so its destructor cannot be what
    // wrote the values.
    time.runUntilIdle();  // the defaults' own queue has written
    UserDefaults reread(file);
    EXPECT_EQ(reread.keys(), (std::vector<std::string>{"a", "b"}));
}

TEST(UserDefaultsTest, ObserversHearRealChangesOnlyAndStopWhenCancelled) {
    UserDefaults defaults(freshFile("observe"));
    defaults.registerDefaults({{"size", 1}});
    std::vector<std::optional<Value>> heard;
    auto token =
        defaults.observe("size", [&](const std::optional<Value>& v) { heard.push_back(v); });
    // Fails the test if a change to "size" reaches an observer of a different key.
    auto other = defaults.observe("other", [&](const std::optional<Value>&) { ADD_FAILURE(); });

    defaults.set("size", 1);  // same as the registered default: no change
    defaults.set("size", 2);
    defaults.set("size", 2);
    defaults.set("size", 2.0);  // a real is a different value from an integer
    defaults.removeObject("size");
    defaults.removeObject("size");
    defaults.registerDefaults({{"size", 5}});
    // What counts is the effective value, stored or registered. Setting 1 over the registered 1 is
    // silent, 2 is heard once, 2.0 is heard as a new type, removal falls back to 1, the second
    // removal changes nothing, and registering 5 changes the fallback in force.
    EXPECT_EQ(heard, (std::vector<std::optional<Value>>{Value(2), Value(2.0), Value(1), Value(5)}));

    token.cancel();
    defaults.set("size", 9);
    EXPECT_EQ(heard.size(), 4u);

    // A callback may cancel its own token.
    UserDefaults other2(freshFile("observe2"));
    int calls = 0;
    // Declared before observe() so that the callback can reach it by reference. It is assigned by
    // the time the first set() calls back.
    Subscription self;
    self = other2.observe("k", [&](const std::optional<Value>&) {
        ++calls;
        self.cancel();
    });
    other2.set("k", 1);
    other2.set("k", 2);
    EXPECT_EQ(calls, 1);
}

TEST(UserDefaultsTest, QueuedObserversRunOnTheirQueue) {
    UserDefaults defaults(freshFile("queued"));
    DispatchQueue queue("test.defaults.observer");
    std::mutex mutex;
    std::vector<std::optional<Value>> heard;
    // Stays false once any callback has run elsewhere, so a later correct one cannot hide it.
    bool onQueue = true;
    auto token = defaults.observe(
        "k",
        [&](const std::optional<Value>& v) {
            std::lock_guard lock(mutex);
            onQueue = onQueue && queue.isCurrent();
            heard.push_back(v);
        },
        queue);
    defaults.set("k", "a");
    defaults.removeObject("k");
    // Waits behind the two callbacks already queued, so both have finished before the results are
    // read.
    queue.sync([] {});
    std::lock_guard lock(mutex);
    EXPECT_TRUE(onQueue);
    // With no registered default to fall back on, a removal is reported as nullopt.
    EXPECT_EQ(heard, (std::vector<std::optional<Value>>{Value("a"), std::nullopt}));
}

TEST(UserDefaultsTest, CorruptOrNonObjectFileIsMovedAsideAndDefaultsStartEmpty) {
    // The first text is cut short and does not parse. The other two are valid JSON whose top level
    // is not an object, and are treated the same way.
    for (const char* contents : {"{\"a\": 1,", "[1, 2, 3]", "\"text\""}) {
        SCOPED_TRACE(contents);
        auto file = freshFile("corrupt");
        writeText(file, contents);
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.keys().empty());
        auto problems = defaults.loadProblems();
        EXPECT_NE(problems.find(file.string()), std::string::npos) << problems;
        EXPECT_NE(problems.find(".bad"), std::string::npos) << problems;
        // The moved file has to hold the original bytes, so the user's settings can still be
        // recovered by hand.
        auto bad = FileSystem::readFile(file.string() + ".bad");
        ASSERT_TRUE(bad);
        EXPECT_EQ(std::string(bad->begin(), bad->end()), contents);

        // Once the damaged file is out of the way, saving works normally and the replacement loads
        // without a problem.
        defaults.set("fresh", true);
        ASSERT_TRUE(defaults.synchronize());
        UserDefaults reread(file);
        EXPECT_EQ(reread.loadProblems(), "");
        EXPECT_EQ(reread.keys(), std::vector<std::string>{"fresh"});
    }
}

TEST(UserDefaultsTest, AFileThatCannotBeReadIsNeverReplaced) {
    auto file = freshFile("unopenable");
    std::filesystem::create_directory(file);  // reading fails with EISDIR
    UserDefaults defaults(file);
    EXPECT_NE(defaults.loadProblems().find("not saved"), std::string::npos);
    defaults.set("k", 1);
    // Values still work in memory for the life of the instance; just the saving is refused, which
    // synchronize() reports as false.
    EXPECT_EQ(defaults.integerForKey("k"), 1);
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(FileSystem::isDirectory(file));
}

TEST(UserDefaultsTest, ValuesItCannotReadAreKeptInTheFile) {
    auto file = freshFile("unreadable");
    writeText(file, R"({"null": null, "future": {"$type": "colour", "rgb": 5}, "ok": 1})");
    {
        UserDefaults defaults(file);
        EXPECT_EQ(defaults.keys(), std::vector<std::string>{"ok"});
        EXPECT_NE(defaults.loadProblems().find("\"future\""), std::string::npos);
        defaults.set("ok", 2);
        // "null" is not listed by keys(), yet removing it by name drops it from the file.
        // "future", which nobody touched, is written back as it stood.
        defaults.removeObject("null");
        ASSERT_TRUE(defaults.synchronize());
    }
    auto json = FileSystem::readJSON(file);
    ASSERT_TRUE(json);
    // Compared as parsed JSON, so spacing and key order do not matter.
    EXPECT_EQ(*json,
              nlohmann::json::parse(R"({"future": {"$type": "colour", "rgb": 5}, "ok": 2})"));
}

TEST(UserDefaultsTest, ConcurrentSetsFromThreadsLoseNoKeys) {
    auto file = freshFile("threads");
    constexpr int threads = 8, perThread = 100;
    {
        UserDefaults defaults(file);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // The thread number is captured by value because the loop goes on changing t while the
            // workers run.
            workers.emplace_back([&defaults, t] {
                for (int i = 0; i < perThread; ++i) {
                    defaults.set(fmt::format("t{}-{}", t, i), i);
                    defaults.set("shared", t);
                    (void)defaults.integerForKey("shared");
                }
            });
        }
        for (auto& w : workers) w.join();
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults reread(file);
    // 8 threads times 100 keys of their own, plus the one key they fight over, makes 801.
    EXPECT_EQ(reread.keys().size(), static_cast<std::size_t>(threads * perThread + 1));
    EXPECT_EQ(reread.integerForKey("t7-99"), 99);
}

TEST(UserDefaultsTest, StandardFollowsTheConfigFolderAfterReset) {
    auto config = platform::testing::makeScratchFolder("standard");
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied into a string because a later setenv() may invalidate the pointer getenv() returned.
    std::string previous = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // Drops the shared instance so that the next standard() call builds one from the changed
    // environment; otherwise an instance made earlier would keep its old path.
    SharedInstance<UserDefaults>::replace(nullptr);

    auto& standard = UserDefaults::standard();
    EXPECT_EQ(standard.filePath(), config / "Mossgardener" / "defaults.json");
    EXPECT_EQ(&UserDefaults::standard(), &standard);
    standard.set("launched", true);
    EXPECT_TRUE(standard.synchronize()) << "creates the program's config folder";
    // Reads through a separate temporary instance, which shows that the value reached the disk.
    EXPECT_TRUE(UserDefaults(standard.filePath()).boolForKey("launched"));

    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    SharedInstance<UserDefaults>::replace(nullptr);
    EXPECT_NE(UserDefaults::standard().filePath(), standard.filePath());
    EXPECT_TRUE(standard.boolForKey("launched")) << "an old reference stays valid";
}
