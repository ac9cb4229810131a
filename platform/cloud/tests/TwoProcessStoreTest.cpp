// Two processes of the program on one store: a sender killed mid-send and
// started again, and two savers racing on one change tag.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "platform/FileSystem.hpp"
#include "platform/cloud/testing/BackendFixture.hpp"

namespace platform::cloud::testing {
namespace twoprocess {

// Both the race test and the final check use this one zone, so a peer's records are found only if
// they land here under the current user.
RecordZoneID library() {
    return RecordZoneID{"Library", std::string(currentUserDefaultName)};
}

// A CloudSyncPeer with its standard input and output on pipes.
class Peer {
public:
    // Both pipes are close-on-exec, so a peer started later does not inherit the ends held for an
    // earlier one. If a pipe cannot be made, pid_ stays -1 and started() reports false.
    explicit Peer(const std::vector<std::string>& arguments) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Duplicating onto 0 and 1 yields descriptors without the close-on-exec flag, so these two
        // survive into the child while the originals close.
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> all{QM_CLOUD_SYNC_PEER};
        all.insert(all.end(), arguments.begin(), arguments.end());
        // These pointers reach into the strings of `all`, which must stay unchanged and alive
        // until the spawn returns.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns an error number rather than setting errno, and pid_ is unspecified
        // after a failure, so it is put back to -1.
        if (::posix_spawn(&pid_, QM_CLOUD_SYNC_PEER, &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        // The parent then drops its copies of the child's ends. With out[1] still open here,
        // reading would never reach the end of the output and line() would wait out its limit.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    // Whatever still runs is killed and reaped, so a test that leaves early on a failed assertion
    // leaves no process behind. After wait() pid_ is -1, and no signal goes to a number the system
    // may have reused.
    ~Peer() {
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    // The next line, or none at the end of its output or after `seconds`.
    std::optional<std::string> line(double seconds = 60) {
        // Buffered text is served first, so lines that arrive together come out one per call.
        // After the chunk "sent 3\nsent 4\nse" two calls return at once and "se" waits for its
        // remainder. Text without a final newline is dropped at the end of the output.
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string text = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return text;
            }
            pollfd readable{output_, POLLIN, 0};
            // A closed pipe also makes poll return 1, and the read below then gives 0. A timeout
            // (0) and an error (-1) both end as no line.
            if (::poll(&readable, 1, static_cast<int>(seconds * 1000)) != 1) return std::nullopt;
            char chunk[4096];
            auto n = ::read(output_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }
    void tell(const std::string& text) {
        std::string line = text + "\n";
        EXPECT_EQ(::write(input_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
    // This only sends the signal; wait() must follow to be sure the process is gone.
    void killHard() { ::kill(pid_, SIGKILL); }
    // The exit status, or -1 when it did not exit by itself.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Marks the child as reaped, so the destructor leaves it alone.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string buffer_;
};

// Reads the base 36 number after the tag's first dot: "x.1c" gives 1 * 36 + 12 = 48. Without a
// dot, find gives npos, npos + 1 wraps to 0, and the whole tag is parsed.
std::int64_t seqOf(const std::string& tag) {
    return std::stoll(tag.substr(tag.find('.') + 1), nullptr, 36);
}

class TwoProcessStoreSlow : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        if (BackendFixture::maySkipUnreachable(GetParam()))
            GTEST_SKIP() << "no PostgreSQL test server";
    }
    // A failed make is recorded as a test failure and returned as null, so callers must check the
    // pointer before using it.
    std::unique_ptr<BackendFixture> makeFixture() {
        auto made = BackendFixture::make(GetParam());
        EXPECT_TRUE(made) << (made ? "" : made.error().description);
        return made ? std::move(*made) : nullptr;
    }
    // A fixture with a connection string for alice is reached over PostgreSQL; otherwise the peer
    // gets the server folder under the fixture's own. Either way it shares its store with the
    // test.
    static std::string storeArgument(BackendFixture& fixture) {
        if (auto info = fixture.conninfo("alice")) return "pg:" + *info;
        return "sqlite:" + (fixture.folder() / "server").string();
    }
    // What the administrator's connection answers to one query (PostgreSQL).
    static std::string adminValue(BackendFixture& fixture, const std::string& sql) {
        // Errors need no branch of their own: libpq accepts the failed connection or null result
        // here, and the returned "failed: ..." text then differs from the number the caller
        // expects.
        PGconn* conn = PQconnectdb(fixture.adminConninfo()->c_str());
        PGresult* r = PQexec(conn, sql.c_str());
        // The value is copied into a string before PQclear frees the result that owns it.
        std::string value = PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1
                                ? PQgetvalue(r, 0, 0)
                                : "failed: " + std::string(PQresultErrorMessage(r));
        PQclear(r);
        PQfinish(conn);
        return value;
    }
    // The zone holds every record once, written once, with its asset, and
    // the store keeps no half-imported blob.
    void expectEverySaveOnce(BackendFixture& fixture, int count) {
        auto container = fixture.container("alice");
        ASSERT_TRUE(container);
        std::map<std::string, Record> records;
        std::optional<ServerChangeToken> token;
        // Each page's token is the starting point of the next request, and the first request has
        // none, so reading starts at the beginning. The map keeps one entry per name, so a
        // repeated write shows up only in the change tags checked below.
        for (bool more = true; more;) {
            auto page = container->privateCloudDatabase().recordZoneChanges(
                {library(), token, std::nullopt, 0});
            ASSERT_TRUE(page) << page.error().description;
            for (auto& [id, record] : page->modifications)
                if (record) records.insert_or_assign(id.recordName, std::move(*record));
            token = page->token;
            more = page->moreComing;
        }
        // With the size equal to count and each of r0 to r(count-1) found below, no other record
        // can be in the zone.
        ASSERT_EQ(records.size(), static_cast<std::size_t>(count));
        std::int64_t highest = 0;
        for (int i = 0; i < count; ++i) {
            const std::string name = "r" + std::to_string(i);
            auto it = records.find(name);
            ASSERT_NE(it, records.end()) << name;
            const auto* title = it->second.get<std::string>("title");
            ASSERT_TRUE(title);
            EXPECT_EQ(*title, "t-" + name);
            const auto* asset = it->second.get<Asset>("file");
            ASSERT_TRUE(asset && asset->content());
            EXPECT_EQ(asset->content()->size, 32u << 10);
            highest = std::max(highest, seqOf(*it->second.recordChangeTag()));
        }
        // Each write takes the zone's next number: a record written twice
        // would push the highest past the count.
        EXPECT_EQ(highest, count);
        if (GetParam() == Backend::sqlite) {
            std::size_t blobs = 0;
            for (const auto& entry : std::filesystem::recursive_directory_iterator(
                     fixture.folder() / "server" / "assets")) {
                // The iterator also visits hidden files, so a leftover import is reported by its
                // path. It would raise the blob count as well.
                EXPECT_FALSE(entry.path().filename().string().starts_with(".incoming-"))
                    << entry.path();
                if (entry.is_regular_file()) ++blobs;
            }
            EXPECT_EQ(blobs, static_cast<std::size_t>(count));
        } else {
            EXPECT_EQ(adminValue(fixture,
                                 "SELECT count(*) FROM ck.blob_chunks WHERE sha256 LIKE 'incoming-%'"),
                      "0");
            EXPECT_EQ(adminValue(fixture, "SELECT count(*) FROM ck.blobs"), std::to_string(count));
        }
    }
};

// At least one run is made: "20" gives 20, while "abc" (read as 0) and "-3" both give 1.
int crashRuns() {
    const char* runs = std::getenv("QM_CLOUD_CRASH_RUNS");
    return runs ? std::max(1, std::atoi(runs)) : 1;
}

// Counts the changes the state file still lists as pending. A file that cannot be read counts as
// 0; text that is not JSON throws and fails the test.
std::size_t pendingSaved(const std::filesystem::path& state) {
    auto text = FileSystem::readUTF8(state);
    if (!text) return 0;
    return nlohmann::json::parse(*text)["pendingRecordZoneChanges"].size();
}

// Killed at a random moment of its send and started again, a sender loses
// no change and writes none twice.
TEST_P(TwoProcessStoreSlow, ASenderKilledMidSendLosesAndRepeatsNothing) {
    constexpr int count = 500;
    std::mt19937 random(std::random_device{}());
    for (int run = 0; run < crashRuns(); ++run) {
        auto fixture = makeFixture();
        ASSERT_TRUE(fixture);
        const auto folder = fixture->folder() / "peer";
        std::filesystem::create_directories(folder);
        const std::vector<std::string> arguments{"send", storeArgument(*fixture),
                                                 fixture->recordName("alice"), folder.string(),
                                                 std::to_string(count)};
        // Both bounds are included: 0 kills as soon as everything is queued, 500 only after the
        // last send is reported.
        const int killAt = std::uniform_int_distribution<int>(0, count)(random);
        SCOPED_TRACE("run " + std::to_string(run) + ", killed once " + std::to_string(killAt) +
                     " were sent");
        std::size_t sentBeforeKill = 0;
        {
            Peer sender(arguments);
            ASSERT_TRUE(sender.started());
            bool queued = false;
            while (auto line = sender.line()) {
                if (*line == "state " + std::to_string(count)) queued = true;
                if (line->starts_with("sent ")) sentBeforeKill = std::stoul(line->substr(5));
                // Both conditions must hold. With killAt 120 the loop ends at the first "sent"
                // line of 120 or more, but not before "state 500" was seen, since the test
                // promises nothing for changes that were not yet queued.
                if (queued && static_cast<int>(sentBeforeKill) >= killAt) break;
                ASSERT_FALSE(line->starts_with("failed")) << *line;
            }
            ASSERT_TRUE(queued);
            // The killed sender is reaped before the second one starts on the same folder and
            // store, so the two never overlap. Its status is ignored, as a killed process has no
            // exit status.
            sender.killHard();
            sender.wait();
        }
        // Read between the two processes, before the second can change the file. It is only
        // printed, not checked.
        const auto heldByState = pendingSaved(folder / "state.json");
        Peer again(arguments);
        ASSERT_TRUE(again.started());
        std::string last;
        // Reading to the end of the output lets the process finish before wait(), and leaves its
        // final line in `last`.
        while (auto line = again.line()) {
            EXPECT_FALSE(line->starts_with("failed")) << *line;
            last = *line;
        }
        EXPECT_EQ(again.wait(), 0);
        EXPECT_EQ(last, "done 0");
        std::printf("[ run %d ] %s: killed after %zu sent; the saved state held %zu of %d\n", run,
                    backendName(GetParam()).c_str(), sentBeforeKill, heldByState, count);
        expectEverySaveOnce(*fixture, count);
        // A failed ASSERT inside expectEverySaveOnce returns only from that function, so the loop
        // has to look for failures itself.
        if (HasFailure()) break;
    }
}

// Two processes save one record on the same change tag: exactly one wins,
// the other learns of the change (14), and the record holds the winner's value.
TEST_P(TwoProcessStoreSlow, TwoProcessesSavingOnOneTagLetExactlyOneWin) {
    auto fixture = makeFixture();
    ASSERT_TRUE(fixture);
    auto container = fixture->container("alice");
    ASSERT_TRUE(container);
    auto& database = container->privateCloudDatabase();
    ModifyRecordZonesRequest zones;
    zones.recordZonesToSave = {RecordZone{library(), std::nullopt}};
    ASSERT_TRUE(database.modifyRecordZones(zones));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new record per round, so no round depends on the winner of the one before.
        const RecordID id{"race" + std::to_string(round), library()};
        Record record("BTFolder", id);
        record.set("title", std::string("first"));
        auto saved = database.saveRecord(record);
        ASSERT_TRUE(saved);
        std::vector<std::unique_ptr<Peer>> peers;
        for (const char* value : {"A", "B"})
            peers.push_back(std::make_unique<Peer>(std::vector<std::string>{
                "race", storeArgument(*fixture), fixture->recordName("alice"), id.recordName,
                *saved->recordChangeTag(), value}));
        // Both peers must report "armed" before either is told to go. Otherwise the first could
        // finish its save while the second was still starting, and nothing would race.
        for (auto& peer : peers) ASSERT_EQ(peer->line(), "armed");
        for (auto& peer : peers) peer->tell("go");
        std::map<std::string, std::string> outcome;
        outcome["A"] = peers[0]->line().value_or("none");
        outcome["B"] = peers[1]->line().value_or("none");
        for (auto& peer : peers) EXPECT_EQ(peer->wait(), 0);
        // Two checks cover every mix. If both won, aWon is true and B fails "lost 14"; if both
        // lost, aWon is false and B fails "won".
        const bool aWon = outcome["A"] == "won";
        EXPECT_EQ(outcome[aWon ? "B" : "A"], "lost 14");
        EXPECT_EQ(outcome[aWon ? "A" : "B"], "won");
        // Read through the test's own container after both peers have exited, so the value comes
        // from the store and not from a peer's report.
        auto now = database.fetchRecord(id);
        ASSERT_TRUE(now);
        EXPECT_EQ(*now->get<std::string>("title"), aWon ? "A" : "B");
    }
}

// Every test runs once per backend, with the backend's name as suffix; GoogleTest requires these
// suffixes to be unique.
INSTANTIATE_TEST_SUITE_P(Stores, TwoProcessStoreSlow,
                         ::testing::Values(Backend::sqlite, Backend::postgresql),
                         [](const auto& info) { return backendName(info.param); });

}  // namespace twoprocess
}  // namespace platform::cloud::testing
