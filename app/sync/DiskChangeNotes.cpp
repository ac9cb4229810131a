/*
 * Turns a burst of file-change notes into one round of realignment. The first note arms a timer
 * through the ports, later ones only join the pending set, and the flush takes the whole set, maps
 * each file to the photo it concerns and realigns that photo. Dispatch runs once at the end, only
 * when a row changed or a photo was promoted.
 */
#include "app/sync/DiskChangeNotes.hpp"

#include <algorithm>
#include <utility>

#include "app/log/BufferedLogger.hpp"
#include "app/sync/LibrarySyncSettings.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    std::ranges::transform(text, text.begin(), [](unsigned char ch) { return std::tolower(ch); });
    return text;
}

}  // namespace

void DiskChangeNotes::note(const fs::path& file) {
    pending_.insert(file);
    if (flushScheduled_) return;
    flushScheduled_ = true;
    ports_.after(windowSeconds, [this] {
        // Cleared before the flush, so a note arriving from then on arms a new timer.
        flushScheduled_ = false;
        flush();
    });
}

void DiskChangeNotes::flush() {
    // The set is emptied before the sync check: notes gathered while sync is off are dropped, not
    // kept for later.
    const auto notes = std::exchange(pending_, {});
    if (notes.empty() || !LibrarySyncSettings::isSyncEnabled()) return;
    int realigned = 0;
    int promoted = 0;
    for (const auto& note : notes) {
        const auto name = lowered(note.filename().string());
        std::vector<fs::path> targets;
        if (name.ends_with(".mask.png")) {
            // A mask without a known photo adds no target.
            if (const auto photo = ports_.photoOfMask(note)) targets.push_back(*photo);
        } else if (lowered(note.extension().string()) == ".xmp") {
            // "IMG_1.CR2.xmp" names its image; "IMG_1.xmp" names no row.
            targets.push_back(note.parent_path() / note.stem());
        } else {
            targets.push_back(note);
        }
        for (const auto& target : targets) {
            const auto outcome = ports_.realign(target);
            realigned += outcome.rowChanged;
            promoted += outcome.promoted;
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
    ports_.dispatch();
}

}  // namespace quillmarsh
