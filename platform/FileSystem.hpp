// File access for the whole program: atomic writes, strict reads, JSON files
// with ".bad" quarantine, sorted listings and stat with nanosecond times.
// Stateless; any thread may call. Sizes are bytes, modes are permission bits.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"

namespace platform {

// Same alias as in Value.hpp.
using Data = std::vector<std::uint8_t>;

struct FileError {
    enum class Kind {
        system,       // a system call failed; `code` is its errno
        invalidUTF8,  // the bytes are not strict UTF-8 (code EILSEQ)
        invalidJSON,  // the text is not JSON, or JSON of the wrong shape (code EBADMSG)
        changed,      // the target is no longer the file the caller read (code ESTALE)
    };

    Kind kind = Kind::system;
    int code = 0;
    std::filesystem::path path;
    std::string operation;  // what failed, e.g. "open", "rename", "parse"
    std::string detail;     // extra facts, e.g. the byte offset of a parse error
    // Set when the unreadable file was moved aside (readJSON).
    std::optional<std::filesystem::path> movedTo;

    // One line naming the path, e.g. `cannot open "/a/b": No such file or directory`.
    std::string description() const;

    // A failed system call's error, ready to return as a FileResult.
    static std::unexpected<FileError> system(const std::filesystem::path& path,
                                             std::string operation, int code,
                                             std::string detail = {});
};

template <class T>
using FileResult = std::expected<T, FileError>;

enum class FileType { file, directory, symlink, other };

struct DirectoryEntry {
    std::string name;
    std::filesystem::path path;
    FileType type = FileType::other;  // of the entry itself; links are not followed
};

// A listed entry with what a folder walk asks of it.
struct ExaminedEntry {
    std::string name;
    FileType type = FileType::other;  // of the entry itself; links are not followed
    std::uint64_t size = 0;
    Date modificationDate;
    timespec modificationTime{};
};

// One entry of an examined listing as the walk meets it. `name` lives only
// during the visit; size and times are set when `examined`.
struct ExaminedFacts {
    std::string_view name;
    FileType type = FileType::other;  // of the entry itself; links are not followed
    bool examined = false;
    std::uint64_t size = 0;
    Date modificationDate;
    timespec modificationTime{};
};

struct FileInfo {
    FileType type = FileType::other;
    std::uint64_t size = 0;
    Date modificationDate;
    timespec modificationTime{};
    // Birth time, where the file system records it.
    std::optional<Date> creationDate;
    std::optional<timespec> creationTime;
    std::uint64_t inode = 0;
    std::uint64_t device = 0;
    std::uint32_t mode = 0;  // permission bits (07777)
    std::uint64_t linkCount = 0;
};

// What tells one version of a file from another: a rewrite through a rename
// changes the inode, an edit in place the size or the nanosecond time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    timespec modificationTime{};

    static FileIdentity of(const FileInfo& info);
    bool operator==(const FileIdentity& other) const;
};

struct ReadOptions {
    // Larger files are refused (EFBIG) before anything is read.
    std::optional<std::uint64_t> maximumSize;
    // Off: a symbolic link as the last component is refused (ELOOP).
    bool followLinks = true;
};

struct WriteOptions {
    mode_t newFileMode = 0666;
    // Checked just before the rename: the target must still be this file,
    // or still absent when none; else the write fails with Kind::changed.
    bool requireUnchanged = false;
    std::optional<FileIdentity> expected;
    // False for a file nobody reads back (an informational note): the write
    // stays atomic for readers but is not flushed to the disk, so after a
    // crash the file may be missing or empty.
    bool durable = true;
    // Off: a symbolic link at the path is itself replaced by the new file,
    // its target left as it was.
    bool throughLinks = true;
};

// Holds an exclusive advisory lock (flock) on a folder while it lives. Open
// file descriptions conflict, so it serialises threads as well as processes.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // Blocks until the lock is held.
    static FileResult<FolderLock> acquire(const std::filesystem::path& folder);
    // Does not wait: none while someone else holds the lock.
    static FileResult<std::optional<FolderLock>> tryAcquire(const std::filesystem::path& folder);
    int descriptor() const { return fd_; }

private:
    explicit FolderLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

namespace FileSystem {

// Writes through a temporary file in the same folder: write all, fsync, rename
// over `path`, fsync the folder. An existing file keeps its mode; a new one gets
// `newFileMode` less the process umask, as open() would give it. On any failure
// the old file is untouched and no temporary file is left behind.
FileResult<void> writeAtomically(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes, mode_t newFileMode = 0666);
FileResult<void> writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 mode_t newFileMode = 0666);
// As above; a symbolic link at `path` is written through (its final target is
// replaced, atomically, beside itself) unless `options.throughLinks` is off.
FileResult<void> writeAtomically(const std::filesystem::path& path,
                                 std::span<const std::uint8_t> bytes, const WriteOptions& options);
FileResult<void> writeAtomically(const std::filesystem::path& path, std::string_view bytes,
                                 const WriteOptions& options);

// `mode` as a file created now would get it under the process umask, which is
// read once, on the first call: the program sets it only before it starts.
mode_t umasked(mode_t mode);

