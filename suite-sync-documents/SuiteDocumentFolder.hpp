// A document sync's documents folder and the paths in it: relative paths
// with links resolved on both sides, where a row's file is and where it can
// be read, places for a relative path that stay inside the folder, paths
// from elsewhere made safe, the trash with its fallback folder, and the walk
// of the folder's regular files. Any thread; it keeps no state but its paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Date.hpp"
#include "platform/FileSystem.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentStore.hpp"

namespace suitesyncdocuments {

class SuiteDocumentFolder {
public:
    using DocumentRow = SuiteDocumentStore::DocumentRow;
    using FileFilter = std::function<bool(const std::filesystem::path& file)>;

    // One file of the folder as a walk saw it.
    struct ScannedFile {
        std::filesystem::path url;  // the folder with relativePath
        std::string relativePath;
        std::int64_t size = 0;
        platform::Date modifiedAt = SuiteDocsSchema::distantPast;
    };

    // The folder's path, absolute with "." and ".." folded.
    explicit SuiteDocumentFolder(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return directory_; }
    const std::filesystem::path& fallbackTrash() const { return fallbackTrash_; }

    // None for the folder itself and anything outside it.
    std::optional<std::string> relativePath(const std::filesystem::path& file) const;
    // The row's referenced path, or its place in the folder.
    std::filesystem::path location(const DocumentRow& row) const;
    // The place of a relative path when its parent folder, links resolved,
    // is inside the folder; an error naming the path when a symbolic link
    // would carry it elsewhere.
    platform::FileResult<std::filesystem::path> place(std::string_view relativePath) const;
    // Its location when something is there, else where the bookmark finds it.
    std::filesystem::path reachablePath(const DocumentRow& row) const;
    bool localFileExists(const DocumentRow& row) const;
    bool referencedFileExists(const DocumentRow& row) const;
    // Into the trash (or the fallback folder); answers where the file went.
    platform::FileResult<std::filesystem::path> trash(const DocumentRow& row) const;
    // A relative path from elsewhere with empty, hidden, "." and ".." pieces
    // dropped; when none remain, the fallback name with "/" as "-", or
    // "Document".
    static std::string safeRelativePath(std::string_view relativePath,
                                        std::string_view fallbackName);
    // The regular files: hidden names skipped, package folders not entered,
    // links (to files or folders) never followed, and those the filter
    // refuses left out.
    std::vector<ScannedFile> walk(const FileFilter& filter) const;

private:
    // Where the bookmark finds the file; none when it does not.
    std::optional<std::filesystem::path> resolvedBookmark(const DocumentRow& row) const;

    const std::filesystem::path directory_;
    const std::filesystem::path fallbackTrash_;
};

}  // namespace suitesyncdocuments
