/*
 * Checks how develop settings are pasted by family: the composite of two payloads, the section
 * bits that bypass each family, and the stored list of checked families. The two helper payloads
 * hold different values in the fields they both set, so an assertion can tell which side a result
 * came from. The last test works on the process-wide standard defaults, so it removes its key
 * before it starts and again when it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "camera-raw/CameraRawDefaults.hpp"
#include "platform/UserDefaults.hpp"
#include "raw-editor/PasteSpecialFamily.hpp"

namespace cameraraw {
namespace {

using F = PasteSpecialFamily;
using Payload = RawDevelopClipboard::Payload;

Payload source() {
    Payload p = Payload::fromSettings(std::nullopt);
    p.values[0] = 1.0;
    p.values[12] = 60;
    p.printSimulation = true;
    p.cmykSimulation = false;
    p.straighten = 3.0f;
    p.crop.left = 0.2f;
    p.lutPath = "/luts/a.cube";
    // 0x10 is the bit that the lut family carries over. 0x01 belongs to none of the families
    // pasted below, so it must not turn up in a result.
    p.sectionsBypassed = 0x10 | 0x01;
    return p;
}

// Crop, lutPath and printSimulation are not set here, so finding source()'s values for them in a
// composite shows they were pasted.
Payload target() {
    Payload p = Payload::fromSettings(std::nullopt);
    p.values[0] = -2.0;
    p.values[12] = 10;
    p.cmykSimulation = true;
    p.straighten = -1.0f;
    p.sectionsBypassed = 0x02 | 0x04;
    return p;
}

TEST(PasteSpecialFamilyTest, CompositeTakesOnlyTheCheckedFamilies) {
    const auto crop = pasteSpecialComposite(source(), target(), {F::crop});
    EXPECT_TRUE(crop.toCameraRawSettings().hasCrop);
    EXPECT_EQ(crop.crop.left, 0.2f);
    // The straighten angle is not part of the crop family, so the target's -1 survives a crop
    // paste.
    EXPECT_EQ(crop.straighten, -1.0f);
    EXPECT_EQ(crop.values[0], -2.0);
    EXPECT_EQ(crop.sectionsBypassed, 0x02 | 0x04);  // crop carries no section bits

    const auto detail = pasteSpecialComposite(source(), target(), {F::detail});
    EXPECT_EQ(detail.values[12], 60);
    EXPECT_EQ(detail.values[0], -2.0);

    const auto film = pasteSpecialComposite(source(), target(), {F::filmSimulation});
    EXPECT_EQ(film.printSimulation, true);
    // The two simulations are separate families: pasting film leaves the target's true here, and
    // pasting print brings the source's false.
    EXPECT_EQ(film.cmykSimulation, true);
    const auto print = pasteSpecialComposite(source(), target(), {F::printSimulation});
    EXPECT_EQ(print.cmykSimulation, false);

    const auto lut = pasteSpecialComposite(source(), target(), {F::lut});
    EXPECT_EQ(lut.lutPath, "/luts/a.cube");
    // Only the family's own bit is taken from the source and joined to the target's: 0x10 with
    // 0x06 gives 0x16, and the source's 0x01 is dropped.
    EXPECT_EQ(lut.sectionsBypassed, 0x10 | 0x02 | 0x04);
    Payload unmasked = source();
    // A source without any mask adds no bits, so the target's 0x06 comes through unchanged.
    unmasked.sectionsBypassed.reset();
    EXPECT_EQ(pasteSpecialComposite(unmasked, target(), {F::lut}).sectionsBypassed, 0x02 | 0x04);
}

TEST(PasteSpecialFamilyTest, EachFamilysSectionBitsBypassItsOwnFields) {
    quillmarsh::CameraRawSettings stored;
    stored.exposure2012 = 1;
    stored.sharpness = 5;
    stored.mgCurve = "0,0.1;1,1";
    stored.printSimulation = true;
    stored.cmykSimulation = true;
    stored.lutPath = "/luts/a.cube";
    stored.ofxPlugin = "test.gain";
    using S = quillmarsh::CameraRawSettings;
    // Maps a family to a check that one of its fields is still set. Families missing from the map,
    // such as crop, are skipped by the loop.
    const std::map<F, std::function<bool(const S&)>> owned{
        {F::basic, [](const S& s) { return s.exposure2012.has_value(); }},
        {F::detail, [](const S& s) { return s.sharpness.has_value(); }},
        {F::toneCurve, [](const S& s) { return s.mgCurve.has_value(); }},
        {F::filmSimulation, [](const S& s) { return s.printSimulation.has_value(); }},
        {F::printSimulation, [](const S& s) { return s.cmykSimulation.has_value(); }},
        {F::lut, [](const S& s) { return s.lutPath.has_value(); }},
        {F::ofx, [](const S& s) { return s.ofxPlugin.has_value(); }},
    };
    for (const PasteSpecialFamilyInfo& info : pasteSpecialFamilies) {
        if (!owned.contains(info.family)) continue;
        S masked = stored;
        masked.sectionsBypassed = info.bypassBits;
        // The field must be present without the mask, or its absence in the next check would prove
        // nothing about the bits.
        EXPECT_TRUE(owned.at(info.family)(stored));
        EXPECT_FALSE(owned.at(info.family)(effectiveCameraRawSettings(masked))) << info.rawValue;
    }
}

TEST(PasteSpecialFamilyTest, CheckedFamiliesRoundTripThroughTheDefaults) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CameraRawDefaults::pasteSpecialFamilies.key();
    defaults.removeObject(key);
    // With no stored value, every family counts as checked.
    EXPECT_EQ(loadCheckedPasteSpecialFamilies().size(), pasteSpecialFamilies.size());

    saveCheckedPasteSpecialFamilies({F::crop, F::basic});
    // Loading gives the families in their own fixed order, not the order they were saved in.
    EXPECT_EQ(loadCheckedPasteSpecialFamilies(), (std::vector<F>{F::basic, F::crop}));
    // Names that match no family are dropped, and the known ones beside them are kept.
    defaults.set(key, platform::ValueArray{"lut", "unknown"});
    EXPECT_EQ(loadCheckedPasteSpecialFamilies(), std::vector<F>{F::lut});
    // A stored empty list means nothing is checked, unlike a missing key, which means everything
    // is.
    saveCheckedPasteSpecialFamilies({});
    EXPECT_TRUE(loadCheckedPasteSpecialFamilies().empty());
    // A plain string in place of an array is treated like a missing value, so all families come
    // back.
    defaults.set(key, "basic");
    EXPECT_EQ(loadCheckedPasteSpecialFamilies().size(), pasteSpecialFamilies.size());
    defaults.removeObject(key);
}

}  // namespace
}  // namespace cameraraw
