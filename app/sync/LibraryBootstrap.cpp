/*
 * Lets folder records reach the applier before photo records on a first sync. arm starts the hold
 * and queues two jobs, the folder read and the time-out; while it lasts, admit splits a fetched
 * page, passing folders on and keeping the rest. Whichever comes first, the finished read, the
 * time-out or a full queue, calls release, which takes the kept pages out under the lock and hands
 * them on outside it. The delivery function must be set before the hold can end, since release
 * empties the queue either way.
 */
#include "app/sync/LibraryBootstrap.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/sync/SyncStore.hpp"
#include "library-kit/BTSchema.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/cloud/Entitlements.hpp"

namespace quillmarsh {

namespace cloud = platform::cloud;
using librarykit::BTSchema;

namespace {

// Zone and record names and the server's texts: each line stays one.
void bootstrapLog(const std::string& line) {
    BufferedLogger::log("📁 bootstrap: " + logValue(line));
}

// One container for the process, opened on first need. A failed opening is not remembered, so the
// next call tries again; fetchFoldersFirst takes null as no databases to read.
std::shared_ptr<cloud::Container> bootstrapSettingsContainer() {
    static std::mutex lock;
    static std::shared_ptr<cloud::Container> opened;
    std::lock_guard guard(lock);
    if (!opened)
        if (auto made = cloud::Container::fromSettings(
                std::string(platform::Entitlements::programContainer)))
            opened = *made;
    return opened;
}

}  // namespace

// The private constructor is out of reach for std::make_shared. A shared_ptr must own the object,
// or weak_from_this would be empty and the queued jobs would do nothing.
std::shared_ptr<LibraryBootstrap> LibraryBootstrap::make(Ports ports) {
    return std::shared_ptr<LibraryBootstrap>(new LibraryBootstrap(std::move(ports)));
}

LibraryBootstrap::LibraryBootstrap(Ports ports) : ports_(std::move(ports)) {
    if (!ports_.isFirstSync)
        ports_.isFirstSync = [] { return !SyncStore::shared().savedEngineState(); };
    if (!ports_.container) ports_.container = bootstrapSettingsContainer;
}

bool LibraryBootstrap::entitled() const {
    return ports_.entitled.value_or(platform::Entitlements::process().includesContainer(
        platform::Entitlements::programContainer));
}

void LibraryBootstrap::setDeliver(Deliver deliver) {
    std::lock_guard guard(lock_);
    deliver_ = std::move(deliver);
}

LibraryBootstrap::Deliver LibraryBootstrap::deliver() const {
    std::lock_guard guard(lock_);
    return deliver_;
}

bool LibraryBootstrap::isHolding() const {
    std::lock_guard guard(lock_);
    return holding_;
}

void LibraryBootstrap::arm() {
    if (!entitled()) return;
    {
        std::lock_guard guard(lock_);
        // armedAt_ stays set after the release, which keeps a later call from holding a second
        // time.
        if (holding_ || armedAt_) return;
    }
    // Read outside the lock: the store waits for its queue.
    const bool first = ports_.isFirstSync();
    {
        std::lock_guard guard(lock_);
        // Asked again because another thread may have armed while the store was read.
        if (!first || holding_ || armedAt_) return;
        holding_ = true;
        armedAt_ = platform::Date::now();
    }
    bootstrapLog("primo sync di questa installazione — prima le cartelle, le foto aspettano");
    std::weak_ptr<LibraryBootstrap> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak] {
        if (const auto self = weak.lock()) self->fetchFoldersFirst();
    });
    // If the read has already ended the hold, release finds holding_ false and this does nothing.
    platform::DispatchQueue::global(platform::QoS::utility).asyncAfter(holdSeconds, [weak] {
        if (const auto self = weak.lock())
            self->release("scaduto il tempo (" + std::to_string(static_cast<int>(holdSeconds)) +
                          "s) — le foto passano comunque");
    });
}

