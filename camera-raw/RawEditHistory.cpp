/*
 * Keeps earlier develop settings of an image as JSON files, with optional PNG thumbnails beside
 * them, in a folder under the EditHistory root. The folder is named after the image's asset ID
 * when one is known and after a hash of its path otherwise; looking an image up moves a path
 * folder over to the ID. Recording and merging received versions share file naming and pruning,
 * then call a hook. Reverting first records the current settings if no version holds them, then
 * applies the old ones through the develop clipboard. Memo, hooks and work in progress live in one
 * process-wide state.
 */
#include "camera-raw/RawEditHistory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "camera-raw/RawDevelopClipboard.hpp"
#include "platform/FileFacts.hpp"
#include "platform/Paths.hpp"
#include "platform/Text.hpp"

namespace cameraraw {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::URL;
using platform::UUID;
namespace FileSystem = platform::FileSystem;

namespace {

// Handed to the reader as its size limit; a version whose read fails is left out of the listing
// without a log line.
constexpr std::uint64_t maximumVersionBytes = 4 * 1024 * 1024;

// Each mutex guards the fields declared after it, up to the next mutex. The code holds one at a
// time and calls the hooks after unlocking, so a provider, renderer or change hook may itself use
// the setters without a deadlock.
struct HistoryState {
    std::mutex memoMutex;
    std::map<std::string, UUID> memo;
    std::mutex hookMutex;
    RawEditHistory::AssetIDProvider provider;
    std::function<void(const UUID&)> onHistoryChanged;
    RawEditHistory::ThumbnailRenderer renderer;
    std::mutex rekeyedMutex;
    // Source folders already claimed by rekeyHistoryFolder(); an entry stays for the life of the
    // process unless carryOver() or the test reset removes it.
    std::set<std::string> rekeyed;
    std::mutex pendingMutex;
    // Standardized paths of images with a thumbnail refresh queued or running.
    std::set<std::string> pending;
};

HistoryState& state() {
    static HistoryState shared;
    return shared;
}

std::string standardizedPath(const URL& url) {
    return url.standardized().path();
}

std::string upperUUID(const UUID& id) {
    return platform::Text::uppercased(id.string());
}

bool isVersionFile(const platform::DirectoryEntry& entry) {
    return !entry.name.starts_with('.') &&
           platform::FileFacts::lowercasedExtension(URL::fileURL(entry.path.string())) == "json";
}

// The folder's entries without hidden ones; a failed listing is empty.
std::vector<platform::DirectoryEntry> visibleEntries(const fs::path& folder) {
    auto entries = FileSystem::listDirectory(folder);
    if (!entries) return {};
    std::erase_if(*entries, [](const auto& entry) { return entry.name.starts_with('.'); });
    // The explicit move matters: the dereferenced result is not a plain local variable, so
    // returning it without the move would copy the list.
    return std::move(*entries);
}

// Pairs a version with its picture by file stem: "0000018bcfe56800.json" belongs with
// "0000018bcfe56800.png".
fs::path thumbnailPath(const fs::path& versionFile) {
    fs::path thumbnail = versionFile;
    return thumbnail.replace_extension("png");
}

std::string_view bytesOf(const platform::Data& data) {
    return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// Reads a folder's versions, newest first. A file that cannot be read or decoded is skipped, so
// one bad file does not hide the others.
std::vector<RawEditHistory::Version> listVersions(const fs::path& folder) {
    std::vector<RawEditHistory::Version> versions;
    for (const auto& entry : visibleEntries(folder)) {
        if (!isVersionFile(entry)) continue;
        auto text = FileSystem::readUTF8(entry.path, {maximumVersionBytes, false});
        if (!text) continue;
        // Exceptions are turned off for the parse, so broken JSON comes back as a discarded value,
        // which fromJSON() refuses as not being an object.
        auto stored = RawEditHistory::StoredVersion::fromJSON(json::parse(*text, nullptr, false));
        if (!stored) {
            quillmarsh::BufferedLogger::log("⚠️ history version unreadable: " + entry.name);
            continue;
        }
        const fs::path thumbnail = thumbnailPath(entry.path);
        versions.push_back({stored->savedAt, std::move(stored->payload), std::move(stored->origin),
                            URL::fileURL(entry.path.string()),
                            FileSystem::exists(thumbnail)
                                ? std::optional(URL::fileURL(thumbnail.string()))
                                : std::nullopt});
    }
    // Stable, so versions with equal dates keep the order of the listing. The date inside the file
    // decides here, while pruning goes by the file name.
    std::ranges::stable_sort(versions,
                             [](const auto& a, const auto& b) { return b.savedAt < a.savedAt; });
    return versions;
}

}  // namespace

// Leaves the "origin" key out when there is none; fromJSON() reads a missing key and a null one
// alike.
json RawEditHistory::StoredVersion::toJSON() const {
    json object{{"savedAt", savedAt.iso8601()}, {"payload", payload.toJSON()}};
    if (origin) object["origin"] = *origin;
    return object;
}

std::expected<RawEditHistory::StoredVersion, std::string> RawEditHistory::StoredVersion::fromJSON(
    const json& object) {
    if (!object.is_object()) return std::unexpected("not a JSON object");
    const auto savedAt = object.find("savedAt");
    if (savedAt == object.end() || !savedAt->is_string())
        return std::unexpected("no \"savedAt\" date");
    const std::string text = savedAt->get<std::string>();
    auto date = platform::Date::parseISO8601(text);
    // A version's date carries whole seconds, so a time such as 10:00:00.5 is refused even when it
    // parses. recordHistoryVersion() floors its date to meet this rule.
    if (!date || text.find('.') != std::string::npos)
        return std::unexpected("\"savedAt\" is not a date with whole seconds");
    // A time zone can carry the date past what a version file can hold again.
    if (platform::Date::parseISO8601(date->iso8601()) != date)
        return std::unexpected("\"savedAt\" lies outside the years 0000-9999");
    const auto payload = object.find("payload");
    if (payload == object.end()) return std::unexpected("no \"payload\"");
    auto decoded = DevelopPayload::fromJSON(*payload);
    if (!decoded) return std::unexpected(decoded.error());
    StoredVersion version{*date, std::move(*decoded), std::nullopt};
    if (const auto origin = object.find("origin"); origin != object.end() && !origin->is_null()) {
        if (!origin->is_string()) return std::unexpected("\"origin\" is not a text");
        version.origin = origin->get<std::string>();
    }
    return version;
}

// Xors each byte in before multiplying, wrapping modulo 2^64; an empty path gives the start value
// itself. The result names folders on disk, so changing a constant or the order of the two steps
// would leave existing histories unfound.
std::uint64_t historyPathHash(std::string_view path) {
    std::uint64_t hash = 0x14650fb0739d0383ULL;
    // Unsigned, since a signed char would sign-extend bytes from 0x80 up and change the hash of
    // non-ASCII paths.
    for (unsigned char byte : path) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

fs::path editHistoryRoot() {
    return platform::Paths::applicationSupport() / "EditHistory";
}

// The hash is padded to 16 hex digits, so the name cannot equal that of an asset folder, which is
// the longer text of a UUID.
fs::path historyFolderForPath(const URL& imageURL) {
    return editHistoryRoot() / fmt::format("{:016x}", historyPathHash(standardizedPath(imageURL)));
}

fs::path historyFolderForAsset(const UUID& assetID) {
    return editHistoryRoot() / upperUUID(assetID);
}

// A lookup with a side effect: once the asset ID is known, versions still filed under the path are
// moved into the asset folder before it is returned, so even reading a history can change the
// disk.
fs::path historyFolderForImage(const URL& imageURL) {
    const auto asset = RawEditHistory::assetID(imageURL);
    if (!asset) return historyFolderForPath(imageURL);
    const fs::path folder = historyFolderForAsset(*asset);
    rekeyHistoryFolder(historyFolderForPath(imageURL), folder);
    return folder;
}

// An ID that is absent, or is not a UUID after trimming, counts as none; the history then goes by
// path.
std::optional<UUID> readAssetIDFromSidecar(const URL& imageURL) {
    quillmarsh::XMPSidecarManager manager;
    const auto metadata = manager.metadata(imageURL);
    if (!metadata || !metadata->btAssetID) return std::nullopt;
    return UUID::parse(platform::Text::trimWhitespace(*metadata->btAssetID));
}

// Answers from the memo first, then asks the provider, or the sidecar when no provider is set; a
// provider's none is not followed by a sidecar read. Only a found ID is remembered, so an image
// that gets its ID later is still picked up, while a remembered one stays until carryOver() or the
// test reset drops it.
std::optional<UUID> RawEditHistory::assetID(const URL& imageURL) {
    const std::string key = standardizedPath(imageURL);
    {
        std::lock_guard lock(state().memoMutex);
        if (auto found = state().memo.find(key); found != state().memo.end()) return found->second;
    }
    AssetIDProvider provider;
    {
        std::lock_guard lock(state().hookMutex);
        // Copied out so that the provider runs without the lock and a slow one does not block the
        // setters.
        provider = state().provider;
    }
    const auto asset = provider ? provider(imageURL) : readAssetIDFromSidecar(imageURL);
    if (!asset) return std::nullopt;
    std::lock_guard lock(state().memoMutex);
    state().memo.insert_or_assign(key, *asset);
    return asset;
}

void RawEditHistory::setAssetIDProvider(AssetIDProvider provider) {
    std::lock_guard lock(state().hookMutex);
    state().provider = std::move(provider);
}

bool RawEditHistory::hasAssetIDProvider() {
    std::lock_guard lock(state().hookMutex);
    return static_cast<bool>(state().provider);
}

// Replaces the earlier hook; an empty function turns the notification off. A notification already
// under way keeps the copy it took.
void RawEditHistory::setOnHistoryChanged(std::function<void(const UUID&)> hook) {
    std::lock_guard lock(state().hookMutex);
    state().onHistoryChanged = std::move(hook);
}

bool RawEditHistory::hasOnHistoryChanged() {
    std::lock_guard lock(state().hookMutex);
    return static_cast<bool>(state().onHistoryChanged);
}

void RawEditHistory::setThumbnailRenderer(ThumbnailRenderer renderer) {
    std::lock_guard lock(state().hookMutex);
    state().renderer = std::move(renderer);
}

bool RawEditHistory::hasThumbnailRenderer() {
    std::lock_guard lock(state().hookMutex);
    return static_cast<bool>(state().renderer);
}

// One queue for the process, created on the first call. Scheduled reverts and the versions they
// keep run on it, and the test reset waits on it.
platform::DispatchQueue RawEditHistory::historyQueue() {
    static const platform::DispatchQueue queue("com.mossgardener.editHistory",
                                               platform::QoS::utility);
    return queue;
}

// Moves a history from one folder into another. The source is claimed before any disk access, so
// two threads cannot both move it. A later call for the same source returns at once, even when the
// first found nothing or failed, until carryOver() releases the claim.
void rekeyHistoryFolder(const fs::path& source, const fs::path& destination) {
    {
        std::lock_guard lock(state().rekeyedMutex);
        if (!state().rekeyed.insert(source.string()).second) return;
    }
    if (source == destination || !FileSystem::stat(source, false)) return;
    if (auto made = FileSystem::createDirectories(destination); !made) {
        quillmarsh::BufferedLogger::log("⚠️ history non ri-chiavata su AssetID: " +
                                        made.error().description());
        return;
    }
    std::size_t moved = 0;
    for (const auto& entry : visibleEntries(source)) {
        const fs::path target = destination / entry.name;
        if (FileSystem::stat(target, false)) continue;
        ++moved;
        (void)FileSystem::moveItem(entry.path, target);
    }
    (void)FileSystem::removeTree(source);
    if (moved > 0)
        quillmarsh::BufferedLogger::log(
            fmt::format("🕘 history: {} versioni passate alla chiave AssetID ({})", moved,
                        destination.filename().string()));
}

// Takes a history filed by path along to the image's new path. The old path's memo entry goes
// first, so that the check below looks its ID up afresh.
void RawEditHistory::carryOver(const URL& oldURL, const URL& newURL) {
    {
        std::lock_guard lock(state().memoMutex);
        state().memo.erase(standardizedPath(oldURL));
    }
    // A folder named after an asset ID does not depend on the path, so with an ID on either side
    // nothing is moved here.
    if (assetID(oldURL) || assetID(newURL)) return;
    const fs::path from = historyFolderForPath(oldURL);
    const fs::path to = historyFolderForPath(newURL);
    if (from == to || !FileSystem::stat(from, false)) return;
    {
        std::lock_guard lock(state().rekeyedMutex);
        // Releases the claim of an earlier move. After A to B, B to A and A to B again, the third
        // move would otherwise find A still claimed from the first and leave the history behind.
        state().rekeyed.erase(from.string());
    }
    rekeyHistoryFolder(from, to);
}

// Names a version file after its time in milliseconds, as 16 hex digits, so that name order is
// time order: 1700000000 s becomes 1700000000000 ms and "0000018bcfe56800.json". Times before 1970
// count as 0.
fs::path nextHistoryVersionURL(const fs::path& folder, platform::Date savedAt) {
    const double seconds = std::max(savedAt.unixTime(), 0.0);
    // Held below 2^63 so that the conversion is defined for any date.
    const auto ms = static_cast<std::uint64_t>(std::min(seconds * 1000, 9.2e18));
    // A taken name moves on by one, in the example to "0000018bcfe56801.json", so a version with
    // the same millisecond gets a file of its own. After 64 taken names a random UUID is used.
    for (std::uint64_t i = 0; i < 64; ++i) {
        const fs::path candidate = folder / fmt::format("{:016x}.json", ms + i);
        if (!FileSystem::stat(candidate, false)) return candidate;
    }
    return folder / (UUID::random().string() + ".json");
}

// Deletes the version files beyond the limit, oldest name first, each with its thumbnail. It works
// from names alone, so a file that cannot be decoded still counts towards the limit.
void pruneHistoryFolder(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : visibleEntries(folder))
        if (isVersionFile(entry)) files.push_back(entry.path);
    if (files.size() <= RawEditHistory::maximumVersions) return;
    // Hex of a fixed width sorts as text in time order, which puts the oldest files at the front.
    std::ranges::sort(files, [](const fs::path& a, const fs::path& b) {
        return a.filename().string() < b.filename().string();
    });
    // With two files over the limit, i takes 0 and 1. The early return above keeps the unsigned
    // subtraction from wrapping.
    for (std::size_t i = 0; i < files.size() - RawEditHistory::maximumVersions; ++i) {
        (void)FileSystem::removeItem(files[i]);
        (void)FileSystem::removeItem(thumbnailPath(files[i]));
    }
}

// Settles the folder, checks and writes the JSON, adds the thumbnail, prunes, logs and then
// notifies. A failure up to and including the JSON write is logged and ends the call without a
// notification; a failed thumbnail write does not stop it.
void RawEditHistory::recordHistoryVersion(const URL& imageURL, platform::Date savedAt,
                                          const DevelopPayload& payload,
                                          std::optional<std::string> origin,
                                          std::optional<platform::Data> thumbnailPNG) {
    const std::string name = imageURL.lastPathComponent();
    const auto asset = assetID(imageURL);
    fs::path folder = historyFolderForPath(imageURL);
    if (asset) {
        const fs::path assetFolder = historyFolderForAsset(*asset);
        // Done before the new file is named, so that older versions and the new one share a folder
        // and are pruned together.
        rekeyHistoryFolder(folder, assetFolder);
        folder = assetFolder;
    }
    if (auto made = FileSystem::createDirectories(folder); !made) {
        quillmarsh::BufferedLogger::log("⚠️ history directory failed for " + name + ": " +
                                        made.error().description());
        return;
    }
    const fs::path file = nextHistoryVersionURL(folder, savedAt);
    // The stored date is floored while the file name keeps the milliseconds: 1700000000.75 s is
    // stored as 1700000000 and named from 1700000000750.
    const platform::Date whole = platform::Date::fromUnixTime(std::floor(savedAt.unixTime()));
    // Serialized here only as a test, since JSON has no form for NaN or infinity; the text itself
    // is not used.
    if (!DevelopPayload::canonicalJSON(payload)) {
        quillmarsh::BufferedLogger::log("⚠️ history write failed for " + name +
                                        ": the settings hold a number that is not finite");
        return;
    }
    const StoredVersion version{whole, payload, origin};
    if (auto written = FileSystem::writeAtomically(file, version.toJSON().dump(2) + "\n");
        !written) {
        quillmarsh::BufferedLogger::log("⚠️ history write failed for " + name + ": " +
                                        written.error().description());
        return;
    }
    // Comes after the JSON, so a version that could not be written leaves no picture behind.
    if (thumbnailPNG && !thumbnailPNG->empty())
        (void)FileSystem::writeAtomically(thumbnailPath(file), bytesOf(*thumbnailPNG));
    pruneHistoryFolder(folder);
    std::string line = "🕘 history version recorded for " + name + " → " + file.filename().string();
    if (origin) line += " (di " + *origin + ")";
    if (thumbnailPNG) line += " (+ thumbnail)";
    quillmarsh::BufferedLogger::log(line);

    std::function<void(const UUID&)> hook;
    {
        std::lock_guard lock(state().hookMutex);
        hook = state().onHistoryChanged;
    }
    // The hook takes an asset ID, so a history filed by path changes without a notification.
    if (asset && hook) hook(*asset);
}

std::vector<RawEditHistory::Version> RawEditHistory::versions(const URL& imageURL) {
    return listVersions(historyFolderForImage(imageURL));
}

// Looks in the asset folder alone; versions still filed under the path appear here once a lookup
// by image has moved them.
std::vector<RawEditHistory::StoredVersion> RawEditHistory::storedHistoryVersions(
    const UUID& assetID) {
    std::vector<StoredVersion> stored;
    for (const Version& version : listVersions(historyFolderForAsset(assetID)))
        stored.push_back(storedVersion(version));
    return stored;
}

// Exports the versions newest first, with the payload as canonical JSON text. One whose text
// cannot be made or is not valid UTF-8 is left out.
std::vector<librarykit::BTHistoryVersion> RawEditHistory::versionsForSync(const UUID& assetID) {
    std::vector<librarykit::BTHistoryVersion> exported;
    for (const StoredVersion& version : storedHistoryVersions(assetID)) {
        auto text = DevelopPayload::canonicalJSON(version.payload);
        if (!text || !platform::Text::isValidUTF8(*text)) continue;
        exported.push_back({version.savedAt, version.origin, std::move(*text)});
    }
    return exported;
}

// Adds the versions not yet held and answers whether at least one was written. Held versions are
// recognised by identityKey(), taken from the versionsForSync() export so that both sides are
// compared in the same form. An entry that cannot be decoded or written is skipped and the rest go
// on.
bool RawEditHistory::mergeReceived(const std::vector<librarykit::BTHistoryVersion>& received,
                                   const UUID& assetID) {
    if (received.empty()) return false;
    const fs::path folder = historyFolderForAsset(assetID);
    std::set<std::string> known;
    for (const auto& version : versionsForSync(assetID)) known.insert(version.identityKey());
    std::size_t merged = 0;
    for (const auto& incoming : received) {
        if (known.contains(incoming.identityKey())) continue;
        if (!platform::Text::isValidUTF8(incoming.payload)) continue;
        auto payload = DevelopPayload::fromJSON(json::parse(incoming.payload, nullptr, false));
        if (!payload) continue;
        const StoredVersion version{incoming.savedAt, std::move(*payload), incoming.origin};
        // A file this version cannot be read back from (a date past the
        // years a file holds) would be lost without a word: keep it out.
        const nlohmann::json stored = version.toJSON();
        if (!StoredVersion::fromJSON(stored)) continue;
        // Made only when a version has passed the checks, so a batch with nothing to add creates
        // no folder.
        if (auto made = FileSystem::createDirectories(folder); !made) {
            quillmarsh::BufferedLogger::log("⚠️ history: versione ricevuta non scritta — " +
                                            made.error().description());
            continue;
        }
        const fs::path file = nextHistoryVersionURL(folder, incoming.savedAt);
        if (auto written = FileSystem::writeAtomically(file, stored.dump(2) + "\n");
            !written) {
            quillmarsh::BufferedLogger::log("⚠️ history: versione ricevuta non scritta — " +
                                            written.error().description());
            continue;
        }
        ++merged;
    }
    if (merged == 0) return false;
    // Pruned once after the batch and before the log line, whose total is read from the folder
    // again and so gives what is left.
    pruneHistoryFolder(folder);
    quillmarsh::BufferedLogger::log(fmt::format("🕘 history: {} versioni fuse in {} ({} in tutto)",
                                                merged, upperUUID(assetID).substr(0, 8),
                                                storedHistoryVersions(assetID).size()));
    std::function<void(const UUID&)> hook;
    {
        std::lock_guard lock(state().hookMutex);
        hook = state().onHistoryChanged;
    }
    if (hook) hook(assetID);
    return true;
}

// Returns at once; the arguments move into the block, and the sidecar is read and compared later
// on the history queue.
void RawEditHistory::scheduleRevert(StoredVersion version, URL imageURL,
                                    std::optional<platform::Data> currentPicturePNG) {
    historyQueue().async([version = std::move(version), imageURL = std::move(imageURL),
                          picture = std::move(currentPicturePNG)] {
        revertToHistoryVersion(imageURL, picture, version);
    });
}

void RawEditHistory::revertToHistoryVersion(const URL& imageURL,
                                            std::optional<platform::Data> currentPicturePNG,
                                            const StoredVersion& version) {
    // Read before the old payload is applied and captured by value below, so the queued recording
    // holds the settings from before the revert even if it runs after the sidecar has changed.
    const DevelopPayload current = RawDevelopClipboard::currentPayloadFromSidecar(imageURL);
    const auto stored = versions(imageURL);
    // Compares payloads alone, not dates or origins, so going back and forth between two stored
    // versions adds no further copies.
    const bool kept = std::ranges::any_of(
        stored, [&](const Version& v) { return !DevelopPayload::differs(v.payload, current); });
    if (!kept) {
        const platform::Date now = platform::Date::now();
        historyQueue().async([imageURL, now, current, picture = std::move(currentPicturePNG)] {
            recordHistoryVersion(imageURL, now, current, std::nullopt, picture);
        });
        quillmarsh::BufferedLogger::log("🕘 history: current state of " +
                                        imageURL.lastPathComponent() +
                                        " kept as a version before revert");
    }
    // This operation has no undo name of its own and shows as "Apply Develop Settings".
    RawDevelopClipboard::applyAsUndoTransaction(version.payload, {imageURL}, "APPLY_DEVELOP", "");
    quillmarsh::BufferedLogger::log(
        "🕘 history: " + imageURL.lastPathComponent() + " reverted to the version of " +
        version.savedAt.format("yyyy-MM-dd HH:mm:ss", platform::TimeZone::utc) + " +0000");
}

// Queues the rendering of missing thumbnails. Requests for one path are merged: while its refresh
// is queued or running, further calls return without queuing another.
void RawEditHistory::scheduleThumbnailRefresh(const URL& imageURL) {
    const std::string path = standardizedPath(imageURL);
    {
        std::lock_guard lock(state().pendingMutex);
        if (!state().pending.insert(path).second) return;
    }
    static const platform::DispatchQueue thumbs("com.mossgardener.editHistory.thumbs",
                                                platform::QoS::utility);
    thumbs.async([path, imageURL] {
        ThumbnailRenderer renderer;
        {
            std::lock_guard lock(state().hookMutex);
            // Fetched when the block runs, so a renderer set after scheduling is still used.
            // Without one the block just clears the pending mark.
            renderer = state().renderer;
        }
        std::size_t rendered = 0;
        if (renderer && FileSystem::exists(imageURL.path())) {
            for (const Version& version : versions(imageURL)) {
                if (version.thumbnailURL) continue;
                const auto png = renderer(imageURL, version.payload, 320);
                // The version file is checked again after rendering, since pruning may have
                // deleted it meanwhile and the picture would be left without its version.
                if (!png || png->empty() || !FileSystem::exists(version.url.path())) continue;
                if (FileSystem::writeAtomically(thumbnailPath(version.url.path()), bytesOf(*png)))
                    ++rendered;
            }
        }
        if (rendered > 0)
            quillmarsh::BufferedLogger::log(
                fmt::format("🕘 history: {} figurine ri-renderizzate per {}", rendered,
                            imageURL.lastPathComponent()));
        std::lock_guard lock(state().pendingMutex);
        // Reached without a renderer or an image file too; a mark left behind would turn away
        // later refreshes of this path.
        state().pending.erase(path);
    });
}

// Empties the shared state, each group under its own mutex. Files already on disk stay.
void RawEditHistory::resetForTesting() {
    // A version still being written would land in the folder the test
    // removes next.
    historyQueue().sync([] {});
    {
        std::lock_guard lock(state().memoMutex);
        state().memo.clear();
    }
    {
        std::lock_guard lock(state().hookMutex);
        state().provider = nullptr;
        state().onHistoryChanged = nullptr;
        state().renderer = nullptr;
    }
    {
        std::lock_guard lock(state().rekeyedMutex);
        state().rekeyed.clear();
    }
    std::lock_guard lock(state().pendingMutex);
    state().pending.clear();
}

}  // namespace cameraraw
