/*
 * Walks the sync catch-up steps in a fixed order, reading the store through Lanes and handing work
 * back to it. The early steps change what is owed: the crash fence settles one proxy debt and the
 * per-build backfill adds new ones, both as queued store jobs. The later steps read the pending
 * rows, sort them into lanes by what they owe, and dispatch at the end. One dormant snapshot
 * serves the reports and filters on the way, and UserDefaults keys remember which backfills have
 * run. A list the store fails to read counts as empty, so the run goes on.
 */
#include "app/sync/SyncStartupRun.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "app/cache/DevelopEngineLock.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/BundleInfo.hpp"
#include "app/sync/LibraryScanner.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/FileSystem.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;
using Pending = librarykit::BTSyncStoreLite::Pending;

namespace {

void startupLog(const std::string& line) {
    BufferedLogger::log(line);
}

// Tests the text built so far, not the position, so an empty leading part brings no separator: "",
// "a" and "b" with ", " give "a, b".
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const auto& part : parts) {
        if (!text.empty()) text += separator;
        text += part;
    }
    return text;
}

}  // namespace

void SyncStartupRun::run(Lanes& lanes) {
    if (!LibrarySyncSettings::isSyncEnabled()) return;
    auto& defaults = platform::UserDefaults::standard();
    const auto& ports = ports_;
    // Read once for the seeding and the mosaics; the proxy and device-identity backfills below
    // read the folders afresh.
    const auto folders = lanes.store().allFolders().value_or(std::vector<Lite::FolderRow>{});

    // Dormant roots: the first seeding, then one line per root at every start.
    {
        std::vector<std::string> paths;
        for (const auto& folder : folders) paths.push_back(folder.macPath);
        if (const auto seeded = DormantRoots::seed(paths); seeded && !seeded->empty())
            startupLog("☁️ Sync: prima semina delle radici dormienti — " +
                       std::to_string(seeded->size()) +
                       " cartelle dello store fuori dai preferiti: " + joined(*seeded, ", "));
    }
    // Taken once, after the seeding, so the report, the mosaics and the pending filter all judge
    // by the same set of roots.
    const auto dormant = lanes.dormantSnapshot();
    for (const auto& root : dormant.roots)
        startupLog("☁️ Sync: radice dormiente " + root + " — " +
                   std::to_string(lanes.pendingPhotoCount(root, dormant)) +
                   " foto pendenti non salgono finché non torna fra i preferiti");

    // The crash fence names the RAW file whose proxy render ended the last run.
    const auto fence = ports.crashFence.value_or(proxyCrashFencePath());
    // An unreadable or empty fence skips the whole step.
    if (auto bytes = platform::FileSystem::readFile(fence)) {
        const std::string path(bytes->begin(), bytes->end());
        if (!path.empty()) {
            std::error_code ignored;
            // Removed before the quarantine starts, so that the next start does not take up the
            // same file again. A failed removal does not stop the step.
            fs::remove(fence, ignored);
            ports.quarantineProxy ? ports.quarantineProxy(path) : quarantineProxyPath(path);
            const auto file = fs::path(path);
            // weakly_canonical() resolves links in the part of the path that exists. When it
            // fails, the parent is tidied as plain text (/a/b/../c becomes /a/c), so the lookup
            // below still has a path to try.
            auto parent = fs::weakly_canonical(file.parent_path(), ignored);
            if (ignored) parent = file.parent_path().lexically_normal();
            const auto row = lanes.store().perform([&](Lite& lite) {
                return lite.asset(LibrarySyncSettings::normalPath(parent.string()),
                                  file.filename().string());
            });
            // The first test catches a store error, the second a path with no row. The quarantine
            // above stands in both cases; just the pending bit needs a row.
            if (row && *row) {
                const auto id = (*row)->assetID;
                lanes.store().performAsync([id](Lite& lite) -> SyncStore::Result<void> {
                    return syncstore_detail::fromLite(lite.clearPending(Pending::proxy, id));
                });
            }
            startupLog("🎞 RAW PROXY: " + file.filename().string() +
                       " ha ucciso la sessione precedente — in QUARANTENA, bit proxy saldato");
        }
    }

    // Neutral proxies for the photos already in the library, once per build.
    const std::string build = ports.build.empty() ? std::string(kApplicationVersion) : ports.build;
    // While proxies are not uploaded the key stays as it was, so the backfill still runs at a
    // later start that does upload them.
    if (lanes.uploadsProxies() &&
        defaults.stringForKey(std::string(proxyBackfilledBuildKey)).value_or("") != build) {
        int marked = 0;
        for (const auto& folder :
             lanes.store().allFolders().value_or(std::vector<Lite::FolderRow>{})) {
            if (lanes.isSharedFolder(folder.folderID)) continue;
            for (const auto& row :
                 lanes.store().assets(folder).value_or(std::vector<Lite::AssetRow>{})) {
                if (row.proxyUploadedForMtime) continue;
                const auto id = row.assetID;
                // The job runs later on the store's queue, when `row` may be gone, so it captures
                // a copy of the ID. `marked` counts the jobs queued here.
                lanes.store().performAsync([id](Lite& lite) -> SyncStore::Result<void> {
                    return syncstore_detail::fromLite(lite.addPending(Pending::proxy, id, false));
                });
                ++marked;
            }
        }
        // Written after the walk: a run that ends midway leaves the old value, and the next start
        // walks the library again.
        defaults.set(std::string(proxyBackfilledBuildKey), build);
        startupLog("☁️ Sync: anteprime neutre riaccese per " + std::to_string(marked) +
                   " foto gia' in libreria");
    }

    // Folder mosaics: the composed previews are staged once, and every folder
    // asks for its preview again at each start.
    const bool mosaicsDone = defaults.boolForKey(std::string(folderPreviewBackfilledKey));
    int mosaics = 0;
    for (const auto& folder : folders) {
        if (dormant.isDormant(folder.macPath)) continue;
        if (!mosaicsDone) {
            std::error_code error;
            // The file itself is checked too, since a preview may be known without its file being
            // there. The error_code overload keeps a file system error from throwing; such a
            // preview counts as not ready.
            if (const auto preview =
                    lanes.folderPreview(LibrarySyncSettings::normalPath(folder.macPath));
                preview && fs::is_regular_file(preview->file, error)) {
                lanes.queueFolderMosaic(folder.macPath);
                ++mosaics;
            }
        }
        if (ports.requestFolderPreview) ports.requestFolderPreview(folder.macPath);
    }
    if (!mosaicsDone) {
        defaults.set(std::string(folderPreviewBackfilledKey), true);
        startupLog("☁️ Sync: cache totale dei mosaici — " + std::to_string(mosaics) +
                   " gia' pronti ristagiati, gli altri si compongono e salgono da soli");
    }

    // What the store still owes.
    std::vector<Lite::AssetRow> owed;
    // This blocking read queues behind the jobs sent above on the same serial queue, so it sees
    // the proxy bits they set and cleared. Dormant rows are dropped after the limit is applied, so
    // fewer than pendingLimit rows may remain.
    for (auto& row :
         lanes.store().pendingAssets(pendingLimit).value_or(std::vector<Lite::AssetRow>{}))
        if (!dormant.isDormant(row.rootPath)) owed.push_back(std::move(row));

    int announced = 0;
    std::set<UUID> announcedFolders;
    for (const auto& row : owed) {
        // Announces photos that owe their record and have no change tag, or an empty one. Their
        // folder is counted even when announce() returns false because the photo is already in
        // flight.
        if (!(row.pendingMask & Pending::record) ||
            (row.recordChangeTag && !row.recordChangeTag->empty()))
            continue;
        announcedFolders.insert(row.folderID);
        if (lanes.announce(row.assetID)) ++announced;
    }
    if (announced > 0)
        startupLog("☁️ Sync: struttura — avvio: " + std::to_string(announcedFolders.size()) +
                   " cartelle, " + std::to_string(announced) + " foto annunciate (anteprime dopo)");

    std::map<std::string, bool> offlineRoots;
    // A row that owes its record or search fields counts as online even with its volume unplugged.
    // For the others the answer is kept per root, so 300 rows under 2 roots ask about the volume
    // twice.
    const auto isOffline = [&](const Lite::AssetRow& row) {
        if (row.pendingMask & (Pending::record | Pending::searchFields)) return false;
        auto [found, inserted] = offlineRoots.try_emplace(row.rootPath, false);
        if (inserted) found->second = lanes.isOnUnpluggedVolume(row.rootPath);
        return found->second;
    };
    const int live = lanes.liveMask();
    int requeued = 0, searchItems = 0, orphans = 0, workableSeen = 0;
    std::set<UUID> resumedFolders;
    for (const auto& row : owed) {
        // Rows on unplugged volumes do not use up the limit: with 300 of them first and 600
        // workable rows behind, 500 of those 600 are still taken.
        if (workableSeen >= requeueLimit) break;
        if (isOffline(row)) continue;
        ++workableSeen;
        const int owes = row.pendingMask & live;
        // Equality, not a bit test: a photo that owes search fields and something else live goes
        // whole through enqueue() below, not into both lanes.
        if (owes == Pending::searchFields) {
            lanes.queueSearchWords(row.assetID);
            resumedFolders.insert(row.folderID);
            ++searchItems;
        } else if (owes != 0) {
            lanes.enqueue(row.assetID);
            resumedFolders.insert(row.folderID);
            ++requeued;
        } else if (row.pendingMask != 0) {
            // Owes something, but nothing this run's live mask covers. The proxy and sidecar bits
            // are cleared, so they do not bring the row back at every start.
            const auto id = row.assetID;
            lanes.store().performAsync([id](Lite& lite) -> SyncStore::Result<void> {
                return syncstore_detail::fromLite(
                    lite.clearPending(Pending::proxy | Pending::sidecar, id));
            });
            ++orphans;
        }
    }
    if (orphans > 0)
        startupLog("☁️ Sync: " + std::to_string(orphans) +
                   " debiti orfani (xmp/proxy) saldati dal recupero");
    if (searchItems > 0)
        startupLog("☁️ Sync ⇧ parole di ricerca: " + std::to_string(searchItems) +
                   " asset ripresi dal recupero, in coda a bassa priorita'");

    const auto declare = [&](const Lite::FolderRow& row) { lanes.declareFolder(row); };
    // The set names each folder once, however many of its photos were resumed. A folder whose row
    // cannot be read is passed over.
    for (const auto& folderID : resumedFolders)
        if (const auto row = lanes.store().folder(folderID); row && *row) declare(**row);

    if (!defaults.boolForKey(std::string(deviceIdentityBackfilledKey))) {
        const auto all = lanes.store().allFolders().value_or(std::vector<Lite::FolderRow>{});
        for (const auto& row : all) declare(row);
        defaults.set(std::string(deviceIdentityBackfilledKey), true);
        startupLog("☁️ Sync: " + std::to_string(all.size()) + " cartelle ridichiarate come «" +
                   LibraryScanner::systemHostName() + "»");
    }

    // Comes last, when photos, announcements and folder records are already in their lanes. Either
    // kind of work gives one dispatch; the summary line is for requeued photos.
    if (requeued > 0) {
        startupLog("☁️ Sync: " + std::to_string(requeued) + " foto e " +
                   std::to_string(resumedFolders.size()) +
                   " cartelle ancora da mandare, riprese dal database locale");
        lanes.dispatch();
    } else if (announced > 0) {
        lanes.dispatch();
    }
}

}  // namespace quillmarsh
