#include "app/folders/FolderListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <functional>
#include <set>
#include <utility>

#include "app/xmp/SidecarNaming.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileSystem.hpp"
#include "platform/ParallelBands.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

using platform::URL;

struct FolderListing::PendingImage {
    URL url;
    std::uint32_t folder;  // its index in the listing's folders
    platform::Date modificationDate;
    std::optional<std::int64_t> byteSize;
};

namespace {

std::string lowercased(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// What one entry of a listing is, from a statx of it.
struct EntryFacts {
    bool isDirectory = false;
    bool isRegular = false;
    bool isSymlink = false;
    std::optional<platform::Date> modificationDate;
    std::optional<std::int64_t> byteSize;
};

std::optional<EntryFacts> statEntry(int directoryFD, const char* name) {
    struct statx sx {};
    if (statx(directoryFD, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_MTIME | STATX_SIZE, &sx) != 0) {
        return std::nullopt;
    }
    EntryFacts facts;
    const auto type = sx.stx_mode & S_IFMT;
    facts.isDirectory = type == S_IFDIR;
    facts.isRegular = type == S_IFREG;
    facts.isSymlink = type == S_IFLNK;
    if (facts.isSymlink) {
        // A live link counts as a file with its target's date and size.
        struct statx target {};
        if (statx(directoryFD, name, AT_STATX_DONT_SYNC, STATX_TYPE | STATX_MTIME | STATX_SIZE,
                  &target) != 0) {
            return facts;
        }
        sx = target;
    }
    if (sx.stx_mask & STATX_MTIME) {
        facts.modificationDate = platform::Date::fromUnixTime(double(sx.stx_mtime.tv_sec) +
                                                              double(sx.stx_mtime.tv_nsec) / 1e9);
    }
    if (sx.stx_mask & STATX_SIZE) facts.byteSize = std::int64_t(sx.stx_size);
    return facts;
}

// Opens a folder for reading its entries; closes on destruction.
class DirectoryReader {
public:
    explicit DirectoryReader(const std::string& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            error_ = errno;
            return;
        }
        dir_ = ::fdopendir(fd);
        if (dir_) return;
        error_ = errno;
        ::close(fd);
    }
    ~DirectoryReader() {
        if (dir_) ::closedir(dir_);
    }
    DirectoryReader(const DirectoryReader&) = delete;
    DirectoryReader& operator=(const DirectoryReader&) = delete;

    bool isOpen() const { return dir_ != nullptr; }
    int error() const { return error_; }
    int fd() const { return ::dirfd(dir_); }
    // The next entry whose name is not hidden, "." or ".."; null at the end.
    const dirent* next() {
        while (dirent* entry = ::readdir(dir_)) {
            if (entry->d_name[0] == '.') continue;
            return entry;
        }
        return nullptr;
    }

private:
    DIR* dir_ = nullptr;
    int error_ = 0;
};

// What a listing needs of an entry. A folder, and a file that is no image,
// are known by the type the folder lists for them; images (their date and
// size), links and entries listed without a type are looked at.
struct ListedEntry {
    std::string name;
    unsigned char type = DT_UNKNOWN;
    bool isImageName = false;  // set as its band is sorted

    bool needsStat() const { return !(type == DT_DIR || (type == DT_REG && !isImageName)); }
};

// How many entries a listing's worker sorts at a time.
constexpr std::size_t listingBand = 512;
// The fewest records a worker makes at a time.
constexpr std::size_t itemBandAtLeast = 128;

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') path.push_back('/');
    path.append(name);
    return path;
}

bool isSidecarName(std::string_view name, const std::string& lowerExtension) {
    if (platform::FileFacts::isSidecarExtension(lowerExtension)) return true;
    if (name.size() < 9) return false;
    return lowercased(std::string(name.substr(name.size() - 9))) == ".mask.png";
}

std::string lowerExtensionOf(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return platform::FileFacts::lowercased(name.substr(dot + 1));
}

}  // namespace

// The entries a listing met in one folder, held so that finding an image's
// sidecar or mask answers what the sidecar manager's own search would find,
// without reading the folder again for every image.
struct FolderListing::ListedNames final : sidecar::FolderNames {
    std::unordered_set<std::string> names;         // the companion files only (isSidecarName)
    std::unordered_set<std::string> rawStems;      // lower-cased stems of RAW files
    std::unordered_set<std::string> sidecarBases;  // bases an "xmp" file serves, copies included

