/*
 * Checks FileEventSource against real changes made to files and folders in scratch directories.
 * Most tests hand a Recorder's handler to `watch`, cause changes, wait for the bits to arrive on a
 * dispatch queue and compare what was gathered. Since a missing event can't be waited for, the
 * tests rely on order: a later change, the fence, is made and awaited, and whatever came before it
 * must have arrived by then. Where a count is read afterwards, an empty `queue.sync` first drains
 * the serial queue. The descriptor helpers read /proc/self, so the resource test needs Linux.
 */
#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/DispatchQueue.hpp"
#include "platform/FileEventSource.hpp"
#include "platform/testing/TestEnvironment.hpp"

namespace fs = std::filesystem;
using platform::DispatchQueue;
using platform::FileEvent;
using platform::FileEventSource;

namespace {

// Collects deliveries; waits on them with a safety time-out that only turns a
// hang into a failure.
class Recorder {
public:
    // The handler keeps a bare pointer to the recorder, so the recorder has to outlive the source
    // that calls it. The tests declare the recorder first, which makes the source go away before
    // it.
    FileEventSource::Handler handler() {
        return [this](FileEvent e) {
            {
                // The lock ends before the notification, so a woken waiter doesn't run straight
                // into a mutex that is still held.
                std::lock_guard lock(mutex_);
                // Bits add up over all deliveries. Events that were merged into one delivery and
                // events that came singly therefore give the same `seen_`.
                seen_ |= e;
                ++deliveries_;
            }
            cv_.notify_all();
        };
    }
    // Looks at everything gathered since the recorder was made, so bits that came before the call
    // count too. With write and link seen, waiting for write returns at once. Waiting for `none`
    // is true immediately and proves nothing by itself.
    bool waitFor(FileEvent bits) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return (seen_ & bits) == bits; });
    }
    bool waitForDeliveries(int count) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return deliveries_ >= count; });
    }
    FileEvent seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    int deliveries() {
        std::lock_guard lock(mutex_);
        return deliveries_;
    }

private:
    // Guards `seen_` and `deliveries_`, which the queue's thread writes while the test's thread
    // reads them.
    std::mutex mutex_;
    std::condition_variable cv_;
    FileEvent seen_ = FileEvent::none;
    int deliveries_ = 0;
};

// The stream closes when the function returns, so the creation, the writing and the closing have
// all happened by then. Without `append` an existing file is emptied and rewritten in place, not
// replaced by a new one.
void writeFile(const fs::path& p, const std::string& text, bool append = false) {
    std::ofstream out(p, append ? std::ios::app : std::ios::trunc);
    out << text;
}

// Turns a set of bits into text in the order of the table, so that equal sets give equal texts and
// a failed comparison can be read: write and link together give "write|link". A kind that isn't in
// the table adds nothing to the text.
std::string bitsText(FileEvent e) {
    std::string s;
    const std::pair<FileEvent, const char*> names[] = {
        {FileEvent::delete_, "delete"}, {FileEvent::write, "write"}, {FileEvent::extend, "extend"},
        {FileEvent::attrib, "attrib"},  {FileEvent::link, "link"},   {FileEvent::rename, "rename"},
        {FileEvent::revoke, "revoke"}};
    // The separator is written once there is something before it, so the text has no leading bar.
    for (auto& [bit, name] : names)
        if (contains(e, bit)) s += std::string(s.empty() ? "" : "|") + name;
    return s.empty() ? "none" : s;
}

// The process's open descriptors, less the one this listing reads through.
// Other threads of the process (the sanitizers' among them) may hold one for
// a moment: `settledDescriptors` waits for a listing to match.
std::vector<int> openDescriptors() {
    std::vector<int> fds;
    DIR* listing = opendir("/proc/self/fd");
    if (!listing) return fds;
    // Reading the folder takes a descriptor of its own, which appears in the listing too. It is
    // left out because it is gone once the function returns.
    const int own = dirfd(listing);
    while (const dirent* entry = readdir(listing)) {
        // Skips "." and "..", which `std::stoi` would answer with an exception.
        if (entry->d_name[0] == '.') continue;
        const int fd = std::stoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(listing);
    // Sorted so that two listings can be compared with ==, whatever order the kernel gave them in.
    std::sort(fds.begin(), fds.end());
    return fds;
}

// Polls up to 100 times, 10 ms apart, so a lasting difference costs about a second. The last
// listing is returned even when it doesn't match, which lets the caller's assertion show what
// differs.
std::vector<int> settledDescriptors(const std::vector<int>& expected) {
    auto fds = openDescriptors();
    for (int i = 0; i < 100 && fds != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        fds = openDescriptors();
    }
    return fds;
}

// Live watches of the process's inotify instances, from their fdinfo.
int inotifyWatchCount() {
    int count = 0;
    for (auto& e : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // The link of an inotify descriptor reads as this text. A descriptor closed since the
        // folder was listed gives an error and an empty path, and so is passed over instead of
        // throwing.
        if (fs::read_symlink(e.path(), ec) != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + e.path().filename().string());
        // The kernel writes one such line for each watch of the instance. Other lines of the file,
        // such as its position and flags, are not counted.
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("inotify wd:")) ++count;
    }
    return count;
}

