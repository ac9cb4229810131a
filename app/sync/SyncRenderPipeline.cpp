/*
 * Produces the small pictures and proxies that the sync uploads, and keeps them as files in one
 * staging folder per asset. prepare copies the thumbnail tiers the cache already has, asks for the
 * 512 px one when it is missing, and takes the proxy from the cached neutral render or makes that
 * render first. New work must pass a background check whose slot is shared by both steps and given
 * back at the end of prepare. The map of claimed slots and staged parts is guarded by lock_, and
 * files are copied or removed outside that lock. The atomic installs at the top put a finished
 * file at its final name.
 */
#include "app/sync/SyncRenderPipeline.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/DevelopEngineLock.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTAssetID.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileTypes.hpp"
#include "platform/HEIFColourTransfer.hpp"
#include "platform/HEIFFileWriter.hpp"
#include "platform/ImageDestination.hpp"
#include "platform/SharedInstance.hpp"
#include "suite-sync-core/AtomicInstall.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
namespace FileSystem = platform::FileSystem;
using Level = CacheLevel;

namespace {

// Shared by the 8-bit and the 10-bit writer; the latter takes a whole percentage, so it receives
// 85.
constexpr double proxyQuality = 0.85;
// The position of a level is also its bit in cachedTierMask, so reordering the entries changes the
// meaning of every mask.
constexpr std::array<std::pair<Level, int>, 4> tierLevels{{
    {Level::tiny, 256}, {Level::small, 512}, {Level::medium, 1024}, {Level::large, 2048}}};

// Drops the leading dot, so "IMG.HEIC" gives "heic" and a name without an extension gives an empty
// string. The comparisons below rely on the lower case.
std::string lowercasedExtension(const fs::path& file) {
    auto extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return platform::FileFacts::lowercased(extension);
}

bool isVectorDocument(const fs::path& file) {
    return platform::FileTypes::vectorDocumentExtensions.contains(lowercasedExtension(file));
}

// Judged by the name alone; the content is not opened.
bool isHEICFile(const fs::path& file) {
    const auto extension = lowercasedExtension(file);
    return extension == "heic" || extension == "heif" || extension == "hif";
}

// PQ or HLG signal values (16-bit codes) of the given primaries, in place,
// as BT.2020 PQ codes of the same picture; HLG as shown on the reference
// 1000 cd/m² display (system gamma 1.2).
void convertToPQBT2020(std::vector<std::uint16_t>& rgba, platform::ColourTransfer transfer,
                       platform::ColourPrimaries primaries) {
    using Matrix = std::array<std::array<double, 3>, 3>;
    // Each row of the three matrices adds up to 1, so equal red, green and blue stay equal and
    // greys keep their neutral tone.
    constexpr Matrix identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    constexpr Matrix fromBT709{{{0.6274, 0.3293, 0.0433}, {0.0691, 0.9195, 0.0114},
                                {0.0164, 0.0880, 0.8956}}};
    constexpr Matrix fromP3{{{0.7538, 0.1986, 0.0476}, {0.0457, 0.9418, 0.0125},
                             {-0.0012, 0.0176, 0.9836}}};
    // Primaries other than BT.709 and Display P3 are taken as BT.2020 already;
    // writeHEIC10BitPQFile turns away unknown ones before it calls.
    const Matrix& toBT2020 = primaries == platform::ColourPrimaries::bt709       ? fromBT709
                             : primaries == platform::ColourPrimaries::displayP3 ? fromP3
                                                                                 : identity;
    const bool hlg = transfer == platform::ColourTransfer::hlg;
    // PQ in BT.2020 is already the wanted form. Leaving it untouched avoids a decode and encode
    // that could only add rounding. The address comparison works because the reference is bound to
    // one of the three constants, not to a copy.
    if (!hlg && &toBT2020 == &identity) return;
    constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
    constexpr double m1 = 0.1593017578125, m2 = 78.84375;
    constexpr double c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    // HLG: scene light 0 to 1; PQ: display light in cd/m².
    auto linear = [&](double signal) {
        // The two branches meet at signal 0.5: 0.25 / 3 is 1/12, and the exponential branch gives
        // the same there. Signal 1 comes out as scene light 1.
        if (hlg) return signal <= 0.5 ? signal * signal / 3 : (std::exp((signal - c) / a) + b) / 12;
        const double e = std::pow(signal, 1 / m2);
        // Small signals would make the numerator negative, and a fractional power of that is not a
        // number, hence the floor at 0. At signal 1 both differences are 0.1640625, so the result
        // is the full 10000 cd/m².
        return 10000.0 * std::pow(std::max(e - c1, 0.0) / (c2 - c3 * e), 1 / m1);
    };
    auto pqCode = [&](double nits) {
        // Light above 10000 cd/m² is cut to the top of the PQ range before encoding.
        const double y = std::pow(std::clamp(nits / 10000.0, 0.0, 1.0), m1);
        const double code = std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
        return static_cast<std::uint16_t>(std::lround(std::clamp(code, 0.0, 1.0) * 65535.0));
    };
    // Steps over whole RGBA pixels; a trailing incomplete one is ignored, and the fourth sample,
    // alpha, is never written.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        double in[3], rgb[3];
        for (int k = 0; k < 3; ++k) in[k] = linear(rgba[i + k] / 65535.0);
        // Matrices apply to linear light only, so this sits between decoding and encoding. The P3
        // matrix has a negative entry, and the floor at 0 keeps a saturated colour from turning
        // negative.
        for (int k = 0; k < 3; ++k)
            rgb[k] = std::max(0.0, toBT2020[k][0] * in[0] + toBT2020[k][1] * in[1] +
                                       toBT2020[k][2] * in[2]);
        // For PQ the values are already in cd/m², so they pass with a gain of 1.
        double gain = 1;
        if (hlg) {
            const double luminance = 0.2627 * rgb[0] + 0.6780 * rgb[1] + 0.0593 * rgb[2];
            // The gain depends on luminance rather than on each channel, so the ratios between the
            // channels hold. Luminance 1 gives 1000 cd/m²; 0.5 gives a gain of about 871 and so
            // about 435 cd/m², which is 0.5 to the power 1.2 times 1000.
            gain = luminance > 0 ? 1000.0 * std::pow(luminance, 0.2) : 0.0;
        }
        for (int k = 0; k < 3; ++k) rgba[i + k] = pqCode(gain * rgb[k]);
    }
}

