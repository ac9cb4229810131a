#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/LensDatabase.hpp"
#include "camera-raw/MGLensCatalog.hpp"
#include "platform/testing/TestMainLoop.hpp"
#include "raw-editor/DevelopOptionControls.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

HalfImageRef scopeSource() {
    auto image = std::make_shared<HalfImage>(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            std::uint16_t* p = image->pixel(x, y);
            p[0] = p[1] = p[2] = floatToHalf((x + y) / 48.0f);
            p[3] = 0x3C00;
        }
    return image;
}

TEST(DevelopMeasurements, MeasureOnceUntilTheirSettingsOrTheSourceChange) {
    DevelopMeasurements m;
    EXPECT_EQ(m.printL0(), 0);
    EXPECT_EQ(m.printL1(), 1);
    MeasureInputs in;
    in.scopeSource = scopeSource();
    in.sliders = kMGAdjustDefaults;
    in.printSimulation = true;
    MGAdjustValues values;
    m.fill(in, values);
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 1);
    EXPECT_EQ(values.printL0, m.printL0());
    EXPECT_LT(m.printL0(), m.printL1());

    in.sliders[sliderDesatWhite] = -40;  // print bounds again, the white maximum once
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 3);
    in.sliders[sliderDesatWhite] = -60;
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 4);  // only the print bounds
    EXPECT_EQ(values.desatWhiteMax, m.desatWhiteMax());
    const float l0 = m.printL0(), l1 = m.printL1(), white = m.desatWhiteMax();
    ASSERT_LT(white, 1);
    in.sliders[sliderDesatWhite] = 0;
    in.printSimulation = false;
    m.ensureDesatWhiteMax(in);
    m.ensurePrintSimBounds(in);
    EXPECT_EQ(m.desatWhiteMax(), 1);
    EXPECT_EQ(m.printL0(), 0);
    EXPECT_EQ(m.measurementsRun(), 4);

    in.printSimulation = true;
    in.sliders[sliderDesatWhite] = -60;
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 4);  // both still cached, with their values
    EXPECT_EQ(values.printL0, l0);
    EXPECT_EQ(values.printL1, l1);
    EXPECT_EQ(values.desatWhiteMax, white);
    in.preserveColors = true;
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 6);
    in.scopeSource = scopeSource();  // a new decode stage
    m.fill(in, values);
    EXPECT_EQ(m.measurementsRun(), 8);
    m.resetPrintBounds();
    EXPECT_EQ(m.printL0(), 0);
    EXPECT_EQ(m.printL1(), 1);
}

TEST(DevelopOptionControls, DenoiseRestartsDecodingOnlyWhenTheDecoderSeesIt) {
    const unsigned detail = static_cast<unsigned>(DevelopSection::detail);
    struct Case {
        bool before, after;
        unsigned bypass;
        DenoiseChange change;
    };
    for (const Case& c : {Case{false, false, 0, DenoiseChange::none},
                          Case{false, true, 0, DenoiseChange::restartDecoding},
                          Case{true, false, 0, DenoiseChange::restartDecoding},
                          Case{false, true, detail, DenoiseChange::render}}) {
        EXPECT_EQ(MGDenoiseChange(c.before, c.after, c.bypass), c.change);
    }
    EXPECT_TRUE(MGEffectiveDenoise(true, 1));
    EXPECT_FALSE(MGEffectiveDenoise(true, detail));
}

TEST(LensControls, CorrectionsWaitForTheDatabaseAndApplyOnlyWhenOn) {
    platform::testing::TestTimeScope time;
    const fs::path dir = fs::temp_directory_path() / ("qm-lensctl-" + std::to_string(getpid()));
    fs::create_directories(dir / "system");
    std::ofstream(dir / "system" / "maker.xml") << R"(<lensdatabase>
  <lens><maker>Maker</maker><model>Maker 35mm f/2</model><mount>M1</mount><cropfactor>1</cropfactor>
    <calibration><distortion model="ptlens" focal="35" a="0.01" b="-0.02" c="0.005"/></calibration></lens>
</lensdatabase>)";
    MGLensDatabaseResetForTesting();
    MGLensCatalog::resetForTesting();
    MGLensDatabaseSetResourcesRootForTesting(dir, dir / "system");

    LensControls lens;
    EXPECT_FALSE(lens.setProfileName(std::string(), true));  // nothing to change
    int loaded = 0;
    EXPECT_FALSE(lens.refresh("/photos/a.dng", kMGAdjustDefaults, [&] { ++loaded; }));
    time.runUntilIdle();
    EXPECT_EQ(loaded, 1);
    ASSERT_TRUE(MGLensDatabaseIsLoaded());

    EXPECT_TRUE(lens.setProfileName("Maker 35mm f/2", false));
    EXPECT_TRUE(lens.refresh("/photos/a.dng", kMGAdjustDefaults, {}));
    EXPECT_TRUE(MGLensCorrectionIsIdentity(lens.correction()));  // switched off
    EXPECT_TRUE(lens.setEnabled(true));
    EXPECT_FALSE(lens.setEnabled(true));
    EXPECT_TRUE(lens.refresh("/photos/a.dng", kMGAdjustDefaults, {}));
    EXPECT_TRUE(lens.correction().hasDistortion);
    EXPECT_EQ(lens.profileName(), "Maker 35mm f/2");
    EXPECT_TRUE(lens.setProfileName(std::nullopt, true));
    lens.refresh("/photos/a.dng", kMGAdjustDefaults, {});
    EXPECT_FALSE(lens.profileName());  // nothing matches the file's lens data

    MGLensDatabaseResetForTesting();
    fs::remove_all(dir);
}

}  // namespace
}  // namespace cameraraw
