// The system-engine staged decode on stepped queues: which stage's raster the
// view takes, every status text, stale generations, the same path again and
// loading while saving.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/testing/TestEnvironment.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/SystemEngineDecode.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"

namespace cameraraw {
namespace {

// Runs the staged decoder by hand: load() queues two blocks on a decode queue, an engine answers
// them, and the results go back through a main queue to a recording view, whose ordered event list
// the tests compare. No block runs until a test steps or drains its queue, so a second load, a
// vanished view or a deleted file can be placed exactly between two stages. With the fake engine,
// picture sizes and camera texts tell which stage and path an event came from. The last test uses
// the LibRaw engine instead, on a real, a built, a cut and a deleted file.
HalfImageRef decodedPicture(int w, int h) {
    return std::make_shared<HalfImage>(w, h);
}

// Answers per path: which stages give a picture.
class FakeSystemEngine : public SystemRawEngine {
public:
    // The defaults make every stage succeed, so {} is a file that decodes throughout. Cases give
    // the flags in the order quick, half, full, plain: {true, false, true, true} fails at half
    // scale alone.
    struct Answers {
        bool quick = true, half = true, full = true, plain = true;
    };
    // A path must be entered here before its stages run: the overrides look it up with at(), which
    // throws for an unknown one.
    std::map<std::string, Answers> files;
    // Mutable because the overrides are const. Each call is logged before its answer is looked up,
    // so stages that fail are listed too.
    mutable std::vector<std::string> calls;

    std::optional<SystemRawRaster> quickPreview(const std::string& path, int edge) const override {
        calls.push_back("quick " + path + " " + std::to_string(edge));
        if (!files.at(path).quick) return std::nullopt;
        // The width marks the stage in the events: 20 for quick, 40 for half, 80 for full, 60 for
        // plain.
        return SystemRawRaster{decodedPicture(20, 10), {}};
    }
    std::optional<SystemRawRaster> develop(const std::string& path, float scale,
                                           bool line) const override {
        calls.push_back("develop " + path + (scale == 0.5f ? " half" : " full") +
                        (line ? " line" : ""));
        const Answers& a = files.at(path);
        // 0.5 is exact in binary, so == on the float is reliable; every other scale counts as
        // full.
        if (!(scale == 0.5f ? a.half : a.full)) return std::nullopt;
        const int w = scale == 0.5f ? 40 : 80;
        return SystemRawRaster{decodedPicture(w, w / 2),
                               path + (scale == 0.5f ? " half" : " full")};
    }
    std::optional<SystemRawRaster> fullDecode(const std::string& path, bool line) const override {
        calls.push_back("plain " + path + (line ? " line" : ""));
        if (!files.at(path).plain) return std::nullopt;
        return SystemRawRaster{decodedPicture(60, 30), path + " plain"};
    }
};

// The view's side: what reached it, in order.
class DecodeRecorder : public RawStagedDecoder::Target {
public:
    std::vector<std::string> events;
    // What the view claims to hold already. A test can set them before load() to play a view that
    // has a picture on screen.
    bool display = false, full = false;

    bool hasDisplayImage() const override { return display; }
    bool hasFullRaster() const override { return full; }
    bool showsCachedRender() const override { return false; }
    void showQuickPicture(HalfImageRef image, bool linear, bool cached) override {
        // The width comes from the picture itself, so the decoder must pass a real one. display is
        // left alone here; adoptRaster sets it.
        events.push_back("quick " + std::to_string(image->width) + (linear ? " linear" : "") +
                         (cached ? " cached" : ""));
    }
    void adoptRaster(HalfImageRef, int width, int height, bool isFull,
                     const std::string& camera) override {
        // Logs the size the decoder hands over rather than the picture's own, so a wrong pair
        // would show up in the text, as in "half 40x20 [a half]".
        events.push_back((isFull ? "full " : "half ") + std::to_string(width) + "x" +
                         std::to_string(height) + " [" + camera + "]");
        display = true;
        // Sticky: a half-scale raster arriving after a full one does not clear it.
        full = full || isFull;
    }
    void setStatus(const std::string& status) override { events.push_back("status " + status); }
    void requestRender() override { events.push_back("render"); }
};

class SystemEngineDecodeTest : public ::testing::Test {
protected:
    SystemEngineDecodeTest() { decoder_.setTarget(view_); }
    void drainAll() {
        // Decode blocks post their results to the main queue, so the decode queue goes first in
        // each round; the loop ends when neither queue holds a block.
        while (!decode_.blocks.empty() || !main_.blocks.empty()) {
            decode_.drain();
            main_.drain();
        }
    }
    SystemEngineDecoder::LoadOutcome load(const std::string& path, bool saving = false) {
        // Counts the resets the decoder asks for: one for each load that starts, none for a load
        // that is ignored or refused.
        return decoder_.load(path, saving, [this] { ++resets_; });
    }

