// The shared owner of the local sync database "library.sqlite" in the data
// folder's "sync" folder, opened on first use for this process's cloud
// environment; a failed opening is final for the process. Every store call
// runs on its serial queue "com.brambleton.sync.store" (directly when already
// on it, else the caller waits). Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "library-kit/BTSyncStoreLite.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/URL.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

struct ScanDelta;

struct SyncStoreError {
    enum class Kind {
        unavailable,  // no store is open
        database,     // a statement failed
    };

    Kind kind = Kind::unavailable;
    std::string detail;  // the failed call's own description

    // The failed call's description as it is; the kind's text without one.
    std::string description() const;
    bool operator==(const SyncStoreError&) const = default;
};

class SyncStore {
public:
    using Lite = librarykit::BTSyncStoreLite;
    template <class T>
    using Result = std::expected<T, SyncStoreError>;

    // The store of syncFolderURL() for CloudKitEnvironment::current().
    SyncStore();
    // A store in `folder` (made on first use) for `environment`; tests.
    SyncStore(std::filesystem::path folder, Lite::Environment environment);
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // The folder "sync" inside the program's data folder; touches no file.
    static platform::URL syncFolderURL();

    // Made on first use, never destroyed.
    static SyncStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Puts an opened store in place of the lazy opening (tests) and logs
    // what its opening migrated.
    void install(std::shared_ptr<Lite> database);

    // The log lines of a store's opening: the conversion to the per-environment
    // format when it ran (a new file's too, over no photos), and the proxies
    // queued again of each environment the proxy migration counted.
    static std::vector<std::string> openingLogLines(const Lite& store);

    // The asset's row; callers treat an error as no row. A row whose relative
    // path has an empty, "." or ".." component or a NUL names no file below
    // its root and reads as none.
    Result<std::optional<Lite::AssetRow>> asset(const platform::UUID& id);

    // The counts of an applied scan; text() reads "+3 ~0 →1 xmp2 -0".
    struct DeltaTally {
        std::int64_t added = 0;
        std::int64_t contentChanged = 0;
        std::int64_t moved = 0;
        std::int64_t sidecarChanged = 0;
        std::int64_t deleted = 0;
        bool folderIsNew = false;
        // New photos another scan had recorded at their place since this
        // scan read the store: left out, the stored row stays.
        std::set<platform::UUID> superseded;

        std::string text() const;
        bool operator==(const DeltaTally&) const = default;
    };

    // Runs `body(Lite&)` with the open store on the queue and returns its
    // value. A body returning Lite::Result<T> or Result<T> has its error
    // passed on as this call's.
    template <class Body>
    auto perform(Body&& body);
    // Queues `body(Lite&)` (returning Result<void>) and returns at once; an
    // open or body failure is logged, never returned. Returns the job's
    // number: queued jobs run in the order of their numbers.
    std::uint64_t performAsync(std::function<Result<void>(Lite&)> body);
    // The number of the last job queued, by performAsync() or by a blocking
    // call from another thread; 0 before any.
    std::uint64_t lastQueuedJob() const;
    // The line of a queued job that failed.
    static void logFailedJob(std::string_view description);
    // The open store; meant for bodies of the two above (elsewhere it waits
    // for the queue, and the store must then be used through them).
    Result<Lite*> open();

    Result<std::optional<Lite::FolderRow>> folder(const platform::UUID& id);
    Result<std::vector<Lite::FolderRow>> allFolders();
    // The library zone also answers rows with an empty zone name.
    Result<std::vector<Lite::FolderRow>> folders(std::string_view inZone);
    Result<std::vector<Lite::FolderRow>> folders(const Lite::FolderRow& under, bool includingSelf);
    Result<std::optional<Lite::FolderRow>> sharedAncestor(const Lite::FolderRow& of);
    Result<void> setZoneName(std::string_view zoneName, const platform::UUID& folderID);
    Result<std::vector<Lite::AssetRow>> pendingAssets(int limit);
    Result<void> upsertAsset(const Lite::AssetRow& row);
    // The whole scan in one transaction: nothing of it stays on failure.
    Result<DeltaTally> apply(const ScanDelta& delta);
    // Folders, photos, upload state, meta values and system fields.
    Result<void> removeAll();
    // Folder ID to zone name for folders outside the library zone.
    Result<std::map<platform::UUID, std::string>> zoneNamesByFolderID();
    // The private engine's saved state of this environment; none on any error.
    std::optional<Lite::Bytes> savedEngineState();
    // This installation's ID, made and stored when none readable is stored.
    Result<platform::UUID> deviceUUID();