    // Every name the rule may ask for is a companion's: keeping only those
    // keeps the set small.
    void add(std::string_view name) {
        const auto dot = name.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return;
        const std::string_view extension = name.substr(dot + 1);
        const std::string_view stem = name.substr(0, dot);
        if (isSidecarName(name, lowerExtensionOf(name))) names.emplace(name);
        if (platform::FileFacts::isCameraRawExtension(extension))
            rawStems.insert(platform::Text::lowercased(stem));
        if (extension != "xmp") return;
        if (!stem.ends_with(')')) {
            sidecarBases.emplace(stem);
            return;
        }
        for (auto& base : sidecar::servedBases(stem)) sidecarBases.insert(std::move(base));
    }

    // Takes over the names `other` holds.
    void merge(ListedNames& other) {
        names.merge(other.names);
        rawStems.merge(other.rawStems);
        sidecarBases.merge(other.sidecarBases);
    }

    bool contains(const std::string& name) const override { return names.contains(name); }
    bool hasRawStem(std::string_view stem) const override {
        return !rawStems.empty() && rawStems.contains(platform::Text::lowercased(stem));
    }
    // Only whether one serves `base` matters here, not which.
    std::optional<std::string> xmpServing(const std::string& base) const override {
        if (!sidecarBases.contains(base)) return std::nullopt;
        return base + ".xmp";
    }

    bool hasSidecar(const URL& image) const {
        return sidecar::sidecarName(image.lastPathComponent(), *this).has_value();
    }
};

std::string ScanTally::summary() const {
    return fmt::format("{} immagini, {} cartelle, {} sidecar, {} altri file", images, folders,
                       sidecars, others);
}

FolderListing::FolderListing(std::shared_ptr<XMPSidecarManager> sidecars,
                             const MirroredFolders* mirrored)
    : sidecars_(std::move(sidecars)), mirrored_(mirrored) {}

namespace {

// One folder's entries once looked at: its subfolders' paths and its images
// in listing order, and the counts of its other files.
template <class Pending>
struct SortedEntries {
    std::vector<std::string> subfolders;
    std::vector<Pending> images;
    std::int64_t sidecars = 0;
    std::int64_t others = 0;
    std::set<std::string> otherExtensions;

    // A listed entry that is not a folder: an image (a link only when its
    // target exists) joins `images`; a sidecar or any other regular file is
    // counted.
    void addFile(std::string path, const ListedEntry& entry, const EntryFacts& facts,
                 std::uint32_t folder, platform::Date listedAt) {
        if (facts.isSymlink) {
            if (!platform::FileSystem::exists(path)) return;
        } else if (!facts.isRegular) {
            return;
        }
        if (entry.isImageName) {
            images.push_back({URL::fileURL(path), folder, facts.modificationDate.value_or(listedAt),
                              facts.byteSize});
            return;
        }
        std::string extension = lowerExtensionOf(entry.name);
        if (isSidecarName(entry.name, extension)) {
            ++sidecars;
        } else {
            ++others;
            otherExtensions.insert(std::move(extension));
        }
    }

    void append(SortedEntries&& band) {
        subfolders.insert(subfolders.end(), std::make_move_iterator(band.subfolders.begin()),
                          std::make_move_iterator(band.subfolders.end()));
        images.insert(images.end(), std::make_move_iterator(band.images.begin()),
                      std::make_move_iterator(band.images.end()));
        sidecars += band.sidecars;
        others += band.others;
        otherExtensions.merge(band.otherExtensions);
    }

    void addTo(ScanTally& tally) const {
        tally.folders += std::int64_t(subfolders.size());
        tally.images += std::int64_t(images.size());
        tally.sidecars += sidecars;
        tally.others += others;
        tally.otherExtensions.insert(otherExtensions.begin(), otherExtensions.end());
    }
};

// A band of a folder's entries, read in listing order, and what sorting it
// found.
template <class Pending, class Names>
struct ListedBand {
    std::vector<ListedEntry> entries;
    SortedEntries<Pending> sorted;
    Names names;