// A 10-bit BT.2020 PQ HEIC of a HEIF or AVIF source that declares a PQ or
// HLG transfer (BT.709, Display P3 or BT.2020 primaries), upright and shrunk (Lanczos) to `maxLongEdge`; the long edge
// written. A gain map is not applied, so a source that is HDR only by one
// has no PQ render.
std::optional<std::int64_t> writeHEIC10BitPQFile(const fs::path& source, std::int64_t maxLongEdge,
                                                 const fs::path& destination) {
    // Each refusal is logged with its reason and ends as nullopt; the caller then falls back to an
    // SDR render.
    const auto fail = [&](const std::string& why) -> std::optional<std::int64_t> {
        BufferedLogger::log("☁️ Render: HEIC 10-bit PQ di " +
                            logValue(source.filename().string()) + " non scritto — " +
                            logValue(why));
        return std::nullopt;
    };
    const auto transfer = platform::heifColourTransfer(source);
    // The declared transfer is checked before decoding, so an SDR source costs no full decode.
    if (transfer != platform::ColourTransfer::pq && transfer != platform::ColourTransfer::hlg)
        return fail("la sorgente non dichiara un trasferimento PQ o HLG");
    const auto primaries = platform::heifColourPrimaries(source);
    if (!primaries || *primaries == platform::ColourPrimaries::other)
        return fail("primarie di colore non gestite");
    // The source depth is asked for explicitly, because the conversion works on the 16-bit
    // samples.
    auto picture = platform::ImageSource::thumbnail(source, static_cast<int>(maxLongEdge),
                                                    platform::SampleDepth::source);
    if (!picture) return fail(picture.error().description());
    // A picture decoded to 8 bits has no deep samples to convert, and an empty one has nothing to
    // write.
    if (!picture->isDeep() || picture->width < 1 || picture->height < 1)
        return fail("nessun campione a più di 8 bit");
    convertToPQBT2020(picture->rgba16, *transfer, *primaries);
    const auto written =
        platform::writeHEIFFilePQ10(destination, picture->rgba16, picture->width, picture->height,
                                    static_cast<int>(std::lround(proxyQuality * 100)),
                                    platform::ImageDestination::heifEncoderPreset);
    if (!written) return fail(written.error());
    // Measured on the decoded picture, which may be smaller than the requested edge.
    return std::max(picture->width, picture->height);
}

// stageProxy uses this one spelling of the path to check the quarantine, record a failure and
// clear failures, so all three concern the same entry.
std::string standardizedPath(const fs::path& file) {
    return platform::URL::fileURL(file.string()).standardized().path();
}

std::string longEdgeText(std::int64_t edge) { return std::to_string(edge) + "px"; }

// An fd owned for the scope.
struct ScopedFD {
    // Negative means nothing is owned. The holder may swap the value, as the folder walk in
    // installFileAtomically does, but must close the former descriptor itself.
    int fd = -1;
    // A failed open may be wrapped as it is: the caller tests fd afterwards and the destructor
    // skips negative values.
    explicit ScopedFD(int f) : fd(f) {}
    ~ScopedFD() {
        if (fd >= 0) ::close(fd);
    }
    // Two owners of one descriptor would close it twice, and the second close could hit an
    // unrelated file that got the same number.
    ScopedFD(const ScopedFD&) = delete;
    ScopedFD& operator=(const ScopedFD&) = delete;
};

// The operation names the step that failed ("resolve", "create folder", "copy", "flush" or
// "rename"); the first installFileAtomically compares it to choose its message.
std::unexpected<suitesynccore::AtomicInstall::Error> installError(int code, std::string text,
                                                                  std::string operation) {
    return std::unexpected(suitesynccore::AtomicInstall::Error{code, std::move(text),
                                                               std::move(operation)});
}

// Opens (making it when missing) the folder `name` below `dir`, never through
// a link and never outside `dir`.
int openFolderBeneath(int dir, const fs::path& name) {
    // Zeroed because openat2 rejects a nonzero mode when no file is created.
    open_how how{};
    how.flags = O_DIRECTORY | O_RDONLY | O_CLOEXEC;
    // The kernel applies these limits during the lookup itself, so no link can slip in between a
    // check and the open.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    int fd = static_cast<int>(::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how));
    if (fd < 0 && errno == ENOENT) {
        // EEXIST is accepted: someone else may have made the folder since the first open. The
        // second open decides whether what is there now is usable, under the same limits.
        if (::mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        fd = static_cast<int>(::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how));
    }
    // Negative on failure, with errno still telling the cause. Otherwise the caller owns the
    // descriptor.
    return fd;
}

}  // namespace

// Leaves the work to AtomicInstall and rewrites only a rename error, so that its text names the
// target file and the errno. Success and other errors pass through unchanged.
InstallResult installFileAtomically(const fs::path& from, const fs::path& to) {
    auto installed = suitesynccore::AtomicInstall::install(from, to);
    if (installed || installed.error().operation != "rename") return installed;
    const int code = installed.error().code;
    return installError(code,
                        "rename di " + to.filename().string() + " fallito (errno " +
                            std::to_string(code) + ")",
                        "rename");
}