    // The first folder row with that path; none when there is none.
    std::expected<std::optional<librarykit::BTSyncStoreLite::FolderRow>, SyncStoreError> folder(
        std::string_view macPath);
    // The folder's photos, by relative path. Rows whose relative path names
    // no file below their root are left out, as by asset().
    std::expected<std::vector<librarykit::BTSyncStoreLite::AssetRow>, SyncStoreError> assets(
        const librarykit::BTSyncStoreLite::FolderRow& inFolder);
    // Every photo with that content fingerprint, in the store's order; rows
    // left out as by assets(inFolder).
    std::expected<std::vector<librarykit::BTSyncStoreLite::AssetRow>, SyncStoreError>
    assetsWithFingerprint(std::string_view fingerprint);

    const platform::DispatchQueue& queue() const { return queue_; }

private:
    struct State {
        std::filesystem::path folder;
        Lite::Environment environment;
        std::shared_ptr<Lite> lite;             // queue_
        std::optional<SyncStoreError> failure;  // queue_
        bool didAttemptOpen = false;            // queue_
    };

    template <class F>
    auto onQueue(F&& body) -> decltype(body());
    static Result<Lite*> openState(State& state);

    platform::DispatchQueue queue_;
    std::shared_ptr<State> state_;
    mutable std::mutex queueing_;  // a job's number and its place on queue_
    std::uint64_t lastJob_ = 0;    // queueing_
};

template <class F>
auto SyncStore::onQueue(F&& body) -> decltype(body()) {
    using R = decltype(body());
    if (queue_.isCurrent()) return body();
    {
        // A blocking job is numbered too, so no write queued after it joins
        // one queued before it.
        std::lock_guard numbering(queueing_);
        ++lastJob_;
    }
    std::optional<R> result;
    queue_.sync([&] { result.emplace(body()); });
    return std::move(*result);
}

namespace syncstore_detail {
// A store call's result with its error as the wrapper's.
template <class T>
SyncStore::Result<T> fromLite(librarykit::BTSyncStoreLite::Result<T>&& r) {
    if (!r)
        return std::unexpected(
            SyncStoreError{SyncStoreError::Kind::database, r.error().description()});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*r);
}
template <class R>
struct Flatten {
    using Value = R;
    static SyncStore::Result<R> wrap(R&& value) { return std::move(value); }
};
template <>
struct Flatten<void> {
    using Value = void;
};
template <class T>
struct Flatten<std::expected<T, librarykit::BTSyncStoreLite::StoreError>> {
    using Value = T;
    static SyncStore::Result<T> wrap(
        std::expected<T, librarykit::BTSyncStoreLite::StoreError>&& r) {
        return fromLite(std::move(r));
    }
};
template <class T>
struct Flatten<std::expected<T, SyncStoreError>> {
    using Value = T;
    static SyncStore::Result<T> wrap(std::expected<T, SyncStoreError>&& r) { return std::move(r); }
};
}  // namespace syncstore_detail

template <class Body>
auto SyncStore::perform(Body&& body) {
    using R = std::invoke_result_t<Body&, Lite&>;
    using F = syncstore_detail::Flatten<R>;
    return onQueue([&]() -> Result<typename F::Value> {
        auto lite = openState(*state_);
        if (!lite) return std::unexpected(lite.error());
        if constexpr (std::is_void_v<R>) {
            body(**lite);
            return {};
        } else {
            return F::wrap(body(**lite));
        }
    });
}

}  // namespace quillmarsh
