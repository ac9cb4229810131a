/*
 * Runs a MountMonitor over an in-memory mount table on a test clock and checks which mount and
 * unmount events come out. Each test edits the table, moves the clock on and then takes what its
 * recorder has gathered since the last look. The table and the source handed to the monitor share
 * one state behind a mutex, so an edit shows up at the monitor's next read. The time scope is
 * created before the monitor in each test, and time passes only when the test advances it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/MountMonitor.hpp"
#include "platform/testing/TestMainLoop.hpp"

using platform::MountEvent;
using platform::MountMonitor;
using platform::Subscription;
using platform::Volumes;
using platform::testing::TestTimeScope;

namespace {

constexpr auto mounted = MountEvent::Kind::mounted;
constexpr auto unmounted = MountEvent::Kind::unmounted;

// A mount table the test edits; nullopt makes the read fail.
class FakeTable {
public:
    FakeTable() { set({"/", "/home"}); }

    // The function holds the shared state, not the table itself, so it sees later edits and stays
    // valid even if the table goes first.
    Volumes::MountInfoSource source() {
        return [state = state_]() -> std::expected<std::string, std::error_code> {
            std::lock_guard lock(state->mutex);
            // A failed read is an error value, distinct from an empty table, which would mean that
            // nothing is mounted.
            if (!state->text) return std::unexpected(std::make_error_code(std::errc::io_error));
            return *state->text;
        };
    }
    // Mount points, each on its own device unless given as "path=major:minor".
    void set(const std::vector<std::string>& points) {
        std::string text;
        // The default device follows from the position in the list: {"/", "/home"} gives 8:20 and
        // 8:21. A test that wants a mount point to stay the same must keep it at the same position
        // in every edit.
        int id = 20;
        for (auto& p : points) {
            auto eq = p.find('=');
            std::string path = p.substr(0, eq);
            std::string device =
                eq == std::string::npos ? "8:" + std::to_string(id) : p.substr(eq + 1);
            // One line in the format of /proc/self/mountinfo, such as "21 1 8:21 / /home rw - ext4
            // /dev/x rw". The id also counts up for points with a device of their own.
            text += std::to_string(id++) + " 1 " + device + " / " + path + " rw - ext4 /dev/x rw\n";
        }
        std::lock_guard lock(state_->mutex);
        state_->text = text;
    }
    void fail() {
        std::lock_guard lock(state_->mutex);
        state_->text.reset();
    }

private:
    struct State {
        std::mutex mutex;
        std::optional<std::string> text;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct Recorder {
    std::vector<MountEvent> events;
    bool offMain = false;
    MountMonitor::Handler handler() {
        // The handler keeps a pointer to the recorder, so the recorder must outlive the
        // deliveries. The events have no lock, which holds only while handlers run on the main
        // thread.
        return [this](const MountEvent& e) {
            if (!platform::DispatchQueue::isMainThread()) offMain = true;
            events.push_back(e);
        };
    }
    // Emptying the list on each look means that every check sees only the events since the one
    // before.
    std::vector<MountEvent> take() { return std::exchange(events, {}); }
};

}  // namespace

TEST(MountMonitorTest, ReportsChangesOnTheMainQueueAtEachInterval) {
    TestTimeScope time;
    FakeTable table;
    MountMonitor monitor(table.source(), 2.0);
    Recorder recorder;
    auto subscription = monitor.subscribe(recorder.handler());

    time.advanceAndRun(2.0);
    EXPECT_TRUE(recorder.take().empty());  // what was mounted at the start is not news

    table.set({"/", "/home", "/media/ann/Card"});
    time.advanceAndRun(1.9);
    EXPECT_TRUE(recorder.take().empty());  // not yet due
    time.advanceAndRun(0.1);
    EXPECT_EQ(recorder.take(), (std::vector<MountEvent>{{mounted, "/media/ann/Card"}}));

    // /home gets another device; the card goes; two disks come. Unmounts first.
    table.set({"/", "/home=9:1", "/mnt/b", "/mnt/a"});
    time.advanceAndRun(2.0);
    // The same path on another device counts as an unmount followed by a mount. Within each group
    // the events come sorted by path: /mnt/a precedes /mnt/b although the table lists them the
    // other way round.
    EXPECT_EQ(recorder.take(), (std::vector<MountEvent>{{unmounted, "/home"},
                                                        {unmounted, "/media/ann/Card"},
                                                        {mounted, "/home"},
                                                        {mounted, "/mnt/a"},
                                                        {mounted, "/mnt/b"}}));
    time.advanceAndRun(2.0);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(recorder.offMain);
}

TEST(MountMonitorTest, AnUnreadableTableReportsNothing) {
    TestTimeScope time;
    FakeTable table;
    MountMonitor monitor(table.source(), 2.0);
    Recorder recorder;
    auto subscription = monitor.subscribe(recorder.handler());

    table.fail();
    time.advanceAndRun(2.0);
    EXPECT_TRUE(recorder.take().empty());  // not "everything unmounted"
    table.set({"/", "/home", "/mnt/a"});
    time.advanceAndRun(2.0);
    // The failed read leaves the last good table as the basis for comparison, so / and /home are
    // not reported again.
    EXPECT_EQ(recorder.take(), (std::vector<MountEvent>{{mounted, "/mnt/a"}}));
}

TEST(MountMonitorTest, UsesTheGivenInterval) {
    TestTimeScope time;
    FakeTable table;
    MountMonitor monitor(table.source(), 5.0);
    Recorder recorder;
    auto subscription = monitor.subscribe(recorder.handler());
    table.set({"/", "/home", "/mnt/a"});
    time.advanceAndRun(4.0);
    EXPECT_TRUE(recorder.take().empty());
    time.advanceAndRun(1.0);
    EXPECT_EQ(recorder.take().size(), 1u);
}

TEST(MountMonitorTest, SubscriptionsEndDeliveriesEvenFromInsideAHandler) {
    TestTimeScope time;
    FakeTable table;
    MountMonitor monitor(table.source(), 2.0);
    Recorder kept, cancelled;
    auto keptSubscription = monitor.subscribe(kept.handler());
    // Declared before it is assigned, because the handler refers to it in order to cancel itself.
    Subscription selfCancelling;
    selfCancelling = monitor.subscribe([&](const MountEvent& e) {
        cancelled.events.push_back(e);
        selfCancelling.cancel();
    });
    // Writes to the same recorder as the self-cancelling handler, so a delivery to this ended
    // subscription would raise the count above one.
    auto dropped = monitor.subscribe(cancelled.handler());
    dropped.cancel();

    table.set({"/", "/home", "/mnt/a", "/mnt/b"});
    time.advanceAndRun(2.0);
    EXPECT_EQ(kept.take().size(), 2u);
    EXPECT_EQ(cancelled.take().size(), 1u);  // stopped after its first event

    keptSubscription.cancel();
    table.set({"/"});
    time.advanceAndRun(2.0);
    EXPECT_TRUE(kept.take().empty());
}

TEST(MountMonitorTest, StopsPollingWhenDestroyed) {
    TestTimeScope time;
    FakeTable table;
    Recorder recorder;
    // Lives outside the inner block so that it is still there after the monitor has been
    // destroyed.
    Subscription subscription;
    {
        MountMonitor monitor(table.source(), 2.0);
        subscription = monitor.subscribe(recorder.handler());
    }
    table.set({"/", "/home", "/mnt/a"});
    time.advanceAndRun(2.0);
    EXPECT_TRUE(recorder.take().empty());
    subscription.cancel();  // outliving the monitor is harmless
}
