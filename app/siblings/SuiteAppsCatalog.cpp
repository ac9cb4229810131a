/*
 * Turns the suite document catalogue into counts per application and decides when to fetch.
 * start() opens the backend, publishes the nodes and queues the blocking backend start; from then
 * on change callbacks hop to the main thread into reloadNodes(), while a chain of timed polls and
 * the program's coming to the front lead to fetchIfDue(). State changes on the main thread, and
 * the lock covers the two fields that other threads read through isRunning() and catalog().
 * Generation numbers let queued polls and late fetches notice that they have been superseded.
 */
#include "app/siblings/SuiteAppsCatalog.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "app/folders/FolderManager.hpp"
#include "app/siblings/SiblingsLog.hpp"
#include "app/siblings/SuiteAppLastRun.hpp"
#include "app/siblings/SuiteDocumentOpening.hpp"
#include "app/sync/SyncStore.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "suite-sync-documents/SuiteDocsSchema.hpp"
#include "suite-sync-documents/SuiteDocumentCatalog.hpp"

namespace quillmarsh {

namespace {

// Adapts the catalogue on disk to the backend interface. catalog_ must stay declared before
// reading_, because members are built in declaration order and reading_ is made from catalog_; the
// constructor's parameter has been moved from by then.
class SuiteCatalogOnDisk final : public SuiteCatalogBackend {
public:
    explicit SuiteCatalogOnDisk(std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog)
        : catalog_(std::move(catalog)), reading_(browserSuiteDocuments(catalog_)) {}
    std::shared_ptr<BrowserSuiteDocuments> reading() const override { return reading_; }
    void setOnChange(std::function<void()> onChange) override {
        catalog_->setOnChange([onChange = std::move(onChange)](const std::string&) { onChange(); });
    }
    void start() override { catalog_->start(); }
    void stop() override { catalog_->stop(); }
    void fetchChanges() override { catalog_->fetchChanges(); }

private:
    const std::shared_ptr<suitesyncdocuments::SuiteDocumentCatalog> catalog_;
    const std::shared_ptr<BrowserSuiteDocuments> reading_;
};

std::expected<std::shared_ptr<SuiteCatalogBackend>, std::string> openSuiteCatalogOnDisk() {
    std::set<std::string> keys;
    for (const auto& app : suiteApps) keys.emplace(app.key);
    auto made = suitesyncdocuments::SuiteDocumentCatalog::make(
        std::move(keys), std::filesystem::path(SyncStore::syncFolderURL().path()) / "SuiteCatalog",
        std::string(suitesyncdocuments::SuiteDocsSchema::containerIdentifier),
        suitesynccore::SyncEntitlementCheck::automatic,
        [](const std::string& line) { SiblingsLog::write(line); });
    if (!made) return std::unexpected(made.error().description());
    return std::make_shared<SuiteCatalogOnDisk>(std::move(*made));
}

}  // namespace

// self_ holds this object's address and is released with the model, so a callback with the weak
// handle finds nothing afterwards. Locking the handle keeps the pointer alive, not the model, so
// such callbacks must run on the main thread, where the model is used.
SuiteAppsCatalog::SuiteAppsCatalog(SuiteAppsCatalogHooks hooks)
    : hooks_(std::move(hooks)), self_(std::make_shared<SuiteAppsCatalog*>(this)) {
    SuiteAppLastRun::startWatching(SuiteAppWorkspace::shared());
    if (hooks_.notificationCenter) {
        activationObserver_ = hooks_.notificationCenter->observe<ApplicationDidBecomeActive>(
            [weak = std::weak_ptr<SuiteAppsCatalog*>(self_)](const ApplicationDidBecomeActive&) {
                if (const auto self = weak.lock()) (*self)->fetchIfDue();
            },
            platform::DispatchQueue::main());
    }
}

SuiteAppsCatalog::~SuiteAppsCatalog() = default;

SuiteAppsCatalog& SuiteAppsCatalog::shared() {
    return platform::SharedInstance<SuiteAppsCatalog>::get();
}

std::shared_ptr<SuiteAppsCatalog> SuiteAppsCatalog::makeSharedInstance() {
    SuiteAppsCatalogHooks hooks;
    hooks.openCatalog = openSuiteCatalogOnDisk;
    hooks.notificationCenter = &platform::NotificationCenter::defaultCenter();
    return std::make_shared<SuiteAppsCatalog>(std::move(hooks));
}

bool SuiteAppsCatalog::open(const SuiteCatalogEntry& entry) const {
    return SuiteDocumentOpening::open(entry, SuiteAppWorkspace::shared());
}

bool SuiteAppsCatalog::isRunning() const {
    std::lock_guard guard(lock_);
    return isRunning_;
}

// Null until a start() has opened the backend, and still the reader after stop(), as the backend
// is kept. The shared pointer lets another thread go on reading outside the lock.
std::shared_ptr<BrowserSuiteDocuments> SuiteAppsCatalog::catalog() const {
    std::lock_guard guard(lock_);
    return backend_ ? backend_->reading() : nullptr;
}

platform::Subscription SuiteAppsCatalog::onRevision(std::function<void()> callback) {
    return revision.subscribe(
        [callback = std::move(callback)](const std::int64_t&) { callback(); },
        platform::SubscribeOptions{.skipCurrent = true, .deliverOnMain = true});
}

void SuiteAppsCatalog::setApplicationActivity(std::function<bool()> isActive) {
    hooks_.isApplicationActive = std::move(isActive);
}

void SuiteAppsCatalog::setOpenAppAccess(std::function<std::optional<std::string>()> openAppKey,
                                        std::function<void()> closeOpenApp) {
    hooks_.openAppKey = std::move(openAppKey);
    hooks_.closeOpenApp = std::move(closeOpenApp);
}

void SuiteAppsCatalog::start() {
    if (isRunning()) return;
    // A backend opened earlier is used again after a stop. When opening fails this stays null, and
    // the next start() tries again.
    if (!backend_) {
        if (!hooks_.openCatalog) return;
        auto opened = hooks_.openCatalog();
        if (!opened) {
            SiblingsLog::write("☁️ SuiteCatalog: cartella non apribile — " + opened.error());
            return;
        }
        std::weak_ptr<SuiteAppsCatalog*> weak = self_;
        (*opened)->setOnChange([weak] {
            platform::DispatchQueue::main().async([weak] {
                if (const auto self = weak.lock()) (*self)->reloadNodes();
            });
        });
        // The main thread reads backend_ without the lock because it is written there alone; the
        // write needs it against readers on other threads.
        std::lock_guard guard(lock_);
        backend_ = std::move(*opened);
    }
    {
        std::lock_guard guard(lock_);
        isRunning_ = true;
    }
    // Must follow the flag, since reloadNodes() does nothing while the model is stopped.
    reloadNodes();
    // Counts as a fetch begun now, so polling waits a full fetch age before its first one.
    lastFetchStarted_ = platform::Clock::shared().now();
    backendQueue_.async([backend = backend_] { backend->start(); });
    startPolling();
}

void SuiteAppsCatalog::stop() {
    if (!isRunning()) return;
    {
        std::lock_guard guard(lock_);
        isRunning_ = false;
    }
    // The poll already queued sees a different number and returns without queuing another.
    ++pollGeneration_;
    // Lets a restarted model fetch at once, even while a fetch from before the stop is still
    // running.
    fetchInFlight_.reset();
    backendQueue_.async([backend = backend_] { backend->stop(); });
    nodes.set({});
    // Comes after the nodes are emptied: node() then finds no key, so an application open in the
    // grid is closed.
    closeOpenAppIfGone();
    noteContentChanged();
}

void SuiteAppsCatalog::fetchIfDue() {
    if (!isRunning() || !backend_) return;
    const auto now = platform::Clock::shared().now();
    if (fetchInFlight_ && now.secondsSince(lastFetchStarted_) < stuckFetchAge) return;
    const auto generation = ++fetchGeneration_;
    fetchInFlight_ = generation;
    lastFetchStarted_ = now;
    // Read before the fetch and compared with a second reading after it, so a change from
    // elsewhere in that time is counted in the log line too.
    auto before = documentSignatures();
    std::weak_ptr<SuiteAppsCatalog*> weak = self_;
    // Kept off backendQueue_, so a slow fetch does not hold up a queued start or stop.
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak, backend = backend_, before = std::move(before), generation]() mutable {
            backend->fetchChanges();
            platform::DispatchQueue::main().async([weak, before = std::move(before), generation] {
                const auto self = weak.lock();
                if (!self) return;
                auto& model = **self;
                if (auto line = refreshLine(before, model.documentSignatures()))
                    SiblingsLog::write(std::move(*line));
                // Suppose fetch 4 hangs and fetch 5 begins after 180 seconds. When 4 returns at
                // last, its number does not match, so the mark of 5 stays in place.
                if (model.fetchInFlight_ == generation) model.fetchInFlight_.reset();
            });
        });
}

