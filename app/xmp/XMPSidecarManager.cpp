#include "app/xmp/XMPSidecarManager.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <memory>
#include <unordered_set>

#include "app/xmp/SidecarNaming.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ImageSource.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::URL;

namespace {

std::string stemOf(const URL& url) {
    return url.deletingPathExtension().lastPathComponent();
}

using platform::FileFacts::lowercasedExtension;

char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithIgnoringASCIICase(std::string_view name, std::string_view lowerSuffix) {
    return name.size() >= lowerSuffix.size() &&
           std::ranges::equal(name.substr(name.size() - lowerSuffix.size()), lowerSuffix, {},
                              asciiLower);
}

// Names compared ignoring ASCII case, looked up by any view without a copy.
struct FoldedHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept {
        std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
        for (const char c : name) {
            hash ^= static_cast<unsigned char>(asciiLower(c));
            hash *= 1099511628211ull;
        }
        return static_cast<std::size_t>(hash);
    }
};
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return std::ranges::equal(a, b, {}, asciiLower, asciiLower);
    }
};
using FoldedNames = std::unordered_set<std::string, FoldedHash, FoldedEqual>;

}  // namespace

struct sidecar::FolderListing {
    std::optional<FileStamp> stamp;
    // Read at least the granularity after the folder last changed, so a later
    // change shows in the stamp and the names below are all there is.
    bool settled = false;
    // The folder could be read.
    bool listed = false;
    std::vector<URL> xmpCandidates;  // extension exactly "xmp", listing order
    // Names whose extension is "xmp" or "acr" in any case, hidden ones too.
    FoldedNames sidecarNames;
    // Names ending in ".mask.png" in any case, hidden ones too.
    FoldedNames maskNames;
    // Base name -> the first candidate (listing order) that is that base's
    // sidecar or a copy of it ("IMG_0001 (1).xmp"), so a lookup is one probe.
    std::unordered_map<std::string, URL> candidateByBase;
};

namespace {

using sidecar::FolderListing;

// Every base whose sidecar or copy the candidate is; the first candidate wins.
void addCandidateBases(FolderListing& listing, const URL& candidate) {
    for (auto& base : sidecar::servedBases(stemOf(candidate)))
        listing.candidateByBase.try_emplace(std::move(base), candidate);
}

struct MemoEntry {
    std::optional<FileStamp> imageStamp;
    std::optional<URL> sidecarURL;
    std::optional<FileStamp> sidecarStamp;
    XMPSidecarManager::SharedMetadata value;  // null: the image has no XMP
    std::uint64_t lastUse = 0;
};

// Shared by every manager of the process. Lock order: inFlightLock may be held
// while memoLock is taken, never the other way round.
struct SharedState {
    std::mutex memoLock;
    std::unordered_map<URL, MemoEntry> memo;  // keyed by the standardized image URL
    std::unordered_map<URL, std::shared_ptr<const FolderListing>> folderListings;  // by folder
    std::uint64_t useTick = 0;

