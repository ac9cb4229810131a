// The system-engine editor's decode and save, each case timed beside its
// anchor in the same iteration (the anchor's command line is the label):
// - quick preview of a 24-MP JPEG | vipsthumbnail --size 2048
// - half and full develop of the Debian CR2 and a generated 24-MP DNG |
//   dcraw_emu -h -4 -T and dcraw_emu -4 -T
// - 16-bit LZW TIFF and 10-bit PQ HEIC of a developed 24-MP picture |
//   vips tiffsave --compression lzw and heif-enc -b 10 -q 90 (same pixels);
//   the develop of that picture in 512-row bands is its own case.
// Anchor times include starting the tool's process. ratio = ours / anchor.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vips/vips.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "camera-raw/HalfFloat.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/ImageSource.hpp"
#include "platform/TIFFFileWriter.hpp"
#include "platform/testing/CameraSample.hpp"
#include "raw-bridge/tests/TiffBuilder.hpp"
#include "raw-editor/RawEditExport.hpp"
#include "raw-editor/SystemEngineSave.hpp"
#include "raw-editor/SystemRawEngine.hpp"

namespace {

namespace fs = std::filesystem;
using namespace cameraraw;

constexpr int W = 6000, H = 4000;

// The folder is made on the first call and the same path is returned after that. The process id in
// its name keeps two runs at once out of each other's files. main removes it at the end.
const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("qm-bench-sysengine-" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// Single quotes make the shell take the path as one word, spaces included; the path itself must
// hold no single quote.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// Goes through the shell, so the time of a command includes starting the shell as well as the
// tool. Its output is dropped, and only exit status 0 counts as success.
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// Times `anchor` and `ours` once per iteration; ours is the case's time.
void sideBySide(benchmark::State& state, const std::string& anchorText,
                const std::function<bool()>& ours, const std::function<bool()>& anchor) {
    using clock = std::chrono::steady_clock;
    double oursTotal = 0, anchorTotal = 0;
    for (auto _ : state) {
        // t1 both ends the anchor's span and starts ours, so the two run back to back and meet the
        // same state of the machine.
        const auto t0 = clock::now();
        const bool anchorOK = anchor();
        const auto t1 = clock::now();
        const bool oursOK = ours();
        const auto t2 = clock::now();
        // Returning here leaves the counters unset, so no ratio comes out of an incomplete pair.
        if (!anchorOK || !oursOK) {
            state.SkipWithError(anchorOK ? "ours failed" : "anchor failed");
            return;
        }
        anchorTotal += std::chrono::duration<double>(t1 - t0).count();
        const double mine = std::chrono::duration<double>(t2 - t1).count();
        oursTotal += mine;
        // Takes effect because SE_CASE registers with UseManualTime; without it the reported time
        // would include the anchor's run.
        state.SetIterationTime(mine);
    }
    // The ratio is total over total, not a mean of ratios: ours 200 and 400 ms against 300 and 300
    // ms gives 600 / 600 = 1.0. Below 1 ours is the faster.
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursTotal / n * 1000;
    state.counters["anchor_ms"] = anchorTotal / n * 1000;
    state.counters["ratio"] = oursTotal / anchorTotal;
    state.SetLabel(anchorText);
}

// Made on the first call, which the case makes before its loop, so the encoding stays out of the
// times.
const fs::path& jpeg24() {
    static const fs::path path = [] {
        std::vector<unsigned char> rgb(std::size_t(W) * H * 3);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                unsigned char* p = &rgb[(std::size_t(y) * W + x) * 3];
                // Each remainder fits a byte and each channel follows its own pattern. At x = 100,
                // y = 10 the pixel is 710 % 251 = 208, 130 % 241 = 130 and (100 ^ 10) % 233 = 110.
                p[0] = static_cast<unsigned char>((x * 7 + y) % 251);
                p[1] = static_cast<unsigned char>((x + y * 3) % 241);
                p[2] = static_cast<unsigned char>((x ^ y) % 233);
            }
        // The image borrows rgb's memory instead of copying it, so rgb has to live until the save
        // is done and the image released.
        VipsImage* image =
            vips_image_new_from_memory(rgb.data(), rgb.size(), W, H, 3, VIPS_FORMAT_UCHAR);
        const fs::path p = folder() / "photo24.jpg";
        if (vips_jpegsave(image, p.c_str(), "Q", 90, nullptr) != 0) std::abort();
        g_object_unref(image);
        return p;
    }();
    return path;
}

// dcraw_emu writes its TIFF beside its input. Working on a copy puts that output in the temporary
// folder, where main removes it, and not next to the sample.
const fs::path& cr2() {
    static const fs::path path = [] {
        const fs::path p = folder() / "IMG_5952.CR2";
        fs::copy_file(platform::testing::cameraRawSample, p, fs::copy_options::overwrite_existing);
        return p;
    }();
    return path;
}

// A synthetic sensor picture whose samples stay between the black and white levels: the largest is
// 256 + 996 * 16 = 16192, below 16383. At x = 100, y = 10 it is 1370 % 997 = 373, giving 256 +
// 5968 = 6224.
const fs::path& dng24() {
    static const fs::path path = [] {
        rawbridge::testing::DngRecipe recipe;
        recipe.width = W;
        recipe.height = H;
        recipe.black = 256;
        recipe.white = 16383;
        recipe.colorMatrix1 = rawbridge::testing::xyzToLinearSRGB;
        recipe.asShotNeutral = {0.5, 1, 0.7};
        recipe.samples.resize(std::size_t(W) * H);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                recipe.samples[std::size_t(y) * W + x] =
                    static_cast<std::uint16_t>(256 + ((x * 13 + y * 7) % 997) * 16);
        const fs::path p = folder() / "sensor24.dng";
        rawbridge::testing::writeFile(p, rawbridge::testing::makeDng(recipe));
        return p;
    }();
    return path;
}

// One engine serves all cases. It is made by whichever call comes first, and the cases call this
// inside the timed closure.
const SystemRawEngine& engine() {
    static const auto made = makeLibRawSystemEngine();
    return *made;
}

// Both sides bound the picture by 2048. The anchor writes the uncompressed .v format, so its time
// holds no JPEG encoding of the result.
void BM_QuickPreview24MPJPEG(benchmark::State& state) {
    const fs::path in = jpeg24();
    const std::string anchor =
        "vipsthumbnail --size 2048 -o " + quoted(folder() / "thumb.v") + " " + quoted(in);
    sideBySide(
        state, anchor, [&] { return engine().quickPreview(in, 2048).has_value(); },
        [&] { return run(anchor); });
}

// Keeps the two sides at the same scale: half adds -h to the anchor's command and passes 0.5 to
// ours, otherwise both work at full size.
void developCase(benchmark::State& state, const fs::path& in, bool half) {
    const std::string anchor =
        std::string("dcraw_emu ") + (half ? "-h " : "") + "-4 -T " + quoted(in);
    sideBySide(
        state, anchor, [&] { return engine().develop(in, half ? 0.5f : 1.0f, true).has_value(); },
        [&] { return run(anchor); });
}
void BM_DevelopHalfCR2(benchmark::State& state) {
    developCase(state, cr2(), true);
}
void BM_DevelopFullCR2(benchmark::State& state) {
    developCase(state, cr2(), false);
}
void BM_DevelopHalf24MPDNG(benchmark::State& state) {
    developCase(state, dng24(), true);
}
void BM_DevelopFull24MPDNG(benchmark::State& state) {
    developCase(state, dng24(), false);
}

// Red reaches 508 / 509 * 1.5, about 1.497, so the raster holds values above 1.0 as well as
// ordinary ones. Alpha 0x3C00 is 1.0 as a half float.
HalfImageRef raster24() {
    auto made = std::make_shared<HalfImage>(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            std::uint16_t* p = made->pixel(x, y);
            p[0] = floatToHalf(float((x * 7 + y) % 509) / 509.0f * 1.5f);
            p[1] = floatToHalf(float((x + y * 3) % 317) / 317.0f);
            p[2] = floatToHalf(float((x ^ y) % 211) / 211.0f);
            p[3] = 0x3C00;
        }
    return made;
}

// The developed 16-bit picture of one mode, kept for the writers.
struct Developed {
    rawbridge::UninitializedVector<std::uint16_t> rgba;
    fs::path anchorInput;
};
// Filled once for each mode and kept in a static, so the returned reference stays valid for the
// whole run. A non-empty rgba marks a slot as done. The cases call this before their loops, which
// keeps the develop out of the save times.
const Developed& developed(bool hdr) {
    static Developed cache[2];
    Developed& d = cache[hdr ? 1 : 0];
    if (!d.rgba.empty()) return d;
    MGStripRender render;
    render.source = raster24();
    render.adjust.adjust = kMGAdjustDefaults;
    render.mode = hdr ? exportHDRHEIC : exportTIFFSRGB;
    d.rgba.resize(std::size_t(W) * H * 4);
    // An empty message means success; any text stops the program, since the writers would have
    // nothing valid to save.
    if (!MGRenderDevelopedRGBA16(render, d.rgba, {}).empty()) std::abort();
    // The same pixels as 16-bit RGB for the anchor tools.
    std::vector<std::uint16_t> rgb(std::size_t(W) * H * 3);
    // Drops the fourth channel: pixel i moves from offset i * 4 to i * 3.
    for (std::size_t i = 0; i < std::size_t(W) * H; ++i)
        for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = d.rgba[i * 4 + c];
    // The length is in bytes, hence twice the number of 16-bit samples. The memory is borrowed, so
    // the file is written before rgb goes out of scope.
    VipsImage* image =
        vips_image_new_from_memory(rgb.data(), rgb.size() * 2, W, H, 3, VIPS_FORMAT_USHORT);
    // The copy tags the samples as 16-bit RGB, so the savers read their range as 0 to 65535.
    VipsImage* tagged = nullptr;
    vips_copy(image, &tagged, "interpretation", VIPS_INTERPRETATION_RGB16, nullptr);
    d.anchorInput = folder() / (hdr ? "developed16.png" : "developed16.v");
    // heif-enc takes a PNG, while vips reads its own .v format. The status is checked only after
    // both images are released.
    const int status = hdr ? vips_pngsave(tagged, d.anchorInput.c_str(), "compression", 1, nullptr)
                           : vips_image_write_to_file(tagged, d.anchorInput.c_str(), nullptr);
    g_object_unref(tagged);
    g_object_unref(image);
    if (status != 0) std::abort();
    return d;
}

// The output buffer is allocated once before the loop, so its allocation is not part of the time.
void BM_DevelopBands24MP(benchmark::State& state) {
    const HalfImageRef source = raster24();
    rawbridge::UninitializedVector<std::uint16_t> out(std::size_t(W) * H * 4);
    MGStripRender render;
    render.source = source;
    render.adjust.adjust = kMGAdjustDefaults;
    render.mode = exportTIFFSRGB;
    for (auto _ : state) {
        if (!MGRenderDevelopedRGBA16(render, out, {}).empty()) state.SkipWithError("failed");
    }
    state.SetLabel("develop in 512-row bands into 16-bit RGBA (no anchor: measured apart)");
}

void BM_SaveTIFF24MP(benchmark::State& state) {
    const Developed& d = developed(false);
    const fs::path ours = folder() / "ours.tif", theirs = folder() / "anchor.tif";
    const std::string anchor =
        "vips tiffsave " + quoted(d.anchorInput) + " " + quoted(theirs) + " --compression lzw";
    sideBySide(
        state, anchor,
        [&] {
            // Each side deletes its previous result inside its own timed span, so both create a
            // new file and carry the same extra cost.
            fs::remove(ours);
            return platform::writeTIFF16File(ours, d.rgba, W, H, {}).has_value();
        },
        [&] {
            fs::remove(theirs);
            return run(anchor);
        });
}

void BM_SaveHEIC24MP(benchmark::State& state) {
    const Developed& d = developed(true);
    const fs::path ours = folder() / "ours.heic", theirs = folder() / "anchor.heic";
    const std::string anchor = "heif-enc -b 10 -q 90 -p preset=" +
                               std::string(platform::ImageDestination::heifEncoderPreset) +
                               " --colour_primaries 9 --transfer_characteristic 16 " +
                               quoted(d.anchorInput) + " -o " + quoted(theirs);
    sideBySide(
        state, anchor,
        [&] {
            fs::remove(ours);
            return platform::writeHEIFFilePQ10(ours, d.rgba, W, H, 90,
                                               platform::ImageDestination::heifEncoderPreset)
                .has_value();
        },
        [&] { return run(anchor); });
}

// The whole save job on a held raster (develop, write, link in).
void BM_SaveJobTIFF24MP(benchmark::State& state) {
    SystemEngineSaveJob job;
    job.mode = exportTIFFSRGB;
    job.source = raster24();
    // No file is created at this path here; it serves to derive the output path.
    job.sourcePath = (folder() / "job.raf").string();
    job.adjust.adjust = kMGAdjustDefaults;
    for (auto _ : state) {
        const std::string out = systemEngineSavePath(job.sourcePath, job.mode);
        const std::string message = runSystemEngineSave(job, engine(), out, {});
        // The job reports by text, and a message starting with "Saved" is the sign of success.
        // Removing the result is part of the timed iteration and clears the path for the next one.
        if (!message.starts_with("Saved")) state.SkipWithError(message.c_str());
        fs::remove(out);
    }
    state.SetLabel("whole job: bands + LZW TIFF + link-in (compare DevelopBands + SaveTIFF)");
}

// Manual time belongs only to cases that run through sideBySide, which sets it. The two cases
// registered directly below set none and use the library's own clock.
#define SE_CASE(fn, n) BENCHMARK(fn)->Iterations(n)->UseManualTime()->Unit(benchmark::kMillisecond)
SE_CASE(BM_QuickPreview24MPJPEG, 5);
SE_CASE(BM_DevelopHalfCR2, 5);
SE_CASE(BM_DevelopFullCR2, 3);
SE_CASE(BM_DevelopHalf24MPDNG, 3);
SE_CASE(BM_DevelopFull24MPDNG, 3);
SE_CASE(BM_SaveTIFF24MP, 3);
SE_CASE(BM_SaveHEIC24MP, 3);
BENCHMARK(BM_DevelopBands24MP)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveJobTIFF24MP)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before the cases, which call libvips directly to make their inputs.
    if (!platform::prepareImageLibrary()) return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing, so it does not change the exit
    // status.
    fs::remove_all(folder(), ignored);
    return 0;
}
