/*
 * Drives RawEditOFXStep with a fake plug-in render and controlled time to check when it bakes, at
 * which size, and which result it keeps. The fixture plays the editor: a test changes raster,
 * develop, generation or fail, calls the step, and runs the main loop before it reads the recorded
 * renders. The step sees that state only through its ports, so setting a field while it is at rest
 * starts nothing. The last tests cover the program's OpenFX host, the bake signature and the image
 * ids.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "camera-raw/HalfFloat.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/RawEditOFXStep.hpp"
#include "raw-editor/tests/ScannedOFXHost.hpp"

namespace cameraraw {
namespace {

// One call of the plug-in as the render port received it; refused calls are recorded too.
struct Render {
    int width = 0, height = 0;
    OFXParamDictionary params;
};

class RawEditOFXStepTest : public ::testing::Test {
protected:
    RawEditOFXStepTest() {
        auto image = std::make_shared<HalfImage>(2000, 10);
        // Every fourth value is alpha, where 0x3C00 is 1.0 as a half float. The width of 2000 is
        // above the 1600 of a full bake, so the picture has to be reduced.
        for (std::size_t i = 0; i < image->rgba.size(); ++i)
            image->rgba[i] = i % 4 == 3 ? 0x3C00 : floatToHalf(0.4f);
        // Not yet visible to the step: its port returns raster, which stays null until a test
        // assigns picture to it.
        picture = image;
        develop.values.adjust = kMGAdjustDefaults;
    }
    // The lambdas read the fields when they are called, not when they are made, so a test can
    // change the editor's state between two calls of the step.
    RawEditOFXStep::Ports ports() {
        RawEditOFXStep::Ports p;
        p.fullRaster = [this] { return raster; };
        p.developState = [this] { return develop; };
        p.generation = [this] { return generation; };
        p.render = [this](const std::string& id, float* rgba, int w, int h,
                          const OFXParamDictionary& params) -> std::optional<std::string> {
            EXPECT_EQ(id, "test.gain");
            renders.push_back({w, h, params});
            // A returned string is an error and nullopt is success. The call is recorded before
            // this point, so tests can count failed attempts.
            if (fail) return "refused";
            for (int i = 0; i < w * h * 4; ++i) rgba[i] = 0.25f;
            return std::nullopt;
        };
        p.setNeedsRender = [this] { ++repaints; };
        p.hostHasPlugins = [] { return true; };
        p.beginLiveInstance = [this](const std::string& id, const OFXParamDictionary&) {
            live.push_back("begin " + id);
            return std::optional<std::string>();
        };
        p.destroyLiveInstance = [this](const std::string& id) { live.push_back("end " + id); };
        return p;
    }

    platform::testing::TestTimeScope time;
    HalfImageRef picture, raster;
    OFXDevelopState develop;
    std::uint64_t generation = 1;
    bool fail = false;
    int repaints = 0;
    std::vector<Render> renders;
    std::vector<std::string> live;
    // Declared last because its ports capture this: the members above exist before the step is
    // built and are still there while it is destroyed.
    RawEditOFXStep step{ports(), platform::DispatchQueue("test.ofx")};
};

TEST_F(RawEditOFXStepTest, NothingBakesWithoutAPictureOrWhileTheStepIsOff) {
    step.setPluginIdentifier("test.gain", "Gain");
    time.runUntilIdle();
    EXPECT_TRUE(renders.empty());
    // The live instance does not wait for a picture; only the bake does.
    EXPECT_EQ(live, std::vector<std::string>{"begin test.gain"});

    raster = picture;
    // Two obstacles in turn: first the step is on while the Look section is bypassed, then the
    // bypass is lifted but the step itself is off.
    develop.values.sectionsBypassed = static_cast<unsigned>(DevelopSection::look);
    step.scheduleUpdate();
    step.setEnabled(true);
    develop.values.sectionsBypassed = 0;
    step.setEnabled(false);
    step.touchInteractive();
    time.advanceAndRun(1.0);
    EXPECT_TRUE(renders.empty());
    EXPECT_FALSE(step.runs());

    // Switching the step on is enough to bake; no scheduleUpdate is needed.
    step.setEnabled(true);
    time.runUntilIdle();
    ASSERT_EQ(renders.size(), 1u);
    EXPECT_EQ(renders[0].width, 1600);
    ASSERT_TRUE(step.bakedImage());
    EXPECT_EQ(step.bakedImage()->width, 1600);
    // 0.25 is exact as a half float, so the round trip can be compared with ==.
    EXPECT_EQ(MGHalfToFloat(step.bakedImage()->rgba[0]), 0.25f);

    // Settled and unchanged: nothing to do. A new label alone bakes nothing.
    step.scheduleUpdate();
    step.setPluginIdentifier("test.gain", "Gain 2");
    time.runUntilIdle();
    EXPECT_EQ(renders.size(), 1u);
    EXPECT_EQ(step.label(), "Gain 2");
}

TEST_F(RawEditOFXStepTest, ParametersBakeAgainAndABurstGivesOneFollowUp) {
    raster = picture;
    step.setPluginIdentifier("test.gain", "Gain");
    // The first bake has already started with the parameters of that moment, which are none, so
    // the calls below no longer reach it. They merge into one follow-up that uses the last value:
    // 2.0 is never rendered.
    EXPECT_TRUE(step.busy());
    step.setParams({{"gain", {2.0}}}, false);
    step.setParams({{"gain", {3.0}}}, false);
    step.setParams({{"gain", {3.0}}}, false);
    time.runUntilIdle();
    ASSERT_EQ(renders.size(), 2u);
    EXPECT_TRUE(renders[0].params.empty());
    EXPECT_EQ(std::get<double>(renders[1].params.at("gain")[0]), 3.0);
    EXPECT_FALSE(step.busy());

    // A failing plug-in keeps the last bake.
    fail = true;
    const HalfImageRef kept = step.bakedImage();
    step.setParams({{"gain", {4.0}}}, false);
    time.runUntilIdle();
    // The plug-in was tried a third time, yet the step still holds the same image object.
    EXPECT_EQ(renders.size(), 3u);
    EXPECT_EQ(step.bakedImage(), kept);
}

TEST_F(RawEditOFXStepTest, ABakeOfAnOlderDecodeIsDropped) {
    raster = picture;
    step.setPluginIdentifier("test.gain", "Gain");
    // The bake in flight was started for generation 1. It is still rendered, but its result
    // belongs to an older decode and is not kept. Nothing has asked for another bake, hence the
    // single render.
    generation = 2;
    time.runUntilIdle();
    EXPECT_EQ(renders.size(), 1u);
    EXPECT_FALSE(step.bakedImage());

    // A request during the dropped bake is still served afterwards.
    step.setParams({{"gain", {2.0}}}, false);
    EXPECT_TRUE(step.busy());
    // The bake just started for generation 2 becomes outdated as well. With the one dropped before
    // and the follow-up for generation 3, which is kept, that makes three renders.
    generation = 3;
    step.scheduleUpdate();
    time.runUntilIdle();
    EXPECT_EQ(renders.size(), 3u);
    EXPECT_TRUE(step.bakedImage());
}

// Settings that come back to those of the held bake while another bake runs
// are baked again once it ends: its result would otherwise stay on screen.
TEST_F(RawEditOFXStepTest, SettingsThatReturnDuringABakeAreBakedAgainAfterIt) {
    raster = picture;
    step.setPluginIdentifier("test.gain", "Gain");
    step.setParams({{"gain", {2.0}}}, false);
    time.runUntilIdle();
    ASSERT_EQ(renders.size(), 2u);
    step.setParams({{"gain", {3.0}}}, false);
    EXPECT_TRUE(step.busy());
    // Equals the held bake but not the one in flight. The renders run: no parameters, 2.0, 3.0,
    // then 2.0 again.
    step.setParams({{"gain", {2.0}}}, false);
    time.runUntilIdle();
    ASSERT_EQ(renders.size(), 4u);
    EXPECT_EQ(std::get<double>(renders[3].params.at("gain")[0]), 2.0);
    // Nothing changed since: the held bake is current.
    step.scheduleUpdate();
    time.runUntilIdle();
    EXPECT_EQ(renders.size(), 4u);
}

// The two editors number their bakes (and keep their reduced copies) apart.
TEST_F(RawEditOFXStepTest, EachEditorCountsItsOwnBakes) {
    raster = picture;
    // Shares the fixture's ports with step, so the renders of both land in one vector and the
    // bakes can be told apart only by their log lines.
    RawEditOFXStep other{ports(), platform::DispatchQueue("test.ofx.other"),
                         EditorVariant::systemEngine};
    const auto bakeNumber = [&](const std::function<void()>& change) {
        ::testing::internal::CaptureStderr();
        change();
        time.runUntilIdle();
        const std::string log = ::testing::internal::GetCapturedStderr();
        // Stays 0 when no bake was logged. The search takes the first match, so the change passed
        // in should cause a single bake.
        unsigned number = 0;
        const auto at = log.find("[OFX] bake #");
        if (at != std::string::npos) std::sscanf(log.c_str() + at, "[OFX] bake #%u", &number);
        return number;
    };
    // Earlier tests in the same process may have moved the count, so only the distance from this
    // number is checked. With a shared counter the other editor's bake would make the last number
    // first + 2.
    const unsigned first = bakeNumber([&] { step.setPluginIdentifier("test.gain", "Gain"); });
    ASSERT_GT(first, 0u);
    EXPECT_GT(bakeNumber([&] { other.setPluginIdentifier("test.gain", "Gain"); }), 0u);
    EXPECT_EQ(bakeNumber([&] { step.setParams({{"gain", {2.0}}}, false); }), first + 1);
}

TEST_F(RawEditOFXStepTest, DraggingBakesSmallUntilTheChangeSettlesOrIsCommitted) {
    raster = picture;
    step.setPluginIdentifier("test.gain", "Gain");
    time.runUntilIdle();
    ASSERT_EQ(renders.size(), 1u);
    for (double at : {0.0, 0.3, 0.5}) {
        time.advanceAndRun(at == 0.0 ? 0.0 : 0.2);
        // A new exposure changes the bake signature, so there is something to bake in each pass.
        develop.values.adjust[sliderExposure] += 0.1f;
        step.touchInteractive();
        step.scheduleUpdate();
        time.runUntilIdle();
    }
    EXPECT_TRUE(step.interactive());
    EXPECT_EQ(renders.back().width, 480);
    const std::size_t dragged = renders.size();
    time.advanceAndRun(0.5);  // 0.9 s: 0.4 s after the last touch
    EXPECT_EQ(renders.size(), dragged);
    time.advanceAndRun(0.2);
    EXPECT_FALSE(step.interactive());
    // Settling brings exactly one more bake, at full size, without a further call to the step.
    ASSERT_EQ(renders.size(), dragged + 1);
    EXPECT_EQ(renders.back().width, 1600);

    step.touchInteractive();
    step.scheduleUpdate();
    // A commit does not wait for the drag to settle: the full-size bake follows with no time
    // advanced.
    step.adjustmentsCommitted();
    time.runUntilIdle();
    EXPECT_EQ(renders.back().width, 1600);
    EXPECT_EQ(step.bakedImage()->width, 1600);  // the draft in flight is not what stays
    time.advanceAndRun(1.0);
    EXPECT_FALSE(step.interactive());
}

// A step without live-instance functions of its own uses the program's
// OpenFX host: only the plug-in chosen last gets an instance.
TEST(RawEditOFXStepHost, TheProgramsHostServesStepsWithoutTheirOwn) {
    platform::testing::TestTimeScope time;
    const testing::ScannedOFXHost plugins(platform::testing::makeScratchFolder("ofx-step-host"));
    {
        // The inner block destroys the step before the host that holds its instances.
        RawEditOFXStep step({}, platform::DispatchQueue("test.ofx.host"));
        step.setPluginIdentifier("test.gain", std::nullopt);
        step.setPluginIdentifier("test.noop", std::nullopt);
        time.runUntilIdle();  // the first begin finds "test.gain" replaced
        EXPECT_FALSE(plugins.host->hasLiveInstanceForPlugin("test.gain"));
        EXPECT_TRUE(plugins.host->hasLiveInstanceForPlugin("test.noop"));
        step.setPluginIdentifier(std::nullopt, std::nullopt);
        // The loop has not run since the call above, so clearing the plug-in ends its instance at
        // once.
        EXPECT_FALSE(plugins.host->hasLiveInstanceForPlugin("test.noop"));
    }
}

TEST(RawEditOFXSignature, LeavesOutParametersAndStartsWithTheResetPrintBounds) {
    OFXDevelopState state;
    state.values.adjust = kMGAdjustDefaults;
    // The text is compared literally, so the order of its fields matters. It opens with the 25
    // slider values, among them the defaults 1 at index 13 and 25 at index 14. The plug-in's
    // parameters are not among the arguments, so a change of them cannot show here.
    const std::string signature = MGOFXBakeSignature(state, true, 7, 3, 1600, "test.gain");
    EXPECT_TRUE(
        signature.starts_with("0,0,0,0,0,0,0,0,0,0,0,0,0,1,25,0,100,100,100,0,50,0,50,0,0,"
                              "|f000001000|sb0|lk0|p0,1|c0|l0|ls0|ld0|w0,0,0,0,"))
        << signature;
    EXPECT_TRUE(signature.ends_with("0.12,0.22,0.22,|h0|r7|g3|e1600|itest.gain")) << signature;
    state.values.adjust[sliderExposure] = 0.5f;
    EXPECT_NE(MGOFXBakeSignature(state, true, 7, 3, 1600, "test.gain"), signature);

    auto image = std::make_shared<const HalfImage>(1, 1);
    const std::uint32_t id = MGImageUniqueID(image);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(MGImageUniqueID(image), id);
    EXPECT_NE(MGImageUniqueID(std::make_shared<const HalfImage>(1, 1)), id);
    // 0 is reserved for no image, which is why a real image must not get it.
    EXPECT_EQ(MGImageUniqueID(nullptr), 0u);
}

// The reduced copies are kept by these ids for the whole process: an id
// given once is never given again, also past the 32-bit range.
TEST(MGImageUniqueIDTest, IdsAreNeverGivenTwice) {
    auto early = std::make_shared<const HalfImage>(1, 1);
    const auto earlyID = MGImageUniqueID(early);
    // Brings the ids close enough to 2^32 for four more to cross it. Held in 32 bits they would
    // pass through 0, the id of no image, and then repeat early ones.
    MGImageUniqueIDsContinueFrom(0xFFFFFFFEull);
    // Keeps the images alive, so a new one cannot get the address of one already freed.
    std::vector<std::shared_ptr<const HalfImage>> later;
    std::set<std::uint64_t> seen{earlyID};
    for (int i = 0; i < 4; ++i) {
        later.push_back(std::make_shared<const HalfImage>(1, 1));
        const auto id = MGImageUniqueID(later.back());
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(seen.insert(id).second) << id;
    }
    EXPECT_GT(MGImageUniqueID(later.back()), 0xFFFFFFFFull);
    EXPECT_EQ(MGImageUniqueID(early), earlyID);
}

}  // namespace
}  // namespace cameraraw
