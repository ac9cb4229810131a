// The user's list of published galleries, newest first, kept in
// "published-galleries.json" of the application-support folder and rewritten
// whole after each change; an unreadable file is set aside as ".bad". Local
// changes are told to the cloud mirror; changes from the cloud come in through
// mergeFromCloud() and removeFromCloud() and are not told back. The store
// also answers whether photos are on the web, from its public web entries.
// One shared instance; main thread (the file writes run on a queue of their own).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/publishing/PublishPhase.hpp"
#include "app/publishing/PublishedGalleryEntry.hpp"
#include "library-kit/BTPublishedGalleryRecord.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

using BTPublishedGalleryRecord = librarykit::BTPublishedGalleryRecord;

class PublishedGalleryStore {
public:
    // How a photo on disk is named when asked whether it is published.
    struct PhotoIdentity {
        std::string path;
        std::optional<std::string> assetID;
        std::string name;
        bool operator==(const PhotoIdentity&) const = default;
        // The file's path and name, with its asset identifier when it has one.
        static PhotoIdentity of(const platform::URL& file, std::optional<std::string> assetID);
    };
    enum class RemovalReason {
        unpublishedFromList,
        unpublishedByToggle,
        forgottenLocally,
        republishedAsShare,
    };
    // The reason as the list sync's log line writes it.
    static std::string_view rawValue(RemovalReason reason);
    struct Change {
        enum class Kind { upserted, removed };
        Kind kind = Kind::upserted;
        PublishedGalleryEntry entry;  // upserted
        std::string id;               // removed
        RemovalReason reason = RemovalReason::forgottenLocally;
    };
    using CloudMirror = std::function<void(const Change&)>;

    static PublishedGalleryStore& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // Over the application-support folder's list.
    PublishedGalleryStore();
    // Over `file`; none keeps the list in memory only.
    explicit PublishedGalleryStore(std::optional<std::filesystem::path> file);

    // Replaces the hook that local changes are told to.
    void setCloudMirror(CloudMirror mirror) { cloudMirror_ = std::move(mirror); }
    const std::optional<std::filesystem::path>& file() const { return file_; }

    platform::Published<std::vector<PublishedGalleryEntry>> entries;

    // At the front, replacing entries of its identifier.
    void upsert(const PublishedGalleryEntry& entry);
    // In place of the first entry of its identifier; nothing when there is none.
    void update(const PublishedGalleryEntry& entry);
    // Every entry of the identifier; told once, when any was there.
    void remove(const std::string& id, RemovalReason reason);

    // Entries read from the cloud: new ones go to the front, known ones take
    // the cloud's values but keep local record names and sources the cloud
    // lacks.
    void mergeFromCloud(const std::vector<PublishedGalleryEntry>& cloudEntries);
    void removeFromCloud(const std::vector<std::string>& ids);

    // Only public web galleries count.
    BTPublishedGalleryRecord::Match webPublishedMatch() const;
    std::vector<PublishedGalleryEntry> webGalleries(const std::vector<PhotoIdentity>& photos) const;
    // The first one holding every photo.
    std::optional<PublishedGalleryEntry> webGallery(const std::vector<PhotoIdentity>& photos) const;
    // Every photo on the web, in whichever galleries; false for none.
    bool areAllWebPublished(const std::vector<PhotoIdentity>& photos) const;
    // The page of a one-photo web gallery holding the photo.
    std::optional<platform::URL> singlePhotoLink(const PhotoIdentity& photo) const;

private:
    void save();
    std::vector<PublishedGalleryEntry> load();

    std::optional<std::filesystem::path> file_;
    platform::DispatchQueue writeQueue_{"mossgardener.publish.store", platform::QoS::utility};
    CloudMirror cloudMirror_;
};

// The photos being uploaded for web publishing, by standardised path, and the
// rows of the latest batches with each photo's phase. One shared instance;
// changed on the main thread.
class WebPublishActivity {
public:
    struct Row {
        std::string path;  // the standardised path; the row's identity
        platform::URL url;  // as the writer gave it
        PublishPhase phase;
        bool operator==(const Row&) const = default;
    };

    static WebPublishActivity& shared();

    platform::Published<std::set<std::string>> uploadingPaths;
    // In the order the photos began; one per path. A batch that begins while
    // nothing uploads replaces the rows of the earlier ones.
    platform::Published<std::vector<Row>> rows;

    void begin(const std::vector<platform::URL>& urls);
    // The phase of the photo's row; nothing without one.
    void update(const platform::URL& url, const PublishPhase& phase);
    // Ends the photos' uploads; rows neither failed nor done show done.
    void finish(const std::vector<platform::URL>& urls);
};

}  // namespace quillmarsh
