// The fixture of the shadow's tests on a scratch external volume.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/log/BufferedLogger.hpp"
#include "app/originals/OfflineDiskShadow.hpp"
#include "app/xmp/XMPParser.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Volumes.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace {

namespace fs = std::filesystem;
using quillmarsh::OfflineDiskShadow;
using platform::URL;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, so a missing file
// shows up as a failed comparison and not as an exception.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Truncates a file that is already there. The temporary stream closes at the end of its statement,
// so the text is on disk before the next line of a test runs.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch "external volume" at a real folder under /mnt, mounted as far as
// the shadow's mount table says, with a UUID named by the test's UUID folder.
class OfflineDiskShadowVolumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch = platform::testing::makeScratchFolder("shadow");
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/mnt/qmshadowXXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        volume = pattern;
        fs::create_directories(scratch / "by-uuid");
        // A symlink may dangle, so the device need not exist. Its name has to match the one in the
        // mount text below, which is what ties a mount point to uuid.
        fs::create_symlink("/dev/qmsdz1", scratch / "by-uuid" / uuid);
        // The reader holds the shared mount state, not the fixture, and builds its text anew at
        // each call, so a plug or unplug shows at the next read. The lock is needed because a test
        // can unplug from inside onSleep, on the walk's own queue.
        table = std::make_shared<platform::Volumes>(
            [state = mounts]() -> std::expected<std::string, std::error_code> {
                std::lock_guard guard(state->lock);
                std::string text = "20 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
                for (const auto& point : state->points)
                    text += "21 20 8:33 / " + point + " rw - vfat /dev/qmsdz1 rw\n";
                return text;
            },
            (scratch / "by-uuid").string());
        plug(volume);
    }
    void TearDown() override {
        // The pacing and port callbacks capture this, so the shadow has to be idle and gone before
        // the members they use. It is null when a test never reached make().
        if (shadow) shadow->waitForWorkForTesting();
        shadow.reset();
        std::error_code ignored;
        fs::remove_all(volume, ignored);
        for (const auto& other : others) fs::remove_all(other, ignored);
    }
    void plug(const std::string& point) {
        std::lock_guard guard(mounts->lock);
        mounts->points.insert(point);
    }
    // Changes the mount table alone. The folder stays, which lets a test edit the disk while the
    // shadow takes it for unplugged.
    void unplug(const std::string& point) {
        std::lock_guard guard(mounts->lock);
        mounts->points.erase(point);
    }
    // The callbacks read delay, onSleep, slotFree and variants when they run, so a test can set
    // those after this call; renderer is copied here and has to be set before. Tests play a
    // relaunch by resetting shadow and calling this again over the same scratch folder.
    OfflineDiskShadow& make() {
        OfflineDiskShadow::Pacing pacing;
        pacing.backgroundDelay = [this] { return delay ? delay() : std::optional<double>(); };
        pacing.backgroundPause = [] { return std::optional<double>(); };
        pacing.cacheBusy = [] { return false; };
        pacing.tryAcquireSlot = [this] {
            // Counts refused tries as well as granted ones.
            ++grants;
            return slotFree.load();
        };
        pacing.releaseSlot = [this] { ++releases; };
        pacing.sleep = [this](double seconds) {
            noteQueue();
            // Moves the test clock instead of waiting. onSleep runs once the clock has moved,
            // still on the sleeping thread.
            time.clock().advance(seconds);
            if (onSleep) onSleep(seconds);
        };
        OfflineDiskShadow::Ports ports;
        ports.cachedVariants = [this](const URL&) { return variants; };
        ports.sidecarMetadata = [this](const URL& url) -> std::optional<quillmarsh::XMPMetadata> {
            // Counted before the copy is looked up, so a read that finds nothing counts too.
            ++metadataReads;
            auto copy = shadow->shadowSidecarURL(url, false);
            if (!copy) return std::nullopt;
            auto parsed = quillmarsh::XMPParser().parse(*copy);
            if (!parsed) return std::nullopt;
            return *parsed;
        };
        ports.rekeyCache = [this](const URL& from, const URL& to) {
            noteQueue();
            std::lock_guard guard(callLock);
            rekeyed.push_back(from.path() + " -> " + to.path());
        };
        ports.recordHistory = [this](const URL& url, const std::string& text) {
            std::lock_guard guard(callLock);
            histories.push_back(url.lastPathComponent() + ": " + text);
        };
        ports.noteSidecarChanged = [this](const URL& url) { changed.push_back(url.lastPathComponent()); };
        ports.neutralRenderInfo = [this](const URL& url, int longEdge) -> std::optional<URL> {
            std::lock_guard guard(callLock);
            if (longEdge != OfflineDiskShadow::neutralLongEdge || !renders.contains(url.path()))
                return std::nullopt;
            return URL::fileURL(url.path() + ".neutral.heic");
        };
        ports.ensureNeutralRender = renderer;
        shadow = std::make_unique<OfflineDiskShadow>(
            OfflineDiskShadow::Options{scratch / "OfflineDisks", table, pacing, ports});
        return *shadow;
    }
    // Needs make() first. The wait lets queued work finish and the flush then pushes out buffered
    // lines; without either step the captured text could lack lines that tests look for.
    std::string walkLogs(const std::function<void()>& work) {
        ::testing::internal::CaptureStdout();
        work();
        shadow->waitForWorkForTesting();
        quillmarsh::BufferedLogger::shared().flushSynchronously();
        return ::testing::internal::GetCapturedStdout();
    }
    // Notes the label of the queue the calling thread works for.
    void noteQueue() {
        const char* label = platform::DispatchQueue::currentLabel();
        std::lock_guard guard(callLock);
        if (label) queues.insert(label);
    }
    bool ranOn(const std::string& label) {
        std::lock_guard guard(callLock);
        return queues.contains(label);
    }
    fs::path indexFile() const { return scratch / "OfflineDisks" / uuid / "index.json"; }

    struct Mounts {
        std::mutex lock;
        std::set<std::string> points;
    };
    // Declared first and so destroyed last, after the shadow and the callbacks that use its clock.
    platform::testing::TestTimeScope time;
    const std::string uuid = "A1B2C3D4-0001";
    fs::path scratch;
    std::string volume;
    std::vector<std::string> others;
    std::shared_ptr<Mounts> mounts = std::make_shared<Mounts>();
    std::shared_ptr<platform::Volumes> table;
    std::unique_ptr<OfflineDiskShadow> shadow;
    std::atomic<int> grants{0}, releases{0};
    std::atomic<bool> slotFree{true};
    std::vector<OfflineDiskShadow::CachedVariant> variants;
    std::atomic<int> metadataReads{0};
    std::mutex callLock;
    std::vector<std::string> rekeyed, histories, changed;
    std::set<std::string> queues;
    // The governor's delay, a step run at each sleep, the images with a valid
    // neutral render and the renderer (none: each queued render fails).
    std::function<std::optional<double>()> delay;
    std::function<void(double)> onSleep;
    std::set<std::string> renders;
    OfflineDiskShadow::NeutralRenderer renderer;
};

}  // namespace
