/*
 * Develops a captured job into 16-bit RGBA, writes it as TIFF or HEIC and puts the file beside the
 * source without overwriting anything. SystemEngineSaver takes the request on the main thread,
 * fixes the wanted name and posts runSystemEngineSave to the work queue. That function obtains a
 * raster, checks it, renders it and passes a writer to publishWithoutReplacing, which settles the
 * final name. Every outcome is a status text, success included. The saver's State changes only in
 * calls and blocks meant for the main thread, so it has no lock.
 */
#include "raw-editor/SystemEngineSave.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "camera-raw/AssignedProfile.hpp"
#include "camera-raw/PictureGeometry.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/TIFFFileWriter.hpp"
#include "raw-editor/EditorVariant.hpp"
#include "raw-editor/RawEditDecodeStages.hpp"

namespace cameraraw {

namespace fs = std::filesystem;

namespace {

// The system-engine view's log tag.

bool isHDR(int mode) {
    return mode == exportHDRHEIC;
}

std::string fileName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The raster the job develops: the view's, else the file decoded and given
// the view's orientation, lens correction, straightening and crop.
HalfImageRef saveSource(const SystemEngineSaveJob& job, const SystemRawEngine& engine) {
    // The view's raster already carries its geometry, so it is returned as it is; only a raster
    // decoded here gets orientation, lens, straightening and crop.
    if (job.source) return job.source;
    auto decoded = engine.develop(job.sourcePath, 1.0f, false);
    if (!decoded || !decoded->image) decoded = engine.fullDecode(job.sourcePath, false);
    if (!decoded || !decoded->image) return nullptr;
    return RawEditDecodeStages::deriveWorkingRaster(
        MGApplyOrientation(decoded->image, job.xmpOrientation), job.lensEnabled, job.lens,
        job.straightenDeg, job.cropL, job.cropT, job.cropR, job.cropB);
}

}  // namespace

// Both TIFF modes share the "_dev" series, so saving one after the other yields two files, not a
// replacement.
std::string systemEngineSavePath(const std::string& sourcePath, int mode) {
    return developedPathWithSuffix(sourcePath, isHDR(mode) ? "_dev_hdr" : "_dev",
                                   isHDR(mode) ? "heic" : "tif");
}

// The writer works inside a private folder, and a rename that refuses an existing target then
// publishes the finished file. Nobody sees a half-written file under the final name.
std::expected<std::string, std::string> publishWithoutReplacing(
    const std::string& target, const std::string& sourcePath, int mode,
    const std::function<std::expected<void, std::string>(const std::string&)>& writer) {
    if (target.empty()) return std::unexpected(std::string("no file to save beside"));
    const fs::path wanted(target);
    std::string hidden = ".";
    hidden.append(wanted.filename().string()).append(".tmp-XXXXXX");
    // For "/a/photo_dev.tif" the template is "/a/.photo_dev.tif.tmp-XXXXXX"; mkdtemp replaces the
    // X's in place. The folder sits beside the target because a rename cannot cross file systems.
    std::string folder = (wanted.parent_path() / hidden).string();
    if (!::mkdtemp(folder.data())) return std::unexpected("cannot create a file beside " + target);
    // Keeps the target's own file name, and with it the extension, inside the temporary folder.
    const std::string temporary = (fs::path(folder) / wanted.filename()).string();
    std::error_code ignored;
    // Removal errors are discarded so that they cannot turn a published file into a failure. After
    // a successful rename only the empty folder is left to remove.
    auto cleanUp = [&] { fs::remove_all(folder, ignored); };
    auto written = writer(temporary);
    if (!written) {
        cleanUp();
        return std::unexpected(written.error());
    }
    std::string candidate = target;
    // Another program may take each newly found name before the rename, so the search repeats, but
    // with a bound.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const int error = platform::FileSystem::renameNoReplace(temporary, candidate);
        if (error == 0) {
            cleanUp();
            return candidate;
        }
        // Only a taken name is worth another try; any other error would meet the next candidate
        // too.
        if (error != EEXIST) break;
        candidate = systemEngineSavePath(sourcePath, mode);
    }
    cleanUp();
    return std::unexpected("cannot link the file in at " + candidate);
}