// Installs below a root folder: the name is checked, the folders are walked one descriptor at a
// time, the bytes go to a staging file beside the target, and a rename puts them in place. Working
// from descriptors keeps the target in the folder that was walked, even if a path above it is
// changed meanwhile.
InstallResult installFileAtomically(const fs::path& from, const fs::path& root,
                                    const fs::path& relativeName) {
    // A name ending in a slash, such as "a/", has an empty last part and is refused below.
    const auto name = relativeName.filename().string();
    const auto refused = [&] {
        return installError(EINVAL, "nome " + relativeName.string() + " fuori dalla cartella",
                            "resolve");
    };
    // An absolute name would ignore the root, and an embedded NUL would cut the name short in the
    // system calls, which then would act on another file than the one checked.
    if (relativeName.empty() || relativeName.is_absolute() || name.empty() || name == "." ||
        name == ".." || relativeName.string().find('\0') != std::string::npos)
        return refused();
    // Looks at every part before anything is created, so a refused name leaves no folders behind.
    for (const auto& part : relativeName)
        if (part == "..") return refused();

    if (auto made = FileSystem::createDirectories(root); !made)
        return installError(made.error().code, made.error().description(), "create folder");
    // The root is the caller's choice and may itself be reached through a link; the limits on
    // links start below it.
    ScopedFD dir(::open(root.c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC));
    if (dir.fd < 0) return installError(errno, std::strerror(errno), "create folder");
    // For "a/b/c.xmp" this opens a, then b inside a, and leaves dir on b, where c.xmp is written.
    for (const auto& part : relativeName.parent_path()) {
        if (part.empty() || part == ".") continue;
        // The former folder stays open until the next one is in hand, so on failure the guard
        // still closes exactly one descriptor.
        const int next = openFolderBeneath(dir.fd, part);
        if (next < 0)
            return installError(errno, part.string() + ": " + std::strerror(errno),
                                "create folder");
        ::close(dir.fd);
        dir.fd = next;
    }

    // The source is read whole into memory before the staging file exists, so an unreadable source
    // leaves nothing to clear away.
    auto bytes = FileSystem::readFile(from);
    if (!bytes) return installError(bytes.error().code, bytes.error().description(), "copy");
    // Staged in the target's own folder, because a rename replaces a file in one step only within
    // one file system.
    const auto staging = suitesynccore::AtomicInstall::stagingName(name);
    {
        // O_EXCL makes the open fail if the staging name is taken, instead of writing into a file
        // or link that is already there.
        ScopedFD out(::openat(dir.fd, staging.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (out.fd < 0) return installError(errno, std::strerror(errno), "copy");
        std::size_t done = 0;
        // A write may take fewer bytes than offered; the loop goes on from where it stopped. An
        // empty source skips the loop and installs an empty file.
        while (done < bytes->size()) {
            const auto n = ::write(out.fd, bytes->data() + done, bytes->size() - done);
            // A signal that interrupts the call before any byte is written is no failure; the same
            // range is tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // Kept before the unlink, which may overwrite errno.
                const int code = errno;
                ::unlinkat(dir.fd, staging.c_str(), 0);
                return installError(code, std::strerror(code), "copy");
            }
            done += static_cast<std::size_t>(n);
        }
        // The data must reach the disk before the rename; otherwise a crash could leave the final
        // name on a file with missing content.
        if (::fsync(out.fd) != 0) {
            const int code = errno;
            ::unlinkat(dir.fd, staging.c_str(), 0);
            return installError(code, std::strerror(code), "flush");
        }
    }
    // Replaces an existing file in one step: a reader opening the name finds either the old file
    // or the complete new one.
    if (::renameat(dir.fd, staging.c_str(), dir.fd, name.c_str()) != 0) {
        const int code = errno;
        ::unlinkat(dir.fd, staging.c_str(), 0);
        return installError(code,
                            "rename di " + name + " fallito (errno " + std::to_string(code) + ")",
                            "rename");
    }
    ::fsync(dir.fd);
    return {};
}

// --- parts and slots -----------------------------------------------------------------

std::string SyncRenderPipeline::Part::stagingFileName() const {
    // The name depends only on the part, not on the source, so staging a part again replaces the
    // former file, and discardStaged can find the file without a stored path. A 1024 px tier is
    // "thumb-1024.heic".
    switch (kind) {
        case Kind::thumb: return "thumb.heic";
        case Kind::thumbTier: return "thumb-" + std::to_string(tier) + ".heic";
        case Kind::proxy: return "proxy.heic";
        case Kind::xmp: return "xmp.xmp";
        case Kind::mask: return "mask.png";
    }
    return {};
}

// Part{} stands for the 512 px tier, as in tierPart; the set therefore covers the same sizes as
// tierLevels.
const std::set<SyncRenderPipeline::Part>& SyncRenderPipeline::allThumbnailParts() {
    static const std::set<Part> parts{Part::thumbTier(256), Part{}, Part::thumbTier(1024),
                                      Part::thumbTier(2048)};
    return parts;
}

namespace {
// The 512 px tier is the main thumbnail and has a part of its own; the other sizes carry their
// number.
SyncRenderPipeline::Part tierPart(int size) {
    return size == 512 ? SyncRenderPipeline::Part{} : SyncRenderPipeline::Part::thumbTier(size);
}

std::mutex installedVectorPageLock;
// Callers must hold installedVectorPageLock for as long as they use the reference. The
// function-local static is built on first use, so it does not depend on the order in which other
// globals are set up.
SyncRenderPipeline::VectorPageRenderer& installedVectorPageRenderer() {
    static SyncRenderPipeline::VectorPageRenderer renderer;
    return renderer;
}
}  // namespace

// Replaces the former renderer; an empty function takes it away again, and hasVectorPageRenderer
// then answers false.
void SyncRenderPipeline::installVectorPageRenderer(VectorPageRenderer renderer) {
    std::lock_guard guard(installedVectorPageLock);
    installedVectorPageRenderer() = std::move(renderer);
}

bool SyncRenderPipeline::hasVectorPageRenderer() {
    std::lock_guard guard(installedVectorPageLock);
    return static_cast<bool>(installedVectorPageRenderer());
}

SyncRenderPipeline::SyncRenderPipeline() : SyncRenderPipeline(Collaborators{}) {}

std::shared_ptr<SyncRenderPipeline> SyncRenderPipeline::shared() {
    return platform::SharedInstance<SyncRenderPipeline>::pointer();
}

// Fills each empty function with its default and keeps those the caller supplied. A missing cache
// is not filled in here; cache() resolves it on use.
SyncRenderPipeline::SyncRenderPipeline(Collaborators collaborators)
    : c_(std::move(collaborators)), render_("com.brambleton.sync.render", platform::QoS::utility) {
    if (c_.stagingFolder.empty()) c_.stagingFolder = fs::path(SyncStore::syncFolderURL().path()) / "staging";
    if (!c_.requestSmallLevel)
        c_.requestSmallLevel = [this](const fs::path& source, auto done) {
            cache().requestLevelFile(platform::URL::fileURL(source.string()), Level::small, 0,
                                     CacheLane::prefetch, 0, true,
                                     [done = std::move(done)](CacheLevelFileResult result) {
                                         // A failed request becomes nullopt, which
                                         // requestSmallLevel reports as a level that could not be
                                         // made.
                                         done(result ? std::optional(fs::path(result->path()))
                                                     : std::nullopt);
                                     });
        };
    if (!c_.needsHDRRender)
        c_.needsHDRRender = [](const fs::path& source) {
            const auto transfer = platform::heifColourTransfer(source);
            // A gain map counts as HDR here although writeHEIC10BitPQFile refuses a source that
            // has nothing else. Such a file keeps its HDR when it is copied unchanged, and
            // otherwise falls back to SDR.
            return transfer == platform::ColourTransfer::pq ||
                   transfer == platform::ColourTransfer::hlg || platform::heifHasGainMap(source);
        };
    if (!c_.writeHEIC10BitPQ) c_.writeHEIC10BitPQ = writeHEIC10BitPQFile;
    if (!c_.holdReason)
        c_.holdReason = [] { return ThumbnailScheduler::shared().backgroundHoldReason(); };
    // True when the governor asks for no delay; backgroundVeto uses it to tell a hold of the
    // scheduler's from one the governor shares.
    if (!c_.backgroundMayGo)
        c_.backgroundMayGo = [] { return !BTBackgroundGovernor::shared().backgroundDelay(); };
    if (!c_.tryAcquireSlot)
        c_.tryAcquireSlot = [](std::string_view lane) {
            return BTBackgroundGovernor::shared().tryAcquireSlot(lane);
        };
    if (!c_.noteWaiting)
        c_.noteWaiting = [](std::string_view lane) {
            BTBackgroundGovernor::shared().noteWaiting(lane);
        };
    if (!c_.releaseSlot) c_.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    if (!c_.clearThumbnailPending)
        c_.clearThumbnailPending = [](const platform::UUID& assetID) {
            // The ID is captured by value because the work may run after this call has returned.
            SyncStore::shared().performAsync([assetID](SyncStore::Lite& lite) -> SyncStore::Result<void> {
                if (auto cleared = lite.clearPending(2, assetID); !cleared)
                    return std::unexpected(SyncStoreError{SyncStoreError::Kind::database,
                                                          cleared.error().description()});
                return {};
            });
        };
    if (!c_.exportRAW)
        c_.exportRAW = [](const fs::path& source, const fs::path& destination,
                          std::int64_t longEdge, bool hdr) {
            return exportGuardedNeutralProxy(platform::URL::fileURL(source.string()),
                                             platform::URL::fileURL(destination.string()),
                                             longEdge, hdr);
        };
    if (!c_.renderVectorPage)
        c_.renderVectorPage = [](const fs::path& document,
                                 int maxPixelSize) -> std::optional<platform::ImageThumbnail> {
            VectorPageRenderer renderer;
            {
                // Only the copy is made under the lock. Rendering a page can take long, and
                // holding the lock through it would block installVectorPageRenderer and
                // hasVectorPageRenderer.
                std::lock_guard guard(installedVectorPageLock);
                renderer = installedVectorPageRenderer();
            }
            // Without an installed renderer the answer is the same as for a page that failed, so
            // the document is reported as not rasterizable.
            return renderer ? renderer(document, maxPixelSize) : std::nullopt;
        };
    if (!c_.isQuarantined) c_.isQuarantined = [](const std::string& p) { return isProxyQuarantined(p); };
    if (!c_.recordRenderFailure)
        c_.recordRenderFailure = [](const std::string& p, const std::string& reason) {
            return recordProxyRenderFailure(p, reason);
        };
    if (!c_.clearRenderFailures)
        c_.clearRenderFailures = [](const std::string& p) { clearProxyRenderFailures(p); };
}

// Resolved at each call, so the shared cache is not touched when the pipeline is merely
// constructed.
MultiResolutionCache& SyncRenderPipeline::cache() const {
    return c_.cache ? *c_.cache : MultiResolutionCache::shared();
}

// Test and insertion share one lock, so two threads cannot both take the last slot. An asset that
// already holds one gets true again and uses no second slot, even when all are taken.
bool SyncRenderPipeline::claimSlot(const platform::UUID& assetID) {
    std::lock_guard guard(lock_);
    if (slots_.contains(assetID)) return true;
    if (static_cast<int>(slots_.size()) >= slotCount) return false;
    slots_.emplace(assetID, std::set<Part>{});
    return true;
}

// Forgets the slot and its list of parts but leaves the staged files on disk; discardStaged can
// still remove them by name.
void SyncRenderPipeline::releaseSlot(const platform::UUID& assetID) {
    std::lock_guard guard(lock_);
    slots_.erase(assetID);
}

int SyncRenderPipeline::heldSlots() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(slots_.size());
}

