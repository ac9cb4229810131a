/*
 * Keeps the list of published galleries in memory, mirrors it to a JSON file, and answers which
 * photos are already on a public web page; a second class tracks uploads under way. Each change
 * copies the list, edits the copy, sets it on `entries` and then calls save(), which reads
 * `entries` back, so that order matters. Local changes then also go to cloudMirror_, while changes
 * that came from the cloud do not, which keeps them from being sent back. The lookups consider
 * only publicWeb entries and compare photos through a Match. WebPublishActivity expects begin()
 * before update() and finish(), since only begin() creates rows.
 */
#include "app/publishing/PublishedGalleryStore.hpp"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/FileSystem.hpp"
#include "platform/PathJSON.hpp"
#include "platform/Paths.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

namespace {

namespace fs = platform::FileSystem;
using StoreJson = nlohmann::json;

// The store's three messages go straight to standard output.
void storeMessage(const std::string& text) {
    std::fputs(("[PublishedGalleryStore] " + text + "\n").c_str(), stdout);
    // Flushed at once because stdout may be buffered when it is not a terminal, and a message
    // could otherwise be lost if the process ends abruptly.
    std::fflush(stdout);
}

bool covers(const BTPublishedGalleryRecord::Match& match,
            const PublishedGalleryStore::PhotoIdentity& photo) {
    return match.covers(photo.path, photo.assetID, photo.name);
}

bool isPublicWeb(const PublishedGalleryEntry& entry) {
    return entry.kind == PublishedGalleryKind::publicWeb;
}

template <class T>
bool emptyOrAbsent(const std::optional<std::vector<T>>& list) {
    return !list || list->empty();
}

}  // namespace

PublishedGalleryStore::PhotoIdentity PublishedGalleryStore::PhotoIdentity::of(
    const platform::URL& file, std::optional<std::string> assetID) {
    return {file.path(), std::move(assetID), file.lastPathComponent()};
}

std::string_view PublishedGalleryStore::rawValue(RemovalReason reason) {
    switch (reason) {
        case RemovalReason::unpublishedFromList: return "Unpublish dal pannello";
        case RemovalReason::unpublishedByToggle:
            return "Ctrl+J";
        case RemovalReason::forgottenLocally: return "tolta solo dall'elenco";
        case RemovalReason::republishedAsShare: return "rifatta come share cloud";
    }
    // Reached only for a value outside the enumerators. Leaving out a default case lets the
    // compiler warn when a new reason has no text.
    return {};
}

PublishedGalleryStore& PublishedGalleryStore::shared() {
    return platform::SharedInstance<PublishedGalleryStore>::get();
}

PublishedGalleryStore::PublishedGalleryStore()
    : PublishedGalleryStore([]() -> std::optional<std::filesystem::path> {
          const std::filesystem::path folder = platform::Paths::applicationSupport();
          // Without a folder there is no file: load() then returns an empty list and save() does
          // nothing, so the store works in memory only.
          if (folder.empty()) return std::nullopt;
          (void)fs::createDirectories(folder);
          return folder / "published-galleries.json";
      }()) {}

PublishedGalleryStore::PublishedGalleryStore(std::optional<std::filesystem::path> file)
    : file_(std::move(file)) {
    entries.set(load());
}

// Reading is all or nothing. If the second of three entries fails to convert, the first is dropped
// too, the whole file is set aside and the list starts empty; a partial list would overwrite the
// full file at the next save. A missing file is not a problem and gives an empty list without a
// message.
std::vector<PublishedGalleryEntry> PublishedGalleryStore::load() {
    if (!file_ || !fs::exists(*file_)) return {};
    std::string problem;
    if (auto text = fs::readUTF8(*file_); !text) {
        problem = text.error().description();
    } else {
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test catches together with valid JSON that is not an array.
        const StoreJson json = StoreJson::parse(*text, nullptr, false);
        if (json.is_discarded() || !json.is_array()) {
            problem = "not a JSON array of galleries";
        } else {
            std::vector<PublishedGalleryEntry> list;
            for (const StoreJson& item : json) {
                auto entry = PublishedGalleryEntry::fromJSON(item);
                if (!entry) {
                    problem = entry.error();
                    break;
                }
                list.push_back(std::move(*entry));
            }
            if (problem.empty()) return list;
        }
    }
    storeMessage("published-galleries.json illeggibile (" + problem + "); messo da parte come .bad");
    std::filesystem::path aside = *file_;
    aside += ".bad";
    (void)fs::removeItem(aside);
    // One aside copy is kept, so an earlier .bad is removed first. The error code overload keeps a
    // failed rename from throwing out of the constructor.
    std::error_code ignored;
    std::filesystem::rename(*file_, aside, ignored);
    return {};
}