void LibraryBootstrap::admit(const std::vector<Record>& records, Scope scope,
                             SyncDownstreamApplying& downstream) {
    if (records.empty()) return;
    const auto isFolder = [](const Record& r) {
        return r.recordType() == BTSchema::RecordType::folder;
    };
    const auto folderCount = static_cast<std::size_t>(std::ranges::count_if(records, isFolder));
    if (folderCount == records.size()) {
        downstream.applyModifications(records, scope);
        return;
    }
    // A page of photos alone passes through as it came; a copy is made only
    // of what is held or split from folders.
    const auto photosOf = [&] {
        std::vector<Record> photos;
        photos.reserve(records.size() - folderCount);
        std::ranges::copy_if(records, std::back_inserter(photos), std::not_fn(isFolder));
        return photos;
    };
    // Folders go first even when nothing is held, so in a mixed page no photo goes on ahead of the
    // folders that came with it.
    if (folderCount > 0) {
        std::vector<Record> folders;
        folders.reserve(folderCount);
        std::ranges::copy_if(records, std::back_inserter(folders), isFolder);
        downstream.applyModifications(folders, scope);
    }
    std::optional<std::vector<Record>> photos;
    if (isHolding()) {
        photos = photosOf();
        std::lock_guard guard(lock_);
        // holding_ is read again, since the hold may have ended between isHolding and this lock.
        // With 4990 records waiting, a page of 10 brings the count to 5000 and still waits; a page
        // of 12 would make 5002, so nothing of it is kept and the hold ends below.
        if (holding_ && heldCount_ + photos->size() <= holdCap) {
            heldCount_ += photos->size();
            held_.emplace_back(std::move(*photos), scope);
            return;
        }
    }
    // Does nothing when no hold is on. Otherwise the older pages are delivered before the current
    // one goes downstream, which keeps the arrival order.
    release("oltre " + std::to_string(holdCap) + " foto in attesa — le foto passano comunque");
    if (!photos && folderCount > 0) photos = photosOf();
    downstream.applyModifications(photos ? *photos : records, scope);
}

void LibraryBootstrap::release(const std::string& message) {
    std::vector<std::pair<std::vector<Record>, Scope>> taken;
    std::size_t count = 0;
    Deliver deliver;
    {
        std::lock_guard guard(lock_);
        // The first caller to get here clears holding_ and takes the pages; a later one returns,
        // so no page is delivered twice.
        if (!holding_) return;
        holding_ = false;
        taken = std::exchange(held_, {});
        count = std::exchange(heldCount_, 0);
        deliver = deliver_;
    }
    bootstrapLog(message);
    if (!taken.empty()) bootstrapLog(std::to_string(count) + " foto liberate dall'attesa");
    if (!deliver) return;
    for (const auto& [records, scope] : taken) deliver(records, scope);
}

// Follows the query's cursor page by page. When a page fails, the folders read so far are still
// returned, so an empty result means either no folders or a failed first page.
std::vector<cloud::Record> LibraryBootstrap::fetchFolders(const cloud::RecordZoneID& zone,
                                                          cloud::Database& database) {
    std::vector<Record> found;
    cloud::QueryRequest request;
    request.queryOrCursor = cloud::Query{std::string(BTSchema::RecordType::folder),
                                         cloud::Predicate::always()};
    request.zoneID = zone;
    request.resultsLimit = cloud::Query::maximumResults;
    while (true) {
        auto page = database.query(request);
        if (!page) {
            bootstrapLog("cartelle di " + zone.zoneName + " non lette — " +
                         page.error().description);
            return found;
        }
        for (auto& record : page->records) found.push_back(std::move(record));
        if (!page->cursor) return found;
        request.queryOrCursor = *page->cursor;
    }
}

void LibraryBootstrap::fetchFoldersFirst() {
    // Without entitlement or container the databases are skipped, but the release at the end still
    // runs; otherwise held photos would wait for the time-out.
    const auto container = entitled() ? ports_.container() : nullptr;
    if (container) {
        for (auto* database :
             {&container->privateCloudDatabase(), &container->sharedCloudDatabase()}) {
            auto zones = database->allRecordZones();
            if (!zones) continue;
            for (const auto& zone : *zones) {
                if (BTSchema::isProxiesZoneName(zone.zoneID.zoneName)) continue;
                auto folders = fetchFolders(zone.zoneID, *database);
                if (folders.empty()) continue;
                {
                    std::lock_guard guard(lock_);
                    folderCount_ += folders.size();
                }
                bootstrapLog(std::to_string(folders.size()) + " cartelle da " + zone.zoneID.zoneName);
                if (const auto deliver = this->deliver())
                    deliver(folders, database->databaseScope());
            }
        }
    }
    std::size_t total;
    {
        std::lock_guard guard(lock_);
        total = folderCount_;
    }
    // Comes after the last folder delivery: photos still held go out behind the folders read here.
    release(std::to_string(total) + " cartelle ricevute, ora le foto…");
}

void LibraryBootstrap::replayFoldersOnce() {
    if (!entitled()) return;
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.boolForKey(std::string(replayDoneKey))) return;
    // Set before the job is queued, so a later call does not queue another while the read runs.
    defaults.set(std::string(replayDoneKey), true);
    bootstrapLog("ripasso delle cartelle una tantum — il criterio di provenienza e' cambiato");
    std::weak_ptr<LibraryBootstrap> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated).async([weak] {
        if (const auto self = weak.lock()) self->fetchFoldersFirst();
    });
}

}  // namespace quillmarsh
