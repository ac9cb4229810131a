/*
 * Checks how stored camera raw settings become develop inputs: the crop, the bypassed sections,
 * the slider slots, the lens profile, the curve and wheel texts and the built-in look names. Most
 * tests walk a table of inputs with the expected result beside each. Helpers built on the
 * cameraRawFields table make settings with the optional fields absent or present and list which
 * ones a call removed, so the bypass test can name exact fields. Unusable input is expected to
 * give a fallback or an empty result. The lens test replaces the catalogue's shared lookup and
 * resets it before it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "camera-raw/DevelopPayloadSupport.hpp"
#include "camera-raw/MGLensCatalog.hpp"

namespace cameraraw {
namespace {

using quillmarsh::cameraRawFields;
using quillmarsh::CameraRawMember;
using quillmarsh::CameraRawSettings;
using quillmarsh::RawCropRect;
using S = CameraRawSettings;

// Comparisons with a NaN are false, so a range check that only looks for values outside the range
// would let it through. The crop cases below guard against that.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Settings in which every optional field is absent.
CameraRawSettings allAbsent() {
    // Default settings are not enough here, because they already hold stored zeros. Each table
    // entry carries a pointer to a member of one of several types, and the visit resets whichever
    // field it points to.
    CameraRawSettings settings;
    for (const auto& field : cameraRawFields)
        std::visit(
            [&](auto member) {
                // A plain bool has no reset(), so the branch must be dropped at compile time; an
                // ordinary if would not compile for that type.
                if constexpr (!std::is_same_v<std::remove_reference_t<decltype(settings.*member)>,
                                              bool>)
                    (settings.*member).reset();
            },
            field.member);
    return settings;
}

// Settings in which every optional field holds some value.
CameraRawSettings allPresent() {
    CameraRawSettings settings;
    for (const auto& field : cameraRawFields)
        std::visit(
            [&](auto member) {
                using Field = std::remove_reference_t<decltype(settings.*member)>;
                // The values are empty ones, such as 0, false or an empty string. What counts is
                // that the fields are present, so tests that use these settings should look at
                // presence and not at values.
                if constexpr (!std::is_same_v<Field, bool>)
                    settings.*member = typename Field::value_type{};
            },
            field.member);
    return settings;
}

bool isPresent(const CameraRawSettings& settings, const CameraRawMember& member) {
    return std::visit(
        [&](auto pointer) {
            // A plain bool cannot be absent and counts as present, so such a field can never turn
            // up in the list made by cleared.
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(settings.*pointer)>, bool>)
                return true;
            else
                return (settings.*pointer).has_value();
        },
        member);
}

// The fields present in `before` and absent in `after`.
std::vector<CameraRawMember> cleared(const CameraRawSettings& before,
                                     const CameraRawSettings& after) {
    // The result follows the order of cameraRawFields. Lists compared with it must name their
    // fields in that same order, or they differ even with the same members.
    std::vector<CameraRawMember> members;
    for (const auto& field : cameraRawFields)
        if (isPresent(before, field.member) && !isPresent(after, field.member))
            members.push_back(field.member);
    return members;
}

TEST(DevelopPayloadSupport, CropRectKeepsOnlyValidStoredCrops) {
    // The whole picture, which is also the answer for any crop that is refused. One bad edge
    // discards all four; the good ones are not kept.
    const RawCropRect full{0, 0, 1, 1};
    struct Case {
        bool hasCrop;
        std::optional<double> left, top, right, bottom;
        RawCropRect expected;
    };
    // Edges are fractions of the picture. The narrow cases have a width of 0.2005 - 0.2 = 0.0005
    // and a height of 0.0009, both too small, while a crop that touches 0 and 1 exactly is still
    // valid.
    const Case cases[] = {
        {true, 0.1, 0.2, 0.9, 0.8, {0.1f, 0.2f, 0.9f, 0.8f}},
        {true, 0, 0, 1, 1, full},
        {false, 0.1, 0.2, 0.9, 0.8, full},  // edges without the flag
        {true, 0.1, std::nullopt, 0.9, 0.8, full},
        {true, 0.2, 0.2, 0.2005, 0.9, full},  // width not above 0.001
        {true, 0.2, 0.2, 0.9, 0.2009, full},  // height not above 0.001
        {true, -0.01, 0.2, 0.9, 0.8, full},
        {true, 0.1, -0.01, 0.9, 0.8, full},
        {true, 0.1, 0.2, 1.01, 0.8, full},
        {true, 0.1, 0.2, 0.9, 1.01, full},
        {true, 0.9, 0.2, 0.1, 0.8, full},  // edges swapped
        {true, nan, 0.2, 0.9, 0.8, full},
        {true, 0.1, 0.2, 0.9, nan, full},
    };
    for (const auto& c : cases) {
        S settings;
        settings.hasCrop = c.hasCrop;
        settings.cropLeft = c.left;
        settings.cropTop = c.top;
        settings.cropRight = c.right;
        settings.cropBottom = c.bottom;
        const RawCropRect crop = cropRect(settings);
        // -9 merely marks an absent edge in the message; no case uses it as a value.
        EXPECT_EQ(crop, c.expected)
            << c.hasCrop << " " << c.left.value_or(-9) << " " << c.top.value_or(-9) << " "
            << c.right.value_or(-9) << " " << c.bottom.value_or(-9);
    }
}

TEST(DevelopPayloadSupport, BypassBitsClearTheirSectionsOnly) {
    const CameraRawSettings full = allPresent();
    auto withMask = [&](std::optional<std::int64_t> mask) {
        CameraRawSettings settings = full;
        settings.sectionsBypassed = mask;
        return settings;
    };
    // No usable low bit: unchanged, mask included.
    for (std::optional<std::int64_t> mask : {std::optional<std::int64_t>{}, std::optional{-1L},
                                             std::optional{0L}, std::optional{256L}}) {
        // -1 has its low bits set and still changes nothing, so a negative number counts as no
        // mask. 256 has bit 8 alone, which belongs to no section.
        const CameraRawSettings settings = withMask(mask);
        EXPECT_TRUE(cleared(settings, effectiveCameraRawSettings(settings)).empty())
            << mask.value_or(-99);
    }

    const CameraRawMember mask = &S::sectionsBypassed;
    struct Case {
        std::int64_t mask;
        // Listed in the order of cameraRawFields, as that is how cleared returns them.
        std::vector<CameraRawMember> fields;  // cleared besides the mask
    };
    // Bits 1 to 7, one section each. Bit 0 has many more fields and is checked by count further
    // down.
    const Case cases[] = {
        {2, {&S::preserveHighlights, &S::preserveColors, &S::mgCurve}},
        {4,
         {&S::sharpness, &S::sharpenRadius, &S::sharpenDetail, &S::sharpenEdgeMasking,
          &S::denoise}},
        {8, {&S::grainAmount, &S::printSimulation, &S::cmykSimulation}},
        {16,
         {&S::lutPath, &S::lutName, &S::lutDomain, &S::lutEnabled, &S::ofxPlugin, &S::ofxParams,
          &S::ofxEnabled}},
        {32, {&S::cameraProfile, &S::mgLook}},
        {64,
         {&S::postCropVignetteAmount, &S::postCropVignetteMidpoint, &S::postCropVignetteFeather,
          &S::postCropVignetteRoundness, &S::postCropVignetteHighlightContrast}},
        {128, {&S::wheelsEnabled, &S::mgColorWheels}},
    };
    for (const auto& c : cases) {
        std::vector<CameraRawMember> expected = c.fields;
        std::vector<CameraRawMember> got =
            cleared(full, effectiveCameraRawSettings(withMask(c.mask)));
        // A bypass that takes effect also clears the mask, which would otherwise appear in each
        // list. Erasing it here passes whether or not it was cleared; the counts below include it
        // and so check that part.
        std::erase(got, mask);
        EXPECT_EQ(got, expected) << "mask " << c.mask;
    }

    // Bit 8 and above are ignored; the basic section is the 23 tone and colour fields.
    const CameraRawSettings basic = effectiveCameraRawSettings(withMask(257));
    const auto basicCleared = cleared(full, basic);
    // The 23 fields of the section and the mask itself.
    EXPECT_EQ(basicCleared.size(), 24u);
    // An optional in a condition tells whether it is present, not whether its value is zero, so
    // the zeros from allPresent count as true.
    EXPECT_FALSE(basic.exposure2012 || basic.contrast4 || basic.temperature ||
                 basic.sectionsBypassed);
    EXPECT_TRUE(basic.brightness && basic.clarity2012);

    // Every section at once: 50 fields and the mask; applying again changes nothing.
    const CameraRawSettings all = effectiveCameraRawSettings(withMask(255));
    // The sections add up: 23 + 3 + 5 + 3 + 7 + 2 + 5 + 2 = 50, and the mask makes 51. No field is
    // shared between two sections.
    EXPECT_EQ(cleared(full, all).size(), 51u);
    // Fields that belong to no section and survive even a full bypass, among them the vignette
    // style, although the other vignette fields listed above go.
    for (CameraRawMember kept :
         {CameraRawMember{&S::hslEnabled}, CameraRawMember{&S::mgHSLCurves},
          CameraRawMember{&S::lensProfileEnable}, CameraRawMember{&S::lensProfileName},
          CameraRawMember{&S::cropLeft}, CameraRawMember{&S::mgStraighten},
          CameraRawMember{&S::postCropVignetteStyle}})
        EXPECT_TRUE(isPresent(all, kept));
    // Holds because the first pass removed the mask, so the second finds no section to clear.
    EXPECT_TRUE(cleared(all, effectiveCameraRawSettings(all)).empty());
}

TEST(DevelopPayloadSupport, DevelopValuesFillSlotsWithTheirFallbacks) {
    EXPECT_EQ(developValues(allAbsent()), defaultDevelopValues);
    EXPECT_EQ(developValues(CameraRawSettings{}), defaultDevelopValues);  // stored zeros
    // Fallbacks are not simply zero: an absent sharpening radius, slot 13, becomes 1.
    EXPECT_EQ(defaultDevelopValues[13], 1);
    EXPECT_EQ(defaultDevelopValues[16], 100);

    struct Case {
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*set)(S&);
        std::size_t slot;
        double expected;
    };
    // Where both process versions are stored, the 2012 value wins: -0.5 over 1.5 for exposure, 30
    // over 10 for shadows. The older field counts when it stands alone.
    const Case cases[] = {
        {[](S& s) { s.exposure = 1.5; }, 0, 1.5},  // older process when the 2012 one is absent
        {[](S& s) { s.exposure = 1.5, s.exposure2012 = -0.5; }, 0, -0.5},
        {[](S& s) { s.contrast = 20; }, 3, 20},
        {[](S& s) { s.shadows2012 = 30, s.shadows = 10; }, 4, 30},
        {[](S& s) { s.temperature = 5500; }, 1, 5500},
        {[](S& s) { s.tint = -7; }, 2, -7},
        {[](S& s) { s.saturationLab = 9; }, 7, 9},
        {[](S& s) { s.densitySmart = 4; }, 10, 4},
        {[](S& s) { s.sharpenRadius = 1.3; }, 13, 1.3},
        {[](S& s) { s.sharpenDetail = 40; }, 14, 40},
        {[](S& s) { s.lensProfileChromaticAberrationScale = 80; }, 18, 80},
        {[](S& s) { s.postCropVignetteMidpoint = 20; }, 20, 20},
        {[](S& s) { s.postCropVignetteRoundness = -30; }, 21, -30},
        {[](S& s) { s.postCropVignetteFeather = 70; }, 22, 70},
        {[](S& s) { s.postCropVignetteHighlightContrast = 5; }, 23, 5},
    };
    for (const auto& c : cases) {
        S settings = allAbsent();
        c.set(settings);
        const DevelopValues values = developValues(settings);
        EXPECT_DOUBLE_EQ(values[c.slot], c.expected) << "slot " << c.slot;
        // The remaining slots must keep their fallbacks, which catches a field that is written to
        // a second slot as well.
        for (std::size_t slot = 0; slot < values.size(); ++slot) {
            if (slot == c.slot) continue;
            EXPECT_EQ(values[slot], defaultDevelopValues[slot]) << slot;
        }
    }
}

TEST(DevelopPayloadSupport, LensTripleFollowsSettingsThenCatalogue) {
    int catalogueCalls = 0;
    // The lookup is shared state of the catalogue and this lambda refers to a local counter, so it
    // must not outlive the test; resetForTesting below removes it.
    MGLensCatalog::setDefaultProfileLookupForTesting([&](std::string_view path) {
        ++catalogueCalls;
        return path == "/photos/known.cr2" ? std::optional<std::string>("Lens A") : std::nullopt;
    });
    const auto known = platform::URL::fileURL("/photos/known.cr2");
    const auto unknown = platform::URL::fileURL("/photos/unknown.cr2");
    // Has the same path as the known file but is not a file URL, so it must not be looked up, even
    // though the catalogue would find that path.
    const auto web = platform::URL::fromString("https://example.org/photos/known.cr2");
    ASSERT_TRUE(web);
    auto settings = [](std::optional<bool> enable, std::optional<std::string> name,
                       std::optional<std::string> setup) {
        S s;
        s.lensProfileEnable = enable;
        s.lensProfileName = std::move(name);
        s.lensProfileSetup = std::move(setup);
        return std::optional<S>(s);
    };
    struct Case {
        std::optional<S> settings;
        std::optional<platform::URL> url;
        LensProfileTriple expected;
    };
    // A switch stored in the settings decides, and the name then comes from the settings too, an
    // empty one counting as none. Without a switch the catalogue decides: a known file is enabled.
    // Its name replaces the stored one unless the setup is custom and has a name of its own, so
    // "Mine" stays with "CUSTOM" but yields to "Lens A" with "LensDefaults". The last member is
    // false for a custom setup in any letter case.
    const Case cases[] = {
        {std::nullopt, std::nullopt, {false, std::nullopt, true}},
        {std::nullopt, known, {true, "Lens A", true}},
        {std::nullopt, unknown, {false, std::nullopt, true}},
        {std::nullopt, web, {false, std::nullopt, true}},
        {settings(false, "Mine", std::nullopt), known, {false, "Mine", true}},
        {settings(true, "", "Custom"), unknown, {true, std::nullopt, false}},
        {settings(std::nullopt, "Mine", "CUSTOM"), known, {true, "Mine", false}},
        {settings(std::nullopt, std::nullopt, "custom"), known, {true, "Lens A", false}},
        {settings(std::nullopt, "Mine", "LensDefaults"), known, {true, "Lens A", true}},
        {settings(std::nullopt, "Mine", "Custom"), unknown, {false, "Mine", false}},
    };
    for (const auto& c : cases) {
        const LensProfileTriple triple = lensProfileTriple(c.settings, c.url);
        EXPECT_EQ(triple, c.expected)
            << (c.url ? c.url->absoluteString() : "no URL") << " -> " << triple.enable << " "
            << triple.name.value_or("(none)") << " " << triple.automatic;
    }

    // Set back to zero because the table above has already used the lookup.
    catalogueCalls = 0;
    lensProfileTriple(settings(false, "Mine", std::nullopt), known);
    EXPECT_EQ(catalogueCalls, 0);  // the settings' own switch is not second-guessed

    MGLensCatalog::resetForTesting();  // no database: nothing is known
    EXPECT_FALSE(MGLensCatalog::defaultProfileNameForFileAtPath("/photos/known.cr2"));
    EXPECT_EQ(lensProfileTriple(std::nullopt, known),
              (LensProfileTriple{false, std::nullopt, true}));
}

TEST(DevelopPayloadSupport, ToneCurveTexts) {
    using Curve = std::optional<std::vector<float>>;
    struct Case {
        std::optional<std::string> text;
        Curve expected;
    };
    // Two notations lead to the same flat list of x and y. With semicolons, each piece is a point;
    // empty pieces are skipped, but a piece with one number spoils the whole text, and at least
    // two points are needed. With commas alone, five numbers are heights at x = 0, 0.25, 0.5, 0.75
    // and 1. In "0,0.1,x,0.5,0.9,1.5" the x is skipped, which leaves five, and 1.5 is limited to
    // 1.
    const Case cases[] = {
        {"0.0000,0.0000;0.5000,0.6000;1.0000,1.0000", std::vector<float>{0, 0, 0.5f, 0.6f, 1, 1}},
        {"0,0;1,1", std::vector<float>{0, 0, 1, 1}},
        {"-1,2;0.5,nan;;1,1", std::nullopt},  // "nan" is no number: a one-number piece
        {"-1,2;0.5,0.5;;1,1", std::vector<float>{0, 1, 0.5f, 0.5f, 1, 1}},  // clamped
        {"0,0;0.5;1,1", std::nullopt},
        {"0,0;", std::nullopt},  // one point
        {"0,0.1,0.5,0.9,1", std::vector<float>{0, 0, 0.25f, 0.1f, 0.5f, 0.5f, 0.75f, 0.9f, 1, 1}},
        {"0,0.1,x,0.5,0.9,1.5",
         std::vector<float>{0, 0, 0.25f, 0.1f, 0.5f, 0.5f, 0.75f, 0.9f, 1, 1}},
        {"0,0.5,1", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        S settings;
        settings.mgCurve = c.text;
        EXPECT_EQ(toneCurveValues(settings), c.expected) << c.text.value_or("(absent)");
    }
}

TEST(DevelopPayloadSupport, ColorWheelTextsGiveNineteenNumbers) {
    // Writes consecutive numbers separated by commas: a count of 3 from -10 gives -10, -9 and -8,
    // each with six decimals.
    auto numbers = [](int count, double value) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i) text += ',';
            text += std::to_string(value + i);
        }
        return text;
    };
    auto wheels = [](std::string text) {
        S settings;
        settings.mgColorWheels = std::move(text);
        return colorWheelValues(settings);
    };
    // Sixteen numbers are the least that is accepted. The three that are missing are filled in
    // with 0.12, 0.22 and 0.22.
    auto sixteen = wheels(numbers(16, 0));
    ASSERT_TRUE(sixteen);
    ASSERT_EQ(sixteen->size(), 19u);
    EXPECT_EQ((*sixteen)[15], 15);
    EXPECT_EQ(std::vector<double>(sixteen->begin() + 16, sixteen->end()),
              (std::vector<double>{0.12, 0.22, 0.22}));

    auto eighteen = wheels(numbers(18, 0) + ",x,,");  // items that are not numbers are skipped
    ASSERT_TRUE(eighteen);
    EXPECT_EQ((*eighteen)[17], 17);
    // Eighteen were given, so the last place alone takes its fallback.
    EXPECT_EQ((*eighteen)[18], 0.22);

    // The numbers run from -10 to 14. The nineteenth is -10 + 18 = 8, and the rest are dropped.
    auto many = wheels(numbers(25, -10));  // not clamped, cut to 19
    ASSERT_TRUE(many);
    EXPECT_EQ(many->size(), 19u);
    EXPECT_EQ(many->front(), -10);
    EXPECT_EQ(many->back(), 8);

    EXPECT_FALSE(wheels(numbers(15, 0)));
    EXPECT_FALSE(wheels(numbers(15, 0) + ",1 "));  // a trailing blank is not a number
    EXPECT_FALSE(wheels(""));
    EXPECT_FALSE(colorWheelValues(S{}));
}

TEST(DevelopPayloadSupport, HSLCurveTexts) {
    using Flat = std::optional<std::vector<double>>;
    struct Case {
        std::string text;
        Flat expected;
    };
    // A text holds segments split by semicolons, each a curve index from 0 to 5, a colon and
    // points split by bars. The result lists six curves, each as a count followed by its pairs:
    // index 1 with two points gives 0, then 2 and four numbers, then four zeros. Bad points are
    // skipped one by one, and empty pieces between colons are dropped, so "::0:0,0.9" is still
    // curve 0. When nothing but neutral curves remains, there is no result.
    const Case cases[] = {
        {"1:0.0000,0.9000|1.0000,0.5000", std::vector<double>{0, 2, 0, 0.9, 1, 0.5, 0, 0, 0, 0}},
        {"5:0,2|bad|0.5|1,-1", std::vector<double>{0, 0, 0, 0, 0, 2, 0, 1, 1, 0}},  // clamped
        {"7:0,0.9", std::nullopt},  // index out of range
        {"x:0,0.9;:;2:", std::nullopt},
        {"2:0,0.9|1,0.5;2:0,0.5|1,0.5", std::nullopt},  // the later segment wins: neutral
        {"::0:0,0.9", std::vector<double>{1, 0, 0.9, 0, 0, 0, 0, 0}},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        S settings;
        settings.mgHSLCurves = c.text;
        EXPECT_EQ(hslCurveValues(settings), c.expected) << c.text;
    }

    struct Neutral {
        std::vector<double> list;
        bool neutral;
    };
    // A curve is neutral when its heights are 0.5, so 0.6 at x = 0.3 is enough to fail. A negative
    // count stands for no points.
    const Neutral lists[] = {
        {{2, 0, 0.5, 1, 0.5}, true},
        {{1, 0.3, 0.6}, false},
        {{2, 0, 0.5}, true},  // the count is limited to the pairs left
        {{-3, 0, 0.9}, true},
        {{0, 0, 0, 0, 0, 0, 1, 0, 0.9}, true},  // a seventh curve is ignored
        {{}, true},
    };
    for (const auto& l : lists) EXPECT_EQ(hslCurvesAreNeutral(l.list), l.neutral);
}

TEST(DevelopPayloadSupport, BuiltInLookNamesMatchExactly) {
    EXPECT_EQ(builtInLookName("bw"), "Black & White");
    EXPECT_EQ(builtInLookName("kodak-tri-x-400"), "Kodak Tri-X 400");
    // An absent name, an empty one, other letter case and a leading blank each give no look: the
    // name is neither trimmed nor folded.
    for (std::optional<std::string_view> other :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
          std::optional<std::string_view>{"BW"}, std::optional<std::string_view>{" bw"}})
        EXPECT_FALSE(builtInLookName(other));
}

}  // namespace
}  // namespace cameraraw
