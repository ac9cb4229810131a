#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera-raw/CameraRawDefaults.hpp"
#include "camera-raw/PasteSpecialFamily.hpp"
#include "platform/UserDefaults.hpp"

namespace cameraraw {
namespace {

using F = PasteSpecialFamily;
using Payload = RawDevelopClipboard::Payload;

Payload source() {
    Payload p = Payload::fromSettings(std::nullopt);
    p.settings.exposure2012 = 1.0;
    p.settings.sharpness = 60;
    p.settings.printSimulation = true;
    p.settings.cmykSimulation = false;
    p.settings.mgStraighten = 3.0;
    p.settings.hasCrop = true;
    p.settings.cropLeft = 0.2;
    p.settings.lutPath = "/luts/a.cube";
    p.settings.sectionsBypassed = 0x10 | 0x01;
    return p;
}

Payload target() {
    Payload p = Payload::fromSettings(std::nullopt);
    p.settings.exposure2012 = -2.0;
    p.settings.sharpness = 10;
    p.settings.cmykSimulation = true;
    p.settings.mgStraighten = -1.0;
    p.settings.sectionsBypassed = 0x02 | 0x04;
    return p;
}

TEST(PasteSpecialFamilyTest, CompositeTakesOnlyTheCheckedFamilies) {
    const auto crop = pasteSpecialComposite(source(), target(), {F::crop});
    EXPECT_TRUE(crop.settings.hasCrop);
    EXPECT_EQ(crop.settings.cropLeft, 0.2);
    EXPECT_EQ(crop.settings.mgStraighten, -1.0);
    EXPECT_EQ(crop.settings.exposure2012, -2.0);
    EXPECT_EQ(crop.settings.sectionsBypassed, 0x02 | 0x04);  // crop carries no section bits

    const auto detail = pasteSpecialComposite(source(), target(), {F::detail});
    EXPECT_EQ(detail.settings.sharpness, 60);
    EXPECT_EQ(detail.settings.exposure2012, -2.0);

    const auto film = pasteSpecialComposite(source(), target(), {F::filmSimulation});
    EXPECT_EQ(film.settings.printSimulation, true);
    EXPECT_EQ(film.settings.cmykSimulation, true);
    const auto print = pasteSpecialComposite(source(), target(), {F::printSimulation});
    EXPECT_EQ(print.settings.cmykSimulation, false);

    const auto lut = pasteSpecialComposite(source(), target(), {F::lut});
    EXPECT_EQ(lut.settings.lutPath, "/luts/a.cube");
    EXPECT_EQ(lut.settings.sectionsBypassed, 0x10 | 0x02 | 0x04);
    Payload unmasked = source();
    unmasked.settings.sectionsBypassed.reset();
    EXPECT_EQ(pasteSpecialComposite(unmasked, target(), {F::lut}).settings.sectionsBypassed,
              0x02 | 0x04);
}

TEST(PasteSpecialFamilyTest, CheckedFamiliesRoundTripThroughTheDefaults) {
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = CameraRawDefaults::pasteSpecialFamilies.key();
    defaults.removeObject(key);
    EXPECT_EQ(loadCheckedPasteSpecialFamilies().size(), pasteSpecialFamilies.size());

    saveCheckedPasteSpecialFamilies({F::crop, F::basic});
    EXPECT_EQ(loadCheckedPasteSpecialFamilies(), (std::vector<F>{F::basic, F::crop}));
    defaults.set(key, platform::ValueArray{"lut", "unknown"});
    EXPECT_EQ(loadCheckedPasteSpecialFamilies(), std::vector<F>{F::lut});
    saveCheckedPasteSpecialFamilies({});
    EXPECT_TRUE(loadCheckedPasteSpecialFamilies().empty());
    defaults.set(key, "basic");
    EXPECT_EQ(loadCheckedPasteSpecialFamilies().size(), pasteSpecialFamilies.size());
    defaults.removeObject(key);
}

}  // namespace
}  // namespace cameraraw