// One row of the table: what is watched, what is done to it and which bits must come of it.
struct Case {
    const char* name;
    bool folder;  // watch a folder (with a file "f" and a folder "d" inside) or a file
    // Gets the path of the watched item itself, not of the scratch folder around it.
    std::function<void(const fs::path&)> action;
    // The exact set, not a minimum. The fence's attrib is left out here because the test adds it.
    FileEvent expected;
    // Followed by a chmod of the watched item: once its attrib arrives, everything
    // before it has arrived too, so the bits must be exactly expected | attrib.
    bool fenced;
};

}  // namespace

// Each row gets a fresh item, a source for all kinds and a recorder, then runs its action. Waiting
// shows that no expected bit is missing, and the comparison after it shows that there is none too
// many.
TEST(FileEventSourceTest, ReportsTheSystemsEventKinds) {
    // Rows that rename or delete the watched item have no fence, since a chmod by the old path
    // would fail. Rows that expect `none` depend on theirs: without it there would be nothing to
    // wait for.
    const Case cases[] = {
        {"file created in folder", true, [](auto& p) { writeFile(p / "new", "x"); },
         FileEvent::write, true},
        {"file removed from folder", true, [](auto& p) { fs::remove(p / "f"); }, FileEvent::write,
         true},
        {"file renamed in folder", true, [](auto& p) { fs::rename(p / "f", p / "g"); },
         FileEvent::write, true},
        {"subfolder created", true, [](auto& p) { fs::create_directory(p / "sub"); },
         FileEvent::write | FileEvent::link, true},
        {"subfolder removed", true, [](auto& p) { fs::remove(p / "d"); },
         FileEvent::write | FileEvent::link, true},
        {"contents of a file inside", true, [](auto& p) { writeFile(p / "f", "more", true); },
         FileEvent::none, true},
        {"attributes of a file inside", true,
         [](auto& p) { fs::permissions(p / "f", fs::perms::owner_all); }, FileEvent::none, true},
        {"folder renamed", true, [](auto& p) { fs::rename(p, p.string() + "-moved"); },
         FileEvent::rename, false},
        {"folder deleted", true, [](auto& p) { fs::remove_all(p); },
         FileEvent::write | FileEvent::link | FileEvent::delete_, false},
        {"file appended", false, [](auto& p) { writeFile(p, "more", true); },
         FileEvent::write | FileEvent::extend, true},
        {"file truncated", false, [](auto& p) { fs::resize_file(p, 1); }, FileEvent::write, true},
        {"file chmod", false, [](auto& p) { fs::permissions(p, fs::perms::owner_all); },
         FileEvent::attrib, false},
        {"file hard-linked", false, [](auto& p) { fs::create_hard_link(p, p.string() + "-2"); },
         FileEvent::link, false},
        {"file renamed", false, [](auto& p) { fs::rename(p, p.string() + "-moved"); },
         FileEvent::rename, false},
        {"file deleted", false, [](auto& p) { fs::remove(p); },
         FileEvent::delete_ | FileEvent::link, false},
    };
    DispatchQueue queue("test.fileevents");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, so that leftovers such as "item-moved" can't get in the way of
        // the next one.
        auto dir = platform::testing::makeScratchFolder("fes");
        // The item lies one level down, so the names built by adding "-moved" or "-2" to its path
        // stay inside the scratch folder.
        fs::path target = dir / "item";
        if (c.folder) {
            // Everything the action needs is in place before the watch starts, otherwise the setup
            // would be reported as events.
            fs::create_directory(target);
            writeFile(target / "f", "content");
            fs::create_directory(target / "d");
        } else {
            writeFile(target, "content");
        }
        // Declared before the source, so that it is still there when the source is destroyed at
        // the end of the row.
        Recorder recorder;
        auto source = FileEventSource::watch(target, FileEvent::all, queue, recorder.handler());
        ASSERT_TRUE(source.has_value()) << source.error().message();
        c.action(target);
        FileEvent want = c.expected;
        // For "contents of a file inside", `want` goes from none to attrib: the fence must arrive,
        // and a write or extend bit beside it would fail the comparison below.
        if (c.fenced) {
            ASSERT_EQ(::chmod(target.c_str(), 0700), 0);
            want |= FileEvent::attrib;
        }
        ASSERT_TRUE(recorder.waitFor(want)) << "got " << bitsText(recorder.seen());
        // Compared as text, so a failure names the kinds instead of printing a number.
        EXPECT_EQ(bitsText(recorder.seen()), bitsText(want));
    }
}