// Returns a copy taken under the lock. An empty set means either no slot or a slot with nothing
// staged yet.
std::set<SyncRenderPipeline::Part> SyncRenderPipeline::stagedParts(
    const platform::UUID& assetID) const {
    std::lock_guard guard(lock_);
    const auto found = slots_.find(assetID);
    return found == slots_.end() ? std::set<Part>{} : found->second;
}

// Call this only once the file is in place, since stagedParts reports the part from here on. An
// asset without an entry gets one, which heldSlots then counts.
void SyncRenderPipeline::markStaged(const Part& part, const platform::UUID& assetID) {
    std::lock_guard guard(lock_);
    slots_[assetID].insert(part);
}

// One folder per asset keeps the fixed part names of different assets apart.
fs::path SyncRenderPipeline::stagingFolder(const platform::UUID& assetID) const {
    return c_.stagingFolder / librarykit::uppercaseUUIDString(assetID);
}

namespace {

// Copies `from` to `to` in place of whatever a former stage left there.
platform::FileResult<void> replaceWithCopy(const fs::path& from, const fs::path& to) {
    // Tries the plain copy first and clears the target only when it exists, so the usual case
    // costs one operation. Other errors are returned without touching the target.
    auto copied = FileSystem::copyItem(from, to);
    if (copied || copied.error().code != EEXIST) return copied;
    if (auto removed = FileSystem::removeItem(to); !removed) return removed;
    return FileSystem::copyItem(from, to);
}

}  // namespace

