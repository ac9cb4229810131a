// Finds an image's XMP sidecar and reads its XMP (sidecar combined with the
// file's embedded packet); a process-wide memo and a per-manager parse cache,
// both checked against file stamps (ns mtime, size, inode). Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/xmp/XMPMetadata.hpp"
#include "app/xmp/XMPParser.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "platform/Date.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace sidecar {
struct FolderListing;
}

// What tells one version of a file from another; none when it cannot be read.
struct FileStamp {
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;

    static std::optional<FileStamp> of(const platform::URL& url);
    static std::optional<FileStamp> ofPath(const std::string& path);
    // The file at `name` (or a relative path) below an open folder
    // descriptor, links followed; AT_FDCWD takes a path.
    static std::optional<FileStamp> at(int folder, const char* name);
    // Its modification time lies past the file system's granularity (2 s on
    // FAT): a later change of a folder's entries shows in the folder's stamp,
    // and a listing read now holds all there is.
    bool settled() const;
    bool operator==(const FileStamp&) const = default;
    // The memo's and the folder indexes' test: the same modification date
    // (to the nanosecond), whatever the size or the inode. Two absent stamps
    // count as the same date, an absent and a present one not.
    static bool sameDate(const std::optional<FileStamp>& a, const std::optional<FileStamp>& b);
};

class XMPSidecarManager {
public:
    // A memoised record: shared and never changed; null when the image has no XMP.
    using SharedMetadata = std::shared_ptr<const XMPMetadata>;
    // Image URL -> the XMP embedded in the image file.
    using EmbeddedXMPReader = std::function<std::optional<std::string>(const platform::URL&)>;

    static constexpr std::size_t memoLimit = 20000;      // a store beyond this trims
    static constexpr std::size_t memoTrimmedTo = 10000;  // most recently used kept

    // Reads embedded XMP with readEmbeddedXMP().
    XMPSidecarManager();
    explicit XMPSidecarManager(EmbeddedXMPReader embeddedReader);
    virtual ~XMPSidecarManager() = default;
    XMPSidecarManager(const XMPSidecarManager&) = delete;
    XMPSidecarManager& operator=(const XMPSidecarManager&) = delete;

    // The image's sidecar: the redirect's file when the redirect applies, else
    // IMG.xmp, IMG.JPG.xmp, a copy such as "IMG (1).xmp", IMG.acr; none when
    // none exists.
    virtual std::optional<platform::URL> sidecarURL(const platform::URL& imageURL);
    // sidecarURL() with the found file's stamp, read by the probe that found
    // it where a probe did; none when there is no sidecar or it vanished.
    virtual std::optional<std::pair<platform::URL, FileStamp>> stampedSidecarURL(
        const platform::URL& imageURL);
    // Every existing sidecar file of the image, the XMP one first.
    virtual std::vector<platform::URL> allSidecarURLs(const platform::URL& imageURL);
    // One sidecar file, parsed; served from this manager's cache while the
    // file's stamp is unchanged. None when unreadable or not well-formed.
    virtual std::optional<XMPMetadata> readSidecar(const platform::URL& sidecarURL);
    // The image's XMP from the memo while the image's and the sidecar's
    // stamps are unchanged, else computed once (concurrent callers for one
    // image wait for the first). The record is the memo's own: a caller that
    // changes it copies it.
    virtual SharedMetadata sharedMetadata(const platform::URL& imageURL);
    // A copy of sharedMetadata's record. With embedded text: computed from
    // that text, memo untouched.
    virtual std::optional<XMPMetadata> metadata(const platform::URL& imageURL,
                                                std::optional<std::string> embeddedXMP = {});
    // Uncached combination of sidecar and embedded XMP; the first form looks
    // the sidecar up, the second takes `sidecarURL` (none: no sidecar).
    virtual std::optional<XMPMetadata> loadMetadata(const platform::URL& imageURL,
                                                    const std::optional<std::string>& embeddedXMP);
    virtual std::optional<XMPMetadata> loadMetadata(const platform::URL& imageURL,
                                                    const std::optional<std::string>& embeddedXMP,
                                                    const std::optional<platform::URL>& sidecarURL);
    virtual void clearCache();
    // Drops this manager's parsed copy of a sidecar.
    virtual void invalidate(const platform::URL& sidecarURL);
    // Pairs (image, sidecar) of the folder's files grouped by stem; any order.
    virtual std::vector<std::pair<platform::URL, platform::URL>> imagesWithSidecars(
        const platform::URL& folderURL);
    // Whether the file's modification date is later than `date`.
    virtual bool isModified(const platform::URL& fileURL, platform::Date date);
    // "XMP metadata", "ACR heavy edits" or both joined by ", "; none without sidecar.
    virtual std::optional<std::string> sidecarSummary(const platform::URL& imageURL);
    virtual bool hasSidecar(const platform::URL& imageURL);

