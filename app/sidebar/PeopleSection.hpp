// The people of the sidebar: the list read from the search index, the search
// that shows one person's photos, the portrait crop and the portrait store
// that renders them one at a time. The list and the portraits change on the
// main thread; queries run off it. The index is reached through PeopleSource,
// which tests replace.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/cache/BitmapImage.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchRecords.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Published.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

class FolderManager;

// What the sidebar asks of the people index; each call may block on its queue.
struct PeopleSource {
    std::function<std::vector<SearchPerson>()> people;  // not hidden, index order
    std::function<std::vector<SearchHit>(std::int64_t personID, int limit)> photos;
    std::function<std::optional<std::pair<SearchFaceRow, std::string>>(std::int64_t personID)>
        coverFace;
    // Edits; a name another person bears merges the two.
    std::function<void(std::int64_t personID, const std::string& name)> rename;
    std::function<void(std::int64_t from, std::int64_t into)> merge;
    std::function<void(std::int64_t personID)> hide;
    // The distinct paths of the person's photos, available or not.
    std::function<std::vector<std::string>(std::int64_t personID)> imagePaths;
    // The person's faces on available photos with their paths, largest first.
    std::function<std::vector<std::pair<SearchFaceRow, std::string>>(std::int64_t personID,
                                                                     int limit)>
        faces;
    std::function<void(std::int64_t faceID, std::int64_t personID)> setCover;
    // Whether faces can be found here (the picture models installed and their
    // helper able to start); unset: they can.
    std::function<bool()> modelsAvailable;

    // The shared search index, each call inside a block on its queue.
    static PeopleSource searchIndex();
};

// What follows an edit of people besides the index write: the query
// grammar forgets its cached names (on the edit's job, after the write),
// and the photos' search fields, which carry the names, go to library sync
// (on the main thread).
struct PeopleEditEffects {
    std::function<void()> forgetVocabularies;
    std::function<void(const std::vector<std::string>& paths)> handToSync;

    // The shared query vocabulary; library sync's core while sync is on.
    static PeopleEditEffects standard();
};

// A face offered as a person's cover, with the label of its menu item.
struct CoverChoice {
    SearchFaceRow face;
    std::string path;
    std::string label;  // file name, " · ", size in pixels, " px"
};

// "Unnamed person" for a person without a name.
std::string personDisplayName(const SearchPerson& person);

// The search that shows the person's photos, in the given order.
SearchResultSet personSearch(const SearchPerson& person, const std::vector<SearchHit>& hits);

// The crop of a portrait: a square of 1.45 times the face's longer side
// around its centre, cut to the image; none below 8 pixels either way.
struct PortraitCrop {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const PortraitCrop&) const = default;
};
std::optional<PortraitCrop> portraitCrop(int imageWidth, int imageHeight,
                                         const SearchFaceRow& face);

// Portraits by person id, rendered serially on the store's queue, each person
// at most once until invalidateAll(). Main thread except where said.
class PersonThumbnailStore : public std::enable_shared_from_this<PersonThumbnailStore> {
public:
    // The source image of a face's photo at the cache levels 1024, 512, 2048, 256 in turn.
    using ImageLoader = std::function<std::optional<BitmapImage>(const std::string& path)>;

    PersonThumbnailStore(PeopleSource source, ImageLoader loader);
    static PersonThumbnailStore& shared();
    static std::shared_ptr<PersonThumbnailStore> makeSharedInstance();

    std::optional<BitmapImage> image(std::int64_t personID) const;
    void request(std::int64_t personID);
    void invalidateAll();
    // Raised once per finished render and per invalidateAll().
    platform::Published<std::uint64_t> version{0};
    const platform::DispatchQueue& queue() const { return queue_; }

    // The default loader: the image file where the cache allows it, else its valid levels.
    static std::optional<BitmapImage> loadFromImageCache(const std::string& path);

private:
    std::optional<BitmapImage> render(std::int64_t personID) const;