// Causes attrib and link events along with the two kinds asked for. The deletion of the folder
// comes last, so once it is seen an unwanted bit from the earlier steps would already be in
// `seen`.
TEST(FileEventSourceTest, DeliversOnlyTheRequestedKinds) {
    auto dir = platform::testing::makeScratchFolder("fes-mask");
    DispatchQueue queue("test.fileevents");
    Recorder recorder;
    auto source = FileEventSource::watch(dir, FileEvent::write | FileEvent::delete_, queue,
                                         recorder.handler());
    ASSERT_TRUE(source);
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);  // attrib, not asked for
    fs::create_directory(dir / "sub");         // write (link not asked for)
    ASSERT_TRUE(recorder.waitFor(FileEvent::write));
    // The subfolder goes first because `fs::remove` refuses a folder that isn't empty.
    fs::remove(dir / "sub");
    fs::remove(dir);
    ASSERT_TRUE(recorder.waitFor(FileEvent::delete_));
    EXPECT_EQ(recorder.seen(), FileEvent::write | FileEvent::delete_);
}

// A file of the folder rewritten in place reaches only the source that asked
// for written contents; a second source on the same folder keeps its kinds.
TEST(FileEventSourceTest, AFileWrittenInPlaceInsideAFolderIsReportedOnlyWhenAskedFor) {
    auto dir = platform::testing::makeScratchFolder("fes-contents");
    // Made before the sources exist, so the later write changes a known file and adds no entry to
    // the folder.
    writeFile(dir / "a.xmp", "v1");
    DispatchQueue queue("test.fileevents");
    Recorder asking, plain;
    auto contents = FileEventSource::watch(dir, FileEvent::contentsWritten, queue, asking.handler());
    auto entries = FileEventSource::watch(dir, FileEvent::write, queue, plain.handler());
    ASSERT_TRUE(contents && entries);
    writeFile(dir / "a.xmp", "v2, in place");
    ASSERT_TRUE(asking.waitFor(FileEvent::contentsWritten));
    // Equality, so the source must not receive any kind beyond the one it asked for, although both
    // sources watch the same folder.
    EXPECT_EQ(asking.seen(), FileEvent::contentsWritten);
    // Events come in order: once the later entry's write is seen, the
    // rewrite's has been sorted too.
    writeFile(dir / "fence", "");
    ASSERT_TRUE(plain.waitFor(FileEvent::write));
    // The new "fence" entry accounts for the write bit. What this checks is that the rewrite's
    // contentsWritten did not reach the source that hadn't asked for it.
    EXPECT_EQ(plain.seen(), FileEvent::write);
}

