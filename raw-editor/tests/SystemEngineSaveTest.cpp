// Saving the system-engine editor's developed files: names and the series,
// a name taken meanwhile, bands and progress, the PQ knee, OpenFX on TIFF
// only, profile tagging and conversion, the order of the failures, the job's
// own decode with the view's geometry, and the saver's states on stepped
// queues.
#include <gtest/gtest.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>

#include "app/xmp/XMPWriteGuard.hpp"
#include "camera-raw/HalfFloat.hpp"
#include "camera-raw/MGProxyExporter.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/tests/ImageFixtures.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/SystemEngineSave.hpp"
#include "raw-editor/tests/EditViewTestSupport.hpp"
#include "raw-editor/tests/ProfileFixtures.hpp"

namespace cameraraw {
namespace {

namespace fs = std::filesystem;

// Runs save jobs into a scratch folder and checks the returned message, the files left there and
// the reported progress. A job normally carries a small grey raster, so the source file lends just
// its name; a job without a raster decodes the file itself. The output name is chosen from source
// path and mode before the run, and the run moves on if that name has been taken since. Later
// tests cover the PQ curve by itself and the saver, which queues a job on one stepped queue and
// reports its end on another.
HalfImageRef saveGrey(int w, int h, float value = 0.18f) {
    auto image = std::make_shared<HalfImage>(w, h);
    // Pixels are half floats in RGBA order, so both the grey and the opaque alpha are converted
    // once and then stored four values at a time.
    const std::uint16_t v = MGFloatToHalfNonNegative(value), one = MGFloatToHalfNonNegative(1);
    for (std::size_t i = 0; i < image->rgba.size(); i += 4) {
        image->rgba[i] = image->rgba[i + 1] = image->rgba[i + 2] = v;
        image->rgba[i + 3] = one;
    }
    return image;
}

struct SavedFacts {
    int width = 0, height = 0;
    std::vector<std::uint8_t> icc;
};
SavedFacts savedFacts(const fs::path& path) {
    SavedFacts f;
    VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
    // A file that cannot be opened gives zero sizes and no profile, which the comparisons in the
    // tests then reject.
    if (!image) return f;
    f.width = vips_image_get_width(image);
    f.height = vips_image_get_height(image);
    const void* data = nullptr;
    std::size_t length = 0;
    // The blob still belongs to the image, so it is copied before the image is released. A file
    // without a profile leaves icc empty.
    if (vips_image_get_blob(image, VIPS_META_ICC_NAME, &data, &length) == 0)
        f.icc.assign(static_cast<const std::uint8_t*>(data),
                     static_cast<const std::uint8_t*>(data) + length);
    g_object_unref(image);
    return f;
}

std::vector<std::uint8_t> savedBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty.
    return {std::istreambuf_iterator<char>(in), {}};
}

class SystemEngineSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::prepareImageLibrary());
        dir_ = platform::testing::makeScratchFolder("sesave");
        raw_ = (dir_ / "photo.raf").string();
        // Plain text under a raw file's name: it supplies the folder and the stem "photo", and
        // serves later as a file that no decoder reads.
        std::ofstream(raw_) << "not read while a raster is held";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A null source makes the job decode sourcePath itself; with a raster given, the file's
    // contents play no part.
    SystemEngineSaveJob job(int mode, HalfImageRef source) const {
        SystemEngineSaveJob j;
        j.mode = mode;
        j.source = std::move(source);
        j.sourcePath = raw_;
        return j;
    }
    std::string save(const SystemEngineSaveJob& j, std::vector<double>* progress = nullptr) {
        // The path is chosen anew on each call from what the folder holds, so repeated saves of
        // one job count up: photo_dev.tif, then photo_dev 2.tif.
        return runSystemEngineSave(j, *engine_, systemEngineSavePath(j.sourcePath, j.mode),
                                   [progress](double p) {
                                       if (progress) progress->push_back(p);
                                   });
    }
    std::set<std::string> names() const {
        // A set, because directory order is unspecified. Every entry counts, so a leftover
        // temporary or a newly made folder would break the comparison.
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename());
        return out;
    }

    fs::path dir_;
    std::string raw_;
    std::shared_ptr<const SystemRawEngine> engine_ = makeLibRawSystemEngine();
};