    PeopleSource source_;
    ImageLoader loader_;
    platform::DispatchQueue queue_;
    std::map<std::int64_t, BitmapImage> cache_;
    std::set<std::int64_t> inFlight_;
    std::set<std::int64_t> missing_;
    // Raised by invalidateAll(): a portrait rendered before it is dropped.
    std::uint64_t generation_ = 0;
};

// The people section's list and actions. Main thread.
class PeopleSectionModel {
public:
    static constexpr std::size_t maxRows = 60;
    static constexpr double rowHeight = 33.0;
    static constexpr int searchLimit = 5000;

    // `folders` must outlive the model.
    PeopleSectionModel(FolderManager& folders, PeopleSource source, PersonThumbnailStore& portraits,
                       platform::NotificationCenter& center,
                       PeopleEditEffects effects = PeopleEditEffects::standard());
    ~PeopleSectionModel();

    const std::vector<SearchPerson>& people() const { return people_; }
    // What the section says without people: that no one is recognised yet,
    // or, as the last reload found, that the picture models are not available.
    bool modelsAvailable() const { return modelsAvailable_; }
    std::string emptyText() const;
    // The list's height in points for `storedHeight`.
    double listHeight(double storedHeight) const;
    bool isSelected(const SearchPerson& person) const;

    void reload();
    void refresh();  // portraits rendered again, then reload()
    void select(const SearchPerson& person);

    // The person whose name is being edited in its row, if any: one at a
    // time, so that beginning another ends this one without saving.
    std::optional<std::int64_t> renaming() const { return renaming_; }
    void beginRename(const SearchPerson& person);
    void cancelRename();
    // The name field's text, the person's name when the edit begins.
    const std::string& draft() const { return draft_; }
    void setDraft(std::string draft) { draft_ = std::move(draft); }

    // A click on a person's row searches once `doubleClickInterval` seconds
    // pass without a second click; a double-click in that time renames
    // instead, without the search.
    void click(const SearchPerson& person);
    void doubleClick(const SearchPerson& person);
    double doubleClickInterval = 0.4;

    static constexpr std::size_t maxMergeTargets = 20;
    // Ends the edit and saves the name without surrounding white space and
    // newlines; an empty or unchanged name changes nothing.
    void commitRename(const SearchPerson& person, std::string_view draft);
    // The people `person` may be merged into: the others in list order, at most 20.
    std::vector<SearchPerson> mergeTargets(const SearchPerson& person) const;
    void merge(const SearchPerson& from, const SearchPerson& into);
    // The person leaves the list; the other portraits stay.
    void hide(const SearchPerson& person);

    static constexpr int maxCoverChoices = 12;
    // The person's faces on available photos, largest first, at most 12,
    // read as the menu is built (waits for the index's queue).
    std::vector<CoverChoice> coverChoices(const SearchPerson& person) const;
    // The portrait is cut from `face` from now on: the index is written at
    // once (waiting for its queue), every portrait is drawn again and the
    // list reloads.
    void setCover(const SearchPerson& person, const SearchFaceRow& face);

    std::function<void()> onChange;

private:
    // Runs `edit` on a global user-initiated queue with the photos of `people` read
    // before it and forgets the names there, then hands the photos on and
    // reloads on the main queue.
    void runEdit(std::vector<std::int64_t> people, std::function<void()> edit,
                 bool portraitsChange);

    FolderManager& folders_;
    PeopleSource source_;
    PersonThumbnailStore& portraits_;
    PeopleEditEffects effects_;
    std::vector<SearchPerson> people_;
    std::optional<std::int64_t> renaming_;
    std::string draft_;
    std::optional<platform::WorkItem> pendingClick_;
    bool modelsAvailable_ = true;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::Subscription peopleObserver_;
    platform::Subscription resultObserver_;
};

}  // namespace quillmarsh