void PublishedGalleryStore::save() {
    if (!file_) return;
    StoreJson list = StoreJson::array();
    for (const PublishedGalleryEntry& entry : entries.get()) list.push_back(entry.toJSON());
    std::string bytes;
    // If encoding throws, nothing is queued and the file keeps its previous content, while the
    // list in memory already has the change.
    try {
        bytes = platform::pathjson::dump(list, 2);
    } catch (const std::exception& error) {
        storeMessage(std::string("encode fallito: ") + error.what());
        return;
    }
    // Share links open their galleries: the list is the user's alone.
    writeQueue_.async([file = *file_, bytes = std::move(bytes)] {
        // The job owns copies of the path and the bytes and does not touch the store, so it writes
        // the list as it was when save() ran, whatever changes since. Permissions of an existing
        // file are tightened before the write, so this does not depend on the write succeeding.
        fs::restrictToOwner(file);
        if (auto written = fs::writeAtomically(file, bytes, 0600); !written)
            storeMessage("scrittura fallita (" + file.string() + "): " + written.error().description());
    });
}

// Adds an entry or replaces one, and in both cases puts it first: upserting b into a, b, c gives
// b, a, c. Use update() to keep the position.
void PublishedGalleryStore::upsert(const PublishedGalleryEntry& entry) {
    std::vector<PublishedGalleryEntry> list = entries.get();
    std::erase_if(list, [&](const PublishedGalleryEntry& e) { return e.id == entry.id; });
    list.insert(list.begin(), entry);
    entries.set(std::move(list));
    save();
    if (cloudMirror_) cloudMirror_(Change{Change::Kind::upserted, entry, {}, {}});
}

void PublishedGalleryStore::update(const PublishedGalleryEntry& entry) {
    std::vector<PublishedGalleryEntry> list = entries.get();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [&](const PublishedGalleryEntry& e) { return e.id == entry.id; });
    // An unknown id changes nothing, writes nothing and tells the mirror nothing, so a late result
    // for a gallery removed meanwhile does not bring it back.
    if (it == list.end()) return;
    *it = entry;
    entries.set(std::move(list));
    save();
    if (cloudMirror_) cloudMirror_(Change{Change::Kind::upserted, entry, {}, {}});
}

void PublishedGalleryStore::remove(const std::string& id, RemovalReason reason) {
    std::vector<PublishedGalleryEntry> list = entries.get();
    // The mirror hears only of ids that were really in the list; removing the same id twice
    // reports one removal.
    if (std::erase_if(list, [&](const PublishedGalleryEntry& e) { return e.id == id; }) == 0) return;
    entries.set(std::move(list));
    save();
    if (cloudMirror_) cloudMirror_(Change{Change::Kind::removed, {}, id, reason});
}

void PublishedGalleryStore::mergeFromCloud(const std::vector<PublishedGalleryEntry>& cloudEntries) {
    if (cloudEntries.empty()) return;
    std::vector<PublishedGalleryEntry> list = entries.get();
    bool changed = false;
    for (const PublishedGalleryEntry& given : cloudEntries) {
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const PublishedGalleryEntry& e) { return e.id == given.id; });
        if (it == list.end()) {
            // Each new entry goes to the front in turn, so x, y from the cloud merged into a gives
            // y, x, a.
            list.insert(list.begin(), given);
            changed = true;
            continue;
        }
        // The cloud's values win, but not its empty lists over local ones.
        PublishedGalleryEntry merged = given;
        // Only these four lists can survive from the local entry. Every other field takes the
        // cloud's value, even when that is an absent optional.
        if (merged.photoRecordNames.empty()) merged.photoRecordNames = it->photoRecordNames;
        if (emptyOrAbsent(merged.sourcePaths)) merged.sourcePaths = it->sourcePaths;
        if (emptyOrAbsent(merged.sourceAssetIDs)) merged.sourceAssetIDs = it->sourceAssetIDs;
        if (emptyOrAbsent(merged.sourceNames)) merged.sourceNames = it->sourceNames;
        // An identical result does not count as a change, so a repeated sync of the same data
        // neither sets `entries` nor rewrites the file.
        if (merged == *it) continue;
        *it = std::move(merged);
        changed = true;
    }
    if (!changed) return;
    entries.set(std::move(list));
    save();
}

void PublishedGalleryStore::removeFromCloud(const std::vector<std::string>& ids) {
    if (ids.empty()) return;
    const std::unordered_set<std::string> gone(ids.begin(), ids.end());
    std::vector<PublishedGalleryEntry> list = entries.get();
    if (std::erase_if(list, [&](const PublishedGalleryEntry& e) { return gone.contains(e.id); }) == 0)
        return;
    entries.set(std::move(list));
    save();
}

