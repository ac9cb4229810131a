#include "app/sidebar/PeopleSection.hpp"

#include <algorithm>
#include <cmath>

#include "app/cache/MultiResolutionCache.hpp"
#include "app/folders/FolderManager.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/QueryVocabulary.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/sidebar/PreviewTiles.hpp"
#include "app/sync/LibrarySyncCore.hpp"
#include "app/sync/LibrarySyncSettings.hpp"
#include "platform/L10n.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Text.hpp"
#include "platform/UUID.hpp"

namespace quillmarsh {

PeopleSource PeopleSource::searchIndex() {
    PeopleSource source;
    // The face models installed and the shared helper's own report of itself.
    source.modelsAvailable = [] {
        return PeopleEngine::modelsAvailable() && platform::ModelRunner::shared().available();
    };
    source.people = [] {
        std::vector<SearchPerson> people;
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { people = index.people(false); });
        return people;
    };
    source.photos = [](std::int64_t personID, int limit) {
        SearchQuery query;
        query.personID = personID;
        std::vector<SearchHit> hits;
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { hits = index.search(query, std::nullopt, limit); });
        return hits;
    };
    source.coverFace = [](std::int64_t personID) {
        std::optional<std::pair<SearchFaceRow, std::string>> face;
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { face = index.coverFace(personID); });
        return face;
    };
    source.rename = [](std::int64_t personID, const std::string& name) {
        SearchIndex::shared().renamePerson(personID, name);  // enters the queue itself
    };
    source.merge = [](std::int64_t from, std::int64_t into) {
        SearchIndex::shared().mergePerson(from, into);  // enters the queue itself
    };
    source.hide = [](std::int64_t personID) {
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { index.setHidden(true, personID); });
    };
    source.imagePaths = [](std::int64_t personID) {
        std::vector<std::string> paths;
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { paths = index.paths(personID); });
        return paths;
    };
    source.faces = [](std::int64_t personID, int limit) {
        std::vector<std::pair<SearchFaceRow, std::string>> faces;
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { faces = index.faces(personID, limit); });
        return faces;
    };
    source.setCover = [](std::int64_t faceID, std::int64_t personID) {
        auto& index = SearchIndex::shared();
        index.queue().sync([&] { index.setCoverFace(faceID, personID); });
    };
    return source;
}

PeopleEditEffects PeopleEditEffects::standard() {
    PeopleEditEffects effects;
    effects.forgetVocabularies = [] { QueryVocabulary::shared().invalidate(); };
    effects.handToSync = [](const std::vector<std::string>& paths) {
        if (LibrarySyncSettings::isSyncEnabled())
            LibrarySyncCore::shared().enqueueSearchFields(paths);
    };
    return effects;
}

std::string personDisplayName(const SearchPerson& person) {
    if (!person.name.empty()) return person.name;
    return platform::L10n::text("Unnamed person", "Unnamed person");
}

SearchResultSet personSearch(const SearchPerson& person, const std::vector<SearchHit>& hits) {
    const std::string name = personDisplayName(person);
    SearchResultSet result;
    result.query.rawText = name;
    if (!person.name.empty()) result.query.people = {platform::Text::lowercased(person.name)};
    result.query.personID = person.id;
    result.query.explanation = {"person \u201C" + name + "\u201D"};
    const platform::UUID folderID = platform::UUID::random();
    for (const auto& hit : hits) {
        ImageFile file;
        file.id = hit.path;
        file.url = platform::URL::fileURL(hit.path);
        file.folderID = folderID;
        file.modificationDate = platform::Date::fromUnixTime(hit.mtime);
        result.images.push_back(std::move(file));
    }
    result.total = std::int64_t(result.images.size());
    result.preservesOrder = true;
    return result;
}

std::optional<PortraitCrop> portraitCrop(int imageWidth, int imageHeight,
                                         const SearchFaceRow& face) {
    const double W = imageWidth, H = imageHeight;
    const double side = 1.45 * std::max(face.width * W, face.height * H);
    const double cx = (face.x + face.width / 2) * W, cy = (face.y + face.height / 2) * H;
    const double left = std::max(0.0, cx - side / 2), top = std::max(0.0, cy - side / 2);
    const double right = std::min(W, cx + side / 2), bottom = std::min(H, cy + side / 2);
    const int x = int(std::floor(left)), y = int(std::floor(top));
    const int width = int(std::floor(right)) - x, height = int(std::floor(bottom)) - y;
    if (!std::isfinite(side) || width < 8 || height < 8) return std::nullopt;
    return PortraitCrop{x, y, width, height};
}

PersonThumbnailStore::PersonThumbnailStore(PeopleSource source, ImageLoader loader)
    : source_(std::move(source)),
      loader_(std::move(loader)),
      queue_("com.brambleton.people-thumbs", platform::QoS::utility) {}