    std::mutex inFlightLock;
    std::condition_variable inFlightChanged;
    std::unordered_set<URL> loadsInFlight;
};

SharedState& shared() {
    return platform::SharedInstance<SharedState>::get();
}

// Entries without hidden ones (names starting with "."); a failed listing is empty.
std::vector<URL> listFolder(const URL& folder) {
    std::vector<URL> urls;
    auto entries = platform::FileSystem::listDirectory(folder.path());
    if (!entries) return urls;
    for (const auto& entry : *entries)
        if (!entry.name.starts_with('.')) urls.push_back(folder.appendingPathComponent(entry.name));
    return urls;
}

bool isSidecarFileName(std::string_view name) {
    return endsWithIgnoringASCIICase(name, ".xmp") || endsWithIgnoringASCIICase(name, ".acr");
}

bool settledAt(const std::optional<FileStamp>& folderStamp) {
    return folderStamp && folderStamp->settled();
}

// Shared, immutable once stored: callers read it without copying. `fresh`
// tells whether it was read for this call.
std::shared_ptr<const FolderListing> folderListing(const URL& folderURL, bool* fresh = nullptr) {
    const URL folder = folderURL.standardized();
    auto stamp = FileStamp::of(folder);
    auto& state = shared();
    {
        std::lock_guard lock(state.memoLock);
        // An unsettled listing is read again once the folder's time settles.
        if (auto it = state.folderListings.find(folder);
            it != state.folderListings.end() && FileStamp::sameDate(it->second->stamp, stamp) &&
            (it->second->settled || !settledAt(stamp))) {
            if (fresh) *fresh = false;
            return it->second;
        }
    }
    if (fresh) *fresh = true;
    auto listing = std::make_shared<FolderListing>();
    listing->stamp = stamp;
    listing->settled = settledAt(stamp);
    // A failed listing is empty, and never settled.
    const auto entries = platform::FileSystem::listDirectory(folder.path());
    if (!entries) listing->settled = false;
    listing->listed = entries.has_value();
    for (const auto& entry : entries ? *entries : decltype(entries)::value_type{}) {
        if (isSidecarFileName(entry.name)) listing->sidecarNames.insert(entry.name);
        if (endsWithIgnoringASCIICase(entry.name, ".mask.png")) listing->maskNames.insert(entry.name);
        // Hidden entries are never candidates.
        if (entry.name.starts_with('.')) continue;
        const URL url = folder.appendingPathComponent(entry.name);
        const std::string extension = url.pathExtension();
        if (extension == "xmp") {
            listing->xmpCandidates.push_back(url);
            addCandidateBases(*listing, url);
        }
    }
    std::lock_guard lock(state.memoLock);
    state.folderListings.insert_or_assign(folder, listing);
    return listing;
}

bool fileExists(const URL& url) {
    return platform::FileSystem::exists(url.path());
}

// The sidecar rule's view of a folder: names probed on disk, RAW stems from
// the writer's index of the folder, copies from the folder's cached listing
// (read only when asked). A probe
// reads the file's stamp, kept for the name it found last. The folder's URL
// and path outlive it.
class ListedFolder final : public sidecar::FolderNames {
public:
    ListedFolder(const URL& folder, std::string_view path) : folder_(folder), path_(path) {}
    // Over a listing already at hand, probing through the folder's descriptor
    // (-1: by path).
    ListedFolder(const URL& folder, std::string_view path, const FolderListing& listing,
                 int folderFD)
        : folder_(folder), path_(path), listing_(&listing), given_(&listing), folderFD_(folderFD) {}
    ListedFolder(const ListedFolder&) = delete;
    ListedFolder& operator=(const ListedFolder&) = delete;

    bool contains(const std::string& name) const override {
        // A sidecar name that the settled listing handed in lacks (in any
        // case) is not there: no probe. A lookup on its own probes the names
        // and lists the folder only for copies.
        if (given_ && isSidecarFileName(name) && given_->settled &&
            !given_->sidecarNames.contains(std::string_view(name)))
            return false;
        auto stamp = stampOf(name);
        if (!stamp) return false;
        probed_ = {name, *stamp};
        return true;
    }
    bool hasRawStem(std::string_view stem) const override {
        const auto index = XMPWriter::rawStemIndex(folder_);
        return !index->empty() && index->contains(XMPWriter::rawStemKey(stem));
    }
    std::optional<std::string> xmpServing(const std::string& base) const override {
        const auto& candidates = listing().candidateByBase;
        const auto it = candidates.find(base);
        if (it == candidates.end()) return std::nullopt;
        served_ = it->second;
        return it->second.lastPathComponent();
    }
    // The file `name` answered: the listed candidate itself for a copy.
    URL urlOf(const std::string& name) const {
        if (served_ && served_->lastPathComponent() == name) return *served_;
        return folder_.appendingPathComponent(name);
    }
    // The stamp the probe of `name` read; none when a listing answered it.
    std::optional<FileStamp> probedStamp(const std::string& name) const {
        if (probed_ && probed_->first == name) return probed_->second;
        return std::nullopt;
    }