    // sidecar::baseName over the image's folder.
    static std::string sidecarBaseName(const platform::URL& imageURL);
    // The folder's files with the extension "xmp", listing order, cached by
    // the folder's stamp.
    static std::vector<platform::URL> findSidecarCandidates(const platform::URL& folderURL);
    // The image file's embedded XMP (platform::ImageSource); none when the file
    // cannot be opened or has no metadata.
    static std::optional<std::string> readEmbeddedXMP(const platform::URL& imageURL);

    // The sidecars of many images of one folder through the folder's listing
    // as it was when this was made: no stamp or lookup of the folder per image,
    // files stamped through the folder's descriptor (the library scanner's
    // pass over a folder). Any thread.
    class FolderSidecars {
    public:
        explicit FolderSidecars(const platform::URL& folder);
        ~FolderSidecars();
        FolderSidecars(FolderSidecars&& other) noexcept;
        FolderSidecars& operator=(FolderSidecars&& other) noexcept;
        // Some file of the folder has the extension "xmp".
        bool hasCandidates() const;
        // The redirect applied when this was made.
        bool redirects() const { return static_cast<bool>(redirect_); }
        // The path of what stampedSidecarURL() answers for the folder's image
        // of that name, with its stamp.
        std::optional<std::pair<std::string, FileStamp>> stamped(std::string_view imageName) const;
        // Whether the listing holds "<stem>.mask.png" in any case; none when
        // it cannot tell (the folder was unreadable, or the listing was read
        // by an earlier pass before the folder's time settled).
        std::optional<bool> listsMask(std::string_view stem) const;

    private:
        platform::URL folder_;
        std::string folderPath_;
        // The listing was read for this pass (set while listing_ is made).
        bool fresh_ = false;
        std::shared_ptr<const sidecar::FolderListing> listing_;
        int folderFD_ = -1;  // O_PATH; -1: stamped by path
        XMPSidecarRedirect::Resolve redirect_;
    };

    // Forgets the image's memo entry and its folder's listing. Every writer
    // of a sidecar calls it after writing.
    static void forgetMemo(const platform::URL& imageURL);
    // Forgets the folder's memoised listing alone.
    static void forgetFolderListing(const platform::URL& folderURL);
    static void clearMemo();
    // Diagnostics and tests.
    static std::size_t memoCount();
    static bool isMemoised(const platform::URL& imageURL);
    static bool isFolderListingMemoised(const platform::URL& folderURL);

private:
    // sidecarURL with the stamp of the file it found, read by the probe that
    // found it; `withStamp` reads it too when a listing found it.
    struct FoundSidecar {
        std::optional<platform::URL> url;
        std::optional<FileStamp> stamp;
    };
    FoundSidecar findSidecar(const platform::URL& imageURL, bool withStamp);
    std::optional<XMPMetadata> parseEmbedded(const std::string& text);

    EmbeddedXMPReader embeddedReader_;
    std::mutex readMutex_;  // serialises parser_ and sidecarCache_
    XMPParser parser_;
    struct CachedSidecar {
        std::optional<FileStamp> stamp;
        XMPMetadata metadata;
    };
    std::unordered_map<platform::URL, CachedSidecar> sidecarCache_;
};

}  // namespace quillmarsh