// Returns the staged path on success so that callers can record it directly; a failure is logged
// here, and the caller adds its own error text.
std::optional<fs::path> SyncRenderPipeline::copyToStaging(const fs::path& from, const fs::path& to) {
    auto copied = replaceWithCopy(from, to);
    if (!copied) {
        BufferedLogger::log("☁️ Render: copia in staging fallita (" +
                            logValue(to.filename().string()) + ") — " +
                            logValue(copied.error().description()));
        return std::nullopt;
    }
    return to;
}

// Stages a ready-made file, such as a sidecar, without rendering and without a background check.
// It makes the asset's folder itself, so prepare need not have run.
std::optional<fs::path> SyncRenderPipeline::stageFile(const fs::path& source, Part part,
                                                      const platform::UUID& assetID) {
    const auto folder = stagingFolder(assetID);
    const auto target = folder / part.stagingFileName();
    auto done = FileSystem::createDirectories(folder);
    // The result is carried from step to step, so the first failure skips the copy and reaches the
    // log line below.
    if (done) done = replaceWithCopy(source, target);
    if (!done) {
        BufferedLogger::log("☁️ Render: sidecar di " + logValue(source.filename().string()) +
                            " non copiato in staging — " + logValue(done.error().description()));
        return std::nullopt;
    }
    markStaged(part, assetID);
    return target;
}

void SyncRenderPipeline::discardStaged(const platform::UUID& assetID, const std::set<Part>& parts) {
    const auto folder = stagingFolder(assetID);
    // Removal errors are ignored, because a listed part may never have been staged.
    for (const auto& part : parts) (void)FileSystem::removeItem(folder / part.stagingFileName());
    bool emptied = false;
    {
        std::lock_guard guard(lock_);
        if (auto found = slots_.find(assetID); found != slots_.end()) {
            for (const auto& part : parts) found->second.erase(part);
            // The slot is freed together with its last part. A slot that was claimed but never
            // received one also counts as empty and is freed.
            if (found->second.empty()) {
                slots_.erase(found);
                emptied = true;
            }
        }
    }
    // The folder goes only when nothing is left in it: a part staged before
    // the slot was released (a proxy waiting for its record) is not tracked.
    if (emptied) (void)FileSystem::removeItem(folder);
}

// Drops the whole folder, including files no slot tracks, unlike discardStaged, which removes only
// the parts it is given.
void SyncRenderPipeline::discardAllStaged(const platform::UUID& assetID) {
    {
        std::lock_guard guard(lock_);
        slots_.erase(assetID);
    }
    (void)FileSystem::removeTree(stagingFolder(assetID));
}

// Forgets all slots and deletes the staging root; prepare and stageFile make the folders they need
// again.
void SyncRenderPipeline::resetPendingRenders() {
    {
        std::lock_guard guard(lock_);
        slots_.clear();
    }
    (void)FileSystem::removeTree(c_.stagingFolder);
}

int SyncRenderPipeline::cachedTierMask(const fs::path& source) const {
    return cachedTierMask(cache(), source);
}

// Reports which tiers the cache holds without asking it to render. With 256 and 1024 px present,
// bits 0 and 2 are set and the mask is 5.
int SyncRenderPipeline::cachedTierMask(MultiResolutionCache& cache, const fs::path& source) {
    const auto cached = cache.cachedLevelURLs(platform::URL::fileURL(source.string()),
                                                {Level::tiny, Level::small, Level::medium, Level::large});
    int mask = 0;
    for (std::size_t i = 0; i < tierLevels.size(); ++i)
        if (cached.contains(tierLevels[i].first)) mask |= 1 << i;
    return mask;
}

// --- the stage -------------------------------------------------------------------------

void SyncRenderPipeline::logDeferral(std::string line) {
    int suppressed = 0;
    {
        std::lock_guard guard(lock_);
        const double now = platform::Clock::shared().now().secondsSinceReferenceDate;
        // One limit serves both thumbnails and proxies. Within the interval a line is only
        // counted: after three silent calls, the next one written carries "(+3 ...)".
        if (now - deferralLoggedAt_ < deferralLogInterval) {
            ++deferralSuppressed_;
            return;
        }
        // The count is taken and reset in one locked step, so each silent deferral is reported
        // once; the line itself is written after the lock is released.
        suppressed = deferralSuppressed_;
        deferralSuppressed_ = 0;
        deferralLoggedAt_ = now;
    }
    if (suppressed >= 1)
        line += " (+" + std::to_string(suppressed) + " rinvii taciuti negli ultimi 30 s)";
    BufferedLogger::log(std::move(line));
}