std::shared_ptr<PersonThumbnailStore> PersonThumbnailStore::makeSharedInstance() {
    return std::make_shared<PersonThumbnailStore>(PeopleSource::searchIndex(), loadFromImageCache);
}

PersonThumbnailStore& PersonThumbnailStore::shared() {
    return platform::SharedInstance<PersonThumbnailStore>::get();
}

std::optional<BitmapImage> PersonThumbnailStore::image(std::int64_t personID) const {
    auto it = cache_.find(personID);
    if (it == cache_.end()) return std::nullopt;
    return it->second;
}

void PersonThumbnailStore::request(std::int64_t personID) {
    if (cache_.contains(personID) || inFlight_.contains(personID) || missing_.contains(personID))
        return;
    inFlight_.insert(personID);
    queue_.async([weak = weak_from_this(), personID, generation = generation_] {
        auto self = weak.lock();
        if (!self) return;
        auto portrait = self->render(personID);
        platform::DispatchQueue::main().async(
            [weak, personID, generation, portrait = std::move(portrait)] {
                auto self = weak.lock();
                if (!self) return;
                self->inFlight_.erase(personID);
                // A new cover chosen meanwhile: the next request renders it.
                if (generation != self->generation_) {
                    self->version.set(self->version.get() + 1);
                    return;
                }
                if (portrait) {
                    self->cache_[personID] = *portrait;
                } else {
                    self->missing_.insert(personID);
                }
                self->version.set(self->version.get() + 1);
            });
    });
}

void PersonThumbnailStore::invalidateAll() {
    ++generation_;
    cache_.clear();
    missing_.clear();
    version.set(version.get() + 1);
}

std::optional<BitmapImage> PersonThumbnailStore::render(std::int64_t personID) const {
    if (!source_.coverFace) return std::nullopt;
    const auto cover = source_.coverFace(personID);
    if (!cover) return std::nullopt;
    const auto picture = loader_(cover->second);
    if (!picture || picture->isEmpty()) return std::nullopt;
    const auto crop = portraitCrop(picture->width, picture->height, cover->first);
    if (!crop) return std::nullopt;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(std::size_t(crop->width) * crop->height * 4);
    for (int y = crop->y; y < crop->y + crop->height; ++y) {
        const auto* row = picture->pixels->data() + (std::size_t(y) * picture->width + crop->x) * 4;
        pixels.insert(pixels.end(), row, row + std::size_t(crop->width) * 4);
    }
    return bitmapFrom(platform::ImageThumbnail{crop->width, crop->height, std::move(pixels)});
}

std::optional<BitmapImage> PersonThumbnailStore::loadFromImageCache(const std::string& path) {
    auto& cache = MultiResolutionCache::shared();
    const auto url = platform::URL::fileURL(path);
    for (CacheLevel level :
         {CacheLevel::medium, CacheLevel::small, CacheLevel::large, CacheLevel::tiny}) {
        if (cache.canUseOriginalDirectly(url)) {
            if (auto thumbnail = platform::ImageSource::thumbnail(path, pixelSize(level)))
                return bitmapFrom(std::move(*thumbnail));
            continue;
        }
        if (auto image = cache.cachedImage(url, level)) return image;
    }
    return std::nullopt;
}

PeopleSectionModel::PeopleSectionModel(FolderManager& folders, PeopleSource source,
                                       PersonThumbnailStore& portraits,
                                       platform::NotificationCenter& center,
                                       PeopleEditEffects effects)
    : folders_(folders),
      source_(std::move(source)),
      portraits_(portraits),
      effects_(std::move(effects)) {
    std::weak_ptr<int> weak = alive_;
    peopleObserver_ = center.observe<PeopleDidChange>(
        [this, weak](const PeopleDidChange&) {
            if (weak.lock()) refresh();
        },
        platform::DispatchQueue::main());
    resultObserver_ = folders_.searchResults.subscribe(
        [this, weak](const std::optional<SearchResultSet>&) {
            if (weak.lock() && onChange) onChange();
        },
        {.skipCurrent = true, .deliverOnMain = true});
}

PeopleSectionModel::~PeopleSectionModel() {
    if (pendingClick_) pendingClick_->cancel();
    alive_.reset();
    peopleObserver_.cancel();
    resultObserver_.cancel();
}

double PeopleSectionModel::listHeight(double storedHeight) const {
    const double rows = double(std::min(people_.size(), maxRows));
    return std::min(storedHeight, rows * rowHeight + 7);
}

bool PeopleSectionModel::isSelected(const SearchPerson& person) const {
    const auto results = folders_.searchResults.get();
    return results && results->query.personID == person.id;
}