// Takes the group and other permission bits off a regular file that has any;
// a link or a missing file is left alone.
void restrictToOwner(const std::filesystem::path& path);

// The file that `path` names once the links of its last component are
// followed, in a folder without links: where a write through `path` lands.
// A link loop is ELOOP.
FileResult<std::filesystem::path> resolvedTarget(const std::filesystem::path& path);

// Reads only regular files: the open never blocks (O_NONBLOCK), and a FIFO,
// device or socket is refused (EINVAL) before any read. `info` receives the
// opened file's facts.
FileResult<Data> readFile(const std::filesystem::path& path, const ReadOptions& options = {},
                          FileInfo* info = nullptr);
// Only the first `count` bytes (a header; all of a shorter file), checked
// and opened as readFile does; the size limit applies to the whole file and
// `info` describes the whole file.
FileResult<Data> readFileHead(const std::filesystem::path& path, std::uint64_t count,
                              const ReadOptions& options = {}, FileInfo* info = nullptr);
// The file's text; an invalid UTF-8 sequence is an error (Kind::invalidUTF8).
FileResult<std::string> readUTF8(const std::filesystem::path& path, const ReadOptions& options = {},
                                 FileInfo* info = nullptr);

// Whether `path` is a regular file, found without blocking: for readers that
// open files themselves (image libraries), before they do. A FIFO, device or
// socket is EINVAL, a folder EISDIR.
FileResult<FileInfo> checkRegularFile(const std::filesystem::path& path);

// The file that a temporary file of writeAtomically() was for, when `name`
// is one ("." NAME ".tmp-" six characters).
std::optional<std::string> temporaryFileTarget(std::string_view name);
// Removes the regular files in `folder` that are writeAtomically()'s
// temporary files for a target `ours` accepts; answers how many.
FileResult<std::size_t> removeTemporaryFiles(const std::filesystem::path& folder,
                                             bool (*ours)(std::string_view target));

// Renames `path` to `path` + ".bad", replacing an older one. Returns the new path.
FileResult<std::filesystem::path> moveAsideAsBad(const std::filesystem::path& path);

// Parses the file. A file that exists but is not JSON is moved aside as ".bad";
// the error (Kind::invalidJSON) says where it went in `movedTo` and description().
FileResult<nlohmann::json> readJSON(const std::filesystem::path& path);
// Writes `json` (indented, UTF-8) atomically.
FileResult<void> writeJSON(const std::filesystem::path& path, const nlohmann::json& json);

// The folder's entries without "." and "..", sorted by the bytes of their names.
FileResult<std::vector<DirectoryEntry>> listDirectory(const std::filesystem::path& path);
// Whether the folder can be listed: it is opened and its first entries read,
// never the whole folder (a check before a window shows it). The listing's
// failure otherwise.
FileResult<void> checkListable(const std::filesystem::path& path);
// Only the names of those entries, in the order the folder gives them.
FileResult<std::vector<std::string>> listNames(const std::filesystem::path& path);
// The same entries, each examined by its name relative to the folder's
// descriptor (type, size, modification time; links not followed). An entry
// that vanishes while the folder is read is left out.
FileResult<std::vector<ExaminedEntry>> listDirectoryExamined(const std::filesystem::path& path);
// Examines only the entries `examine` accepts by name and listed type; the
// others carry the listed type alone (no size or time).
using ExamineFilter = std::function<bool(std::string_view name, FileType listedType)>;
FileResult<std::vector<ExaminedEntry>> listDirectoryExamined(const std::filesystem::path& path,
                                                             const ExamineFilter& examine);
// The same walk without collecting: `visit` meets each entry in the order
// the folder gives them (an empty filter examines all). A folder that fails
// part way may have been visited in part.
using ExaminedVisitor = std::function<void(const ExaminedFacts&)>;
FileResult<void> visitDirectoryExamined(const std::filesystem::path& path,
                                        const ExamineFilter& examine,
                                        const ExaminedVisitor& visit);

FileResult<FileInfo> stat(const std::filesystem::path& path, bool followLinks = true);

// Both follow symbolic links.
bool exists(const std::filesystem::path& path);
bool isDirectory(const std::filesystem::path& path);

// Creates the folder and its missing parents; an existing folder is success.
// Inside the program's own data, config or cache folder (Paths) every folder
// from that one down to `path` is private to the user (0700): made so, or
// narrowed when it exists with group or other bits.
FileResult<void> createDirectories(const std::filesystem::path& path);
// Removes a file, a symbolic link (not its target) or an empty folder.
FileResult<void> removeItem(const std::filesystem::path& path);
// Removes a file or a folder with everything inside it.
FileResult<void> removeTree(const std::filesystem::path& path);
// Copies a file or a whole folder (symbolic links as links, modes kept). Fails
// when `to` exists; a partial copy is removed on failure.
FileResult<void> copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to` unless something is at `to`: 0, or the errno (EEXIST
// when the name is taken). Where the file system cannot refuse to replace
// (NFS, some FUSE file systems), a file is linked in and its old name
// removed, and a folder is renamed after a check.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames `from` to `to`, copying across file systems. Fails when `to` exists.
FileResult<void> moveItem(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace FileSystem

}  // namespace platform