// Both TIFF modes share one series, while the HDR file has a name of its own and does not move the
// TIFF count on.
TEST_F(SystemEngineSaveTest, NamesTheSeriesAndNeverReplacesAFileTakenMeanwhile) {
    EXPECT_EQ(save(job(exportTIFFAsDeveloped, saveGrey(8, 6))), "Saved: photo_dev.tif");
    EXPECT_EQ(save(job(exportTIFFAsDeveloped, saveGrey(8, 6))), "Saved: photo_dev 2.tif");
    EXPECT_EQ(save(job(exportHDRHEIC, saveGrey(8, 6))), "Saved HDR: photo_dev_hdr.heic");
    EXPECT_EQ(platform::testing::heifBitDepth(dir_ / "photo_dev_hdr.heic"), 10);
    EXPECT_EQ(savedFacts(dir_ / "photo_dev 2.tif").width, 8);

    // The name is chosen first; another program takes it before the write.
    const std::string chosen = systemEngineSavePath(raw_, exportTIFFSRGB);
    EXPECT_EQ(fs::path(chosen).filename(), "photo_dev 3.tif");
    std::ofstream(chosen) << "someone else's";
    // The write must find the name taken and go on to number 4, leaving the other file's bytes as
    // they were. The empty progress callback is allowed.
    const std::string message =
        runSystemEngineSave(job(exportTIFFSRGB, saveGrey(8, 6)), *engine_, chosen, {});
    EXPECT_EQ(message, "Saved: photo_dev 4.tif");
    EXPECT_EQ(savedBytes(chosen), (std::vector<std::uint8_t>{'s', 'o', 'm', 'e', 'o', 'n', 'e', ' ',
                                                             'e', 'l', 's', 'e', '\'', 's'}));
    // No temporary is left behind.
    EXPECT_EQ(names(),
              (std::set<std::string>{"photo.raf", "photo_dev.tif", "photo_dev 2.tif",
                                     "photo_dev 3.tif", "photo_dev 4.tif", "photo_dev_hdr.heic"}));
}

