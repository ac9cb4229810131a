// Disk-change notes (collected for a fixed 2 s window, then re-aligned with
// the store and promoted to the user lane) and folder mosaics (a folder's
// preview picture copied beside the store and sent with its folder record).
#include <algorithm>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

std::string notesLowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

}  // namespace

// MARK: Disk-change notes

void LibrarySyncCore::noteDiskChange(const fs::path& file) {
    handOff([file](LibrarySyncCore& core) {
        core.pendingNotes_.insert(file);
        if (core.noteFlushScheduled_) return;
        core.noteFlushScheduled_ = true;
        core.queue_.asyncAfter(noteWindowSeconds, [weak = core.weak_from_this()] {
            const auto alive = weak.lock();
            if (!alive) return;
            alive->noteFlushScheduled_ = false;
            alive->flushDiskNotes();
        });
    });
}

void LibrarySyncCore::flushDiskNotes() {
    const auto notes = std::exchange(pendingNotes_, {});
    if (notes.empty() || !LibrarySyncSettings::isSyncEnabled()) return;
    int realigned = 0;
    int promoted = 0;
    for (const auto& note : notes) {
        const auto name = notesLowered(note.filename().string());
        std::vector<fs::path> targets;
        if (name.ends_with(".mask.png")) {
            if (const auto photo = photoURL(note)) targets.push_back(*photo);
        } else if (notesLowered(note.extension().string()) == ".xmp") {
            // "IMG_1.CR2.xmp" names its image in full; "IMG_1.xmp", the
            // writers' default, names every image "IMG_1.*" of the folder.
            const auto full = note.parent_path() / note.stem();
            targets.push_back(full);
            for (auto& image : syncedImagesNamed(note.parent_path(), note.stem().string()))
                if (image != full) targets.push_back(std::move(image));
        } else {
            targets.push_back(note);
        }
        for (const auto& target : targets) {
            const auto row = assetRow(target);
            if (!row) continue;
            if (realignRow(*row, target)) ++realigned;
            const auto fresh = readAsset(row->assetID);
            if (!fresh) continue;
            if ((fresh->pendingMask & promotionMask) && promoteToUserLane(fresh->assetID))
                ++promoted;
        }
    }
    if (realigned == 0 && promoted == 0) {
        BufferedLogger::log("☁️ Sync: " + std::to_string(notes.size()) +
                            " avvisi dal disco, niente di nuovo da mandare");
        return;
    }
    if (realigned > 0)
        BufferedLogger::log("☁️ Sync: " + std::to_string(realigned) +
                            " foto riallineate dopo modifiche sul disco");
    dispatchOutboxes();
}

// MARK: Folder mosaics

void LibrarySyncCore::requestFolderMosaic(const std::string& path) {
    handOff([path](LibrarySyncCore& core) {
        if (!LibrarySyncSettings::isSyncEnabled()) return;
        if (const auto found = core.folderPreviewDebounce_.find(path);
            found != core.folderPreviewDebounce_.end()) {
            found->second.cancel();
            core.folderPreviewDebounce_.erase(found);
        }
        platform::WorkItem item([weak = core.weak_from_this(), path] {
            const auto alive = weak.lock();
            if (!alive) return;
            alive->folderPreviewDebounce_.erase(path);
            alive->queueFolderMosaic(path);
        });
        core.folderPreviewDebounce_.emplace(path, item);
        core.queue_.asyncAfter(mosaicDebounceSeconds, item);
    });
}

void LibrarySyncCore::queueFolderMosaic(const std::string& path) {
    const auto standard = LibrarySyncSettings::normalPath(path);
    const auto name = fs::path(standard).filename().string();
    std::optional<Lite::FolderRow> row;
    if (auto folders = store().allFolders()) {
        const auto found = std::ranges::find_if(
            *folders, [&](const Lite::FolderRow& f) { return LibrarySyncSettings::normalPath(f.macPath) == standard; });
        if (found != folders->end()) row = std::move(*found);
    }
    if (!row || c_.dormantSnapshot().isDormant(row->macPath)) return;
    const auto preview = c_.folderPreview(standard);
    std::error_code error;
    if (!preview || !fs::is_regular_file(preview->file, error)) return;

    const auto failed = [&](const std::string& description) {
        BufferedLogger::log("☁️ Sync: mosaico di " + name + " non messo da parte — " +
                            description);
    };
    const auto folder = c_.mosaicFolder
                            ? *c_.mosaicFolder
                            : fs::path(SyncStore::syncFolderURL().path()) / "folder-thumbs";
    if (fs::create_directories(folder, error); error) return failed(error.message());
    auto fileName = row->folderID.string();
    std::ranges::transform(fileName, fileName.begin(),
                           [](unsigned char ch) { return std::toupper(ch); });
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

    auto record = folderRecord(*row);
    record.displayName = name;
    record.thumbnail = platform::cloud::Asset(copy);
    record.photoCount = preview->photoCount;
    record.totalBytes = preview->totalBytes;
    staging_->stageFolder(std::move(record));
    folderOutbox_.push_back(row->folderID);
    BufferedLogger::log("☁️ Sync: mosaico di «" + name + "» in coda col suo BTFolder");
    dispatchOutboxes();
}

}  // namespace quillmarsh