// The first delivery is held inside the handler while 20 files are created. A second source shows
// when the reader has seen them all, then the handler is let go and the deliveries are counted.
TEST(FileEventSourceTest, MergesEventsWhileAHandlerRunsAndNeverRunsItTwiceAtOnce) {
    auto dir = platform::testing::makeScratchFolder("fes-merge");
    // Held through a shared pointer that the handler copies, so the state stays alive for a
    // handler still running when a failed assertion ends the test early.
    struct Shared {
        std::mutex mutex;
        std::condition_variable cv;
        bool entered = false, released = false;
        // `active` counts the handlers inside at the moment and `maxActive` keeps the highest
        // value. Two overlapping runs would leave it at 2.
        int active = 0, maxActive = 0, deliveries = 0;
    };
    auto st = std::make_shared<Shared>();
    auto handler = [st](FileEvent) {
        std::unique_lock lock(st->mutex);
        st->maxActive = std::max(st->maxActive, ++st->active);
        if (++st->deliveries == 1) {
            st->entered = true;
            st->cv.notify_all();
            // Waiting gives up the mutex. A second handler running at the same time could
            // therefore enter and raise `active`, which is what makes an overlap visible.
            st->cv.wait_for(lock, std::chrono::seconds(20), [&] { return st->released; });
        }
        --st->active;
        st->cv.notify_all();
    };
    // A concurrent queue, so that only the source itself keeps deliveries apart.
    auto source = FileEventSource::watch(dir, FileEvent::write, DispatchQueue::global(), handler);
    ASSERT_TRUE(source);
    Recorder fence;
    // The fence has a queue of its own, so its delivery doesn't depend on the handler that is
    // being held.
    auto fenceSource = FileEventSource::watch(dir, FileEvent::attrib, DispatchQueue("test.fence"),
                                              fence.handler());
    ASSERT_TRUE(fenceSource);

    writeFile(dir / "first", "x");
    {
        // The 20 files must not be created before the handler is inside, or some of them could be
        // merged into the first delivery.
        std::unique_lock lock(st->mutex);
        ASSERT_TRUE(st->cv.wait_for(lock, std::chrono::seconds(20), [&] { return st->entered; }));
    }
    for (int i = 0; i < 20; ++i) writeFile(dir / fmt::format("f{}", i), "x");
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    ASSERT_TRUE(fence.waitFor(FileEvent::attrib));  // the reader has passed all 20
    std::unique_lock lock(st->mutex);
    st->released = true;
    st->cv.notify_all();
    // Needs the second delivery to have begun and the handler to be idle, so the counts below are
    // not read halfway through a run.
    ASSERT_TRUE(st->cv.wait_for(lock, std::chrono::seconds(20),
                                [&] { return st->deliveries >= 2 && st->active == 0; }));
    EXPECT_EQ(st->maxActive, 1);
    // The 20 creations came as one further delivery (perhaps split once where
    // the fence overtook the reader's batch), not as 20.
    EXPECT_LE(st->deliveries, 3);
}

// The use count of a shared token tells whether the handler still exists, and a second source on
// the same queue shows that a change after cancelling is not delivered to the first one.
TEST(FileEventSourceTest, CancelStopsDeliveriesAndReleasesTheHandler) {
    auto dir = platform::testing::makeScratchFolder("fes-cancel");
    auto token = std::make_shared<int>(0);
    // A plain int is enough: the handler would run on the queue, and the value is read after
    // `queue.sync` has waited for that queue.
    int calls = 0;
    DispatchQueue queue("test.cancel");
    auto source = FileEventSource::watch(dir, FileEvent::write, queue,
                                         [token, &calls](FileEvent) { ++calls; });
    ASSERT_TRUE(source);
    // One reference is the test's and the other is the handler's captured copy. More than 2 would
    // mean that another copy of the handler was left somewhere.
    EXPECT_EQ(token.use_count(), 2);
    source->cancel();
    // Cancelling a second time must do no harm.
    source->cancel();
    EXPECT_TRUE(source->isCancelled());
    // Checked right after `cancel` with no waiting in between, so the handler must be gone by the
    // time the call returns.
    EXPECT_EQ(token.use_count(), 1);

    Recorder fence;
    auto fenceSource = FileEventSource::watch(dir, FileEvent::write, queue, fence.handler());
    ASSERT_TRUE(fenceSource);
    writeFile(dir / "a", "x");
    ASSERT_TRUE(fence.waitFor(FileEvent::write));
    // Same serial queue: a delivery to the cancelled source would have run first.
    queue.sync([] {});
    EXPECT_EQ(calls, 0);
}