    std::string pathOf(std::string_view name) const {
        std::string path;
        path.reserve(path_.size() + 1 + name.size());
        path.append(path_);
        if (!path.ends_with('/')) path += '/';
        path.append(name);
        return path;
    }
    std::optional<FileStamp> stampOf(const std::string& name) const {
        if (folderFD_ >= 0) return FileStamp::at(folderFD_, name.c_str());
        return FileStamp::ofPath(pathOf(name));
    }

private:
    const FolderListing& listing() const {
        if (!listing_) {
            owned_ = folderListing(folder_);
            listing_ = owned_.get();
        }
        return *listing_;
    }

    const URL& folder_;
    std::string_view path_;
    mutable const FolderListing* listing_ = nullptr;
    mutable std::shared_ptr<const FolderListing> owned_;  // read here when asked
    const FolderListing* given_ = nullptr;                // handed in by a folder's batch
    int folderFD_ = -1;
    mutable std::optional<URL> served_;
    mutable std::optional<std::pair<std::string, FileStamp>> probed_;
};

// A hit answers the memoised value (which may itself be null).
std::optional<XMPSidecarManager::SharedMetadata> memoLookup(const URL& key,
                                                     const std::optional<FileStamp>& imageStamp,
                                                     const std::optional<URL>& sidecarURL,
                                                     const std::optional<FileStamp>& sidecarStamp) {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    auto it = state.memo.find(key);
    if (it == state.memo.end()) return std::nullopt;
    MemoEntry& entry = it->second;
    // The whole stamp: a sidecar replaced within the file system's time
    // granularity has the same date but not the same inode or size.
    if (entry.imageStamp != imageStamp || entry.sidecarURL != sidecarURL ||
        entry.sidecarStamp != sidecarStamp)
        return std::nullopt;
    entry.lastUse = ++state.useTick;
    return entry.value;
}

void memoStore(const URL& key, MemoEntry entry) {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    entry.lastUse = ++state.useTick;
    state.memo.insert_or_assign(key, std::move(entry));
    if (state.memo.size() <= XMPSidecarManager::memoLimit) return;
    std::vector<std::pair<std::uint64_t, URL>> byUse;
    byUse.reserve(state.memo.size());
    for (const auto& [url, e] : state.memo) byUse.emplace_back(e.lastUse, url);
    std::ranges::sort(byUse, {}, &std::pair<std::uint64_t, URL>::first);
    const std::size_t drop = byUse.size() - XMPSidecarManager::memoTrimmedTo;
    for (std::size_t i = 0; i < drop; ++i) state.memo.erase(byUse[i].second);
}

// Keeps other callers for the same image waiting until this one has stored.
struct InFlight {
    URL key;
    ~InFlight() {
        auto& state = shared();
        {
            std::lock_guard lock(state.inFlightLock);
            state.loadsInFlight.erase(key);
        }
        state.inFlightChanged.notify_all();
    }
};

}  // namespace

std::optional<FileStamp> FileStamp::of(const URL& url) { return ofPath(url.path()); }

bool FileStamp::sameDate(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b) {
    if (!a || !b) return !a && !b;
    return a->seconds == b->seconds && a->nanoseconds == b->nanoseconds;
}

bool FileStamp::settled() const {
    // A folder's stamp only changes with entries added or removed when its
    // modification time moves past the file system's granularity.
    constexpr std::int64_t granularitySeconds = 2;
    return seconds + granularitySeconds < static_cast<std::int64_t>(std::time(nullptr));
}

std::optional<FileStamp> FileStamp::ofPath(const std::string& path) {
    return at(AT_FDCWD, path.c_str());
}