    // Looks at each entry of the folder `folder` of a listing (by its listed
    // type where that is enough, else by a statx), sorts it and adds its name
    // to `names`.
    void sort(int directoryFD, const std::string& folderPath, std::uint32_t folder,
              platform::Date listedAt) {
        for (ListedEntry& entry : entries) {
            names.add(entry.name);
            entry.isImageName = entry.type != DT_DIR && isBrowsableImageFileName(entry.name);
            EntryFacts facts;
            if (entry.needsStat()) {
                auto stated = statEntry(directoryFD, entry.name.c_str());
                if (!stated) continue;
                facts = *stated;
            } else {
                facts.isDirectory = entry.type == DT_DIR;
                facts.isRegular = entry.type == DT_REG;
            }
            std::string path = joinPath(folderPath, entry.name);
            if (facts.isDirectory)
                sorted.subfolders.push_back(std::move(path));
            else
                sorted.addFile(std::move(path), entry, facts, folder, listedAt);
        }
    }
};

// Reads the entries of the open folder `folder` of a listing and sorts them
// band by band, the bands read so far on helpers while the rest is read (the
// kernel's lookups are most of a large folder's listing); every entry's name
// is added to `names`. None when `cancelled` answers true (asked every 256
// entries that `seen` counts across folders).
template <class Pending, class Names>
std::optional<SortedEntries<Pending>> sortEntries(DirectoryReader& reader,
                                                  const std::string& folderPath,
                                                  std::uint32_t folder, platform::Date listedAt,
                                                  Names& names,
                                                  const std::function<bool()>& cancelled,
                                                  std::size_t& seen) {
    std::deque<ListedBand<Pending, Names>> bands(1);
    // Declared after the bands, so that leaving early (cancelled) first runs
    // and waits for the bands already handed in.
    platform::BandQueue helpers(4);
    const int fd = reader.fd();
    while (const dirent* entry = reader.next()) {
        if (bands.back().entries.size() == listingBand) {
            helpers.add([&band = bands.back(), &folderPath, fd, folder, listedAt] {
                band.sort(fd, folderPath, folder, listedAt);
            });
            bands.emplace_back();
        }
        bands.back().entries.push_back({entry->d_name, entry->d_type});
        if (++seen % 256 == 0 && cancelled && cancelled()) return std::nullopt;
    }
    // The last band is the caller's.
    bands.back().sort(fd, folderPath, folder, listedAt);
    helpers.finish();
    SortedEntries<Pending> all = std::move(bands.front().sorted);
    names.merge(bands.front().names);
    for (auto band = std::next(bands.begin()); band != bands.end(); ++band) {
        all.append(std::move(band->sorted));
        names.merge(band->names);
    }
    return all;
}

}  // namespace

std::vector<BrowserItem> FolderListing::list(const URL& folder, ScanTally& tally) const {
    const std::string folderPath = folder.path();
    DirectoryReader reader(folderPath);
    if (!reader.isOpen()) {
        tally.listingError = reader.error();
        return {};
    }
    const std::vector<std::string> folders{folderPath};
    std::vector<std::optional<ListedNames>> listedNames(1);
    ListedNames& here = listedNames[0].emplace();
    std::size_t seen = 0;
    auto sorted =
        *sortEntries<PendingImage>(reader, folderPath, 0, platform::Date::now(), here, {}, seen);
    sorted.addTo(tally);
    std::vector<BrowserItem> folderItems;
    folderItems.reserve(sorted.subfolders.size());
    for (const std::string& path : sorted.subfolders)
        folderItems.push_back(BrowserItem::folder(URL::fileURL(path, true)));
    const std::vector<bool> sidecarFolders{sorted.sidecars > 0};
    auto images = makeImageItems(std::move(sorted.images), folders, sidecarFolders, listedNames);
    auto placeholders = pendingMirroredItems(folder, images, tally);
    // Folders first; a folder of images alone hands its items on as they are.
    std::vector<BrowserItem> items;
    if (folderItems.empty()) {
        items = std::move(images);
    } else {
        items = std::move(folderItems);
        items.insert(items.end(), std::make_move_iterator(images.begin()),
                     std::make_move_iterator(images.end()));
    }
    items.insert(items.end(), std::make_move_iterator(placeholders.begin()),
                 std::make_move_iterator(placeholders.end()));
    return items;
}