// Pools the photos of all public web galleries in one Match, so the answer no longer tells which
// gallery holds which photo.
BTPublishedGalleryRecord::Match PublishedGalleryStore::webPublishedMatch() const {
    BTPublishedGalleryRecord::Match match;
    entries.read([&](const std::vector<PublishedGalleryEntry>& list) {
        for (const PublishedGalleryEntry& entry : list)
            if (isPublicWeb(entry)) entry.addPhotoMatch(match);
    });
    return match;
}

// Returns, in list order, each gallery that holds at least one of the photos.
std::vector<PublishedGalleryEntry> PublishedGalleryStore::webGalleries(
    const std::vector<PhotoIdentity>& photos) const {
    std::vector<PublishedGalleryEntry> found;
    if (photos.empty()) return found;
    for (const PublishedGalleryEntry& entry : entries.get()) {
        if (!isPublicWeb(entry)) continue;
        const auto match = entry.photoMatch();
        if (std::any_of(photos.begin(), photos.end(),
                        [&](const PhotoIdentity& photo) { return covers(match, photo); }))
            found.push_back(entry);
    }
    return found;
}

std::optional<PublishedGalleryEntry> PublishedGalleryStore::webGallery(
    const std::vector<PhotoIdentity>& photos) const {
    // std::all_of is true for an empty range, so without this test an empty selection would return
    // the first public web gallery.
    if (photos.empty()) return std::nullopt;
    for (const PublishedGalleryEntry& entry : entries.get()) {
        if (!isPublicWeb(entry)) continue;
        const auto match = entry.photoMatch();
        if (std::all_of(photos.begin(), photos.end(),
                        [&](const PhotoIdentity& photo) { return covers(match, photo); }))
            return entry;
    }
    return std::nullopt;
}

// The photos may be spread over several galleries: with A in one and B in another this is true for
// A and B, while webGallery() finds none and webGalleries() returns both.
bool PublishedGalleryStore::areAllWebPublished(const std::vector<PhotoIdentity>& photos) const {
    if (photos.empty()) return false;
    const auto match = webPublishedMatch();
    return std::all_of(photos.begin(), photos.end(),
                       [&](const PhotoIdentity& photo) { return covers(match, photo); });
}

// Tests the recorded photoCount, not the length of the source lists, so a gallery of several
// photos is skipped even if it holds this one. The first match in the list wins.
std::optional<platform::URL> PublishedGalleryStore::singlePhotoLink(const PhotoIdentity& photo) const {
    for (const PublishedGalleryEntry& entry : entries.get())
        if (isPublicWeb(entry) && entry.photoCount == 1 && covers(entry.photoMatch(), photo))
            return entry.link;
    return std::nullopt;
}

WebPublishActivity& WebPublishActivity::shared() {
    return platform::SharedInstance<WebPublishActivity>::get();
}

namespace {
// begin(), update() and finish() must all build the key this way; a path taken from the URL
// directly could miss its row or add a second one for the same file.
std::string activityKey(const platform::URL& url) { return url.standardized().path(); }
}  // namespace

void WebPublishActivity::begin(const std::vector<platform::URL>& urls) {
    std::set<std::string> paths = uploadingPaths.get();
    // Rows of finished uploads stay visible until a batch starts with nothing uploading. A batch
    // started while another runs is appended to the existing rows instead.
    std::vector<Row> list = paths.empty() ? std::vector<Row>{} : rows.get();
    for (const platform::URL& url : urls) {
        std::string key = activityKey(url);
        paths.insert(key);
        // A path listed twice, or already shown, gets no second row and keeps its current phase.
        // The key is moved only after the set and this search have used it.
        if (std::ranges::none_of(list, [&](const Row& row) { return row.path == key; }))
            list.push_back({std::move(key), url, PublishPhase::waiting()});
    }
    rows.set(std::move(list));
    uploadingPaths.set(std::move(paths));
}

void WebPublishActivity::update(const platform::URL& url, const PublishPhase& phase) {
    std::vector<Row> list = rows.get();
    auto row = std::ranges::find(list, activityKey(url), &Row::path);
    // A phase for a photo without a row is dropped, so progress alone cannot create one.
    if (row == list.end()) return;
    row->phase = phase;
    rows.set(std::move(list));
}

void WebPublishActivity::finish(const std::vector<platform::URL>& urls) {
    std::set<std::string> paths = uploadingPaths.get();
    std::vector<Row> list = rows.get();
    for (const platform::URL& url : urls) {
        std::string key = activityKey(url);
        paths.erase(key);
        auto row = std::ranges::find(list, key, &Row::path);
        // A failure reported through update() must survive the end of the batch: of three photos
        // with one failed, two become done and one stays failed. All three leave uploadingPaths,
        // while their rows remain.
        if (row != list.end() && row->phase.kind != PublishPhase::Kind::failed)
            row->phase = PublishPhase::done();
    }
    rows.set(std::move(list));
    uploadingPaths.set(std::move(paths));
}

}  // namespace quillmarsh