    std::shared_ptr<FakeSystemEngine> engine_ = std::make_shared<FakeSystemEngine>();
    std::shared_ptr<DecodeRecorder> view_ = std::make_shared<DecodeRecorder>();
    testing::SteppedQueue decode_, main_;
    // Declared after the engine and the queues because members are built in this order and it
    // needs them; it is also destroyed before them.
    SystemEngineDecoder decoder_{engine_, decode_.post(), main_.post()};
    int resets_ = 0;
};

// Each case compares the whole event sequence, so an extra or misplaced event fails too. A
// successful decode ends by clearing the status, logged as "status " with nothing behind it; a
// failed one ends in a message.
TEST_F(SystemEngineDecodeTest, EachOutcomeOfTheStagesAndItsStatusTexts) {
    using A = FakeSystemEngine::Answers;
    struct Case {
        const char* name;
        A answers;
        std::vector<std::string> events;
    };
    const std::string opening = "status Opening…", preview = "status Developing preview (LibRaw)…",
                      developingFull = "status Developing full-res (LibRaw)…";
    const std::vector<Case> cases = {
        {"all stages work",
         {},
         {opening, "quick 20 linear", "render", preview, "half 40x20 [a half]", developingFull,
          "render", "full 80x40 [a full]", "status "}},
        {"half fails, full works",
         {true, false, true, true},
         {opening, "quick 20 linear", "render", preview, developingFull, "render",
          "full 80x40 [a full]", "status "}},
        {"only the plain decode works, no thumbnail",
         {false, false, false, true},
         {opening, "render", preview, developingFull, "render", "full 60x30 [a plain]", "status "}},
        {"nothing decodes beside the quick preview",
         {true, false, false, false},
         {opening, "quick 20 linear", "render", preview, developingFull, "render",
          "status LibRaw engine: RAW not supported"}},
        {"the half-scale raster stays when full and plain fail",
         {true, true, false, false},
         {opening, "quick 20 linear", "render", preview, "half 40x20 [a half]", developingFull,
          "render", "status Full-res not available (LibRaw engine)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine_->files = {{"a", c.answers}};
        engine_->calls.clear();
        // A fresh recorder for each case: display and full left set by the case before would
        // suppress the quick picture and the half-scale raster.
        view_ = std::make_shared<DecodeRecorder>();
        // A new decoder as well, since the old one already has path "a" and would ignore the load.
        // The new one knows no view until setTarget.
        decoder_ = SystemEngineDecoder(engine_, decode_.post(), main_.post());
        decoder_.setTarget(view_);
        EXPECT_EQ(load("a"), SystemEngineDecoder::LoadOutcome::started);
        drainAll();
        EXPECT_EQ(view_->events, c.events);
        // Half scale first, then full scale, camera lines asked for.
        ASSERT_GE(engine_->calls.size(), 3u);
        // Calls after the third are not compared, because a failed full-scale pass is followed by
        // the plain decode, which makes a fourth.
        EXPECT_EQ(engine_->calls[0], "quick a 2048");
        EXPECT_EQ(engine_->calls[1], "develop a half line");
        EXPECT_EQ(engine_->calls[2], "develop a full line");
    }
}

TEST_F(SystemEngineDecodeTest, ResultsOnlyReachAViewThatStillNeedsThem) {
    engine_->files = {{"a", {}}};
    // A picture on screen already: the quick preview is not shown; a full
    // raster already: the half-scale one is not taken (nor its status).
    view_->display = true;
    view_->full = true;
    load("a");
    drainAll();
    // Against the case where all stages work, three events are missing: the quick picture, the
    // half-scale raster and the full-res status. Both render requests and the full raster still
    // come through.
    EXPECT_EQ(view_->events, (std::vector<std::string>{
                                 "status Opening…", "render", "status Developing preview (LibRaw)…",
                                 "render", "full 80x40 [a full]", "status "}));
}

TEST_F(SystemEngineDecodeTest, ASecondLoadDropsEveryResultOfTheFirst) {
    // b fails at half scale, so its full raster is the one raster expected and shows that the
    // second load ran to its end.
    engine_->files = {{"a", {}}, {"b", {true, false, true, true}}};
    load("a");
    decode_.step();  // a's quick preview made, its result still on its way
    decode_.step();  // a's develop passes made too
    // a's results now wait on the main queue. This load makes them stale, so they must be dropped
    // when that queue drains.
    EXPECT_EQ(load("b"), SystemEngineDecoder::LoadOutcome::started);
    EXPECT_EQ(resets_, 2);
    drainAll();
    std::vector<std::string> fromA;
    // Raster events carry the camera text in brackets, so "[a" finds both "[a half]" and "[a
    // full]".
    for (const auto& e : view_->events)
        if (e.find("[a") != std::string::npos) fromA.push_back(e);
    EXPECT_TRUE(fromA.empty());
    EXPECT_EQ(view_->events.back(), "status ");
    EXPECT_NE(std::find(view_->events.begin(), view_->events.end(), "full 80x40 [b full]"),
              view_->events.end());

    // A stage of an older load that has not started yet does nothing at all.
    load("a");
    // The current path is a again by now, so b is a new load and a's two blocks stay queued behind
    // a newer generation.
    load("b");
    // Forgets the calls of the first part, which rightly name a; whatever is logged from here on
    // comes from the draining below.
    engine_->calls.clear();
    drainAll();
    // The path follows a space in each logged call, so " a" matches "quick a 2048" but not
    // "develop b half line".
    for (const auto& call : engine_->calls) EXPECT_EQ(call.find(" a"), std::string::npos) << call;
}

TEST_F(SystemEngineDecodeTest, SamePathSavingAndEmptyPathChangeNothing) {
    engine_->files = {{"a", {}}, {"b", {}}};
    load("a");
    drainAll();
    // A copy, taken before the repeated loads, so that even one added status would show.
    const auto before = view_->events;
    const auto generation = decoder_.generation();
    int prepared = 0;
    // Installed after the first load, so the count starts at zero for the loads below.
    decoder_.setPrepare([&](const std::string&) { ++prepared; });

    EXPECT_EQ(load("a"), SystemEngineDecoder::LoadOutcome::ignored);
    EXPECT_EQ(load(""), SystemEngineDecoder::LoadOutcome::ignored);
    EXPECT_TRUE(decode_.blocks.empty());
    EXPECT_EQ(view_->events, before);

    // Refused for a running save: the status says so, but path, generation, queue and reset count
    // stay those of a.
    EXPECT_EQ(load("b", true), SystemEngineDecoder::LoadOutcome::saving);
    EXPECT_EQ(view_->events.back(), "status Saving…");
    EXPECT_EQ(decoder_.path(), "a");
    EXPECT_EQ(decoder_.generation(), generation);
    EXPECT_TRUE(decode_.blocks.empty());
    EXPECT_EQ(resets_, 1);
    EXPECT_EQ(prepared, 0);
    decoder_.start();  // the view's own start: prepared, then queued
    EXPECT_EQ(prepared, 1);
    // The quick preview and the develop passes are one block each.
    EXPECT_EQ(decode_.blocks.size(), 2u);
    // Dropped unrun, so that the empty check at the end speaks for the fresh decoder alone.
    decode_.blocks.clear();

    // No path was ever loaded here, so start() reports the invalid file and queues nothing.
    SystemEngineDecoder fresh(engine_, decode_.post(), main_.post());
    fresh.setTarget(view_);
    fresh.start();
    EXPECT_EQ(view_->events.back(), "status Invalid file");
    EXPECT_TRUE(decode_.blocks.empty());
}

TEST_F(SystemEngineDecodeTest, AViewThatIsGoneGetsNothing) {
    engine_->files = {{"a", {}}};
    load("a");
    // The decoder must not keep the view alive: with the fixture's reference gone, the queued
    // stages find no target and stop before asking the engine.
    view_.reset();
    engine_->calls.clear();
    drainAll();
    EXPECT_TRUE(engine_->calls.empty());
}

}  // namespace
}  // namespace cameraraw

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

// The LibRaw engine through the stages on real files.
TEST(SystemEngineDecodeFiles, RealFilesEndAsTheirStagesAllow) {
    const fs::path dir = platform::testing::makeScratchFolder("sedecode");
    const fs::path cr2 = dir / "IMG_5952.CR2";
    // copy_file throws when the sample is not installed, which fails the test here rather than in
    // a later comparison.
    fs::copy_file("/usr/share/doc/rawtran/IMG_5952.CR2", cr2);
    std::ifstream in(cr2, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    const fs::path truncated = dir / "truncated.cr2";
    // The temporary stream is closed at the end of the statement, so the shortened file is
    // complete on disk before a decoder opens it.
    std::ofstream(truncated, std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size() / 3));
    // A flat sensor image without an embedded preview, which is why its case expects a full decode
    // but no quick picture.
    rawbridge::testing::DngRecipe recipe;
    recipe.width = 96;
    recipe.height = 64;
    recipe.white = 4095;
    recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
    recipe.samples.assign(96 * 64, 1000);
    const fs::path dng = dir / "sensor.dng";
    rawbridge::testing::writeFile(dng, rawbridge::testing::makeDng(recipe));
    const fs::path deleted = dir / "deleted.cr2";
    fs::copy_file(cr2, deleted);

    struct Case {
        fs::path path;
        // Whether a quick picture must have reached the view. The first third of the CR2 still
        // yields its preview, though the raw data no longer decodes.
        bool quick;
        std::string last;  // the final event
    };
    const Case cases[] = {
        {cr2, true, "status "},
        {dng, false, "status "},
        {truncated, true, "status LibRaw engine: RAW not supported"},
        {deleted, false, "status LibRaw engine: RAW not supported"},
    };
    auto engine = makeLibRawSystemEngine();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        testing::SteppedQueue decode, main;
        auto view = std::make_shared<DecodeRecorder>();
        SystemEngineDecoder decoder(engine, decode.post(), main.post());
        decoder.setTarget(view);
        // This just queues the stages, so a file removed on the next line is already gone when the
        // first of them tries to open it.
        decoder.load(c.path, false, {});
        if (c.path == deleted) fs::remove(deleted);  // gone while open
        while (!decode.blocks.empty() || !main.blocks.empty()) {
            decode.drain();
            main.drain();
        }
        // Stops here on an empty list, because back() on it would be undefined.
        ASSERT_FALSE(view->events.empty());
        EXPECT_EQ(view->events.back(), c.last);
        const bool quickShown = std::any_of(view->events.begin(), view->events.end(),
                                            [](const auto& e) { return e.starts_with("quick"); });
        EXPECT_EQ(quickShown, c.quick);
    }
    // Reduces the full raster's event to its size by cutting at " [", so the camera's name does
    // not matter. Without a full raster the result is empty and the comparison fails.
    const std::string fullCR2 = [&] {
        testing::SteppedQueue decode, main;
        auto view = std::make_shared<DecodeRecorder>();
        SystemEngineDecoder decoder(engine, decode.post(), main.post());
        decoder.setTarget(view);
        decoder.load(cr2, false, {});
        decode.drain();
        main.drain();
        for (const auto& e : view->events)
            if (e.starts_with("full ")) return e.substr(0, e.find(" ["));
        return std::string();
    }();
    EXPECT_EQ(fullCR2, "full 3504x2336");  // the camera's visible area
    fs::remove_all(dir);
}

}  // namespace
}  // namespace cameraraw
