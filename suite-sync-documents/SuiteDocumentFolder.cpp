#include "suite-sync-documents/SuiteDocumentFolder.hpp"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <unordered_set>

#include "platform/Bookmark.hpp"
#include "suite-sync-documents/SuiteFileOps.hpp"

namespace suitesyncdocuments {

namespace fs = std::filesystem;
using platform::FileResult;

namespace {

// The path with links resolved as far as it exists, "." and ".." folded.
fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::absolute(path, error), error);
    return error ? path.lexically_normal() : resolved;
}

bool isInside(const fs::path& path, const fs::path& folder) {
    std::string prefix = folder.native();
    if (!prefix.ends_with('/')) prefix += '/';
    return path.native().size() > prefix.size() && path.native().starts_with(prefix);
}

bool itemExists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

bool isReadable(const fs::path& path) {
    return ::access(path.c_str(), R_OK) == 0;
}

// Folders that stand for one document and are not entered.
bool isPackageFolder(const fs::path& folder) {
    std::string extension = folder.extension().string();
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    static const std::unordered_set<std::string> packages{".app", ".bundle", ".framework", ".pkg",
                                                          ".rtfd"};
    return packages.contains(extension);
}

}  // namespace

SuiteDocumentFolder::SuiteDocumentFolder(fs::path directory)
    : directory_(std::move(directory)), fallbackTrash_(directory_ / ".Trash") {}

std::optional<std::string> SuiteDocumentFolder::relativePath(const fs::path& file) const {
    const fs::path folder = resolvedPath(directory_);
    const fs::path resolved = resolvedPath(file);
    if (!isInside(resolved, folder)) return std::nullopt;
    std::string prefix = folder.native();
    if (!prefix.ends_with('/')) prefix += '/';
    return resolved.native().substr(prefix.size());
}

fs::path SuiteDocumentFolder::location(const DocumentRow& row) const {
    if (row.referencedPath) return fs::path(*row.referencedPath);
    return directory_ / row.relativePath;
}

FileResult<fs::path> SuiteDocumentFolder::place(std::string_view relativePath) const {
    const fs::path target = directory_ / fs::path(relativePath);
    const fs::path parent = resolvedPath(target.parent_path());
    const fs::path folder = resolvedPath(directory_);
    const bool parentInside = parent == folder || isInside(parent, folder);
    if (!parentInside || !target.has_filename() || target.filename() == "." ||
        target.filename() == ".." || fs::path(relativePath).is_absolute())
        return platform::FileError::system(target, "place inside the documents folder", EXDEV,
                                           "it would leave the documents folder");
    return target;
}

std::optional<fs::path> SuiteDocumentFolder::resolvedBookmark(const DocumentRow& row) const {
    if (!row.bookmark) return std::nullopt;
    auto resolved = platform::Bookmark::resolve(*row.bookmark);
    if (!resolved) return std::nullopt;
    return resolved->url.path();
}

fs::path SuiteDocumentFolder::reachablePath(const DocumentRow& row) const {
    const fs::path place = location(row);
    if (!row.referencedPath || !row.bookmark || isReadable(place)) return place;
    const auto resolved = resolvedBookmark(row);
    if (!resolved || itemExists(place)) return place;
    return *resolved;
}

bool SuiteDocumentFolder::localFileExists(const DocumentRow& row) const {
    if (itemExists(location(row))) return true;
    return row.referencedPath && row.bookmark && referencedFileExists(row);
}

bool SuiteDocumentFolder::referencedFileExists(const DocumentRow& row) const {
    if (!row.referencedPath) return itemExists(directory_ / row.relativePath);
    const fs::path place(*row.referencedPath);
    if (!row.bookmark || isReadable(place)) return itemExists(place);
    const auto resolved = resolvedBookmark(row);
    if (!resolved) return itemExists(place);
    return itemExists(place) || itemExists(*resolved);
}

FileResult<fs::path> SuiteDocumentFolder::trash(const DocumentRow& row) const {
    fs::path file;
    if (row.referencedPath) {
        file = reachablePath(row);
    } else {
        auto target = place(row.relativePath);
        if (!target) return std::unexpected(target.error());
        file = *target;
    }
    return SuiteFileOps::moveToTrash(file, fallbackTrash_);
}

std::string SuiteDocumentFolder::safeRelativePath(std::string_view relativePath,
                                                  std::string_view fallbackName) {
    std::string joined;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        const std::size_t end = std::min(relativePath.find('/', start), relativePath.size());
        const std::string_view piece = relativePath.substr(start, end - start);
        // A NUL would end the path early for the system.
        const bool usable = !piece.empty() && !piece.starts_with('.') && !piece.contains('\0');
        if (usable) {
            if (!joined.empty()) joined += '/';
            joined += piece;
        }
        start = end + 1;
    }
    if (!joined.empty()) return joined;
    std::string name(fallbackName);
    std::ranges::replace(name, '/', '-');
    std::erase(name, '\0');
    if (name.empty() || name == "." || name == "..") return "Document";
    return name;
}

std::vector<SuiteDocumentFolder::ScannedFile> SuiteDocumentFolder::walk(
    const FileFilter& filter) const {
    std::vector<ScannedFile> files;
    // Only plain files and folders are taken: a link, to a file or a folder,
    // is never followed, so a file's place is its path in the walk.
    std::vector<std::string> folders{""};
    while (!folders.empty()) {
        const std::string folder = folders.back();
        folders.pop_back();
        const fs::path directory = directory_ / folder;
        auto entries = platform::FileSystem::listDirectoryExamined(directory);
        if (!entries) continue;
        std::vector<std::string> subfolders;
        for (const auto& entry : *entries) {
            if (entry.name.starts_with('.')) continue;
            const std::string walked = folder.empty() ? entry.name : folder + "/" + entry.name;
            if (entry.type == platform::FileType::directory) {
                if (!isPackageFolder(entry.name)) subfolders.push_back(walked);
                continue;
            }
            if (entry.type != platform::FileType::file) continue;
            fs::path url = directory / entry.name;
            if (filter && !filter(url)) continue;
            files.push_back({std::move(url), walked, static_cast<std::int64_t>(entry.size),
                             entry.modificationDate});
        }
        folders.insert(folders.end(), subfolders.rbegin(), subfolders.rend());
    }
    return files;
}

}  // namespace suitesyncdocuments