std::optional<FileStamp> FileStamp::at(int folder, const char* name) {
    struct statx sx {};
    if (::statx(folder, name, 0, STATX_MTIME | STATX_SIZE | STATX_INO, &sx) == 0) {
        return FileStamp{static_cast<std::int64_t>(sx.stx_mtime.tv_sec),
                         static_cast<long>(sx.stx_mtime.tv_nsec), sx.stx_size, sx.stx_ino};
    }
    if (errno != ENOSYS) return std::nullopt;
    struct stat info {};
    if (::fstatat(folder, name, &info, 0) != 0) return std::nullopt;
    return FileStamp{static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                     static_cast<std::uint64_t>(info.st_size), info.st_ino};
}

XMPSidecarManager::XMPSidecarManager() : XMPSidecarManager(&XMPSidecarManager::readEmbeddedXMP) {}

XMPSidecarManager::XMPSidecarManager(EmbeddedXMPReader embeddedReader)
    : embeddedReader_(std::move(embeddedReader)) {}

std::string XMPSidecarManager::sidecarBaseName(const URL& imageURL) {
    const URL folder = imageURL.deletingLastPathComponent();
    const std::string path = folder.path();
    return sidecar::baseName(imageURL.lastPathComponent(), ListedFolder(folder, path));
}

std::vector<URL> XMPSidecarManager::findSidecarCandidates(const URL& folderURL) {
    return folderListing(folderURL)->xmpCandidates;
}

std::optional<URL> XMPSidecarManager::sidecarURL(const URL& imageURL) {
    return findSidecar(imageURL, false).url;
}

namespace {

// The redirect's sidecar of the image with its stamp; none when the redirect
// does not apply. `applies` tells the two nones apart.
std::optional<std::pair<URL, FileStamp>> redirectedSidecar(const URL& imageURL, bool& applies) {
    auto redirected = XMPSidecarRedirect::resolvedSidecarURL(imageURL);
    applies = redirected.has_value();
    if (!redirected) return std::nullopt;
    auto stamp = FileStamp::of(*redirected);
    if (!stamp) return std::nullopt;
    return std::pair{std::move(*redirected), *stamp};
}

// The rule's sidecar name for `imageName` among the folder's names, with the
// stamp its probe read (or, `withStamp`, one read now).
std::optional<std::pair<std::string, std::optional<FileStamp>>> ruledSidecar(
    std::string_view imageName, const ListedFolder& folder, bool withStamp) {
    auto name = sidecar::sidecarName(imageName, folder);
    if (!name) return std::nullopt;
    auto stamp = folder.probedStamp(*name);
    if (!stamp && withStamp) stamp = folder.stampOf(*name);
    return std::pair{std::move(*name), stamp};
}

}  // namespace

XMPSidecarManager::FoundSidecar XMPSidecarManager::findSidecar(const URL& imageURL,
                                                               bool withStamp) {
    bool redirects = false;
    if (auto redirected = redirectedSidecar(imageURL, redirects); redirects) {
        if (!redirected) return {};
        return {std::move(redirected->first), redirected->second};
    }
    const URL folderURL = imageURL.deletingLastPathComponent();
    const std::string folderPath = folderURL.path();
    const ListedFolder folder(folderURL, folderPath);
    auto found = ruledSidecar(imageURL.lastPathComponent(), folder, withStamp);
    if (!found) return {};
    return {folder.urlOf(found->first), found->second};
}

