/*
 * Checks how an edit state is built from stored camera-raw settings, written to JSON and read
 * back, hashed into a short fingerprint, and carried inside a cache metadata record. Most tests
 * walk a table whose rows change a few fields of a fresh object, so a failure prints the row that
 * broke. The expectations rest on one distinction throughout: an optional field that is absent is
 * not the same as one recorded as zero or false, even where neither changes the image. The lens
 * catalogue test swaps a process-wide lookup and restores it before checking its result.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "app/cache/CacheMetadata.hpp"
#include "app/cache/XMPTransformState.hpp"
#include "app/xmp/CameraRawSettings.hpp"
#include "camera-raw/MGLensCatalog.hpp"

namespace {

using quillmarsh::CacheMetadata;
using quillmarsh::CameraRawSettings;
using quillmarsh::XMPTransformState;

// Put into a state directly and also into the settings a state is built from, because the two
// entry points treat a non-finite value differently.
const double nan = std::numeric_limits<double>::quiet_NaN();

// Each row gives the expected answer of both predicates. In this table requiresDevelop is never
// true without hasDevelopSettings, while orientation 6, crop, profile and rotation are settings
// that do not need the develop path.
TEST(XMPTransformStateSettings, DevelopSettingsAndDevelopPathFollowTheirFieldLists) {
    // The setter edits a default state, so a row names only what differs from it.
    struct Case {
        const char* name;
        std::function<void(XMPTransformState&)> set;
        bool hasDevelopSettings;
        bool requiresDevelop;
    };
    // Neutral values count as no setting: orientation 1, exposure 0, denoise false. Straightening
    // has a threshold somewhere between 0.005 and 0.02, and crop edges mean nothing until hasCrop
    // is true.
    const Case cases[] = {
        {"empty", [](XMPTransformState&) {}, false, false},
        {"orientation 1", [](XMPTransformState& s) { s.orientation = 1; }, false, false},
        {"orientation 6", [](XMPTransformState& s) { s.orientation = 6; }, true, false},
        {"straighten 0.005", [](XMPTransformState& s) { s.mgStraighten = 0.005; }, false, false},
        {"straighten 0.02", [](XMPTransformState& s) { s.mgStraighten = 0.02; }, true, false},
        {"lut enabled only", [](XMPTransformState& s) { s.lutEnabled = true; }, false, false},
        {"crop edges without crop", [](XMPTransformState& s) { s.cropTop = 0.2; }, false, false},
        {"crop", [](XMPTransformState& s) { s.hasCrop = true; }, true, false},
        {"lut path", [](XMPTransformState& s) { s.lutPath = "/a.cube"; }, true, true},
        {"empty lut path", [](XMPTransformState& s) { s.lutPath = ""; }, false, false},
        {"exposure 0", [](XMPTransformState& s) { s.exposure = 0.0f; }, false, false},
        {"exposure", [](XMPTransformState& s) { s.exposure = 0.5f; }, true, true},
        {"profile", [](XMPTransformState& s) { s.profile = "Film Daylight|t2"; }, true, false},
        {"lens profile", [](XMPTransformState& s) { s.lensProfile = "auto"; }, true, true},
        {"denoise false", [](XMPTransformState& s) { s.denoise = false; }, false, false},
        {"denoise true", [](XMPTransformState& s) { s.denoise = true; }, true, true},
        {"rotation", [](XMPTransformState& s) { s.rotation = 90; }, true, false},
    };
    // A new state per row keeps one row's fields from leaking into the next.
    for (const Case& c : cases) {
        XMPTransformState state;
        c.set(state);
        EXPECT_EQ(state.hasDevelopSettings(), c.hasDevelopSettings) << c.name;
        EXPECT_EQ(state.requiresDevelop(), c.requiresDevelop) << c.name;
    }
}

// Known values: SHA-256 of the canonical JSON followed by the engine tags,
// computed outside the program.
TEST(XMPTransformStateFingerprint, HashesTheCanonicalJSONAndTheEngineTags) {
    // Optionals that are not set leave no key, but hasCrop and rotation are written even at their
    // defaults, so an empty state still has text to hash.
    XMPTransformState empty;
    EXPECT_EQ(empty.canonicalJSON(), R"({"hasCrop":false,"rotation":0})");
    EXPECT_EQ(empty.cacheFingerprint(), "279029f5");

    XMPTransformState edited;
    edited.exposure = 0.1f;  // the float's shortest form, not the widened double
    edited.lutPath = "/a/b.cube";
    // The text is pinned byte for byte: keys in alphabetical order, no spaces, slashes escaped as
    // \/ (the literal is raw, so the backslashes are part of it). Widening 0.1f to double would
    // print 0.10000000149011612 and give another fingerprint.
    EXPECT_EQ(edited.canonicalJSON(),
              R"({"exposure":0.1,"hasCrop":false,"lutPath":"\/a\/b.cube","rotation":0})");
    EXPECT_EQ(edited.cacheFingerprint(), "eafd15e3");

    XMPTransformState denoised;
    denoised.denoise = true;
    EXPECT_EQ(denoised.cacheFingerprint(), "38e8e52f");
    // Denoise explicitly off must differ from denoise absent, although neither counts as a develop
    // setting in the table above.
    XMPTransformState denoiseOff;
    denoiseOff.denoise = false;
    EXPECT_NE(denoiseOff.cacheFingerprint(), empty.cacheFingerprint());
    EXPECT_NE(denoiseOff.cacheFingerprint(), denoised.cacheFingerprint());
}

// Equal states must name the same files: -0 equals 0, so it must encode as 0;
// a NaN cannot be encoded and is dropped when a state is built.
TEST(XMPTransformStateFingerprint, FollowsEqualityForNegativeZeroAndDropsNonFiniteValues) {
    // The two states differ only in the sign of their zeros; rotation in the first one is the
    // default 0. A plain number printer would write -0 for the second and split equal states into
    // two fingerprints.
    XMPTransformState zero;
    zero.contrast = 0.0;
    XMPTransformState negativeZero;
    negativeZero.contrast = -0.0;
    negativeZero.rotation = -0.0f;
    // An assertion that stops the test, because comparing fingerprints says something only once
    // the states are known to be equal.
    ASSERT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.cacheFingerprint(), negativeZero.cacheFingerprint());

    // Writing the field directly skips the builder, so the NaN reaches the encoder: there is no
    // JSON, and the fingerprint is the fixed text of eight zeros. Normalizing drops the field,
    // which leaves a default state.
    XMPTransformState broken;
    broken.saturation = nan;
    EXPECT_EQ(broken.cacheFingerprint(), "00000000");
    EXPECT_FALSE(broken.canonicalJSON());
    EXPECT_EQ(broken.normalized(), XMPTransformState{});
    // Rotation has a value in every encoded state, so an infinite one falls back to 0 instead of
    // becoming absent.
    XMPTransformState infinite;
    infinite.rotation = std::numeric_limits<float>::infinity();
    EXPECT_EQ(infinite.normalized().rotation, 0.0f);

    // The builder drops non-finite input itself: exposure and contrast come back absent, and the
    // fingerprint is a real one.
    CameraRawSettings settings;
    settings.exposure2012 = nan;
    settings.contrast2012 = std::numeric_limits<double>::infinity();
    const auto built = XMPTransformState::fromSettings(settings, std::nullopt, std::nullopt);
    EXPECT_NE(built.cacheFingerprint(), "00000000");
    EXPECT_FALSE(built.exposure);
    EXPECT_FALSE(built.contrast);
}

TEST(XMPTransformStateJSON, ReadsBackEqualAndRefusesWrongTypes) {
    XMPTransformState state;
    state.exposure = 0.1f;
    // A crop edge is a double that holds a float's value, here 0.10000000149011612. It must come
    // back exactly, not shortened to 0.1.
    state.cropLeft = static_cast<double>(0.1f);
    state.hasCrop = true;
    state.orientation = 8;
    state.look = "bw";
    state.preserveColors = false;
    // Going through dumped text, not just the JSON object, also tests how numbers are printed and
    // parsed.
    auto back = XMPTransformState::fromJSON(nlohmann::json::parse(state.toJSON().dump()));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, state);
    EXPECT_EQ(back->cacheFingerprint(), state.cacheFingerprint());

    struct Case {
        const char* text;
        bool readable;
    };
    // Rotation and hasCrop are required. An optional key may be null, which reads as absent, but a
    // wrong type refuses the whole state: a string for exposure, or 6.5 for the integer
    // orientation.
    const Case cases[] = {
        {R"({"rotation":0,"hasCrop":false})", true},
        {R"({"rotation":0,"hasCrop":false,"exposure":null})", true},
        {R"({"rotation":0})", false},
        {R"({"hasCrop":false})", false},
        {R"({"rotation":0,"hasCrop":false,"exposure":"1"})", false},
        {R"({"rotation":0,"hasCrop":false,"orientation":6.5})", false},
        {R"({"rotation":0,"hasCrop":"no"})", false},
        {R"([1,2])", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(XMPTransformState::fromJSON(nlohmann::json::parse(c.text)).has_value(),
                  c.readable)
            << c.text;
}

TEST(CacheMetadataRecord, RoundTripsAndAppliesTheDateRule) {
    CacheMetadata record;
    // The two dates differ by one microsecond. Doubles near 788,000,000 lie about 0.00000012
    // apart, so the difference survives only if the encoder prints enough digits.
    record.originalModificationDate = 788'000'000.123456;
    record.cacheCreationDate = 788'000'000.123457;
    record.formatVersion = 4;
    record.sourceByteSize = 1234;
    record.sourceWidth = 6000;
    record.sourceHeight = 4000;
    record.xmpTransform.orientation = 6;
    auto back = CacheMetadata::decode(record.encoded());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, record);

    // The smallest readable state, kept without outer braces so that it can be joined to other
    // keys below.
    const std::string state = R"("xmpTransform":{"rotation":0,"hasCrop":false})";
    // With only modificationDate present, that value fills both dates, and a missing formatVersion
    // reads as 1.
    auto older = CacheMetadata::decode("{\"modificationDate\":5," + state + "}");
    ASSERT_TRUE(older);
    EXPECT_EQ(older->cacheCreationDate, 5);
    EXPECT_EQ(older->originalModificationDate, 5);
    EXPECT_EQ(older->formatVersion, 1);  // stale for every image
    auto undated = CacheMetadata::decode("{" + state + "}");
    ASSERT_FALSE(undated);
    EXPECT_EQ(undated.error(), "Missing date information");
    // Dates alone are not enough: a record without xmpTransform is refused.
    EXPECT_FALSE(CacheMetadata::decode(R"({"cacheCreationDate":1,"originalModificationDate":1})"));
    EXPECT_FALSE(CacheMetadata::decode("garbage"));
    // A wrong type in sourceByteSize costs only that field and the record stays readable, unlike a
    // wrong type inside the state, which refuses the state.
    auto wrongSize = CacheMetadata::decode(
        "{\"cacheCreationDate\":1,\"originalModificationDate\":1,\"sourceByteSize\":\"x\"," +
        state + "}");
    ASSERT_TRUE(wrongSize);
    EXPECT_FALSE(wrongSize->sourceByteSize);
}

// Basic values recorded as 0 stay 0 (shadows aside, which stay absent); at 0
// they are neutral, so the state names no develop settings and the levels
// keep the names of an image without a sidecar.
TEST(XMPTransformStateBuilder, RecordedZerosStayWithoutMakingDevelopSettings) {
    // Exposure and contrast are not set here, so the zeros expected for them below come from the
    // defaults of CameraRawSettings.
    CameraRawSettings defaults;
    defaults.hasSettings = true;
    defaults.saturation = 0;
    defaults.vibrance = 0;
    defaults.temperature = 0;
    const auto none = XMPTransformState::fromSettings(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(none, XMPTransformState{});
    const auto zeros = XMPTransformState::fromSettings(defaults, std::nullopt, std::nullopt);
    // Comparing an optional with 0 fails when it is absent, so these lines check presence as well
    // as value.
    EXPECT_EQ(zeros.exposure, 0.0f);
    EXPECT_EQ(zeros.contrast, 0.0);
    EXPECT_EQ(zeros.saturation, 0.0);
    EXPECT_EQ(zeros.vibrance, 0.0);
    EXPECT_EQ(zeros.temperature, 0);
    EXPECT_FALSE(zeros.shadows);
    EXPECT_FALSE(zeros.hasDevelopSettings());
    EXPECT_FALSE(zeros.requiresDevelop());
    // Recorded zeros make a different state from no settings at all, even though neither has
    // develop settings.
    EXPECT_NE(zeros, none);
    // A false result for these two optionals means absent, not switched off: the flags are kept
    // only when there is an adjustment for them to act on.
    defaults.preserveColors = false;
    defaults.preserveHighlights = false;
    const auto flags = XMPTransformState::fromSettings(defaults, std::nullopt, std::nullopt);
    EXPECT_FALSE(flags.preserveColors) << "no adjustment at 0";
    EXPECT_FALSE(flags.preserveHighlights) << "no raise at 0";
}

// Each row edits default settings, builds a state and tests the result with its own predicate,
// since the rows look at different fields.
TEST(XMPTransformStateBuilder, MapsTheStoredSettingsFieldByField) {
    struct Case {
        const char* name;
        std::function<void(CameraRawSettings&)> set;
        std::function<bool(const XMPTransformState&)> holds;
    };
    const Case cases[] = {
        {"exposure from the newer process",
         [](CameraRawSettings& s) {
             // When both exposures are present the 2012 one wins, so the result is 0.7 and not 2.
             // It is compared as a float because the state stores it narrowed.
             s.exposure = 2;
             s.exposure2012 = 0.7;
         },
         [](const XMPTransformState& t) { return t.exposure == 0.7f; }},
        {"exposure from the older process",
         [](CameraRawSettings& s) {
             // The newer value has to be cleared first, or it would take precedence over the older
             // one.
             s.exposure2012.reset();
             s.exposure = 1.5;
         },
         [](const XMPTransformState& t) { return t.exposure == 1.5f; }},
        {"highlights never", [](CameraRawSettings& s) { s.highlights2012 = 40; },
         [](const XMPTransformState& t) { return !t.highlights && !t.whites; }},
        {"preserve highlights only off with raised tone",
         [](CameraRawSettings& s) {
             // Contrast 10 is enough to count as raised tone, so the off flag is recorded here;
             // the next row leaves the contrast out and the flag disappears.
             s.preserveHighlights = false;
             s.contrast2012 = 10;
         },
         [](const XMPTransformState& t) { return t.preserveHighlights == false; }},
        {"preserve highlights off without raised tone",
         [](CameraRawSettings& s) { s.preserveHighlights = false; },
         [](const XMPTransformState& t) { return !t.preserveHighlights; }},
        {"preserve colours off with a tint",
         [](CameraRawSettings& s) {
             s.preserveColors = false;
             s.tint = 5;
         },
         [](const XMPTransformState& t) { return t.preserveColors == false; }},
        {"sharpening details default with sharpness",
         [](CameraRawSettings& s) { s.sharpness = 20; },
         [](const XMPTransformState& t) {
             // Only sharpness was set; the other three are filled with 1.0, 25 and 0.
             return t.sharpness == 20 && t.sharpenRadius == 1.0 && t.sharpenDetail == 25 &&
                    t.sharpenEdgeMasking == 0;
         }},
        {"sharpening off below 1",
         [](CameraRawSettings& s) {
             // Sharpness 0 also discards the radius that was set explicitly.
             s.sharpness = 0;
             s.sharpenRadius = 2;
         },
         [](const XMPTransformState& t) { return !t.sharpness && !t.sharpenRadius; }},
        {"wheels switched off",
         [](CameraRawSettings& s) {
             s.mgColorWheels = "w";
             s.wheelsEnabled = false;
         },
         [](const XMPTransformState& t) { return !t.mgColorWheels; }},
        {"lut flag only with a lut",
         [](CameraRawSettings& s) {
             // The false flag is kept because a lut name goes with it.
             s.lutEnabled = false;
             s.lutName = "Warm";
         },
         [](const XMPTransformState& t) { return t.lutEnabled == false && t.lutName == "Warm"; }},
        {"unknown look dropped", [](CameraRawSettings& s) { s.mgLook = "sepia"; },
         [](const XMPTransformState& t) { return !t.look; }},
        {"known look", [](CameraRawSettings& s) { s.mgLook = "bw"; },
         [](const XMPTransformState& t) { return t.look == "bw"; }},
        {"vignette", [](CameraRawSettings& s) { s.postCropVignetteAmount = -20; },
         [](const XMPTransformState& t) { return t.vignette == "a-20|50|0|50|0"; }},
        {"embedded profile", [](CameraRawSettings& s) { s.cameraProfile = "Embedded"; },
         [](const XMPTransformState& t) { return !t.profile; }},
        {"crop through floats",
         [](CameraRawSettings& s) {
             s.hasCrop = true;
             s.cropLeft = 0.1;
             s.cropTop = 0;
             s.cropRight = 1;
             s.cropBottom = 1;
         },
         [](const XMPTransformState& t) {
             // The edge goes from double to float and back, so 0.1 becomes 0.10000000149011612;
             // comparing with plain 0.1 would fail.
             return t.hasCrop && t.cropLeft == static_cast<double>(0.1f);
         }},
        {"whole-frame crop is none",
         [](CameraRawSettings& s) {
             s.hasCrop = true;
             // An inset of 0.0001 on one side is within the tolerance for a full frame, so both
             // the crop flag and the edges are dropped.
             s.cropLeft = 0.0001;
             s.cropTop = 0;
             s.cropRight = 1;
             s.cropBottom = 1;
         },
         [](const XMPTransformState& t) { return !t.hasCrop && !t.cropLeft; }},
        {"small straighten dropped", [](CameraRawSettings& s) { s.mgStraighten = 0.005; },
         [](const XMPTransformState& t) { return !t.mgStraighten; }},
        {"lens switched on without a name",
         [](CameraRawSettings& s) {
             s.lensProfileEnable = true;
             s.lensProfileVignettingScale = 50;
         },
         [](const XMPTransformState& t) {
             // Enabling correction without a profile name selects "auto". The vignetting scale of
             // 50 takes the middle place, and the other two stay at 100.
             return t.lensProfile == "auto" && t.lensScales == "100/50/100";
         }},
    };
    for (const Case& c : cases) {
        CameraRawSettings settings;
        c.set(settings);
        EXPECT_TRUE(c.holds(XMPTransformState::fromSettings(settings, 6, std::nullopt))) << c.name;
    }
}

TEST(XMPTransformStateBuilder, LensCatalogueAloneGivesALensOnlyState) {
    // The stub answers "Lens A" for whatever it is asked, so the result does not depend on a real
    // catalogue. It replaces a shared lookup, and the reset has to follow before other tests run.
    cameraraw::MGLensCatalog::setDefaultProfileLookupForTesting(
        [](std::string_view) { return std::optional<std::string>("Lens A"); });
    const auto state = XMPTransformState::fromSettings(std::nullopt, std::nullopt,
                                                       platform::URL::fileURL("/p/a.jpg"));
    cameraraw::MGLensCatalog::resetForTesting();
    // Comparing whole states also proves that nothing besides the two lens fields was set.
    XMPTransformState expected;
    expected.lensProfile = "Lens A";
    expected.lensScales = "100/100/100";
    EXPECT_EQ(state, expected);
    EXPECT_TRUE(state.requiresDevelop());
}

}  // namespace