TEST_F(SystemEngineSaveTest, AFailedWriteSaysSoAndOnlyTheHEICWriterLogs) {
    // The chosen folder went away before the write.
    const fs::path gone = dir_ / "gone";
    const struct {
        int mode;
        const char* name;
        const char* message;
    } cases[] = {{exportTIFFAsDeveloped, "photo_dev.tif", "TIFF write failed"},
                 {exportHDRHEIC, "photo_dev_hdr.heic", "HEIC write failed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStderr();
        // Called directly with a path inside the missing folder, because save() would choose one
        // in the folder that exists.
        const std::string message = runSystemEngineSave(job(c.mode, saveGrey(8, 6)), *engine_,
                                                        (gone / c.name).string(), {});
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(message, c.message);
        if (c.mode == exportHDRHEIC) {
            // The HEIC failure must log exactly one line, hence the count of newlines.
            EXPECT_TRUE(log.starts_with("[MGWriteHEIC10PQ] writeHEIF10 failed: ")) << log;
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    // The missing folder must not have been created either; it would be listed here as "gone".
    EXPECT_EQ(names(), std::set<std::string>{"photo.raf"});
}

TEST_F(SystemEngineSaveTest, BandsOf512RowsReportTheirProgress) {
    std::vector<double> progress;
    // 513 rows make a band of 512 and a band of one. The rows fill the first 0.9 of the progress:
    // 0.9 × 512 / 513 ≈ 0.898 after the first band, 0.9 after the second, and 1.0 at the end.
    EXPECT_EQ(save(job(exportTIFFAsDeveloped, saveGrey(4, 513)), &progress),
              "Saved: photo_dev.tif");
    ASSERT_EQ(progress.size(), 3u);
    EXPECT_DOUBLE_EQ(progress[0], 0.9 * 512.0 / 513.0);
    EXPECT_DOUBLE_EQ(progress[1], 0.9);
    EXPECT_DOUBLE_EQ(progress[2], 1.0);
    EXPECT_EQ(savedFacts(dir_ / "photo_dev.tif").height, 513);
}

TEST(SystemEngineSavePQ, KneeAt850Over203) {
    // Below the knee the code is the plain PQ of the Rec. 2020 value.
    const auto pq = [](float v) {
        // A value of 1.0 stands for 203 cd/m² on PQ's scale of 10000, so L is 0.0203 there.
        // Negative values are held at zero.
        const double L = std::max(v, 0.0f) * 203.0 / 10000.0;
        const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625,
                     c3 = 18.6875;
        const double p = std::pow(std::min(L, 1.0), m1);
        return static_cast<int>(std::lround(std::pow((c1 + c2 * p) / (1 + c3 * p), m2) * 65535));
    };
    // The last value, about 4.187, is the knee itself and must still follow the plain curve. Equal
    // channels stay neutral in Rec. 2020, so checking green is enough; one code of rounding is
    // allowed.
    for (float v : {0.0f, 0.5f, 1.0f, 4.0f, 850.0f / 203.0f})
        EXPECT_NEAR(MGProxyExporter::pqCodes(v, v, v)[1], pq(v), 1) << v;
    // Above it values rise towards 1000 cd/m² and pass it nowhere (far above
    // the knee the 16-bit code meets it).
    int last = pq(850.0f / 203.0f);
    const int ceiling = pq(1000.0f / 203.0f);
    // 4.5 is about 914 cd/m², but 5.0 and 6.0 would be 1015 and 1218 without the knee. Their codes
    // must still rise and stay under the one for 1000 cd/m².
    for (float v : {4.5f, 5.0f, 6.0f}) {
        const int code = MGProxyExporter::pqCodes(v, v, v)[1];
        EXPECT_GT(code, last) << v;
        EXPECT_LT(code, ceiling) << v;
        last = code;
    }
    // Rounding to 16 bits may land on the ceiling here, so equality is allowed, unlike in the
    // loop.
    EXPECT_LE(MGProxyExporter::pqCodes(1000, 1000, 1000)[1], ceiling);
}

TEST_F(SystemEngineSaveTest, OpenFXRunsOnTIFFOnlyAndItsErrorLeavesNoFile) {
    int calls = 0;
    auto withPlugin = [&](int mode, std::optional<std::string> error) {
        SystemEngineSaveJob j = job(mode, saveGrey(8, 6));
        j.ofxIdentifier = "org.test.fx";
        j.ofxParams = OFXParamDictionary{};
        // error is captured by value because the callback outlives withPlugin's parameter; calls
        // is a reference so the test sees the count. A returned nullopt means the plug-in
        // succeeded.
        j.ofxRender = [&calls, error](const std::string&, float*, int, int,
                                      const OFXParamDictionary&) {
            ++calls;
            return error;
        };
        return j;
    };
    // The HDR mode must pass the plug-in by: an error from it would otherwise replace the success
    // message.
    EXPECT_EQ(save(withPlugin(exportHDRHEIC, "never asked")), "Saved HDR: photo_dev_hdr.heic");
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(save(withPlugin(exportTIFFAsDeveloped, "plug-in broke")), "OFX: plug-in broke");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(names(), (std::set<std::string>{"photo.raf", "photo_dev_hdr.heic"}));
    std::vector<double> progress;
    // The file gets the first name of the series, which shows that the failed run before it left
    // nothing behind.
    EXPECT_EQ(save(withPlugin(exportTIFFAsDeveloped, std::nullopt), &progress),
              "Saved: photo_dev.tif");
    // The step before the final 1.0 is the plug-in's; in a save without one, the value there is
    // 0.9.
    EXPECT_EQ(progress.end()[-2], 0.97);
}

TEST_F(SystemEngineSaveTest, ProfileTagsModeZeroAndIsConvertedInModeOne) {
    const fs::path profilePath =
        platform::testing::writeTestProfile(dir_ / "look.icc", "Look profile");
    const std::vector<std::uint8_t> profile = savedBytes(profilePath);
    // No profile: both TIFF modes write the same file.
    EXPECT_EQ(save(job(exportTIFFAsDeveloped, saveGrey(8, 6))), "Saved: photo_dev.tif");
    EXPECT_EQ(save(job(exportTIFFSRGB, saveGrey(8, 6))), "Saved: photo_dev 2.tif");
    // Compares whole files, so the pixels and the embedded profile must both agree.
    EXPECT_EQ(savedBytes(dir_ / "photo_dev.tif"), savedBytes(dir_ / "photo_dev 2.tif"));
    // The profile embedded when none is chosen; the converted files below must carry the same one.
    const std::vector<std::uint8_t> srgb = savedFacts(dir_ / "photo_dev.tif").icc;
    ASSERT_FALSE(srgb.empty());

    SystemEngineSaveJob tagged = job(exportTIFFAsDeveloped, saveGrey(8, 6));
    tagged.profileICC = profile;
    EXPECT_EQ(save(tagged), "Saved: photo_dev 3.tif");
    // Mode 0 embeds the chosen profile byte for byte.
    EXPECT_EQ(savedFacts(dir_ / "photo_dev 3.tif").icc, profile);
    SystemEngineSaveJob converted = tagged;
    // The mode decides both the file name and the treatment of the profile, so the rest of the job
    // can stay equal to the tagged one.
    converted.mode = exportTIFFSRGB;
    EXPECT_EQ(save(converted), "Saved: photo_dev 4.tif");
    EXPECT_EQ(savedFacts(dir_ / "photo_dev 4.tif").icc, srgb);

    // A profile with linear primaries: mode 1 converts the pixels, mode 0
    // keeps them as rendered.
    const std::vector<std::uint8_t> linearICC =
        testing::matrixProfileICC({{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}}, 1.0);
    tagged.profileICC = converted.profileICC = linearICC;
    EXPECT_EQ(save(tagged), "Saved: photo_dev 5.tif");
    EXPECT_EQ(save(converted), "Saved: photo_dev 6.tif");
    const auto green = [](const fs::path& path) {
        VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
        double* values = nullptr;
        int count = 0;
        // libvips allocates the values and the caller frees them. They start out null, which
        // g_free accepts if the read fails.
        EXPECT_EQ(vips_getpoint(image, &values, &count, 1, 1, nullptr), 0);
        const double v = count > 1 ? values[1] : -1;
        g_free(values);
        g_object_unref(image);
        return v;
    };
    // The profile declares the rendered numbers to be linear light, and encoding those for sRGB
    // raises middle values: 0.5 becomes about 0.735. The margin of 2000 codes keeps rounding from
    // passing as a conversion.
    EXPECT_GT(green(dir_ / "photo_dev 6.tif"), green(dir_ / "photo_dev 5.tif") + 2000);
    // Tagging leaves the pixel at the value it has in the file saved without a profile.
    EXPECT_EQ(green(dir_ / "photo_dev 5.tif"), green(dir_ / "photo_dev.tif"));

    // Three bytes are no profile. Mode 1 has to read it in order to convert, so the save fails
    // with a message of its own.
    converted.profileICC = {1, 2, 3};
    EXPECT_EQ(save(converted), "Unreadable profile");
}

// The checks come in order: size, then the profile, then the output buffer.
// A raster that only claims its size (no pixels) makes the buffer's
// allocation fail.
TEST_F(SystemEngineSaveTest, FailuresComeInOrderAndTheProfileBeforeTheBuffer) {
    const auto claimed = [](int w, int h) {
        auto image = std::make_shared<HalfImage>();
        image->width = w;
        image->height = h;
        return HalfImageRef(std::move(image));
    };
    const std::vector<std::uint8_t> unreadable{1, 2, 3};
    // 2^30 × (2^30 − 1) is just under 2^60 pixels: it passes the size check, but no buffer of that
    // size can be had. INT32_MAX squared, nearly 2^62, already fails the size check.
    const HalfImageRef unallocatable = claimed(1 << 30, (1 << 30) - 1);
    // Most cases carry the same unreadable profile, so the message tells which check came first.
    // As-developed TIFF and HDR do not convert with it and get as far as the buffer.
    struct Case {
        const char* what;
        int mode;
        HalfImageRef source;
        std::vector<std::uint8_t> profile;
        std::string message;
    } cases[] = {
        {"empty before the profile", exportTIFFSRGB, claimed(0, 6), unreadable, "Empty image"},
        {"too large before the profile", exportTIFFSRGB, claimed(INT32_MAX, INT32_MAX), unreadable,
         "Image too large"},
        {"the profile before the buffer", exportTIFFSRGB, unallocatable, unreadable,
         "Unreadable profile"},
        {"the buffer, profile not converted", exportTIFFAsDeveloped, unallocatable, unreadable,
         "Out of memory"},
        {"the buffer, no profile", exportTIFFSRGB, unallocatable, {}, "Out of memory"},
        {"the buffer, HDR", exportHDRHEIC, unallocatable, unreadable, "Out of memory"},
        {"an unreadable profile, pixels held", exportTIFFSRGB, saveGrey(8, 6), unreadable,
         "Unreadable profile"},
    };
    for (const Case& c : cases) {
        SystemEngineSaveJob j = job(c.mode, c.source);
        j.profileICC = c.profile;
        std::vector<double> progress;
        EXPECT_EQ(save(j, &progress), c.message) << c.what;
        // Each of these failures comes before the first band, so no progress may have been
        // reported.
        EXPECT_TRUE(progress.empty()) << c.what;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"photo.raf"}));
}

TEST_F(SystemEngineSaveTest, AJobThatDecodesAppliesTheViewsGeometry) {
    rawbridge::testing::DngRecipe recipe;
    recipe.width = 64;
    recipe.height = 48;
    recipe.black = 256;
    recipe.white = 16383;
    recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
    recipe.samples.assign(64 * 48, 3000);
    const fs::path dng = dir_ / "sensor.dng";
    rawbridge::testing::writeFile(dng, rawbridge::testing::makeDng(recipe));

    // Without a raster the job has to decode the DNG, and the file's own name now starts the
    // series.
    SystemEngineSaveJob j = job(exportTIFFSRGB, nullptr);
    j.sourcePath = dng.string();
    EXPECT_EQ(save(j), "Saved: sensor_dev.tif");
    EXPECT_EQ(savedFacts(dir_ / "sensor_dev.tif").width, 64);
    // The sidecar's quarter turn, then the left half kept.
    j.xmpOrientation = 6;
    // The turn makes 64×48 into 48×64, and keeping the left half then leaves 24×64. Cropping
    // before the turn would give 48×32 instead, so the sizes prove the order.
    j.cropR = 0.5f;
    EXPECT_EQ(save(j), "Saved: sensor_dev 2.tif");
    const SavedFacts turned = savedFacts(dir_ / "sensor_dev 2.tif");
    EXPECT_EQ(turned.width, 24);
    EXPECT_EQ(turned.height, 64);

    j.sourcePath = (dir_ / "photo.raf").string();  // no decoder reads it
    // The failed decode is reported by its own message rather than as a failed write.
    EXPECT_EQ(save(j), "Save failed (decoding)");
}

TEST_F(SystemEngineSaveTest, SaverStates) {
    // Declared before the saver, which takes their post functions, so they also outlive it.
    testing::SteppedQueue work, main;
    std::vector<std::string> statuses;
    int changes = 0;
    SystemEngineSaver saver(
        engine_, [&](const std::string& s) { statuses.push_back(s); }, [&] { ++changes; },
        work.post(), main.post());
    // -1 means that no save is running; 0 is a save that has started but not yet progressed.
    EXPECT_EQ(saver.saveProgress(), -1);

    // The second argument says whether there is a picture to save. With false the saver sets a
    // status and queues nothing.
    saver.saveDevelopedInMode(exportTIFFSRGB, false, job(0, saveGrey(8, 6)));
    EXPECT_EQ(statuses, (std::vector<std::string>{"Still decoding…"}));
    EXPECT_FALSE(saver.saving());
    EXPECT_TRUE(work.blocks.empty());

    saver.saveDevelopedInMode(exportTIFFSRGB, true, job(0, saveGrey(8, 6)));
    // The first job is still queued, so this one is dropped without a trace: one block stays
    // queued, and no HEIC file appears below.
    saver.saveDevelopedInMode(exportHDRHEIC, true, job(0, saveGrey(8, 6)));  // ignored
    EXPECT_TRUE(saver.saving());
    EXPECT_EQ(saver.saveProgress(), 0);
    EXPECT_EQ(work.blocks.size(), 1u);
    work.drain();
    // The save ends on the main queue: the final status arrives and saving() turns false after
    // this drain.
    main.drain();
    EXPECT_FALSE(saver.saving());
    EXPECT_EQ(saver.saveProgress(), -1);
    EXPECT_EQ(statuses.back(), "Saved: photo_dev.tif");
    EXPECT_EQ(names(), (std::set<std::string>{"photo.raf", "photo_dev.tif"}));
    EXPECT_GT(changes, 2);

    // A folder whose sidecars are not written still gets the developed file.
    quillmarsh::XMPWriteGuard::registerReadOnlyRoot(dir_.string());
    saver.saveDevelopedInMode(exportTIFFSRGB, true, job(0, saveGrey(8, 6)));
    // The guard's list is shared by the whole process, so it is cleared at once; the root is
    // registered just while the save is being started.
    quillmarsh::XMPWriteGuard::resetForTesting();
    EXPECT_TRUE(saver.saving());
    work.drain();
    main.drain();
    EXPECT_EQ(statuses.back(), "Saved: photo_dev 2.tif");

    // Without an edited file there is no name beside it: the write fails.
    SystemEngineSaveJob nameless = job(0, saveGrey(8, 6));
    // The raster is still held, so the job starts as usual and fails at the write, leaving the
    // folder unchanged.
    nameless.sourcePath.clear();
    saver.saveDevelopedInMode(exportTIFFSRGB, true, nameless);
    EXPECT_TRUE(saver.saving());
    work.drain();
    main.drain();
    EXPECT_EQ(statuses.back(), "TIFF write failed");
    EXPECT_EQ(names(), (std::set<std::string>{"photo.raf", "photo_dev.tif", "photo_dev 2.tif"}));

    // A saver gone before its job ends hears nothing and breaks nothing.
    {
        SystemEngineSaver gone(
            engine_, [&](const std::string& s) { statuses.push_back(s); }, {}, work.post(),
            main.post());
        gone.saveDevelopedInMode(exportTIFFSRGB, true, job(0, saveGrey(8, 6)));
    }
    // Counted after the saver is gone but before its queued job runs, so a status sent by that job
    // would show as a larger size.
    const auto before = statuses.size();
    work.drain();
    main.drain();
    EXPECT_EQ(statuses.size(), before);
}

}  // namespace
}  // namespace cameraraw