XMPSidecarManager::FolderSidecars::FolderSidecars(const URL& folder)
    : folder_(folder.standardized()),
      folderPath_(folder_.path()),
      listing_(folderListing(folder_, &fresh_)),
      folderFD_(::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      redirect_(XMPSidecarRedirect::resolve()) {}

XMPSidecarManager::FolderSidecars::~FolderSidecars() {
    if (folderFD_ >= 0) ::close(folderFD_);
}

XMPSidecarManager::FolderSidecars::FolderSidecars(FolderSidecars&& other) noexcept
    : folder_(std::move(other.folder_)),
      folderPath_(std::move(other.folderPath_)),
      fresh_(other.fresh_),
      listing_(std::move(other.listing_)),
      folderFD_(std::exchange(other.folderFD_, -1)),
      redirect_(std::move(other.redirect_)) {}

XMPSidecarManager::FolderSidecars& XMPSidecarManager::FolderSidecars::operator=(
    FolderSidecars&& other) noexcept {
    if (this == &other) return *this;
    if (folderFD_ >= 0) ::close(folderFD_);
    folder_ = std::move(other.folder_);
    folderPath_ = std::move(other.folderPath_);
    listing_ = std::move(other.listing_);
    fresh_ = other.fresh_;
    folderFD_ = std::exchange(other.folderFD_, -1);
    redirect_ = std::move(other.redirect_);
    return *this;
}

std::optional<bool> XMPSidecarManager::FolderSidecars::listsMask(std::string_view stem) const {
    // A listing read earlier while the folder's time was unsettled may lack
    // names added since.
    if (!listing_->listed || !(listing_->settled || fresh_)) return std::nullopt;
    if (listing_->maskNames.empty()) return false;
    std::string name(stem);
    name += ".mask.png";
    return listing_->maskNames.contains(std::string_view(name));
}

bool XMPSidecarManager::FolderSidecars::hasCandidates() const {
    return !listing_->xmpCandidates.empty();
}

std::optional<std::pair<std::string, FileStamp>> XMPSidecarManager::FolderSidecars::stamped(
    std::string_view imageName) const {
    if (redirect_) {
        if (auto redirected = redirect_(folder_.appendingPathComponent(std::string(imageName)))) {
            auto stamp = FileStamp::of(*redirected);
            if (!stamp) return std::nullopt;
            return std::pair{redirected->path(), *stamp};
        }
    }
    const ListedFolder folder(folder_, folderPath_, *listing_, folderFD_);
    auto found = ruledSidecar(imageName, folder, true);
    if (!found || !found->second) return std::nullopt;
    return std::pair{folder.pathOf(found->first), *found->second};
}

std::optional<std::pair<URL, FileStamp>> XMPSidecarManager::stampedSidecarURL(
    const URL& imageURL) {
    auto found = findSidecar(imageURL, true);
    if (!found.url || !found.stamp) return std::nullopt;
    return std::pair{std::move(*found.url), *found.stamp};
}

bool XMPSidecarManager::hasSidecar(const URL& imageURL) {
    return sidecarURL(imageURL).has_value();
}

std::vector<URL> XMPSidecarManager::allSidecarURLs(const URL& imageURL) {
    if (auto redirected = XMPSidecarRedirect::resolvedSidecarURL(imageURL)) {
        if (fileExists(*redirected)) return {*redirected};
        return {};
    }
    std::vector<URL> urls;
    const URL folder = imageURL.deletingLastPathComponent();
    const std::string base = sidecarBaseName(imageURL);
    for (std::string_view extension : platform::FileFacts::sidecarExtensions) {
        URL url = folder.appendingPathComponent(base).appendingPathExtension(extension);
        if (fileExists(url)) urls.push_back(std::move(url));
    }
    if (auto found = sidecarURL(imageURL); found && std::ranges::find(urls, *found) == urls.end())
        urls.push_back(*found);
    return urls;
}

std::optional<XMPMetadata> XMPSidecarManager::readSidecar(const URL& sidecarURL) {
    std::lock_guard lock(readMutex_);
    // The stamp is taken before reading, so a change during the read shows
    // up as a different stamp next time.
    const auto stamp = FileStamp::of(sidecarURL);
    if (auto it = sidecarCache_.find(sidecarURL); it != sidecarCache_.end()) {
        if (stamp && it->second.stamp == stamp) return it->second.metadata;
        sidecarCache_.erase(it);
    }
    auto text = platform::FileSystem::readUTF8(
        sidecarURL.path(), {.maximumSize = XMPParser::maximumPacketSize, .followLinks = true});
    if (!text) return std::nullopt;
    auto parsed = parser_.parse(*text);
    if (!parsed) return std::nullopt;
    const std::string extension = lowercasedExtension(sidecarURL);
    if (extension == "xmp") parsed->source = XMPSource::sidecar;
    if (extension == "acr") parsed->source = XMPSource::acrSidecar;
    sidecarCache_.insert_or_assign(sidecarURL, CachedSidecar{stamp, *parsed});
    return std::move(*parsed);
}

std::optional<XMPMetadata> XMPSidecarManager::parseEmbedded(const std::string& text) {
    std::lock_guard lock(readMutex_);
    auto parsed = parser_.parse(text);
    if (!parsed) return std::nullopt;
    parsed->source = XMPSource::embedded;
    return std::move(*parsed);
}

std::optional<XMPMetadata> XMPSidecarManager::loadMetadata(
    const URL& imageURL, const std::optional<std::string>& embeddedXMP) {
    return loadMetadata(imageURL, embeddedXMP, sidecarURL(imageURL));
}

std::optional<XMPMetadata> XMPSidecarManager::loadMetadata(
    const URL& imageURL, const std::optional<std::string>& embeddedXMP,
    const std::optional<URL>& sidecarURL) {
    std::optional<XMPMetadata> sidecar = sidecarURL ? readSidecar(*sidecarURL) : std::nullopt;

    std::optional<std::string> text = embeddedXMP;
    if (!text && embeddedReader_) text = embeddedReader_(imageURL);
    std::optional<XMPMetadata> embedded = text ? parseEmbedded(*text) : std::nullopt;

    if (!embedded) return sidecar;
    if (!sidecar) {
        // An orientation found only in the file's own packet is the file's
        // orientation, not a user rotation.
        embedded->tiffOrientation.reset();
        return embedded;
    }
    XMPMetadata combined = std::move(*embedded);
    combined.source = XMPSource::sidecar;
    if (sidecar->cameraRawSettings)
        combined.cameraRawSettings = std::move(sidecar->cameraRawSettings);
    if (sidecar->basic) combined.basic = std::move(sidecar->basic);
    combined.tiffOrientation = sidecar->tiffOrientation;
    return combined;
}

std::optional<XMPMetadata> XMPSidecarManager::metadata(const URL& imageURL,
                                                       std::optional<std::string> embeddedXMP) {
    if (embeddedXMP) return loadMetadata(imageURL, embeddedXMP);
    if (SharedMetadata record = sharedMetadata(imageURL)) return *record;
    return std::nullopt;
}

XMPSidecarManager::SharedMetadata XMPSidecarManager::sharedMetadata(const URL& imageURL) {
    // One key per file however the caller spelled its path.
    // The sidecar's stamp comes from the probe that found it.
    const URL key = imageURL.standardized();
    auto [sidecar, sidecarStamp] = findSidecar(key, true);
    const auto imageStamp = FileStamp::of(key);

    if (auto hit = memoLookup(key, imageStamp, sidecar, sidecarStamp)) return std::move(*hit);

    auto& state = shared();
    {
        std::unique_lock lock(state.inFlightLock);
        state.inFlightChanged.wait(lock, [&] { return !state.loadsInFlight.contains(key); });
        if (auto hit = memoLookup(key, imageStamp, sidecar, sidecarStamp)) return std::move(*hit);
        state.loadsInFlight.insert(key);
    }
    InFlight inFlight{key};

    SharedMetadata value;
    if (auto loaded = loadMetadata(key, std::nullopt, sidecar))
        value = std::make_shared<const XMPMetadata>(std::move(*loaded));
    memoStore(key, MemoEntry{imageStamp, sidecar, sidecarStamp, value, 0});
    return value;
}

void XMPSidecarManager::clearCache() {
    std::lock_guard lock(readMutex_);
    sidecarCache_.clear();
}

void XMPSidecarManager::invalidate(const URL& sidecarURL) {
    std::lock_guard lock(readMutex_);
    sidecarCache_.erase(sidecarURL);
}

namespace {

// The images imagesWithSidecars() pairs with their sidecars.
// clang-format off
constexpr std::string_view pairedImageExtensions[] = {
    "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif", "heic", "heif", "raw",
    "cr2", "cr3", "nef", "arw", "orf", "rw2", "dng", "raf", "pef"};
// clang-format on

}  // namespace

std::vector<std::pair<URL, URL>> XMPSidecarManager::imagesWithSidecars(const URL& folderURL) {
    struct Group {
        std::optional<URL> image;
        std::optional<URL> sidecar;
    };
    std::unordered_map<std::string, Group> groups;
    for (const URL& url : listFolder(folderURL)) {
        const std::string extension = lowercasedExtension(url);
        Group& group = groups[stemOf(url)];
        if (std::ranges::find(pairedImageExtensions, extension) != std::end(pairedImageExtensions))
            group.image = url;
        if (platform::FileFacts::isSidecarExtension(extension)) group.sidecar = url;
    }
    std::vector<std::pair<URL, URL>> pairs;
    for (auto& [stem, group] : groups)
        if (group.image && group.sidecar) pairs.emplace_back(*group.image, *group.sidecar);
    return pairs;
}

bool XMPSidecarManager::isModified(const URL& fileURL, platform::Date date) {
    auto info = platform::FileSystem::stat(fileURL.path());
    return info && info->modificationDate > date;
}

std::optional<std::string> XMPSidecarManager::sidecarSummary(const URL& imageURL) {
    const auto urls = allSidecarURLs(imageURL);
    if (urls.empty()) return std::nullopt;
    std::string summary;
    for (const URL& url : urls) {
        const std::string extension = lowercasedExtension(url);
        const char* part = extension == "xmp"   ? "XMP metadata"
                           : extension == "acr" ? "ACR heavy edits"
                                                : nullptr;
        if (!part) continue;
        if (!summary.empty()) summary += ", ";
        summary += part;
    }
    return summary;
}

std::optional<std::string> XMPSidecarManager::readEmbeddedXMP(const URL& imageURL) {
    auto source = platform::ImageSource::open(imageURL.path());
    if (!source) return std::nullopt;
    return source->embeddedXMP();
}

void XMPSidecarManager::forgetMemo(const URL& imageURL) {
    const URL key = imageURL.standardized();
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    state.memo.erase(key);
    state.folderListings.erase(key.deletingLastPathComponent());
}

namespace {

// Whether a memoised listing's folder is `folderURL`, written with or without
// its closing slash.
auto sameFolder(const URL& folderURL) {
    const auto bare = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    return [bare, path = bare(folderURL.standardized().path())](const auto& entry) {
        return bare(entry.first.path()) == path;
    };
}

}  // namespace

void XMPSidecarManager::forgetFolderListing(const URL& folderURL) {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    std::erase_if(state.folderListings, sameFolder(folderURL));
}

void XMPSidecarManager::clearMemo() {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    state.memo.clear();
    state.folderListings.clear();
}

std::size_t XMPSidecarManager::memoCount() {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    return state.memo.size();
}

bool XMPSidecarManager::isFolderListingMemoised(const URL& folderURL) {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    return std::ranges::any_of(state.folderListings, sameFolder(folderURL));
}

bool XMPSidecarManager::isMemoised(const URL& imageURL) {
    auto& state = shared();
    std::lock_guard lock(state.memoLock);
    return state.memo.contains(imageURL.standardized());
}

}  // namespace quillmarsh
