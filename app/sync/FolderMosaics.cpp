#include "app/sync/FolderMosaics.hpp"

#include <algorithm>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "library-kit/BTAssetID.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

void FolderMosaics::request(const std::string& path) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    if (const auto found = debounce_.find(path); found != debounce_.end()) {
        found->second.cancel();
        debounce_.erase(found);
    }
    debounce_.emplace(path, ports_.after(debounceSeconds, [this, path] {
        debounce_.erase(path);
        queue(path);
    }));
}

void FolderMosaics::queue(const std::string& path) {
    const auto standard = LibrarySyncSettings::normalPath(path);
    const auto name = fs::path(standard).filename().string();
    const auto row = ports_.folderAt(standard);
    if (!row || ports_.isDormant(row->macPath)) return;
    const auto preview = ports_.preview(standard);
    std::error_code error;
    if (!preview || !fs::is_regular_file(preview->file, error)) return;

    const auto failed = [&](const std::string& description) {
        BufferedLogger::log("☁️ Sync: mosaico di " + name + " non messo da parte — " +
                            description);
    };
    const auto folder = ports_.folder();
    if (fs::create_directories(folder, error); error) return failed(error.message());
    const auto fileName = librarykit::uppercaseUUIDString(row->folderID);
    const auto copy = folder / (fileName + ".png");
    // Copied beside, then renamed over the earlier mosaic, so a record never
    // names a half-written picture.
    const auto partial = folder / (fileName + ".png.partial");
    fs::remove(partial, error);
    if (fs::copy_file(preview->file, partial, error); error) {
        fs::remove(partial, error);
        return failed(error.message());
    }
    if (fs::rename(partial, copy, error); error) {
        fs::remove(partial, error);
        return failed(error.message());
    }

    auto record = ports_.record(*row);
    record.displayName = name;
    record.thumbnail = platform::cloud::Asset(copy);
    record.photoCount = preview->photoCount;
    record.totalBytes = preview->totalBytes;
    BufferedLogger::log("☁️ Sync: mosaico di «" + name + "» in coda col suo BTFolder");
    ports_.send(std::move(record));
}

}  // namespace quillmarsh
