/*
 * Makes changes to image sidecars undoable and redoable. A transaction reads an image's sidecars
 * before they are written, and commit reads them again and turns the differences into a gesture of
 * before and after states. The bytes go into an on-disk store named by their SHA-256, while the
 * gestures live in memory and refer to them by hash. Gestures are registered with the window's
 * undo manager on the main thread. Applying one restores the sidecars still in the state it
 * expects, tells the rest of the app, then registers its mirror for the way back.
 */
#include "app/filecommands/BrowserUndo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "app/browser/FileNotifications.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPSidecarRedirect.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/AlertSound.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Trash.hpp"

namespace quillmarsh {

namespace fs = std::filesystem;

namespace {

// Deposits, trims and the blobs open gestures hold share one lock, so that a
// blob is never removed between its existence test and its use.
std::mutex& storeMutex() {
    // Allocated and never freed, so that a transaction destroyed or a trim running late in process
    // exit still finds a live mutex. The set of held blobs is kept the same way.
    static auto* mutex = new std::mutex;
    return *mutex;
}

// A multiset because one blob can be held several times at once: two photos with identical sidecar
// bytes share a hash. Two holds and one release leave one entry, and the trim still passes the
// blob over. Access it with storeMutex() locked.
std::multiset<std::string>& heldBlobs() {
    static auto* held = new std::multiset<std::string>;
    return *held;
}

void hold(const std::string& blob) {
    std::lock_guard lock(storeMutex());
    heldBlobs().insert(blob);
}

void release(const std::vector<std::string>& blobs) {
    std::lock_guard lock(storeMutex());
    for (const std::string& blob : blobs) {
        // Erasing through the iterator removes a single hold; erasing by value would drop the
        // holds of other gestures on the same blob too.
        if (auto it = heldBlobs().find(blob); it != heldBlobs().end()) heldBlobs().erase(it);
    }
}

// The view borrows the bytes, so the Data must outlive it.
std::string_view textOf(const platform::Data& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string dateText(const std::optional<platform::Date>& date) {
    return date ? date->iso8601() : "—";
}

// done means the sidecar now has the wanted state. changed means it no longer matched the expected
// state and was left alone, which apply counts as skipped. failed means that the blob was missing
// or did not match its hash, or that the folder or the sidecar could not be written.
enum class Restore { done, changed, failed };

// Writes the blob back, or removes the sidecar for an absent state, under the
// sidecar's write lock and only while the sidecar is still as the gesture left
// it. A sidecar changed since then is left before its blob is looked at.
Restore restoreSidecar(const SidecarContent& state, const SidecarContent& expected,
                       const platform::URL& sidecarURL, const platform::URL& imageURL,
                       SidecarContent& found) {
    const std::string name = sidecarURL.lastPathComponent();
    found = readSidecarState(sidecarURL).state;
    if (!(found == expected)) return Restore::changed;
    std::optional<platform::Data> bytes;
    // A state without a blob stands for a sidecar that did not exist. bytes then stays empty, and
    // the replacement below removes the file.
    if (state.blob) {
        auto stored = platform::FileSystem::readFile(undoSnapshotBlobURL(*state.blob));
        if (!stored) {
            BufferedLogger::log("⚠️ undo: i byte di " + name + " non sono piu' nel deposito");
            return Restore::failed;
        }
        bytes = std::move(*stored);
        // The blob's name is the hash of its content, so a damaged or truncated blob shows up
        // here, before the user's sidecar is touched.
        if (platform::SHA256::hexDigest(textOf(*bytes)) != *state.blob) {
            BufferedLogger::log("⚠️ undo: il blob di " + name +
                                " non corrisponde al suo hash — non si riscrive niente");
            return Restore::failed;
        }
        if (auto made = platform::FileSystem::createDirectories(
                sidecarURL.deletingLastPathComponent().path());
            !made) {
            BufferedLogger::log("⚠️ undo: " + name +
                                " non riscritto: " + made.error().description());
            return Restore::failed;
        }
    }
    std::optional<std::string_view> text;
    if (bytes) text = textOf(*bytes);
    // The sidecar is read a second time inside the callback, because another writer may have
    // changed it while the blob was being loaded. A false answer from the callback comes back as a
    // successful call holding false, reported as changed and not as failed.
    auto replaced = XMPWriter::replaceSidecarIfUnchanged(sidecarURL, imageURL, text, [&] {
        found = readSidecarState(sidecarURL).state;
        return found == expected;
    });
    if (!replaced) {
        BufferedLogger::log("⚠️ undo: " + name +
                            (state.blob ? " non riscritto: " : " non cancellato: ") +
                            replaced.error().description());
        return Restore::failed;
    }
    return *replaced ? Restore::done : Restore::changed;
}

// Undoes a file creation by moving the file to the Trash. True means the file itself went; its
// sidecar is moved along when possible, and a failure there does not alter the result.
bool trashCreatedFile(const CreatedFile& file) {
    const std::string name = file.url.lastPathComponent();
    if (!platform::FileSystem::stat(file.url.path(), false)) return false;
    auto trashed = platform::Trash::trashItem(file.url.path());
    if (!trashed) {
        BufferedLogger::log("⚠️ undo: " + name +
                            " non si e' potuto cestinare: " + trashed.error().description());
        return false;
    }
    // The place in the Trash is written through the record's pointer, which the mirrored copy of
    // the gesture carries as well. That is how redo finds the file again.
    file.trashed->url = *trashed;
    BufferedLogger::log("🗑️ undo: " + name + " nel Cestino");
    const platform::URL sidecar = XMPWriter::defaultSidecarURL(file.url);
    // Cleared first, so that a sidecar remembered from an earlier undo of this file is not taken
    // for the one trashed now.
    file.trashed->sidecar.reset();
    if (platform::FileSystem::exists(sidecar.path()))
        if (auto went = platform::Trash::trashItem(sidecar.path())) file.trashed->sidecar = *went;
    return true;
}

// Brings a trashed file back for redo. It gives up when something already stands at the original
// path, so a newer file of the same name is not overwritten, and when the trashed file has since
// gone.
bool restoreCreatedFileFromTrash(const CreatedFile& file) {
    const std::string name = file.url.lastPathComponent();
    if (platform::FileSystem::stat(file.url.path(), false)) return false;
    if (!file.trashed->url || !platform::FileSystem::stat(*file.trashed->url, false)) {
        BufferedLogger::log("↪️ redo: " + name +
                            " non e' piu' nel Cestino — non si puo' ricreare");
        return false;
    }
    if (auto moved = platform::Trash::restoreItem(*file.trashed->url, file.url.path()); !moved) {
        BufferedLogger::log("⚠️ redo: " + name +
                            " non ripristinato: " + moved.error().description());
        return false;
    }
    // The place in the Trash is used up once the file is back. The next undo records a new one.
    file.trashed->url.reset();
    BufferedLogger::log("↪️ redo: " + name + " ripreso dal Cestino");
    // The sidecar that went with it comes back too, unless one is there now.
    if (auto sidecar = std::exchange(file.trashed->sidecar, std::nullopt);
        sidecar && platform::FileSystem::stat(*sidecar, false)) {
        const platform::URL place = XMPWriter::defaultSidecarURL(file.url);
        if (!platform::FileSystem::stat(place.path(), false))
            (void)platform::Trash::restoreItem(*sidecar, place.path());
    }
    return true;
}

}  // namespace

// Returns a sidecar's bytes with the state describing them: hash, size and modification date. When
// the read fails the result is empty, and a state without a blob is what the rest of the code
// takes for an absent sidecar. The state is computed before the bytes are moved out.
ReadSidecar readSidecarState(const platform::URL& sidecarURL) {
    auto bytes = platform::FileSystem::readFile(sidecarURL.path());
    if (!bytes) return {};
    SidecarContent state{platform::SHA256::hexDigest(textOf(*bytes)), bytes->size(), std::nullopt};
    if (auto info = platform::FileSystem::stat(sidecarURL.path())) {
        state.mtime = info->modificationDate;
    }
    return {std::move(*bytes), std::move(state)};
}

fs::path undoSnapshotStoreURL() {
    return platform::Paths::applicationSupport() / "UndoSnapshots";
}

// The trim recovers the hash from the file name's stem, so the name has to stay the hash plus one
// extension.
fs::path undoSnapshotBlobURL(const std::string& blob) {
    return undoSnapshotStoreURL() / (blob + ".blob");
}

// Failure is only logged, and the sidecar write that asked for the snapshot goes on. The gesture
// may still be registered; undoing it then fails in restoreSidecar, which finds no blob.
void depositUndoSnapshot(const platform::Data& bytes, const std::string& blob) {
    const fs::path url = undoSnapshotBlobURL(blob);
    std::lock_guard lock(storeMutex());
    // The name is derived from the content, so a blob already there has the same bytes and is
    // shared between gestures.
    if (platform::FileSystem::exists(url)) return;
    auto stored = platform::FileSystem::createDirectories(url.parent_path());
    // Written atomically, so that an interrupted write leaves no partial blob under the final
    // name, which the existence test above would accept from then on.
    if (stored) stored = platform::FileSystem::writeAtomically(url, bytes);
    if (!stored) {
        BufferedLogger::log(fmt::format(
            "⚠️ undo: snapshot NON depositato ({} B) — {}. Il gesto in corso non si potra' "
            "disfare.",
            bytes.size(), stored.error().description()));
    }
}

// install() calls this at the start: gestures are held in memory only, so no record can refer to
// blobs left by an earlier run.
void clearUndoSnapshotStore() {
    std::error_code ignored;  // a store that is not there is already empty
    fs::remove_all(undoSnapshotStoreURL(), ignored);
}

// Returns the number of blobs swept, 0 when the store cannot be listed or is within the cap. The
// cap is a trigger, not a target: once it is exceeded, each blob neither kept nor held goes. With
// a cap of 10 bytes and three blobs of 4, the total of 12 starts a sweep; if one is in `keeping`
// and none is held, two go and 4 bytes remain. If all three are kept, the store stays at 12.
std::size_t trimUndoSnapshotStore(const std::set<std::string>& keeping, std::uint64_t capBytes) {
    auto listed = platform::FileSystem::listDirectory(undoSnapshotStoreURL());
    if (!listed) return 0;
    std::uint64_t total = 0;
    for (const auto& entry : *listed) {
        if (auto info = platform::FileSystem::stat(entry.path, false)) total += info->size;
    }
    if (total <= capBytes) return 0;
    std::size_t swept = 0;
    for (const auto& entry : *listed) {
        const std::string name = entry.path.stem().string();
        if (keeping.contains(name)) continue;
        // Taken per entry, so that a gesture depositing meanwhile waits for one removal at most,
        // and kept from the test to the removal so that no hold can slip in between.
        std::lock_guard lock(storeMutex());
        if (heldBlobs().contains(name)) continue;
        (void)platform::FileSystem::removeItem(entry.path);
        ++swept;
    }
    BufferedLogger::log(fmt::format("↩️ deposito undo oltre il tetto ({} MB): {} blob spazzati",
                                    total / 1048576, swept));
    return swept;
}

// The sidecars a write to this image may touch: the one the writer picks now, the one at the
// default place, and the default's path with the extension acr. The paths are standardized so that
// two spellings of one place compare equal and the sidecar is not listed twice.
std::vector<platform::URL> sidecarURLsForUndo(const platform::URL& imageURL) {
    const platform::URL target = XMPWriter::sidecarURL(imageURL).standardized();
    const platform::URL fallback = XMPWriter::defaultSidecarURL(imageURL).standardized();
    const platform::URL acr = fallback.deletingPathExtension().appendingPathExtension("acr");
    if (target == fallback) return {target, acr};
    return {target, fallback, acr};
}

// The gesture that takes this one back. If a sidecar went from A to B, the undo step has target A
// and expects B; once applied the file holds A, so the mirror has target B and expects A. Created
// files flip between having to exist and having to be in the Trash.
UndoGesture UndoGesture::mirrored() const {
    UndoGesture mirror = *this;
    for (SidecarStep& step : mirror.steps) std::swap(step.target, step.expected);
    for (CreatedFile& file : mirror.created) file.shouldExist = !file.shouldExist;
    return mirror;
}

std::string BrowserUndoError::description() const {
    switch (kind) {
        case Kind::nothingToUndo:
            return "nothing to undo";
        case Kind::changedSinceThen:
            return fmt::format("\"{}\": every sidecar changed after the gesture", actionName);
        case Kind::restoreFailed:
            return fmt::format("\"{}\": {}", actionName, detail);
    }
    return {};
}

BrowserUndo::Transaction::Transaction(std::weak_ptr<BrowserUndo> owner, std::string actionName)
    : owner_(std::move(owner)), actionName_(std::move(actionName)) {}

// Lets go of the blobs of a transaction that was never committed. After a commit held_ is empty,
// as commit has taken over the holds.
BrowserUndo::Transaction::~Transaction() {
    release(held_);
}

// Has to run before the image's sidecars are written, since it takes what is on disk as the state
// to go back to. Later calls for the same image in one transaction change nothing: the first state
// of each sidecar counts. Files are read outside the lock, so that writers on other threads do not
// wait for the disk.
void BrowserUndo::Transaction::snapshotSidecar(const platform::URL& imageURL) {
    for (const platform::URL& sidecarURL : sidecarURLsForUndo(imageURL)) {
        const std::string key = sidecarURL.path();
        {
            // The placeholder reserves the key, so that concurrent writers of
            // one sidecar record its first state only.
            std::lock_guard lock(mutex_);
            if (!before_.emplace(key, Before{imageURL, sidecarURL, {}}).second) continue;
            // before_ is sorted by path, so the order in which sidecars were first touched is kept
            // separately. The gesture's steps follow it.
            order_.push_back(key);
        }
        ReadSidecar read = readSidecarState(sidecarURL);
        if (read.bytes && read.state.blob) {
            // Held before it is deposited: in the other order, a trim running between the two
            // calls could remove the blob just stored.
            hold(*read.state.blob);
            depositUndoSnapshot(*read.bytes, *read.state.blob);
        }
        std::lock_guard lock(mutex_);
        if (read.state.blob) held_.push_back(*read.state.blob);
        before_[key].state = std::move(read.state);
    }
}

// Call it after the writes are done. Only the first call has an effect. The records are copied
// under the lock and the disk is read without it.
void BrowserUndo::Transaction::commit() {
    std::vector<std::string> order;
    std::map<std::string, Before> before;
    {
        std::lock_guard lock(mutex_);
        if (committed_) return;
        committed_ = true;
        order = order_;
        before = before_;
    }
    UndoGesture gesture{actionName_, {}, {}};
    std::vector<std::string> held;
    for (const std::string& key : order) {
        const Before& old = before.at(key);
        ReadSidecar now = readSidecarState(old.sidecarURL);
        // The state after the gesture is stored too, because redo writes it back.
        if (now.bytes && now.state.blob) {
            hold(*now.state.blob);
            held.push_back(*now.state.blob);
            depositUndoSnapshot(*now.bytes, *now.state.blob);
        }
        // Candidates that were not really changed give no step. An image with three possible
        // sidecars of which one was written yields a single step.
        if (now.state == old.state) continue;
        gesture.steps.push_back({old.imageURL, old.sidecarURL, old.state, std::move(now.state)});
    }
    {
        std::lock_guard lock(mutex_);
        // The holds of the before states join those of the after states, so that one release
        // covers both and the destructor finds nothing left to release.
        held.insert(held.end(), held_.begin(), held_.end());
        held_.clear();
    }
    if (gesture.steps.empty()) {
        release(held);
        return;
    }
    // The blobs stay held until the record is retained, which keeps them.
    auto registerAndRelease = [owner = owner_, gesture = std::move(gesture),
                               held = std::move(held)]() mutable {
        // The owner is held weakly: if it is gone, the gesture is dropped and its blobs are still
        // released.
        if (auto self = owner.lock()) self->registerGesture(std::move(gesture));
        release(held);
    };
    // Registration needs the main thread. A commit made there can be undone as soon as it returns;
    // one made on another thread is registered later, when the main queue reaches it.
    if (platform::DispatchQueue::isMainThread()) {
        registerAndRelease();
        return;
    }
    platform::DispatchQueue::main().async(std::move(registerAndRelease));
}

BrowserUndo& BrowserUndo::shared() {
    return platform::SharedInstance<BrowserUndo>::get();
}

// The object must be owned by a shared_ptr, or the weak pointer captured here is empty and the
// hooks do nothing. The store is cleared before the hooks are set, so that the clearing cannot
// take the first snapshots made through them.
void BrowserUndo::install() {
    clearUndoSnapshotStore();
    std::weak_ptr<BrowserUndo> weak = weak_from_this();
    SidecarUndoHook::setMakeTransaction(
        [weak](const std::string& actionName) -> std::shared_ptr<SidecarUndoTransaction> {
            auto self = weak.lock();
            if (!self) return nullptr;
            return self->makeTransaction(actionName);
        });
    SidecarUndoHook::setRecordOutsideTransaction([weak](const platform::URL& imageURL) {
        if (auto self = weak.lock()) self->snapshotOutsideGesture(imageURL);
    });
    renames_ = platform::NotificationCenter::defaultCenter().observe<ImageFileRenamed>(
        [weak](const ImageFileRenamed& renamed) {
            if (auto self = weak.lock()) self->followRename(renamed.oldURL, renamed.newURL);
        });
    BufferedLogger::log(
        fmt::format("↩️ undo del browser installato (profondita' {} gesti)", undoDepth));
}

void BrowserUndo::setServices(BrowserUndoServices services) {
    std::lock_guard lock(mutex_);
    services_ = std::move(services);
}

void BrowserUndo::setUndoManagerProvider(UndoManagerProvider provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
}

// Returns a copy. Users of the services likewise copy them under the lock and call them after it
// is released, so that a callback may come back into this object.
BrowserUndoServices BrowserUndo::services() const {
    std::lock_guard lock(mutex_);
    return services_;
}

bool BrowserUndo::hasUndoManagerProvider() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(provider_);
}

std::shared_ptr<BrowserUndo::Transaction> BrowserUndo::makeTransaction(
    const std::string& actionName) {
    return std::make_shared<Transaction>(weak_from_this(), actionName);
}

// Gathers sidecar writes made with no transaction current. The first one opens a shared
// transaction and queues its commit on the main queue, and those that follow before the commit
// runs join it. A main-thread loop writing 30 images thus gives one undo step, not 30.
void BrowserUndo::snapshotOutsideGesture(const platform::URL& imageURL) {
    std::shared_ptr<Transaction> transaction;
    {
        std::lock_guard lock(mutex_);
        if (!outsideGesture_) {
            outsideGesture_ = makeTransaction(std::string(outsideGestureActionName));
            platform::DispatchQueue::main().async([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->commitOutsideGesture();
            });
        }
        transaction = outsideGesture_;
    }
    transaction->snapshotSidecar(imageURL);
}

void BrowserUndo::commitOutsideGesture() {
    std::shared_ptr<Transaction> transaction;
    {
        std::lock_guard lock(mutex_);
        // Taken out under the lock, so that the next write opens a new transaction. The commit
        // itself runs unlocked, because registering reaches boundUndoManager, which locks the same
        // mutex.
        transaction = std::exchange(outsideGesture_, nullptr);
    }
    if (transaction) transaction->commit();
}

// The manager that gestures are registered with, or null when there is no provider or it has none
// to offer. The first one answered stays bound for as long as it lives, even if the provider later
// offers another, so that the gestures stay on one stack.
std::shared_ptr<platform::UndoManager> BrowserUndo::boundUndoManager() {
    UndoManagerProvider provider;
    {
        std::lock_guard lock(mutex_);
        provider = provider_;
    }
    if (!provider) return nullptr;
    auto answered = provider();
    if (!answered) return nullptr;
    auto bound = bound_.lock();
    if (!bound) {
        bound_ = answered;
        bound = answered;
    } else if (bound != answered) {
        BufferedLogger::log(
            "↩️ undo: la finestra offre un undo manager DIVERSO da quello su cui abbiamo "
            "registrato — si continua sul primo (fuoco su un campo di testo?)");
    }
    if (bound->levelsOfUndo() != undoDepth) bound->setLevelsOfUndo(undoDepth);
    return bound;
}

// Remembers the record, so that its blobs survive trims, and forgets the oldest ones beyond
// retainedRecords. The trim lists and deletes files, so it runs on a background queue with its own
// copy of the hashes to keep.
void BrowserUndo::retain(const UndoGesture& gesture) {
    std::set<std::string> keeping;
    {
        std::lock_guard lock(liveMutex_);
        live_.push_back(gesture);
        while (live_.size() > retainedRecords) live_.pop_front();
    }
    keeping = retainedBlobs();
    platform::DispatchQueue::global(platform::QoS::utility).async([keeping = std::move(keeping)] {
        trimUndoSnapshotStore(keeping);
    });
}

// Both sides of each step count: undo writes the target, and the mirror made from it writes what
// is now the expected state.
std::set<std::string> BrowserUndo::retainedBlobs() const {
    std::set<std::string> keeping;
    std::lock_guard lock(liveMutex_);
    for (const UndoGesture& record : live_) {
        for (const SidecarStep& step : record.steps) {
            if (step.target.blob) keeping.insert(*step.target.blob);
            if (step.expected.blob) keeping.insert(*step.expected.blob);
        }
    }
    return keeping;
}

// Main thread only. A gesture with no steps and no created files is ignored, and without an undo
// manager it is logged and dropped.
void BrowserUndo::registerGesture(UndoGesture gesture) {
    platform::DispatchQueue::assertMainThread();
    if (gesture.steps.empty() && gesture.created.empty()) return;
    auto manager = boundUndoManager();
    if (!manager) {
        BufferedLogger::log("↩️ undo: «" + gesture.actionName +
                            "» non registrato — nessuna finestra a cui agganciarlo");
        return;
    }
    retain(gesture);
    // The log line and the name are built here because the gesture is moved into the shared record
    // below.
    const std::string line =
        fmt::format("↩️ undo registrato: «{}» — {} file di sidecar", gesture.actionName,
                    gesture.steps.size()) +
        (gesture.created.empty() ? "" : fmt::format(", {} file creati", gesture.created.size()));
    const std::string name = gesture.actionName;
    // The undo manager's closure owns the record and registered_ only watches it. followRename can
    // therefore edit the very record that undo will apply, and the record dies when the manager
    // drops the action.
    auto record = std::make_shared<UndoGesture>(std::move(gesture));
    std::erase_if(registered_, [](const auto& held) { return held.expired(); });
    registered_.push_back(record);
    // An explicit group makes the gesture one undo step with its own name, whatever else is
    // registered in the same turn of the run loop.
    manager->beginUndoGrouping();
    manager->registerUndo([weak = weak_from_this(), record = std::move(record)] {
        if (auto self = weak.lock()) self->apply(*record);
    });
    manager->setActionName(name);
    manager->endUndoGrouping();
    BufferedLogger::log(line);
}

void BrowserUndo::registerCreatedFiles(const std::vector<platform::URL>& urls,
                                       const std::string& actionName) {
    UndoGesture gesture{actionName, {}, {}};
    for (const platform::URL& url : urls) gesture.created.push_back({url});
    registerGesture(std::move(gesture));
}

// Serves undo and redo alike, since a redo is a mirrored gesture. Steps are independent: one that
// is skipped or fails does not stop the others, and an error is returned only if nothing at all
// was put back. The number returned counts images plus moved files, so a photo whose two sidecars
// were both restored counts as one.
BrowserUndoResult BrowserUndo::apply(const UndoGesture& gesture) {
    platform::DispatchQueue::assertMainThread();
    const std::string& name = gesture.actionName;
    std::vector<platform::URL> changed;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    for (const SidecarStep& step : gesture.steps) {
        SidecarContent now;
        const Restore restored =
            restoreSidecar(step.target, step.expected, step.sidecarURL, step.imageURL, now);
        if (restored == Restore::changed) {
            ++skipped;
            BufferedLogger::log(
                fmt::format("↩️ undo «{}»: {} e' cambiato dopo il gesto (atteso {} B del {}, "
                            "trovato {} B del "
                            "{}) — non si tocca",
                            name, step.sidecarURL.lastPathComponent(), step.expected.size,
                            dateText(step.expected.mtime), now.size, dateText(now.mtime)));
            continue;
        }
        if (restored == Restore::failed) {
            ++failed;
            continue;
        }
        // An image has a step per sidecar; listing it once keeps it from being announced twice.
        if (std::find(changed.begin(), changed.end(), step.imageURL) == changed.end())
            changed.push_back(step.imageURL);
    }
    std::size_t moved = 0;
    for (const CreatedFile& file : gesture.created) {
        const bool done =
            file.shouldExist ? restoreCreatedFileFromTrash(file) : trashCreatedFile(file);
        if (done) ++moved;
    }
    // Nothing was put back, so no mirror is registered and there will be nothing to redo for this
    // gesture.
    if (changed.empty() && moved == 0) {
        platform::playAlertSound();
        BufferedLogger::log(fmt::format(
            "↩️ UNDO «{}»: NIENTE da rimettere a posto — {} file su {} sono cambiati "
            "dopo il "
            "gesto (li ha riscritti l'editor, o sono scesi da un altro dispositivo)",
            name, skipped, gesture.steps.size()));
        BrowserUndoError error{BrowserUndoError::Kind::changedSinceThen, name, {}};
        if (failed > 0 || !gesture.created.empty()) {
            error.kind = BrowserUndoError::Kind::restoreFailed;
            error.detail = fmt::format("{} of {} files could not be put back", failed,
                                       gesture.steps.size() + gesture.created.size());
        }
        // Kept for perform(), which reaches this method through the undo manager and cannot see
        // its return value.
        lastApplied_ = std::unexpected(error);
        return std::unexpected(std::move(error));
    }
    for (const platform::URL& image : changed) announceUndoneImage(image, name);
    BrowserUndoServices services;
    {
        std::lock_guard lock(mutex_);
        services = services_;
    }
    if (services.sidecarsRestored && !changed.empty()) services.sidecarsRestored(changed);
    // Files came or went: the current folder's listing is read again.
    if (moved > 0 && services.currentDirectory)
        if (const auto directory = services.currentDirectory())
            XMPSidecarManager::forgetFolderListing(*directory);
    // Comes after the folder listing is forgotten, so that the refresh does not work from the old
    // one.
    if (services.refreshCurrentFolder) services.refreshCurrentFolder();
    std::string line =
        fmt::format("↩️ UNDO «{}»: {} sidecar rimessi a posto", name, changed.size());
    if (skipped > 0) line += fmt::format(", {} saltati (cambiati nel frattempo)", skipped);
    if (moved > 0) line += fmt::format(", {} file spostati", moved);
    BufferedLogger::log(line);
    // The mirror includes the steps skipped here. When it is applied, such a sidecar is written
    // only if it matches the state this pass would have left, and is otherwise skipped again.
    registerGesture(gesture.mirrored());
    lastApplied_ = changed.size() + moved;
    return changed.size() + moved;
}

// Keeps registered gestures, redo ones included, pointing at a photo after its rename. Without it,
// undo would look for the sidecars under the old name, find them absent and skip them as changed.
// Main thread only, where the records are also applied.
void BrowserUndo::followRename(const platform::URL& from, const platform::URL& to) {
    platform::DispatchQueue::assertMainThread();
    // The rename moved the sidecars named after the photo's base name.
    const std::string oldBase = XMPWriter::sidecarBaseName(from);
    const std::string newBase = XMPWriter::sidecarBaseName(to);
    const platform::URL folder = from.deletingLastPathComponent();
    const auto movedSidecar = [&](const platform::URL& sidecar) {
        const std::string name = sidecar.lastPathComponent();
        // The character after the base name must be a dot or an opening parenthesis. With the old
        // base IMG_1, IMG_1.xmp follows the rename and keeps its ending, while IMG_10.xmp belongs
        // to another photo and stays. The size test comes first, so the index is valid.
        const bool named = name.size() > oldBase.size() && name.starts_with(oldBase) &&
                           (name[oldBase.size()] == '.' || name[oldBase.size()] == '(');
        // A sidecar outside the photo's old folder keeps its path; only the step's image URL
        // changes.
        if (!named || sidecar.deletingLastPathComponent() != folder) return sidecar;
        return to.deletingLastPathComponent().appendingPathComponent(newBase +
                                                                     name.substr(oldBase.size()));
    };
    for (const auto& held : registered_) {
        const auto record = held.lock();
        if (!record) continue;
        for (SidecarStep& step : record->steps) {
            if (step.imageURL != from) continue;
            step.imageURL = to;
            step.sidecarURL = movedSidecar(step.sidecarURL);
        }
        for (CreatedFile& file : record->created)
            if (file.url == from) file.url = to;
    }
}

// Makes the app see an image whose sidecar was put back, as if it had been edited. apply calls it
// once per image, after all the steps.
void BrowserUndo::announceUndoneImage(const platform::URL& imageURL, const std::string& actionName) {
    BrowserUndoServices services;
    {
        std::lock_guard lock(mutex_);
        services = services_;
    }
    // The memo goes before anything is posted, so that observers and the rating and label lookups
    // below do not start from what was remembered before the undo.
    XMPSidecarManager::forgetMemo(imageURL);
    XMPSidecarRedirect::notifyDidWriteSidecar(imageURL);
    XMPOperationsLogger::shared().log(XMPOperationsLogger::undoOperation(actionName),
                                      imageURL.lastPathComponent(), "");
    if (services.invalidateCache) services.invalidateCache(imageURL);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(XMPMetadataReset{imageURL});
    center.post(ImageRotationChanged{imageURL});
    center.post(CacheInvalidated{imageURL});
    // What a rating or label change posts, so that their followers (the grid's
    // cells, the search index) hold what the file holds now.
    auto& ratings = XMPRatingService::shared();
    center.post(XMPRatingChanged{.imageURL = imageURL, .rating = ratings.rating(imageURL)});
    center.post(XMPLabelChanged{.imageURL = imageURL, .label = ratings.label(imageURL)});
    noteUndoneImageForSync(imageURL);
}

// A mirrored image is reported through its own callback and never as a disk change; other images
// are reported as a disk change only while sync is enabled. The republish is scheduled in both
// cases. A callback that was not set is passed over.
void BrowserUndo::noteUndoneImageForSync(const platform::URL& imageURL) {
    BrowserUndoServices services;
    {
        std::lock_guard lock(mutex_);
        services = services_;
    }
    if (services.isMirroredURL && services.isMirroredURL(imageURL)) {
        if (services.mirroredSidecarDidChange) services.mirroredSidecarDidChange(imageURL);
    } else if (services.isSyncEnabled && services.isSyncEnabled() && services.noteDiskChange) {
        services.noteDiskChange(imageURL);
    }
    if (services.scheduleRepublish) services.scheduleRepublish(imageURL);
}

// Asks the bound manager and not the provider, so there is no name until a first gesture has been
// registered.
std::optional<std::string> BrowserUndo::undoActionName() {
    auto manager = bound_.lock();
    return manager ? manager->undoActionName() : std::nullopt;
}

std::optional<std::string> BrowserUndo::redoActionName() {
    auto manager = bound_.lock();
    return manager ? manager->redoActionName() : std::nullopt;
}

BrowserUndoResult BrowserUndo::undo() {
    return perform(true);
}

BrowserUndoResult BrowserUndo::redo() {
    return perform(false);
}

// The manager calls apply() before undo() or redo() returns, and apply leaves its result in
// lastApplied_. The reset beforehand tells a fresh result from an old one: if the manager's top
// action was not one of these gestures, the field stays empty and the default error is returned.
BrowserUndoResult BrowserUndo::perform(bool undoing) {
    auto manager = bound_.lock();
    if (!manager || !(undoing ? manager->canUndo() : manager->canRedo()))
        return std::unexpected(BrowserUndoError{});
    lastApplied_.reset();
    undoing ? manager->undo() : manager->redo();
    if (!lastApplied_) return std::unexpected(BrowserUndoError{});
    return *lastApplied_;
}

// Empties the whole bound manager, including actions registered by others. With live_ cleared, the
// blobs are no longer kept, and the next trim that finds the store over its cap may remove them.
void BrowserUndo::removeAllGestures() {
    if (auto manager = bound_.lock()) manager->removeAllActions();
    std::lock_guard lock(liveMutex_);
    live_.clear();
}

}  // namespace quillmarsh