// Returns the reason to wait, or nullopt when work may start. On success `holding` says that this
// run owns a governor slot, which prepare must give back.
std::optional<std::string> SyncRenderPipeline::backgroundVeto(bool& holding) {
    // The slot from the thumbnail step also covers the proxy, so only the hold is asked again.
    // Acquiring here would take a second slot, while prepare releases one.
    if (holding) return c_.holdReason();
    if (auto reason = c_.holdReason()) {
        // Registers the lane as waiting only when the governor itself has nothing against the work
        // and the hold comes from elsewhere.
        if (!c_.backgroundMayGo()) c_.noteWaiting(governorLane);
        return reason;
    }
    if (!c_.tryAcquireSlot(governorLane))
        return std::string("governatore ATTIVO: turno di un'altra corsia");
    holding = true;
    return std::nullopt;
}

// Turns the cache's callback into a blocking call with a deadline. The calling thread sleeps here,
// so it must not be one that the answer depends on.
std::optional<fs::path> SyncRenderPipeline::requestSmallLevel(const fs::path& source,
                                                              std::optional<std::string>& error) {
    struct Box {
        std::mutex lock;
        std::condition_variable signal;
        bool answered = false;
        std::optional<fs::path> level;
    };
    // Shared with the callback because the answer may come after the deadline, when this function
    // has returned; it then writes into a box that still exists.
    auto box = std::make_shared<Box>();
    auto& clock = platform::Clock::shared();
    // The deadline starts before the request, so an answer can never beat it unseen.
    const double deadline = clock.uptime() + levelWaitSeconds;
    c_.requestSmallLevel(source, [box](std::optional<fs::path> level) {
        {
            std::lock_guard guard(box->lock);
            box->level = std::move(level);
            box->answered = true;
        }
        box->signal.notify_all();
    });
    std::unique_lock wait(box->lock);
    // The predicate is tested under the box's lock, so an answer given before the wait begins is
    // seen, and a spurious wake-up does not end the wait.
    if (!clock.waitUntil(wait, box->signal, deadline, [&] { return box->answered; })) {
        wait.unlock();
        BufferedLogger::log("☁️ Render: miniatura di " + logValue(source.filename().string()) +
                            " non arrivata entro 180s — riprovo piu' tardi");
        error = "la cache non ha risposto entro 180s";
        return std::nullopt;
    }
    // An answer without a level differs from no answer: the cache tried and failed, so the error
    // text says so.
    if (!box->level) error = "la cache non e' riuscita a generare il livello 512 px";
    return box->level;
}

std::map<int, fs::path> SyncRenderPipeline::stageThumbnails(
    const platform::UUID& assetID, const fs::path& source, const fs::path& folder,
    std::optional<std::string>& error, bool& holding, std::optional<std::string>& deferral) {
    std::map<int, fs::path> tiers;
    // Only a failed copy of the 512 px tier is an error. Another tier that cannot be copied is
    // simply missing from the map.
    const auto take = [&](int size, const fs::path& file) {
        const auto part = tierPart(size);
        if (const auto staged = copyToStaging(file, folder / part.stagingFileName())) {
            tiers[size] = *staged;
            markStaged(part, assetID);
        } else if (size == 512) {
            error = "copia in staging fallita";
        }
    };
    const auto url = platform::URL::fileURL(source.string());
    const auto cached =
        cache().cachedLevelURLs(url, {Level::tiny, Level::small, Level::medium, Level::large});
    // Whatever is cached is staged before any check, so these tiers can go out even while
    // background work is on hold or the source cannot be decoded.
    for (const auto& [level, size] : tierLevels)
        if (const auto found = cached.find(level); found != cached.end())
            take(size, found->second.path());
    // The 512 px tier is the only one ever requested; the rest are taken only if the cache has
    // them. Once it is cached there is nothing to render.
    if (cached.contains(Level::small)) return tiers;

    const auto name = logValue(source.filename().string());
    // A source the cache remembers as undecodable would fail again, so no slot is taken, and the
    // asset's pending thumbnail mark is cleared.
    if (cache().isKnownUndecodable(url)) {
        BufferedLogger::log("☁️ Render: " + name + " non e' decodificabile — niente miniatura");
        c_.clearThumbnailPending(assetID);
        if (tiers.empty()) error = "file non decodificabile (memo della cache)";
        return tiers;
    }
    if (auto reason = backgroundVeto(holding)) {
        logDeferral("☁️ Render: miniature di " + name + " RINVIATE — " + *reason);
        if (tiers.empty()) error = "rinviato (" + *reason + ")";
        // Set apart from `error` so that the caller can tell work that was put off from work that
        // failed.
        deferral = *reason;
        return tiers;
    }
    if (const auto level = requestSmallLevel(source, error)) take(512, *level);
    return tiers;
}

// Stages what is asked for and reports it in one value; a failed thumbnail does not stop the
// proxy. It blocks while levels and proxies are made.
SyncRenderPipeline::Staged SyncRenderPipeline::prepare(const platform::UUID& assetID,
                                                       const fs::path& file, bool wantThumb,
                                                       bool withProxy) {
    Staged staged;
    staged.assetID = assetID;
    const auto folder = stagingFolder(assetID);
    if (auto made = FileSystem::createDirectories(folder); !made) {
        const auto why = made.error().description();
        BufferedLogger::log("☁️ Render: cartella di staging non creata — " + logValue(why));
        staged.emptyReason = "cartella di staging non creata (" + why + ")";
        return staged;
    }
    std::vector<std::string> notes;
    // Shared by both steps: whichever first needs real work acquires the slot, and the other one
    // reuses it.
    bool holding = false;
    if (wantThumb) {
        std::optional<std::string> error;
        staged.thumbTiers =
            stageThumbnails(assetID, file, folder, error, holding, staged.deferralReason);
        if (const auto small = staged.thumbTiers.find(512); small != staged.thumbTiers.end())
            staged.thumb = small->second;
        // The prefix tells the two cases apart: "miniatura" when no tier was staged, "piramide"
        // when some were but the 512 px one is missing.
        if (error) notes.push_back((staged.thumbTiers.empty() ? "miniatura: " : "piramide: ") + *error);
    }
    if (withProxy) {
        std::optional<std::string> error;
        if (const auto proxy = stageProxy(file, folder, error, staged.proxyGaveUp, holding,
                                          staged.deferralReason)) {
            staged.proxy = proxy->file;
            staged.proxyLongEdge = static_cast<int>(proxy->longEdge);
            staged.proxyIsHDR = proxy->isHDR;
            markStaged({Part::Kind::proxy}, assetID);
        } else if (error) {
            notes.push_back("proxy: " + *error);
        }
    }
    // The reasons are kept also when other parts were staged, so a filled emptyReason does not
    // mean that nothing came out.
    if (!notes.empty()) {
        std::string joined;
        for (const auto& note : notes) joined += (joined.empty() ? "" : " · ") + note;
        staged.emptyReason = joined;
    }
    // One release for the one slot backgroundVeto may have taken. A return added between the steps
    // would have to release it too.
    if (holding) c_.releaseSlot();
    return staged;
}