std::string runSystemEngineSave(const SystemEngineSaveJob& job, const SystemRawEngine& engine,
                                const std::string& outputPath,
                                const std::function<void(double)>& progress) {
    const HalfImageRef source = saveSource(job, engine);
    if (!source) return "Save failed (decoding)";
    if (source->width < 1 || source->height < 1) return "Empty image";
    const int w = source->width, h = source->height;
    // Two positive ints multiply to less than 2^62, so the 64-bit product cannot overflow. The
    // limit keeps the sample count w * h * 4 below 2^63.
    if (static_cast<std::int64_t>(w) * h >= (std::int64_t(1) << 61)) return "Image too large";
    // The profile is checked before the output buffer is claimed.
    MGAssignedProfile profile;
    // Only the sRGB mode with a profile converts. There an unusable profile ends the save, whereas
    // the as-developed mode falls back to tagging the file as sRGB.
    const bool convert = job.mode == exportTIFFSRGB && !job.profileICC.empty();
    if (convert) {
        profile = MGPrepareAssignedProfileBytes(job.profileICC);
        if (!profile.usable) return "Unreadable profile";
    }
    rawbridge::UninitializedVector<std::uint16_t> pixels;
    try {
        pixels.resize(static_cast<std::size_t>(w) * h * 4);
    } catch (const std::bad_alloc&) {
        return "Out of memory";
    }
    MGStripRender render;
    render.source = source;
    render.adjust = job.adjust;
    render.preserveHighlights = job.preserveHighlights;
    render.profileICC = job.profileICC;
    // Points at the local profile, which must stay alive until the render call returns.
    if (convert) render.preparedProfile = &profile;
    render.mode = job.mode;
    if (job.ofxIdentifier) render.ofxIdentifier = *job.ofxIdentifier;
    if (job.ofxParams) render.ofxParams = *job.ofxParams;
    render.ofxRender = job.ofxRender;
    // An empty string means success; any other text is returned as the status.
    if (std::string failure = MGRenderDevelopedRGBA16(render, pixels, progress); !failure.empty())
        return failure;

    std::expected<std::string, std::string> published;
    if (isHDR(job.mode)) {
        published = publishWithoutReplacing(
            outputPath, job.sourcePath, job.mode, [&](const std::string& path) {
                return platform::writeHEIFFilePQ10(path, pixels, w, h, 90,
                                                   platform::ImageDestination::heifEncoderPreset);
            });
    } else {
        std::vector<std::uint8_t> icc = MGSRGBProfileBytes();
        // Embeds the assigned profile only if it can be read. Converted files, and those without a
        // profile, carry the sRGB one.
        if (job.mode == exportTIFFAsDeveloped && !job.profileICC.empty() &&
            MGPrepareAssignedProfileBytes(job.profileICC).usable)
            icc = job.profileICC;
        published = publishWithoutReplacing(
            outputPath, job.sourcePath, job.mode, [&](const std::string& path) {
                return platform::writeTIFF16File(path, pixels, w, h, icc);
            });
    }
    if (!published) {
        if (!isHDR(job.mode)) return "TIFF write failed";
        std::fprintf(stderr, "[MGWriteHEIC10PQ] writeHEIF10 failed: %s\n",
                     published.error().c_str());
        return "HEIC write failed";
    }
    // Reached only once the file is in place; progress may be empty here.
    if (progress) progress(1.0);
    // Uses the published path, which differs from outputPath when that name was taken during the
    // render.
    return (isHDR(job.mode) ? "Saved HDR: " : "Saved: ") + fileName(*published);
}

// Held strongly by the saver and weakly by posted blocks. If the saver goes away mid-save, the job
// still finishes its file, but its reports find no State and do nothing.
struct SystemEngineSaver::State {
    StatusHandler status;
    ChangedHandler changed;
    bool saving = false;
    double progress = -1;
};

SystemEngineSaver::SystemEngineSaver(std::shared_ptr<const SystemRawEngine> engine,
                                     StatusHandler status, ChangedHandler changed, Post work,
                                     Post main)
    : state_(std::make_shared<State>()),
      engine_(std::move(engine)),
      work_(std::move(work)),
      main_(std::move(main)) {
    state_->status = std::move(status);
    state_->changed = std::move(changed);
    if (!work_) {
        work_ = [](std::function<void()> block) {
            platform::DispatchQueue::global(platform::QoS::userInitiated).async(std::move(block));
        };
    }
    if (!main_) {
        main_ = [](std::function<void()> block) {
            platform::DispatchQueue::main().async(std::move(block));
        };
    }
}

SystemEngineSaver::~SystemEngineSaver() = default;

bool SystemEngineSaver::saving() const {
    return state_->saving;
}

double SystemEngineSaver::saveProgress() const {
    return state_->progress;
}

void SystemEngineSaver::saveDevelopedInMode(int mode, bool hasDisplayImage,
                                            SystemEngineSaveJob job) {
    State& state = *state_;
    if (state.saving) return;
    if (!hasDisplayImage) {
        if (state.status) state.status("Still decoding…");
        return;
    }
    // Read from the job before it is moved into the block below. The name is free now, but the
    // file may end up under a later one.
    const std::string output = systemEngineSavePath(job.sourcePath, mode);
    // The mode that chose the file name also decides the contents, whatever the job held before.
    job.mode = mode;
    // Set before the work is posted, so a second request is refused even if the first has not
    // begun to run.
    state.saving = true;
    state.progress = 0;
    if (state.changed) state.changed();
    std::weak_ptr<State> weak = state_;
    const Post main = main_;
    // Called on the work thread; the value reaches State only through a main-queue block. These
    // are posted before the final block, so on a serial queue none of them can overwrite its -1.
    auto progress = [weak, main](double value) {
        main([weak, value] {
            auto s = weak.lock();
            if (!s) return;
            s->progress = value;
            if (s->changed) s->changed();
        });
    };
    work_([job = std::move(job), engine = engine_, output, weak, main, progress] {
        const std::string message = runSystemEngineSave(job, *engine, output, progress);
        main([weak, message] {
            auto s = weak.lock();
            if (!s) return;
            // Cleared before the handlers run, so that they already see the saver idle and may
            // start the next save.
            s->saving = false;
            s->progress = -1;
            if (s->status) s->status(message);
            if (s->changed) s->changed();
        });
    });
}

}  // namespace cameraraw