// The handler cancels its own source on the first delivery. A second event follows, and a fence on
// the same queue shows that it had its chance to be delivered.
TEST(FileEventSourceTest, CancelFromInsideTheHandlerEndsDeliveries) {
    auto dir = platform::testing::makeScratchFolder("fes-selfcancel");
    DispatchQueue queue("test.selfcancel");
    // The handler needs to name the source before `watch` has returned one, so it refers to this
    // empty place, which is filled below.
    std::optional<FileEventSource> source;
    int calls = 0;
    auto made =
        FileEventSource::watch(dir, FileEvent::write | FileEvent::attrib, queue, [&](FileEvent) {
            ++calls;
            source->cancel();
        });
    ASSERT_TRUE(made);
    // Must come before the first change to the folder: the handler dereferences `source`, which is
    // empty until here.
    source.emplace(std::move(*made));
    Recorder fence;
    auto fenceSource = FileEventSource::watch(dir, FileEvent::attrib, queue, fence.handler());
    ASSERT_TRUE(fenceSource);
    writeFile(dir / "a", "x");
    // Serves two purposes: it is the fence's event, and it is a kind the cancelled source had
    // asked for, so a failed cancel could show as a second call.
    ASSERT_EQ(::chmod(dir.c_str(), 0700), 0);
    ASSERT_TRUE(fence.waitFor(FileEvent::attrib));
    queue.sync([] {});
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(source->isCancelled());
}

TEST(FileEventSourceTest, TwoSourcesOnOneItemAreIndependent) {
    auto dir = platform::testing::makeScratchFolder("fes-shared");
    DispatchQueue queue("test.shared");
    Recorder first, second;
    auto a = FileEventSource::watch(dir, FileEvent::write, queue, first.handler());
    // The same folder under another spelling. inotify identifies the item by its inode and gives
    // one watch for both paths, so a source can't be told apart by its path.
    auto b = FileEventSource::watch(dir.string() + "/.", FileEvent::write, queue, second.handler());
    ASSERT_TRUE(a && b);
    a->cancel();  // the kernel's watch is shared: b must keep it
    writeFile(dir / "x", "1");
    ASSERT_TRUE(second.waitFor(FileEvent::write));
    // A delivery meant for `first` would be on this queue too, and has run by the time the count
    // is read.
    queue.sync([] {});
    EXPECT_EQ(first.deliveries(), 0);
}

// Compares the process's descriptors and inotify watches before, during and after 20 sources are
// alive.
TEST(FileEventSourceTest, ReleasesEveryWatchAndUsesNoDescriptorPerSource) {
    auto dir = platform::testing::makeScratchFolder("fes-fds");
    DispatchQueue queue("test.fds");
    auto noop = [](FileEvent) {};
    // The shared instance opens on first use.
    { ASSERT_TRUE(FileEventSource::watch(dir, FileEvent::write, queue, noop)); }
    // Taken after the first use, so the shared instance is part of the baseline and doesn't look
    // like a leak.
    const auto fdsBefore = openDescriptors();
    const int watchesBefore = inotifyWatchCount();
    {
        std::vector<FileEventSource> sources;
        for (int i = 0; i < 20; ++i) {
            auto file = dir / fmt::format("f{}", i);
            writeFile(file, "x");
            auto s = FileEventSource::watch(file, FileEvent::all, queue, noop);
            ASSERT_TRUE(s);
            // The source is moved, and its watch must survive that: the count below expects all 20
            // to be live.
            sources.push_back(std::move(*s));
        }
        EXPECT_EQ(settledDescriptors(fdsBefore).size(), fdsBefore.size());
        // 20 different files are 20 inodes, so none of them can share a watch.
        EXPECT_EQ(inotifyWatchCount(), watchesBefore + 20);
        // Items deleted first: the kernel drops those watches on its own.
        for (int i = 0; i < 10; ++i) fs::remove(dir / fmt::format("f{}", i));
    }
    // The sources are gone here, 10 with their file deleted and 10 with it still present, so both
    // ways of giving up a watch are covered.
    EXPECT_EQ(settledDescriptors(fdsBefore), fdsBefore);
    EXPECT_EQ(inotifyWatchCount(), watchesBefore);
}

// A missing path, an empty set of kinds and a null handler must each come back as an error from
// `watch`. The first two also fix the error code.
TEST(FileEventSourceTest, RejectsWhatItCannotWatch) {
    auto dir = platform::testing::makeScratchFolder("fes-errors");
    DispatchQueue queue("test.errors");
    auto noop = [](FileEvent) {};
    auto missing = FileEventSource::watch(dir / "missing", FileEvent::write, queue, noop);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
    auto noMask = FileEventSource::watch(dir, FileEvent::none, queue, noop);
    ASSERT_FALSE(noMask);
    EXPECT_EQ(noMask.error(), std::errc::invalid_argument);
    auto noHandler = FileEventSource::watch(dir, FileEvent::write, queue, nullptr);
    ASSERT_FALSE(noHandler);
}