// --- proxies and neutral renders ------------------------------------------------------

std::optional<SyncRenderPipeline::ProxyOutput> SyncRenderPipeline::stageProxy(
    const fs::path& source, const fs::path& folder, std::optional<std::string>& error,
    bool& gaveUp, bool& holding, std::optional<std::string>& deferral) {
    // The former proxy is removed first, so a failure below cannot leave an outdated one to be
    // mistaken for the new.
    const auto destination = folder / Part{Part::Kind::proxy}.stagingFileName();
    (void)FileSystem::removeItem(destination);
    const auto name = logValue(source.filename().string());
    const auto url = platform::URL::fileURL(source.string());
    const auto place = [&](const NeutralRender& render) -> std::optional<ProxyOutput> {
        if (!copyToStaging(render.file, destination)) {
            error = "copia in staging fallita";
            return std::nullopt;
        }
        return ProxyOutput{destination, render.longEdge, render.isHDR};
    };
    // A cached render needs only a copy, so it is used before the quarantine and the background
    // check are asked.
    if (const auto cached = cache().neutralRenderInfo(url, proxyLongEdgeLimit)) {
        auto output = place({cached->url.path(), cached->longEdge, cached->isHDR});
        if (output)
            BufferedLogger::log("☁️ Render: proxy di " + name + " dal neutro in cache (" +
                                longEdgeText(cached->longEdge) + ", " +
                                (cached->isHDR ? "HDR PQ" : "SDR") + ", nessun develop)");
        return output;
    }
    const auto path = standardizedPath(source);
    // Asked before the background check, so a file given up on takes no slot. gaveUp tells the
    // caller that this is not a deferral.
    if (c_.isQuarantined(path)) {
        error = "in quarantena (render fallito o crashato con questa build)";
        gaveUp = true;
        return std::nullopt;
    }
    if (auto reason = backgroundVeto(holding)) {
        deferral = *reason;
        logDeferral("☁️ Render: proxy di " + name + " RINVIATO — " + *reason);
        error = "rinviato (" + *reason + ")";
        return std::nullopt;
    }
    std::string failure;
    const auto render = renderNeutral(source, failure);
    if (!render) {
        // A failure counts against the file only while the original can be reached; a folder that
        // went offline during the render must not push it towards quarantine.
        if (FileSystem::exists(source))
            gaveUp = c_.recordRenderFailure(path, failure.empty() ? "motivo non riportato" : failure);
        error = failure;
        return std::nullopt;
    }
    // The render succeeded, so past failures are wiped even if the copy to staging below should
    // fail.
    c_.clearRenderFailures(path);
    return place(*render);
}

// Makes the neutral render and stores it in the cache, where later calls find it. It does no
// background check of its own; stageProxy does that before calling.
std::optional<SyncRenderPipeline::NeutralRender> SyncRenderPipeline::renderNeutral(
    const fs::path& source, std::string& error) {
    const auto url = platform::URL::fileURL(source.string());
    if (const auto cached = cache().neutralRenderInfo(url, proxyLongEdgeLimit))
        return NeutralRender{cached->url.path(), cached->longEdge, cached->isHDR};
    if (!FileSystem::exists(source)) {
        error = "originale non raggiungibile";
        return std::nullopt;
    }
    // Read before the render, so the record describes the file as it was when the work began, not
    // as it may have become meanwhile.
    const auto identity = cache().sourceIdentity(url);
    if (!identity) {
        error = "data e dimensione dell'originale illeggibili";
        return std::nullopt;
    }
    const auto temporaryURL = cache().neutralRenderStagingURL(url);
    if (!temporaryURL) {
        error = "cartella di cache non creata";
        return std::nullopt;
    }
    // Rendered under a temporary name in the folder of the final file, so that the finished
    // picture only needs a move.
    const fs::path temporary = temporaryURL->path();
    const double started = platform::Clock::shared().uptime();
    const auto rendered = renderNeutralHEIC(source, temporary, error);
    if (!rendered) {
        (void)FileSystem::removeItem(temporary);
        return std::nullopt;
    }
    const auto folder = temporary.parent_path();
    // The old record is removed before the old picture, so at no moment does a record stand beside
    // a picture that is gone or not its own.
    const auto heic = folder / "neutral.heic";
    (void)FileSystem::removeItem(folder / "neutral.json");
    (void)FileSystem::removeItem(heic);
    MultiResolutionCache::NeutralRenderMetadata record;
    record.sourceModificationDate =
        platform::Date::fromUnixTime(identity->modificationDate).secondsSinceReferenceDate;
    record.sourceByteSize = identity->byteSize;
    // Limit and result are stored separately, because a smaller source yields a shorter edge than
    // was asked for.
    record.requestedLongEdge = proxyLongEdgeLimit;
    record.longEdge = rendered->longEdge;
    record.isHDR = rendered->isHDR;
    record.formatVersion = MultiResolutionCache::neutralRenderFormatVersion(url);
    record.createdAt = platform::Clock::shared().now().secondsSinceReferenceDate;
    // The picture goes first and the record second: a record on disk means that its picture is
    // already complete.
    auto placed = FileSystem::moveItem(temporary, heic);
    if (placed) placed = FileSystem::writeAtomically(folder / "neutral.json", record.encoded());
    if (!placed) {
        (void)FileSystem::removeItem(temporary);
        BufferedLogger::log("⚠️ NEUTRO: " + logValue(source.filename().string()) +
                            " non scritto in cache — " + logValue(placed.error().description()));
        error = "neutro non scritto in cache";
        return std::nullopt;
    }
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.2f", platform::Clock::shared().uptime() - started);
    BufferedLogger::log("🎞 NEUTRO: " + logValue(source.filename().string()) + " → " +
                        longEdgeText(rendered->longEdge) + " " +
                        (rendered->isHDR ? "HEIC 10-bit Rec.2100 PQ" : "SDR") + " in cache in " +
                        seconds + "s (proxy della sync e base dell'editor offline)");
    return NeutralRender{heic, rendered->longEdge, rendered->isHDR};
}