void SuiteAppsCatalog::startPolling() {
    // A new number ends any earlier chain of polls; poll() then passes the same number on to keep
    // this chain going.
    const auto generation = ++pollGeneration_;
    std::weak_ptr<SuiteAppsCatalog*> weak = self_;
    platform::DispatchQueue::main().asyncAfter(pollInterval, [weak, generation] {
        if (const auto self = weak.lock()) (*self)->poll(generation);
    });
}

void SuiteAppsCatalog::poll(std::uint64_t pollGeneration) {
    if (pollGeneration != pollGeneration_) return;  // cancelled
    if (isRunning()) {
        const bool active = !hooks_.isApplicationActive || hooks_.isApplicationActive();
        const double threshold = active ? activeFetchAge : backgroundFetchAge;
        // With 15 seconds between polls, the age of 60 is reached at about the fourth poll in
        // front, and 300 at about the twentieth in the background. A fetch begun by coming to the
        // front also restarts this count.
        if (platform::Clock::shared().now().secondsSince(lastFetchStarted_) >= threshold)
            fetchIfDue();
    }
    std::weak_ptr<SuiteAppsCatalog*> weak = self_;
    platform::DispatchQueue::main().asyncAfter(pollInterval, [weak, pollGeneration] {
        if (const auto self = weak.lock()) (*self)->poll(pollGeneration);
    });
}