std::vector<BrowserItem> FolderListing::listRecursively(
    const URL& folder, ScanTally& tally, const std::function<bool()>& cancelled) const {
    const std::string rootPath = folder.path();
    {
        DirectoryReader probe(rootPath);
        if (!probe.isOpen()) {
            tally.listingError = probe.error();
            return {};
        }
    }
    std::vector<PendingImage> pending;
    std::vector<std::string> folders;
    std::vector<bool> sidecarFolders;
    std::vector<std::optional<ListedNames>> listedNames;
    const platform::Date listedAt = platform::Date::now();
    std::size_t entries = 0;
    std::vector<std::string> stack{rootPath};
    while (!stack.empty()) {
        const std::string dirPath = std::move(stack.back());
        stack.pop_back();
        DirectoryReader reader(dirPath);
        if (!reader.isOpen()) continue;
        const auto folder = std::uint32_t(folders.size());
        folders.push_back(dirPath);
        sidecarFolders.push_back(false);
        listedNames.emplace_back();
        ListedNames here;
        auto listed =
            sortEntries<PendingImage>(reader, dirPath, folder, listedAt, here, cancelled, entries);
        if (!listed) return {};
        auto& sorted = *listed;
        sorted.addTo(tally);
        pending.insert(pending.end(), std::make_move_iterator(sorted.images.begin()),
                       std::make_move_iterator(sorted.images.end()));
        if (sorted.sidecars > 0) {
            sidecarFolders[folder] = true;
            listedNames[folder].emplace(std::move(here));
        }
        // Depth first, subfolders in listing order.
        stack.insert(stack.end(), std::make_move_iterator(sorted.subfolders.rbegin()),
                     std::make_move_iterator(sorted.subfolders.rend()));
    }
    return makeImageItems(std::move(pending), folders, sidecarFolders, listedNames);
}

std::vector<BrowserItem> FolderListing::makeImageItems(
    std::vector<PendingImage> pending, const std::vector<std::string>& folders,
    const std::vector<bool>& sidecarFolders,
    const std::vector<std::optional<ListedNames>>& names) const {
    const platform::UUID folderID = platform::UUID::random();
    const bool redirectInstalled = static_cast<bool>(XMPSidecarRedirect::resolve());
    std::vector<BrowserItem> items(pending.size());
    const auto makeItems = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i) {
            PendingImage& image = pending[i];
            ImageFile record;
            record.id = image.url.path();
            record.folderID = folderID;
            record.modificationDate = image.modificationDate;
            record.byteSize = image.byteSize;
            const bool companionsHere = sidecarFolders[image.folder];
            const auto& listed = names[image.folder];
            if (redirectInstalled && XMPSidecarRedirect::resolvedSidecarURL(image.url)) {
                record.hasXMPSidecar = sidecars_->sidecarURL(image.url).has_value();
            } else if (companionsHere) {
                record.hasXMPSidecar = listed ? listed->hasSidecar(image.url)
                                              : sidecars_->sidecarURL(image.url).has_value();
            }
            if (companionsHere) {
                const std::string mask = maskCompanionName(image.url.lastPathComponent());
                record.hasMask =
                    listed ? listed->names.contains(mask)
                           : platform::FileSystem::exists(joinPath(folders[image.folder], mask));
            }
            record.url = std::move(image.url);
            items[i] = BrowserItem::image(std::move(record));
        }
    };
    // A redirect's hook belongs to its installer, which may not expect calls
    // from several threads at once. Each record asks the file system for its
    // alias mark: the four workers share the items evenly.
    if (redirectInstalled)
        makeItems(0, pending.size());
    else
        platform::parallelRanges(pending.size(),
                                 std::max(itemBandAtLeast, (pending.size() + 3) / 4), 4, makeItems);
    return items;
}

std::vector<BrowserItem> FolderListing::pendingMirroredItems(const URL& folder,
                                                             const std::vector<BrowserItem>& listed,
                                                             ScanTally& tally) const {
    if (!mirrored_ || !mirrored_->isMirroredURL(folder)) return {};
    std::unordered_set<std::string> listedNames;
    for (const auto& item : listed)
        if (const auto* image = item.asImage())
            listedNames.insert(lowercased(image->url.lastPathComponent()));
    const auto& service = *mirrored_;
    const platform::UUID folderID = platform::UUID::random();
    std::vector<BrowserItem> items;
    for (const auto& file : service.pendingFiles(folder)) {
        if (listedNames.contains(lowercased(file.url.lastPathComponent()))) continue;
        ImageFile record;
        record.id = file.url.path();
        record.url = file.url;
        record.folderID = folderID;
        record.modificationDate =
            file.modifiedAt.value_or(platform::Date::fromReference(-63'113'904'000.0));
        record.byteSize = file.byteSize;
        record.isRemotePlaceholder = true;
        items.push_back(BrowserItem::image(std::move(record)));
        ++tally.images;
    }
    return items;
}

}  // namespace quillmarsh
