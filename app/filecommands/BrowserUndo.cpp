#include "app/filecommands/BrowserUndo.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPOperationsLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "app/xmp/XMPWriter.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/FileSystem.hpp"
#include "platform/Paths.hpp"
#include "platform/SHA256.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

// Bytes of one content are stored once; the lock makes the existence test
// and the write one step.
std::mutex& depositMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

struct ReadState {
    std::optional<platform::Data> bytes;
    SidecarState state;
};

ReadState readSidecarState(const platform::URL& sidecarURL) {
    auto bytes = platform::FileSystem::readFile(sidecarURL.path());
    if (!bytes) return {};
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    SidecarState state{platform::SHA256::hexDigest(text), bytes->size()};
    return {std::move(*bytes), std::move(state)};
}

void deposit(const platform::Data& bytes, const std::string& blob) {
    const std::filesystem::path url = BrowserUndo::blobURL(blob);
    std::lock_guard lock(depositMutex());
    if (platform::FileSystem::exists(url)) return;
    auto stored = platform::FileSystem::createDirectories(url.parent_path());
    if (stored) stored = platform::FileSystem::writeAtomically(url, bytes);
    if (!stored) {
        BufferedLogger::log(fmt::format(
            "⚠️ undo: snapshot NON depositato ({} B) — {}. Il gesto in corso non si potra' "
            "disfare.",
            bytes.size(), stored.error().description()));
    }
}

// Writes the blob back, or removes the sidecar for an absent state.
bool restoreSidecar(const SidecarState& state, const platform::URL& sidecarURL) {
    const std::string name = sidecarURL.lastPathComponent();
    if (!state.blob) {
        if (!platform::FileSystem::exists(sidecarURL.path())) return true;
        if (auto removed = platform::FileSystem::removeItem(sidecarURL.path()); !removed) {
            BufferedLogger::log("⚠️ undo: " + name +
                                " non cancellato: " + removed.error().description());
            return false;
        }
        return true;
    }
    auto bytes = platform::FileSystem::readFile(BrowserUndo::blobURL(*state.blob));
    if (!bytes) {
        BufferedLogger::log("⚠️ undo: i byte di " + name + " non sono piu' nel deposito");
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (platform::SHA256::hexDigest(text) != *state.blob) {
        BufferedLogger::log("⚠️ undo: il blob di " + name +
                            " non corrisponde al suo hash — non si riscrive niente");
        return false;
    }
    auto written =
        platform::FileSystem::createDirectories(sidecarURL.deletingLastPathComponent().path());
    if (written) written = platform::FileSystem::writeAtomically(sidecarURL.path(), *bytes);
    if (!written) {
        BufferedLogger::log("⚠️ undo: " + name +
                            " non riscritto: " + written.error().description());
        return false;
    }
    return true;
}

}  // namespace

UndoGesture UndoGesture::mirrored() const {
    UndoGesture mirror{actionName, steps};
    for (SidecarStep& step : mirror.steps) std::swap(step.target, step.expected);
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

void BrowserUndo::Transaction::snapshotSidecar(const platform::URL& imageURL) {
    for (const platform::URL& sidecarURL : sidecarURLsForUndo(imageURL)) {
        const std::string key = sidecarURL.path();
        {
            // The placeholder reserves the key, so that concurrent writers of
            // one sidecar record its first state only.
            std::lock_guard lock(mutex_);
            if (!before_.emplace(key, Before{imageURL, sidecarURL, {}}).second) continue;
            order_.push_back(key);
        }
        SidecarState state = depositSidecarState(sidecarURL);
        std::lock_guard lock(mutex_);
        before_[key].state = std::move(state);
    }
}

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
    UndoGesture gesture{actionName_, {}};
    for (const std::string& key : order) {
        const Before& old = before.at(key);
        SidecarState now = depositSidecarState(old.sidecarURL);
        if (now == old.state) continue;
        gesture.steps.push_back({old.imageURL, old.sidecarURL, old.state, std::move(now)});
    }
    if (gesture.steps.empty()) return;
    if (platform::DispatchQueue::isMainThread()) {
        if (auto owner = owner_.lock()) owner->registerGesture(std::move(gesture));
        return;
    }
    platform::DispatchQueue::main().async([owner = owner_, gesture = std::move(gesture)]() mutable {
        if (auto self = owner.lock()) self->registerGesture(std::move(gesture));
    });
}

BrowserUndo& BrowserUndo::shared() {
    return platform::SharedInstance<BrowserUndo>::get();
}

std::filesystem::path BrowserUndo::undoSnapshotStoreURL() {
    return platform::Paths::applicationSupport() / "UndoSnapshots";
}

std::filesystem::path BrowserUndo::blobURL(const std::string& blob) {
    return undoSnapshotStoreURL() / (blob + ".blob");
}