void SuiteAppsCatalog::reloadNodes() {
    const auto documents = catalog();
    if (!isRunning() || !documents) return;
    std::vector<Node> list;
    for (const auto& app : suiteApps) {
        // An application without documents still gets a node, with zeros, so node() finds it and
        // closeOpenAppIfGone() leaves it open.
        Node node{app, 0, 0};
        const auto entries = documents->entries(app.key);  // keeps the list alive
        for (const auto& entry : *entries) {
            // Entries with companionOf set add neither to the count nor to the bytes;
            // documentSignatures() skips them as well.
            if (entry.companionOf) continue;
            ++node.count;
            node.bytes += entry.byteSize;
        }
        list.push_back(node);
    }
    // Set before the revision rises, so a revision subscriber that reads the nodes finds the new
    // list.
    nodes.set(std::move(list));
    noteContentChanged();
}

std::optional<SuiteAppsCatalog::Node> SuiteAppsCatalog::node(const std::string& appKey) const {
    for (const auto& node : nodes.get())
        if (node.app.key == appKey) return node;
    return std::nullopt;
}

void SuiteAppsCatalog::noteContentChanged() { revision.set(revision.get() + 1); }

std::string SuiteAppsCatalog::documentSignature(const SuiteCatalogEntry& entry) {
    // Plain decimal, never an exponent: the longest finite double in this
    // form (the smallest subnormal) takes 327 characters.
    char buffer[340];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, entry.modifiedAt.unixTime(),
                                      std::chars_format::fixed);
    const std::string_view seconds(buffer, result.ptr);
    // Whole seconds are printed without a point and get ".0" below: 1700000000 becomes
    // 1700000000.0, while 12.5 stays as it is. The two letters keep infinity and NaN from getting
    // the suffix.
    const bool whole =
        std::ranges::none_of(seconds, [](char c) { return c == '.' || c == 'i' || c == 'n'; });
    std::string signature;
    signature.reserve(seconds.size() + 4 + entry.contentHash.size() + entry.name.size());
    signature += seconds;
    if (whole) signature += ".0";
    signature += '|';
    signature += entry.contentHash;
    signature += '|';
    signature += entry.name;
    return signature;
}

