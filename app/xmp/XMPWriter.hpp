// The one writer of XMP sidecars: a fresh packet where an image has none, a
// text-level merge into the sidecar that is there, never an overwrite of one it
// cannot read or merge; also embeds packets into image files. Static
// operations on the caller's thread; writes of one sidecar are serialised
// across threads and processes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPMetadata.hpp"
#include "app/xmp/XMPSidecarMerge.hpp"
#include "app/xmp/XMPWriteGuard.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

struct XMPWriteError {
    enum class Kind {
        sidecarNotReadable,   // the sidecar exists but cannot be read as UTF-8 text
        sidecarNotMergeable,  // the change cannot be merged into its text safely
        failedToWrite,
        invalidMetadata,  // a fresh packet that would not be well-formed XML
    };

    Kind kind = Kind::failedToWrite;
    std::optional<platform::URL> sidecarURL;  // for the sidecar kinds

    // Fixed Italian texts, not localised.
    std::string description() const;
};

// Everything a writer operation can fail with: its own errors, the write
// guard's refusal, and the file system's error of the write, passed on.
struct XMPWriterError {
    std::variant<XMPWriteError, XMPWriteGuardError, platform::FileError> error;

    std::string description() const;
    const XMPWriteError* writeError() const { return std::get_if<XMPWriteError>(&error); }
    const XMPWriteGuardError* guardError() const { return std::get_if<XMPWriteGuardError>(&error); }
    const platform::FileError* fileError() const {
        return std::get_if<platform::FileError>(&error);
    }
};

template <class T>
using XMPWriterResult = std::expected<T, XMPWriterError>;

class XMPWriter {
public:
    XMPWriter() = delete;

    // The owned crs properties (every crs name the packet builder writes but
    // Highlights, Whites and Blacks in both forms) that the parser reads: a
    // whole-model write removes them from a sidecar when the packet lacks them.
    static const std::set<std::string>& ownedCameraRawProperties();
    // xmp:Rating and xmp:Label, filtered the same way.
    static const std::set<std::string>& ownedBasicProperties();
    // Neither set nor removed by a whole-model write.
    static constexpr std::string_view orientationProperties[] = {"tiff:Orientation",
                                                                 "crs:Orientation"};

    // Where the image's own sidecar belongs: the redirect's answer, else
    // the folder / sidecarBaseName + ".xmp".
    static platform::URL defaultSidecarURL(const platform::URL& image);
    // The target of every write: the default when it exists, else an existing
    // ".xmp" sidecar that the lookup finds (IMG.JPG.xmp, a copy), else the default.
    static platform::URL sidecarURL(const platform::URL& image);
    // The stem, or the whole file name when a RAW sibling exists (the
    // sidecar manager's rule).
    static std::string sidecarBaseName(const platform::URL& image);
    // The base name keeps the image's extension: it has a RAW sibling.
    static bool keepsExtension(const platform::URL& image);
    // A RAW file of the image's stem (ignoring case) in its folder; none for
    // a RAW file itself or an empty stem.
    static std::optional<platform::URL> rawSibling(const platform::URL& image);

    // A folder's RAW files by their lower-cased stem (rawStemKey), the first
    // of each stem in listing order, hidden files left out; a folder that
    // cannot be listed has none. Kept per folder while the folder's stamp is
    // unchanged (and, read while the folder had just changed, until its time
    // settles); the memo is emptied before a store when it holds more than
    // rawStemMemoLimit folders.
    using RawStemIndex = std::unordered_map<std::string, platform::URL>;
    static constexpr std::size_t rawStemMemoLimit = 512;
    static std::shared_ptr<const RawStemIndex> rawStemIndex(const platform::URL& folder);
    static void forgetRawStemIndex(const platform::URL& folder);
    // A stem as the index keys it: lower case.
    static std::string rawStemKey(std::string_view stem);

    // Writes the model: the fresh packet without a (non-blank) sidecar, else
    // the packet's description attributes merged into the sidecar's text.
    static XMPWriterResult<void> writeSidecar(const XMPMetadata& metadata,
                                              const platform::URL& image);
    // The sidecar text with the packet's attributes set and the owned
    // properties the packet lacks removed; none when the merge cannot be made
    // or its text does not read back with those values.
    static std::optional<std::string> mergePacket(const XMPMetadata& metadata,
                                                  std::string_view packet,
                                                  std::string_view existing);
    // Sets and removes simple properties of the image's sidecar under the
    // sidecar's write lock: merged into an existing sidecar's text (which must
    // read back with them), or, without one, `freshModel()` (the image's own
    // XMP with the change) written as a fresh packet.
    static XMPWriterResult<void> updateSidecarProperties(
        const platform::URL& image, std::span<const XMPSidecarMerge::Attribute> set,
        const std::set<std::string>& remove, const std::function<XMPMetadata()>& freshModel);
    // Stores a finished text as it is: no guard check, no merge.
    static XMPWriterResult<void> writeSidecarText(std::string_view text,
                                                  const platform::URL& sidecar,
                                                  const platform::URL& image);
    static XMPWriterResult<void> writeSidecarText(std::string_view text,
                                                  const platform::URL& image);
    // Under the sidecar's write lock, when `unchanged()` still holds: stores
    // `text` as it is, or removes the sidecar when `text` is none. Answers
    // false, writing nothing, when `unchanged()` fails.
    static XMPWriterResult<bool> replaceSidecarIfUnchanged(const platform::URL& sidecar,
                                                           const platform::URL& image,
                                                           std::optional<std::string_view> text,
                                                           const std::function<bool()>& unchanged);
    // Adds to dc:subject the keywords not already there (ignoring case);
    // answers those added. Nothing is written when none is new.
    static XMPWriterResult<std::vector<std::string>> addKeywords(
        const std::vector<std::string>& keywords, const platform::URL& image);
    // Adds the face regions (MWG and Microsoft schemas) for an image stored at
    // width x height pixels and, when asked, the names as keywords and as
    // "People|" hierarchical keywords; answers the names whose regions it
    // added. Nothing is written when the text would not change.
    static XMPWriterResult<std::vector<std::string>> addPeople(
        const std::vector<XMPFaceRegion>& regions, std::int64_t storedWidth,
        std::int64_t storedHeight, bool keywords, const platform::URL& image);
    // Sets tiff:Orientation to the EXIF value, or removes it when none; an
    // existing sidecar also takes `alongside` in the same write.
    static XMPWriterResult<void> writeOrientation(
        std::optional<int> value, const platform::URL& image,
        std::span<const XMPSidecarMerge::Attribute> alongside = {});
    // Embeds the model into a JPEG, PNG or TIFF file without touching its
    // pixels: merged into the file's own packet as into a sidecar (a fresh
    // wrapped packet where it has none); keywords and people stay the
    // sidecar's. Other files, and packets the merge cannot change, are refused with
    // failedToWrite.
    static XMPWriterResult<void> embedPacket(const XMPMetadata& metadata,
                                             const platform::URL& image);
    // writeSidecar(), then embedPacket(); an embedding failure is only printed.
    static XMPWriterResult<void> writeSidecarAndEmbed(const XMPMetadata& metadata,
                                                      const platform::URL& image);
    // Whether a qualified name ("crs:Exposure2012", "xmp:Rating") is one the
    // parser reads into the model.
    static bool isModelProperty(std::string_view qualifiedName);

    static std::string xmlEscaped(std::string_view text);
    // None for values that are not finite or beyond int64.
    static std::optional<std::string> numberText(double value);

    // Paths with a writer inside or waiting; 0 when no write is in progress.
    static std::size_t lockedPathCountForTesting();
};

}  // namespace quillmarsh