namespace {
// An upright 8-bit picture as HEIC at quality 0.85; false (logged) on failure.
bool writeProxyHEIC(const platform::ImageThumbnail& picture, const fs::path& destination) {
    if (auto written = platform::ImageDestination::writeHEIF(picture, destination, proxyQuality);
        !written) {
        // Without an encoder there is only the log line; after other errors a partly written file
        // may exist and is removed below.
        if (written.error().kind == platform::ImageWriteError::Kind::encoderMissing) {
            BufferedLogger::log("☁️ Render: HEIC non creabile in " +
                                logValue(destination.filename().string()));
            return false;
        }
        BufferedLogger::log("☁️ Render: HEIC non scritto in " +
                            logValue(destination.filename().string()));
        (void)FileSystem::removeItem(destination);
        return false;
    }
    return true;
}
}  // namespace

std::optional<SyncRenderPipeline::Rendered> SyncRenderPipeline::renderNeutralHEIC(
    const fs::path& source, const fs::path& destination, std::string& error) {
    const auto name = logValue(source.filename().string());
    // The route follows the kind of source: RAW through the develop, vector documents through the
    // page renderer, a HEIC within the limit by plain copy, other HDR sources as 10-bit PQ, and
    // the rest as 8-bit SDR. Rendered tells which edge and range came out.
    if (platform::FileFacts::isCameraRawExtension(lowercasedExtension(source))) {
        // HDR is tried first. When it fails, its remains are removed and the same export runs
        // again in SDR, so a RAW file can cost two develops.
        if (const auto edge = c_.exportRAW(source, destination, proxyLongEdgeLimit, true))
            return Rendered{*edge, true};
        BufferedLogger::log("☁️ Render: proxy HDR di " + name + " non riuscito — provo in SDR");
        (void)FileSystem::removeItem(destination);
        if (const auto edge = c_.exportRAW(source, destination, proxyLongEdgeLimit, false))
            return Rendered{*edge, false};
        BufferedLogger::log("☁️ Render: proxy di " + name + " — develop fallito");
        error = "develop RAW fallito";
        return std::nullopt;
    }
    if (isVectorDocument(source)) {
        const auto page = c_.renderVectorPage
                              ? c_.renderVectorPage(source, static_cast<int>(proxyLongEdgeLimit))
                              : std::nullopt;
        if (!page) {
            BufferedLogger::log("☁️ Render: proxy di " + name + " — documento vettoriale non " +
                                "rasterizzabile (EPS PostScript: il sistema non ha più un interprete)");
            error = "documento vettoriale non rasterizzabile";
            return std::nullopt;
        }
        if (!writeProxyHEIC(*page, destination)) {
            error = "HEIC non scritto";
            return std::nullopt;
        }
        // Pages arrive as 8-bit pictures, so a vector document is never marked HDR.
        return Rendered{std::max(page->width, page->height), false};
    }

    const bool hdrSource = c_.needsHDRRender && c_.needsHDRRender(source);
    const auto size = platform::ImageSource::pixelSize(source);
    // An unreadable size becomes 0, which the copy test below rejects; the HDR writer still gets
    // its try before the size is reported as an error.
    const std::int64_t longEdge = size ? std::max(size->width, size->height) : 0;
    // The copy keeps every byte, so nothing is lost to a second compression and a gain map
    // survives. A HEIC over the limit has to be rendered instead.
    if (longEdge >= 1 && longEdge <= proxyLongEdgeLimit && isHEICFile(source)) {
        if (auto copied = FileSystem::copyItem(source, destination); !copied) {
            error = "copia del HEIC fallita (" + copied.error().description() + ")";
            return std::nullopt;
        }
        // A deep HEIC is not HDR by its depth alone: only a PQ or HLG
        // transfer or a gain map make it one.
        return Rendered{longEdge, hdrSource};
    }
    if (hdrSource && c_.writeHEIC10BitPQ) {
        if (const auto edge = c_.writeHEIC10BitPQ(source, proxyLongEdgeLimit, destination))
            return Rendered{*edge, true};
        (void)FileSystem::removeItem(destination);
        // The HDR failure is not final: the source goes on to the 8-bit path and yields an SDR
        // proxy.
        BufferedLogger::log("☁️ Render: neutro HDR di " + name + " non riuscito — ripiego SDR");
    }
    if (!size) {
        BufferedLogger::log("☁️ Render: proxy di " + name + " — sorgente illeggibile");
        error = "sorgente illeggibile per ImageIO";
        return std::nullopt;
    }
    const auto picture =
        platform::ImageSource::thumbnail(source, static_cast<int>(proxyLongEdgeLimit));
    if (!picture) {
        BufferedLogger::log("☁️ Render: proxy di " + name + " — decodifica fallita");
        error = "ImageIO non decodifica questo formato";
        return std::nullopt;
    }
    if (!writeProxyHEIC(*picture, destination)) {
        error = "HEIC non scritto";
        return std::nullopt;
    }
    // Marked SDR even when the source is HDR, because the file written here is the 8-bit one.
    return Rendered{std::max(picture->width, picture->height), false};
}

}  // namespace quillmarsh