SuiteAppsCatalog::Signatures SuiteAppsCatalog::documentSignatures(
    const BrowserSuiteDocuments& documents) {
    Signatures signatures;
    for (const auto& app : suiteApps) {
        auto& ofApp = signatures[std::string(app.key)];
        const auto entries = documents.entries(app.key);
        // Made in the catalogue's order, which reads the entries in turn.
        std::vector<std::pair<platform::UUID, std::string>> made;
        made.reserve(entries->size());
        for (const auto& entry : *entries)
            if (!entry.companionOf) made.emplace_back(entry.id, documentSignature(entry));
        // Sorted by ID so that two lists compare in one pass; of one ID listed
        // twice, the later entry counts. The places sort, the texts move once.
        struct Place {
            // Must stay the first member: the defaulted comparison follows declaration order, so
            // equal IDs end up in catalogue order.
            platform::UUID id;
            std::size_t index;
            auto operator<=>(const Place&) const = default;
        };
        std::vector<Place> order;
        order.reserve(made.size());
        for (std::size_t i = 0; i < made.size(); ++i) order.push_back({made[i].first, i});
        std::ranges::sort(order);
        ofApp.reserve(order.size());
        // Keeps the last place of each run of equal IDs. IDs B, A, A at places 0, 1, 2 sort to
        // (A,1), (A,2), (B,0), and the texts from places 2 and 0 are kept.
        for (std::size_t i = 0; i < order.size(); ++i)
            if (i + 1 == order.size() || order[i + 1].id != order[i].id)
                ofApp.push_back(std::move(made[order[i].index]));
    }
    return signatures;
}

SuiteAppsCatalog::Signatures SuiteAppsCatalog::documentSignatures() const {
    const auto documents = catalog();
    return documents ? documentSignatures(*documents) : Signatures{};
}

std::optional<std::string> SuiteAppsCatalog::refreshLine(const Signatures& before,
                                                         const Signatures& after) {
    // Must outlive the lambda, which returns it by reference for an application absent from the
    // map.
    static const Signatures::mapped_type none;
    const auto of = [](const Signatures& all, std::string_view key) -> const auto& {
        const auto it = all.find(std::string(key));
        return it == all.end() ? none : it->second;
    };
    std::string segments;
    for (const auto& app : suiteApps) {
        const auto& b = of(before, app.key);
        const auto& a = of(after, app.key);
        std::int64_t added = 0, updated = 0, removed = 0;
        auto ib = b.begin();
        auto ia = a.begin();
        // Walks both lists in step, which needs them sorted by ID without duplicates, as
        // documentSignatures() leaves them. With 1:x, 2:y before and 2:z, 3:w after, ID 1 is
        // removed, 2 updated and 3 added, giving "1 new, 1 updated, 1 removed".
        while (ib != b.end() || ia != a.end()) {
            if (ia == a.end() || (ib != b.end() && ib->first < ia->first)) {
                ++removed;
                ++ib;
            } else if (ib == b.end() || ia->first < ib->first) {
                ++added;
                ++ia;
            } else {
                updated += ib->second != ia->second ? 1 : 0;
                ++ib;
                ++ia;
            }
        }
        std::string parts;
        const auto part = [&parts](std::int64_t number, const char* word) {
            if (number == 0) return;
            if (!parts.empty()) parts += ", ";
            parts += std::to_string(number) + " " + word;
        };
        part(added, "new");
        part(updated, "updated");
        part(removed, "removed");
        if (parts.empty()) continue;
        if (!segments.empty()) segments += " · ";
        segments += std::string(app.name) + " " + parts;
    }
    if (segments.empty()) return std::nullopt;
    return "☁️ SuiteCatalog: refresh — " + segments;
}

void SuiteAppsCatalog::closeOpenAppIfGone() {
    if (!hooks_.openAppKey) return;
    const auto key = hooks_.openAppKey();
    // Nothing is closed when no application is open or the open one still has a node.
    if (!key || node(*key)) return;
    if (hooks_.closeOpenApp) hooks_.closeOpenApp();
}

}  // namespace quillmarsh