std::vector<platform::URL> BrowserUndo::sidecarURLsForUndo(const platform::URL& imageURL) {
    const platform::URL target = XMPWriter::sidecarURL(imageURL).standardized();
    const platform::URL fallback = XMPWriter::defaultSidecarURL(imageURL).standardized();
    const platform::URL acr = fallback.deletingPathExtension().appendingPathExtension("acr");
    if (target == fallback) return {target, acr};
    return {target, fallback, acr};
}

SidecarState BrowserUndo::depositSidecarState(const platform::URL& sidecarURL) {
    ReadState read = readSidecarState(sidecarURL);
    if (read.bytes && read.state.blob) deposit(*read.bytes, *read.state.blob);
    return read.state;
}

void BrowserUndo::install() {
    std::error_code ignored;  // a store that is not there is already empty
    std::filesystem::remove_all(undoSnapshotStoreURL(), ignored);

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
    BufferedLogger::log(
        fmt::format("↩️ undo del browser installato (profondita' {} gesti)", undoDepth));
}

std::shared_ptr<BrowserUndo::Transaction> BrowserUndo::makeTransaction(
    const std::string& actionName) {
    return std::make_shared<Transaction>(weak_from_this(), actionName);
}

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
        transaction = std::exchange(outsideGesture_, nullptr);
    }
    if (transaction) transaction->commit();
}

void BrowserUndo::registerGesture(UndoGesture gesture) {
    if (gesture.steps.empty()) return;
    const std::size_t count = gesture.steps.size();
    const std::string name = gesture.actionName;
    {
        std::lock_guard lock(mutex_);
        undoStack_.push_back(std::move(gesture));
        if (undoStack_.size() > static_cast<std::size_t>(undoDepth)) undoStack_.pop_front();
        redoStack_.clear();
    }
    BufferedLogger::log(
        fmt::format("↩️ undo registrato: «{}» — {} file di sidecar", name, count));
}

std::optional<std::string> BrowserUndo::undoActionName() const {
    std::lock_guard lock(mutex_);
    if (undoStack_.empty()) return std::nullopt;
    return undoStack_.back().actionName;
}

std::optional<std::string> BrowserUndo::redoActionName() const {
    std::lock_guard lock(mutex_);
    if (redoStack_.empty()) return std::nullopt;
    return redoStack_.back().actionName;
}

BrowserUndoResult BrowserUndo::undo() {
    return apply(Direction::undo);
}

BrowserUndoResult BrowserUndo::redo() {
    return apply(Direction::redo);
}

void BrowserUndo::removeAllGestures() {
    std::lock_guard lock(mutex_);
    undoStack_.clear();
    redoStack_.clear();
}

BrowserUndoResult BrowserUndo::apply(Direction direction) {
    UndoGesture gesture;
    {
        std::lock_guard lock(mutex_);
        auto& from = direction == Direction::undo ? undoStack_ : redoStack_;
        if (from.empty()) return std::unexpected(BrowserUndoError{});
        gesture = std::move(from.back());
        from.pop_back();
    }
    std::size_t restored = 0;
    std::size_t skipped = 0;
    std::size_t failed = 0;
    for (const SidecarStep& step : gesture.steps) {
        if (depositSidecarState(step.sidecarURL) != step.expected) {
            ++skipped;
            BufferedLogger::log(
                fmt::format("↩️ undo «{}»: {} e' cambiato dopo il gesto — non si tocca",
                            gesture.actionName, step.sidecarURL.lastPathComponent()));
            continue;
        }
        if (!restoreSidecar(step.target, step.sidecarURL)) {
            ++failed;
            continue;
        }
        ++restored;
        XMPSidecarManager::forgetMemo(step.imageURL);
        XMPOperationsLogger::shared().log(XMPOperationsLogger::undoOperation(gesture.actionName),
                                          step.imageURL.lastPathComponent(), "");
    }
    if (restored == 0) {
        BufferedLogger::log(
            fmt::format("↩️ UNDO «{}»: NIENTE da rimettere a posto — {} file su {} "
                        "sono cambiati dopo il gesto",
                        gesture.actionName, skipped, gesture.steps.size()));
        BrowserUndoError error{BrowserUndoError::Kind::changedSinceThen, gesture.actionName, {}};
        if (failed > 0) {
            error.kind = BrowserUndoError::Kind::restoreFailed;
            error.detail = fmt::format("{} of {} sidecars could not be put back", failed,
                                       gesture.steps.size());
        }
        return std::unexpected(std::move(error));
    }
    BufferedLogger::log(fmt::format("↩️ UNDO «{}»: {} sidecar rimessi a posto",
                                    gesture.actionName, restored));
    std::lock_guard lock(mutex_);
    auto& to = direction == Direction::undo ? redoStack_ : undoStack_;
    to.push_back(gesture.mirrored());
    if (to.size() > static_cast<std::size_t>(undoDepth)) to.pop_front();
    return restored;
}

}  // namespace quillmarsh