void PeopleSectionModel::reload() {
    if (!source_.people) return;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([this, weak, people = source_.people, available = source_.modelsAvailable] {
            auto list = people();
            const bool models = !available || available();
            platform::DispatchQueue::main().async(
                [this, weak, models, list = std::move(list)]() mutable {
                    if (!weak.lock()) return;
                    people_ = std::move(list);
                    modelsAvailable_ = models;
                    if (onChange) onChange();
                });
        });
}

std::string PeopleSectionModel::emptyText() const {
    return platform::L10n::text("No one recognized yet.", "No one recognized yet.");
}

void PeopleSectionModel::refresh() {
    portraits_.invalidateAll();
    reload();
}

void PeopleSectionModel::select(const SearchPerson& person) {
    if (!source_.photos) return;
    std::weak_ptr<int> weak = alive_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, person, photos = source_.photos] {
            auto result = personSearch(person, photos(person.id, searchLimit));
            platform::DispatchQueue::main().async(
                [this, weak, result = std::move(result)]() mutable {
                    if (weak.lock()) folders_.presentSearch(std::move(result), std::nullopt);
                });
        });
}

void PeopleSectionModel::runEdit(std::vector<std::int64_t> people, std::function<void()> edit,
                                 bool portraitsChange) {
    std::weak_ptr<int> weak = alive_;
    // One job per edit; the index's queue orders their writes.
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([this, weak, people = std::move(people), edit = std::move(edit),
                imagePaths = source_.imagePaths, forget = effects_.forgetVocabularies,
                portraitsChange] {
            std::vector<std::string> paths;
            if (imagePaths)
                for (const auto id : people) {
                    auto more = imagePaths(id);
                    paths.insert(paths.end(), more.begin(), more.end());
                }
            edit();
            if (forget) forget();
            platform::DispatchQueue::main().async(
                [this, weak, paths = std::move(paths), portraitsChange] {
                    if (!weak.lock()) return;
                    if (!paths.empty() && effects_.handToSync) effects_.handToSync(paths);
                    if (portraitsChange) {
                        refresh();
                    } else {
                        reload();
                    }
                });
        });
}

void PeopleSectionModel::click(const SearchPerson& person) {
    if (pendingClick_) pendingClick_->cancel();
    std::weak_ptr<int> weak = alive_;
    pendingClick_.emplace([this, weak, person] {
        if (weak.lock()) select(person);
    });
    platform::DispatchQueue::main().asyncAfter(doubleClickInterval, *pendingClick_);
}

void PeopleSectionModel::doubleClick(const SearchPerson& person) {
    if (pendingClick_) pendingClick_->cancel();
    pendingClick_.reset();
    beginRename(person);
}

void PeopleSectionModel::beginRename(const SearchPerson& person) {
    draft_ = person.name;
    renaming_ = person.id;
    if (onChange) onChange();
}

void PeopleSectionModel::cancelRename() {
    if (!renaming_) return;
    renaming_.reset();
    if (onChange) onChange();
}

void PeopleSectionModel::commitRename(const SearchPerson& person, std::string_view draft) {
    cancelRename();
    const std::string name = platform::Text::trimWhitespace(draft);
    if (name.empty() || !source_.rename || name == person.name) return;
    runEdit(
        {person.id}, [id = person.id, name, rename = source_.rename] { rename(id, name); }, true);
}

std::vector<SearchPerson> PeopleSectionModel::mergeTargets(const SearchPerson& person) const {
    std::vector<SearchPerson> targets;
    for (const auto& other : people_) {
        if (targets.size() >= maxMergeTargets) break;
        if (other.id != person.id) targets.push_back(other);
    }
    return targets;
}

void PeopleSectionModel::merge(const SearchPerson& from, const SearchPerson& into) {
    if (!source_.merge || from.id == into.id) return;
    runEdit(
        {from.id, into.id},
        [from = from.id, into = into.id, merge = source_.merge] { merge(from, into); }, true);
}

void PeopleSectionModel::hide(const SearchPerson& person) {
    if (!source_.hide) return;
    runEdit(
        {person.id}, [id = person.id, hide = source_.hide] { hide(id); }, false);
}

std::vector<CoverChoice> PeopleSectionModel::coverChoices(const SearchPerson& person) const {
    std::vector<CoverChoice> choices;
    if (!source_.faces) return choices;
    for (auto& [face, path] : source_.faces(person.id, maxCoverChoices)) {
        if (choices.size() >= std::size_t(maxCoverChoices)) break;
        std::string label = platform::L10n::format(
            platform::L10n::text("%@ · %lld px", "%@ · %lld px"),
            platform::URL::fileURL(path).lastPathComponent(), std::int64_t(face.sizePixels));
        choices.push_back({face, path, std::move(label)});
    }
    return choices;
}

void PeopleSectionModel::setCover(const SearchPerson& person, const SearchFaceRow& face) {
    if (!source_.setCover) return;
    // One small update, waited for here, so the portrait changes at once.
    source_.setCover(face.id, person.id);
    refresh();
}

}  // namespace quillmarsh
