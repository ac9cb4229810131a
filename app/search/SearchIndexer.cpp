#include "app/search/SearchIndexer.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/browser/FileMonitor.hpp"
#include "app/cache/BTBackgroundGovernor.hpp"
#include "app/cache/ImageCacheBusy.hpp"
#include "app/cache/MultiResolutionCache.hpp"
#include "app/cache/ThumbnailScheduler.hpp"
#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/QueryVocabulary.hpp"
#include "app/search/SearchDefaults.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchLanguages.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "app/xmp/XMPOrientationService.hpp"
#include "app/xmp/XMPRatingService.hpp"
#include "app/xmp/XMPSidecarManager.hpp"
#include "platform/Clock.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/FeaturePrinter.hpp"
#include "platform/FileFacts.hpp"
#include "platform/L10n.hpp"
#include "platform/ModelRunner.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/PictureClassifier.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/TextRecognizer.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/Volumes.hpp"

namespace quillmarsh {

namespace {

std::mutex launchHooksLock;
SearchIndexer::LaunchHooks& launchHooks() {
    static SearchIndexer::LaunchHooks hooks;
    return hooks;
}

SearchIndexer::LaunchHooks installedHooks() {
    std::lock_guard guard(launchHooksLock);
    return launchHooks();
}

bool isAtOrBelow(std::string_view path, std::string_view root) {
    if (path == root) return true;
    if (root == "/") return path.starts_with("/");
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

// Strictly inside one of the folders.
bool isInsideAny(std::string_view path, const std::vector<std::string>& folders) {
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) {
        return folder == "/" ? path.size() > 1 && path.starts_with("/")
                             : path.size() > folder.size() + 1 && path.starts_with(folder) &&
                                   path[folder.size()] == '/';
    });
}

}  // namespace

double searchStampSeconds(double unixSeconds) {
    return std::round(unixSeconds * 1e6) / 1e6;
}

SearchIndexer::Collaborators SearchIndexer::Collaborators::standard() {
    Collaborators c;
    c.index = []() -> SearchIndex& { return SearchIndex::shared(); };
    c.backgroundDelay = [] { return BTBackgroundGovernor::shared().backgroundDelay(); };
    c.backgroundPause = [] { return ThumbnailScheduler::shared().backgroundPause(); };
    c.cacheBusy = imageCacheIsBusy;
    c.tryAcquireSlot = [] {
        return BTBackgroundGovernor::shared().tryAcquireSlot("SearchIndexer");
    };
    c.releaseSlot = [] { BTBackgroundGovernor::shared().releaseSlot(); };
    c.readMetadata = readSearchMetadata;
    // The people pictures are the cache's levels; their orientation comes
    // from one sidecar reader, used on the pump queue only.
    const auto people = std::make_shared<XMPOrientationService>();
    c.peoplePicture = [](const platform::URL& url) { return SearchVision::peopleImage(url); };
    c.peopleOrientation = [people](const platform::URL& url) {
        return people->effectiveOrientation(url).exifOrientation();
    };
    // The face models of the model helper, started at the first picture.
    c.detectFaces = [](const platform::ImageThumbnail& picture)
        -> std::optional<std::vector<PeopleFace>> {
        platform::FaceEngine engine(platform::ModelRunner::shared());
        auto found = engine.detect(picture);
        if (!found) return std::nullopt;
        std::vector<PeopleFace> faces;
        for (auto& f : *found)
            faces.push_back(
                {f.x, f.y, f.width, f.height, f.score, f.sizePixels, std::move(f.embedding)});
        return faces;
    };
    c.coveragePicture = [people](const platform::URL& url, std::int64_t originalPixels) {
        const auto turn = people->userRotation(url);
        if (originalPixels > 0)
            return SearchVision::originalImage(url, static_cast<int>(originalPixels), turn);
        return largeLevelImage({[&] { return SearchVision::largeLevelCached(url, turn); },
                                [&](std::function<void()> done) {
                                    SearchVision::requestLargeLevel(url, std::move(done));
                                }});
    };
    c.clusterer = []() -> PeopleClusterer& { return PeopleClusterer::shared(); };
    c.searchLanguages = [] { return SearchLanguages::standard().current(); };
    c.tagLocalizer = [] -> SearchTagLocalizer& { return SearchTagLocalizer::shared(); };
    c.invalidateVocabulary = [] { QueryVocabulary::shared().invalidate(); };
    c.rebuildCatalog = [] {
        if (auto rebuild = installedHooks().rebuildCatalog) rebuild();
    };
    c.uploadSearchFields = [](const std::vector<std::string>& paths) {
        if (auto upload = installedHooks().uploadSearchFields) upload(paths);
    };
    // The cache's levels show the sidecar's rotation; the file decoded here
    // is turned by it. The sidecar reader is used on the pump queue only.
    c.picture = [sidecars = std::make_shared<XMPOrientationService>()](const platform::URL& url) {
        if (auto picture = SearchVision::analysisImage(url)) return picture;
        auto picture = SearchVision::fallbackImage(url, installedHooks().renderDocumentPage);
        if (picture)
            picture = SearchVision::turnedBy(std::move(*picture), sidecars->userRotation(url));
        return picture;
    };
    // One text engine per indexer, used on its pump queue only; labels, print
    // and faces come from the model helper.
    c.analyze = [recognizer = std::make_shared<platform::TextRecognizer>(),
                 checked = std::make_shared<bool>(false)](
                    const platform::ImageThumbnail& picture) -> std::optional<SearchVisionRecord> {
        if (!*checked) {
            *checked = true;
            if (!recognizer->isAvailable())
                BufferedLogger::log(
                    "⚠️ Vision: the text models (ita, eng) cannot be loaded; photos are "
                    "analysed without their text");
            if (!PeopleEngine::modelsAvailable())
                BufferedLogger::log(
                    "⚠️ Vision: the face models cannot run; photos are analysed without "
                    "their faces");
        }
        auto& runner = platform::ModelRunner::shared();
        platform::FaceEngine faces(runner);
        platform::PictureClassifier labels(runner);
        platform::FeaturePrinter prints(runner);
        SearchVision::Analysers analysers{*recognizer, faces, labels, prints,
                                          [](const std::vector<std::string>& tags) {
                                              return SearchTagLocalizer::shared().translations(tags);
                                          }};
        return SearchVision::analyze(picture, analysers);
    };
    c.analysisModelsAvailable = SearchVision::analysisModelsAvailable;
    c.volumeIsPresent = [](std::string_view path) {
        const auto root = platform::Volumes::externalVolumeRoot(path);
        return !root || platform::Volumes::shared().isMounted(*root);
    };
    c.mountedVolumes = [](const std::vector<std::string>& roots) {
        std::set<std::string> mounted;
        for (const auto& root : roots)
            if (auto volume = platform::Volumes::externalVolumeRoot(root);
                volume && platform::Volumes::shared().isMounted(*volume))
                mounted.insert(*volume);
        return mounted;
    };
    return c;
}

SearchIndexer::SearchIndexer() : SearchIndexer(Collaborators::standard()) {}

SearchIndexer::SearchIndexer(Collaborators collaborators)
    : collaborators_(std::move(collaborators)),
      pumpQueue_("com.brambleton.search-indexer", platform::QoS::background),
      ingestQueue_("com.brambleton.search-ingest", platform::QoS::utility),
      languageQueue_("com.brambleton.search-languages", platform::QoS::utility) {}

SearchIndexer::~SearchIndexer() = default;

SearchIndexer& SearchIndexer::shared() {
    return platform::SharedInstance<SearchIndexer>::get();
}

bool SearchIndexer::indexingEnabled() {
    return platform::UserDefaults::standard().value(SearchDefaults::indexingEnabled);
}

bool SearchIndexer::visionEnabled() {
    return indexingEnabled() &&
           platform::UserDefaults::standard().value(SearchDefaults::visionEnabled);
}

bool SearchIndexer::peopleEnabled() {
    return indexingEnabled() && PeopleEngine::modelsAvailable() &&
           platform::UserDefaults::standard().value(SearchDefaults::peopleEnabled);
}

void SearchIndexer::storeSwitch(const platform::DefaultsKey<bool>& key, bool on) {
    platform::UserDefaults::standard().set(key.key(), on);
    if (on) startPumpIfNeeded();
    onIngest([this] { publishProgress(true); });
}

void SearchIndexer::setIndexingEnabled(bool on) {
    storeSwitch(SearchDefaults::indexingEnabled, on);
}

void SearchIndexer::setVisionEnabled(bool on) {
    storeSwitch(SearchDefaults::visionEnabled, on);
}

void SearchIndexer::setPeopleEnabled(bool on) {
    storeSwitch(SearchDefaults::peopleEnabled, on);
}

void SearchIndexer::onIngest(std::function<void()> work) {
    ingestQueue_.async([weak = std::weak_ptr<int>(alive_), work = std::move(work)] {
        if (weak.lock()) work();
    });
}

void SearchIndexer::redoImageRecognition() {
    onIngest([this] {
        auto& searchIndex = index();
        searchIndex.perform([&] { searchIndex.resetVision(); });
        publishProgress(true);
        startPumpIfNeeded();
    });
}

void SearchIndexer::resetPeople(bool keepPeople) {
    onIngest([this, keepPeople] {
        auto& searchIndex = index();
        searchIndex.perform([&] { searchIndex.resetPeople(keepPeople); });
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        platform::DispatchQueue::main().async(
            [] { platform::NotificationCenter::defaultCenter().post(PeopleDidChange{}); });
        publishProgress(true);
        startPumpIfNeeded();
    });
}

void SearchIndexer::clearIndex() {
    onIngest([this] {
        auto& searchIndex = index();
        searchIndex.perform([&] { searchIndex.resetAll(); });
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        publishProgress(true);
        if (collaborators_.rebuildCatalog)
            platform::DispatchQueue::main().async(collaborators_.rebuildCatalog);
    });
}

void SearchIndexer::installLaunchHooks(LaunchHooks hooks) {
    std::lock_guard guard(launchHooksLock);
    launchHooks() = std::move(hooks);
}

SearchIndexer::LaunchHooks SearchIndexer::installedLaunchHooks() {
    std::lock_guard guard(launchHooksLock);
    return launchHooks();
}

bool SearchIndexer::indexingSwitchOff() const {
    return !indexingEnabled();
}

std::optional<std::vector<std::string>> SearchIndexer::libraryRoots() const {
    std::lock_guard guard(lock_);
    return libraryRoots_;
}

std::optional<std::string> SearchIndexer::scopeRoot() const {
    std::lock_guard guard(lock_);
    return scopeRoot_;
}

std::vector<std::string> SearchIndexer::priorityPrefixes() const {
    std::lock_guard guard(lock_);
    return priorityPrefixes_;
}

bool SearchIndexer::isInLibrary(std::string_view path) const {
    std::lock_guard guard(lock_);
    if (!libraryRoots_) return true;
    return std::any_of(libraryRoots_->begin(), libraryRoots_->end(),
                       [&](const std::string& root) { return isAtOrBelow(path, root); });
}

void SearchIndexer::start() {
    {
        std::lock_guard guard(lock_);
        if (started_) return;
        started_ = true;
    }
    std::weak_ptr<int> weak = alive_;
    FileMonitor::shared().addChangeHandler("search-index", [this, weak](const platform::URL& url) {
        if (weak.lock()) fileChanged(url);
    });
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.observe<ImageFileRenamed>([this, weak](const ImageFileRenamed& e) {
        if (weak.lock()) fileRenamed(e.oldURL, e.newURL);
    }));
    observers_.push_back(center.observe<XMPRatingChanged>([this, weak](const XMPRatingChanged& e) {
        if (weak.lock()) ratingOrLabelChanged(e.imageURL);
    }));
    observers_.push_back(center.observe<XMPLabelChanged>([this, weak](const XMPLabelChanged& e) {
        if (weak.lock()) ratingOrLabelChanged(e.imageURL);
    }));
    observers_.push_back(
        center.observe<SearchLanguagesChanged>([this, weak](const SearchLanguagesChanged&) {
            if (weak.lock()) languagesChanged();
        }));
    std::vector<std::string> indexed;
    if (auto stored =
            platform::UserDefaults::standard().arrayForKey(SearchLanguages::indexedKey.key()))
        for (const auto& value : *stored)
            if (const auto* code = value.get<std::string>()) indexed.push_back(*code);
    if (indexed != collaborators_.searchLanguages()) languagesChanged();
    publishProgress(true);
    startPumpIfNeeded();
}

void SearchIndexer::languagesChanged() {
    // The refresh translates what it can and rebuilds the label words, since
    // the indexed languages now differ from the current ones.
    auto& localizer = collaborators_.tagLocalizer();
    localizer.invalidate();
    localizer.refreshIfNeeded(true);
}

void SearchIndexer::regenerateVisionText(std::string reason) {
    languageQueue_.async([this, weak = std::weak_ptr<int>(alive_), reason = std::move(reason)] {
        if (!weak.lock()) return;
        const auto languages = collaborators_.searchLanguages();
        const auto translations = collaborators_.tagLocalizer().allTranslations();
        const double started = platform::Clock::shared().uptime();
        int changed = 0;
        auto& searchIndex = index();
        searchIndex.perform([&] {
            changed = searchIndex.rebuildVisionText(
                [&](const std::vector<std::string>& labels) {
                    return SearchVision::searchText(labels, translations);
                },
                SearchVision::minimumWordConfidence);
        });
        platform::ValueArray codes;
        std::string joined;
        for (const auto& code : languages) {
            codes.emplace_back(code);
            joined += (joined.empty() ? "" : ", ") + logValue(code);
        }
        platform::UserDefaults::standard().set(SearchLanguages::indexedKey.key(), codes);
        BufferedLogger::log(fmt::format(
            "🌍 SearchIndexer: vision_text rigenerato ({}) — {} righe in {} ms, lingue: {}", reason,
            changed, static_cast<long long>((platform::Clock::shared().uptime() - started) * 1000),
            joined));
        publishProgress(true);
    });
}

bool SearchIndexer::isStarted() const {
    std::lock_guard guard(lock_);
    return started_;
}

bool SearchIndexer::isPumpRunning() const {
    std::lock_guard guard(lock_);
    return pumpRunning_;
}

void SearchIndexer::startPumpIfNeeded() {
    if (!indexingEnabled()) return;
    {
        std::lock_guard guard(lock_);
        if (pumpRunning_) {
            // Work recorded after the running loop's last look is taken by
            // another loop when this one would end.
            pumpKicked_ = true;
            return;
        }
        pumpRunning_ = true;
        pumpKicked_ = false;
    }
    scheduleCycle(0);
}

void SearchIndexer::publishProgress(bool force) {
    Progress next;
    {
        std::lock_guard guard(lock_);
        const double now = platform::Clock::shared().uptime();
        if (!force && lastPublish_ && now - *lastPublish_ < progressInterval) return;
        lastPublish_ = now;
        next.isRunning = pumpRunning_;
        next.isVisionPass = visionPassRunning_;
        next.isPeoplePass = peoplePassRunning_;
        next.scopeRoot = scopeRoot_;
    }
    SearchIndexStatus status;
    auto& searchIndex = index();
    searchIndex.perform([&] { status = searchIndex.status(next.scopeRoot); });
    next.total = status.total;
    next.available = status.available;
    next.done = status.metaDone;
    next.visionDone = status.visionDone;
    next.peopleDone = status.peopleDone;
    next.visionEnabled = visionEnabled();
    next.peopleEnabled = peopleEnabled();
    next.analysisModelsAvailable =
        !collaborators_.analysisModelsAvailable || collaborators_.analysisModelsAvailable();
    platform::DispatchQueue::main().async([this, weak = std::weak_ptr<int>(alive_), next] {
        if (weak.lock() && progress_.get() != next) progress_.set(next);
    });
}

void SearchIndexer::scheduleCycle(double delay) {
    auto cycle = [this, weak = std::weak_ptr<int>(alive_)] {
        if (weak.lock()) runPumpCycle();
    };
    if (delay > 0)
        pumpQueue_.asyncAfter(delay, std::move(cycle));
    else
        pumpQueue_.async(std::move(cycle));
}

void SearchIndexer::runPumpCycle() {
    if (std::exchange(publishAfterWait_, false)) {
        publishProgress(false);
        if (const double pause = std::exchange(pauseAfterPublish_, 0.0); pause > 0) {
            scheduleCycle(pause);
            return;
        }
    }
    if (!sidecars_)
        sidecars_ = std::make_shared<XMPOrientationService>(std::make_shared<XMPSidecarManager>());
    if (auto next = pumpCycle(*sidecars_)) {
        scheduleCycle(*next);
        return;
    }
    {
        std::lock_guard guard(lock_);
        if (pumpKicked_ && indexingEnabled()) {
            pumpKicked_ = false;
            scheduleCycle(0);
            return;
        }
        pumpRunning_ = false;
        visionPassRunning_ = false;
        peoplePassRunning_ = false;
    }
    sidecars_.reset();
    fileCount_ = 0;
    publishProgress(true);
}

std::optional<double> SearchIndexer::pumpCycle(XMPOrientationService& sidecars) {
    // The last pass gave way after its pause: the loop ends.
    if (std::exchange(endAfterPause_, false)) return std::nullopt;
    if (indexingSwitchOff()) return std::nullopt;
    if (auto wait = collaborators_.backgroundDelay()) return std::min(*wait, 5.0);
    if (auto wait = collaborators_.backgroundPause()) return std::min(*wait, 5.0);
    if (collaborators_.cacheBusy()) return 1.0;
    if (!collaborators_.tryAcquireSlot()) return 0.5;
    std::vector<std::string> prefixes;
    {
        std::lock_guard guard(lock_);
        prefixes = priorityPrefixes_;
        if (scopeRoot_ &&
            std::find(prefixes.begin(), prefixes.end(), *scopeRoot_) == prefixes.end())
            prefixes.insert(prefixes.begin(), *scopeRoot_);
    }
    std::vector<SearchFileStub> due;
    auto& searchIndex = index();
    searchIndex.perform(
        [&] { due = searchIndex.pendingMetadata(prefixes, metadataBatch, SearchStage::meta); });
    const bool priorityDue = std::any_of(due.begin(), due.end(), [&](const SearchFileStub& f) {
        return std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) {
            return f.path.starts_with(p == "/" ? p : p + "/");
        });
    });
    // The opened folders' metadata, then their analysis, faces (of analysed
    // photos) and faces looked at again, then the same for the rest.
    // A coverage batch that gave way after its pause: after a priority one
    // the cycle goes on with the rest of the library, after the last one the
    // loop ends.
    const auto afterPause = [this](bool& then) -> std::optional<double> {
        if (coveragePause_ <= 0) return std::nullopt;
        then = true;
        return std::exchange(coveragePause_, 0.0);
    };
    const bool resumed = std::exchange(resumeAfterPause_, false);
    const bool priorityPasses = !priorityDue && !prefixes.empty() && !resumed;
    std::optional<double> next;
    if (priorityDue) next = runMetadataBatch(due, sidecars);
    if (!next && priorityPasses) next = visionPass(prefixes, true);
    if (!next && priorityPasses) next = peoplePass(prefixes, true);
    if (!next && priorityPasses) {
        next = peopleCoveragePass(prefixes, true);
        if (!next) next = afterPause(resumeAfterPause_);
    }
    if (!next && !priorityDue && !due.empty()) next = runMetadataBatch(due, sidecars);
    if (!next && due.empty()) next = visionPass(prefixes, false);
    if (!next && due.empty()) next = peoplePass(prefixes, false);
    if (!next && due.empty()) {
        next = peopleCoveragePass(prefixes, false);
        if (!next) next = afterPause(endAfterPause_);
    }
    collaborators_.releaseSlot();
    return next;
}

double SearchIndexer::runMetadataBatch(const std::vector<SearchFileStub>& files,
                                       XMPOrientationService& sidecars) {
    {
        std::lock_guard guard(lock_);
        visionPassRunning_ = false;
        peoplePassRunning_ = false;
    }
    auto& clock = platform::Clock::shared();
    const double started = clock.uptime();
    auto& searchIndex = index();
    std::vector<std::pair<std::string, SearchMetaRecord>> records;
    for (const auto& file : files) {
        if (indexingSwitchOff()) break;
        const auto url = platform::URL::fileURL(file.path).standardized();
        if (!collaborators_.volumeIsPresent(url.path())) continue;
        auto record = collaborators_.readMetadata(url, sidecars);
        if (!record) {
            searchIndex.perform([&] { searchIndex.recordError(file.path, "metadata unreadable"); });
            continue;
        }
        // The stored time is the one walks compare; a file whose time cannot
        // be read keeps the walk's, never the time of reading.
        record->fileMTime =
            record->fileMTime > 0 ? searchStampSeconds(record->fileMTime) : file.mtime;
        records.emplace_back(file.path, std::move(*record));
    }
    searchIndex.writeMetadata(records);
    fileCount_ += static_cast<int>(files.size());
    // At most 50 files a second; the progress follows the wait, and a breath
    // after every 500 follows the progress.
    const double budget = static_cast<double>(files.size()) / metadataFilesPerSecond;
    publishAfterWait_ = true;
    if (fileCount_ >= 500) {
        pauseAfterPublish_ = 0.5;
        fileCount_ = 0;
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
    }
    return std::max(0.0, budget - (clock.uptime() - started));
}

// A whole-library batch that found nothing costs a 2 s pause; after 20 in a
// row the pass gives way. A priority batch gives way at once.
std::optional<double> SearchIndexer::afterEmptyBatch(int& rounds, bool priority) {
    if (priority) return std::nullopt;
    if (++rounds < emptyVisionRoundsLimit) return 2.0;
    rounds = 0;
    return std::nullopt;
}

bool SearchIndexer::visionGateOpen() const {
    return visionEnabled() && !collaborators_.backgroundDelay() &&
           !collaborators_.backgroundPause() && !collaborators_.cacheBusy();
}

std::optional<double> SearchIndexer::visionPass(const std::vector<std::string>& prefixes,
                                                bool priority) {
    if (!visionEnabled()) return std::nullopt;
    auto& searchIndex = index();
    const double now = platform::Clock::shared().now().unixTime();
    // Partial analyses are due again only once a complete one can be made.
    const bool retakePartial = collaborators_.analysisModelsAvailable();
    std::vector<SearchFileStub> due;
    searchIndex.perform([&] {
        due = searchIndex.pendingVision(prefixes, visionBatch, currentVisionVersion,
                                        now - visionRetryAfter, retakePartial);
    });
    if (priority)
        std::erase_if(due, [&](const SearchFileStub& f) { return !isInsideAny(f.path, prefixes); });
    if (due.empty()) return std::nullopt;
    {
        std::lock_guard guard(lock_);
        visionPassRunning_ = true;
    }
    publishProgress(true);
    auto& clock = platform::Clock::shared();
    const double started = clock.uptime();
    std::vector<std::pair<std::string, SearchVisionRecord>> results;
    std::vector<std::string> withoutPicture;
    for (const auto& file : due) {
        if (!visionGateOpen()) break;
        const auto url = platform::URL::fileURL(file.path).standardized();
        if (!collaborators_.volumeIsPresent(url.path())) continue;
        auto picture = collaborators_.picture(url);
        if (!picture) {
            withoutPicture.push_back(file.path);
            continue;
        }
        if (auto record = collaborators_.analyze(*picture))
            results.emplace_back(file.path, std::move(*record));
        else
            searchIndex.perform([&] { searchIndex.recordVisionError(file.path, "vision failed"); });
    }
    searchIndex.writeVision(results, currentVisionVersion);
    searchIndex.markVisionAttempted(withoutPicture);
    const auto analysed = results.size();
    if (analysed > 0) {
        // Only complete analyses travel to the other computers.
        std::vector<std::string> paths;
        for (const auto& [path, record] : results)
            if (!record.partial) paths.push_back(path);
        if (collaborators_.uploadSearchFields && !paths.empty()) {
            platform::DispatchQueue::main().async([upload = collaborators_.uploadSearchFields,
                                                   paths = std::move(paths)] { upload(paths); });
        }
        // New labels get their translated names at the next refresh.
        collaborators_.tagLocalizer().refreshIfNeeded(false);
        emptyVisionRounds_ = 0;
        const double budget = secondsPerAnalysis * static_cast<double>(analysed);
        publishAfterWait_ = true;
        return std::max(0.0, budget - (clock.uptime() - started));
    }
    publishProgress(false);
    return afterEmptyBatch(emptyVisionRounds_, priority);
}

bool SearchIndexer::peopleGateOpen() const {
    return collaborators_.detectFaces && peopleEnabled() && !collaborators_.backgroundDelay() &&
           !collaborators_.backgroundPause() && !collaborators_.cacheBusy();
}

struct SearchIndexer::PeopleBatch {
    std::vector<std::pair<std::string, SearchPeopleRecord>> results;
    std::vector<std::string> withoutPicture;
    int embedded = 0;
};

void SearchIndexer::lookForFaces(const std::string& path, const platform::URL& url,
                                 const std::optional<platform::ImageThumbnail>& picture,
                                 PeopleBatch& batch) {
    if (!picture) {
        batch.withoutPicture.push_back(path);
        return;
    }
    auto faces = collaborators_.detectFaces(*picture);
    if (!faces) {
        auto& searchIndex = index();
        searchIndex.perform([&] { searchIndex.recordPeopleError(path, "people engine failed"); });
        return;
    }
    batch.embedded += static_cast<int>(std::count_if(
        faces->begin(), faces->end(), [](const PeopleFace& f) { return f.embedding.has_value(); }));
    const int orientation =
        collaborators_.peopleOrientation ? collaborators_.peopleOrientation(url) : 1;
    batch.results.push_back(
        {path, {std::move(*faces), std::max(picture->width, picture->height), orientation}});
}

std::optional<double> SearchIndexer::peoplePass(const std::vector<std::string>& prefixes,
                                                bool priority) {
    if (!collaborators_.detectFaces || !peopleEnabled()) return std::nullopt;
    auto& searchIndex = index();
    const double now = platform::Clock::shared().now().unixTime();
    std::vector<SearchFileStub> due;
    searchIndex.perform([&] {
        due =
            searchIndex.pendingPeople(prefixes, peopleBatch, peopleVersion, now - visionRetryAfter);
    });
    if (priority)
        std::erase_if(due, [&](const SearchFileStub& f) { return !isInsideAny(f.path, prefixes); });
    if (due.empty()) {
        // Once the whole library is looked at, the faces found so far become people.
        if (!priority) collaborators_.clusterer().flushWhenIdle();
        return std::nullopt;
    }
    {
        std::lock_guard guard(lock_);
        peoplePassRunning_ = true;
    }
    publishProgress(true);
    PeopleBatch batch;
    for (const auto& file : due) {
        if (!peopleGateOpen()) break;
        const auto url = platform::URL::fileURL(file.path).standardized();
        if (!collaborators_.volumeIsPresent(url.path())) continue;
        lookForFaces(file.path, url, collaborators_.peoplePicture(url), batch);
    }
    searchIndex.writePeople(batch.results, peopleVersion);
    searchIndex.markPeopleAttempted(batch.withoutPicture);
    publishProgress(false);
    if (batch.embedded > 0) collaborators_.clusterer().noteNewFaces(batch.embedded);
    if (!batch.results.empty()) {
        emptyPeopleRounds_ = 0;
        return 0.0;
    }
    return afterEmptyBatch(emptyPeopleRounds_, priority);
}

std::optional<platform::ImageThumbnail> SearchIndexer::largeLevelImage(const LargeLevel& level) {
    if (auto picture = level.cached()) return picture;
    platform::Semaphore finished;
    level.request([finished]() mutable { finished.signal(); });
    if (!finished.wait(largeLevelPatience)) return std::nullopt;
    return level.cached();
}

std::optional<double> SearchIndexer::peopleCoveragePass(const std::vector<std::string>& prefixes,
                                                        bool priority) {
    if (!collaborators_.detectFaces || !collaborators_.coveragePicture || !peopleEnabled())
        return std::nullopt;
    auto& searchIndex = index();
    const double now = platform::Clock::shared().now().unixTime();
    std::vector<SearchPeopleCoverageJob> jobs;
    searchIndex.perform([&] {
        jobs = searchIndex.pendingPeopleCoverage(prefixes, coverageBatch, peopleVersion,
                                                 now - coverageRetryAfter, coverageFaceBar,
                                                 coverageBestRender, detectorFloor);
    });
    if (priority)
        std::erase_if(jobs, [&](const SearchPeopleCoverageJob& job) {
            return !isInsideAny(job.stub.path, prefixes);
        });
    if (jobs.empty()) return std::nullopt;
    if (!didLogCoverageSize_) {
        didLogCoverageSize_ = true;
        SearchPeopleCoverageCounts counts;
        searchIndex.perform([&] {
            counts = searchIndex.peopleCoverageCounts(coverageBestRender, coverageFaceBar,
                                                      detectorFloor);
        });
        BufferedLogger::log(fmt::format(
            "👤 People copertura: {} volti senza vettore recuperabili in {} foto, piu' {} foto "
            "guardate sotto i {} px del rilevatore — da rigenerare a {} px; {} volti solo dal "
            "file originale",
            counts.recoverableFaces, counts.recoverablePhotos, counts.belowFloorPhotos,
            detectorFloor, coverageBestRender, counts.fileFaces));
    }
    PeopleBatch batch;
    int embeddedBefore = 0;
    for (const auto& job : jobs) {
        if (!peopleGateOpen()) break;
        const auto url = platform::URL::fileURL(job.stub.path).standardized();
        if (!collaborators_.volumeIsPresent(url.path())) continue;
        std::vector<SearchFaceRow> known;
        searchIndex.perform([&] { known = searchIndex.faces(job.stub.path); });
        const auto before = static_cast<int>(std::count_if(
            known.begin(), known.end(), [](const SearchFaceRow& f) { return f.embedding; }));
        const auto results = batch.results.size();
        lookForFaces(job.stub.path, url, collaborators_.coveragePicture(url, job.originalPixels),
                     batch);
        if (batch.results.size() > results) embeddedBefore += before;
    }
    searchIndex.writePeople(batch.results, peopleVersion);
    searchIndex.markPeopleAttempted(batch.withoutPicture);
    // Only the faces that gained a vector are news to the clustering.
    if (batch.embedded > embeddedBefore)
        collaborators_.clusterer().noteNewFaces(batch.embedded - embeddedBefore);
    // Every batch pauses; one that took nothing comes back only for files it
    // found no picture of, and gives way after its pause.
    if (batch.results.empty() && batch.withoutPicture.empty()) {
        coveragePause_ = coveragePauseSeconds;
        return std::nullopt;
    }
    return coveragePauseSeconds;
}

void SearchIndexer::setLibraryRoots(std::vector<std::string> roots, bool kick) {
    {
        std::lock_guard guard(lock_);
        libraryRoots_ = roots;
    }
    if (!kick) return;
    ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_), roots = std::move(roots)] {
        if (!weak.lock()) return;
        int changed = 0;
        auto& searchIndex = index();
        searchIndex.perform([&] { changed = searchIndex.switchOffOutside(roots); });
        if (changed <= 0) return;
        BufferedLogger::log(fmt::format(
            "🔎 SearchIndexer: {} righe fuori dai preferiti spente (restano nell'indice, spente)",
            changed));
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        publishProgress(true);
    });
}

void SearchIndexer::prioritize(const platform::URL& folder, const std::vector<BrowserItem>& items) {
    if (!indexingEnabled()) return;
    const std::string folderPath = folder.standardized().path();
    std::vector<SearchFileStub> stubs;
    for (const auto& item : items)
        if (const auto* image = item.asImage())
            stubs.push_back({image->url.standardized().path(), folderPath,
                             searchStampSeconds(image->modificationDate.unixTime()), 0});
    if (stubs.empty()) return;
    {
        std::lock_guard guard(lock_);
        std::erase(priorityPrefixes_, folderPath);
        priorityPrefixes_.insert(priorityPrefixes_.begin(), folderPath);
        if (priorityPrefixes_.size() > maxPriorityPrefixes) priorityPrefixes_.pop_back();
    }
    ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_), stubs = std::move(stubs)] {
        if (!weak.lock()) return;
        index().upsertTouched(stubs);
        publishProgress(true);
        startPumpIfNeeded();
    });
}

void SearchIndexer::setScopeRoot(std::optional<std::string> root) {
    bool changed = false;
    {
        std::lock_guard guard(lock_);
        changed = scopeRoot_ != root;
        scopeRoot_ = std::move(root);
    }
    if (changed)
        ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_)] {
            if (weak.lock()) publishProgress(true);
        });
}

void SearchIndexer::setRootAvailable(const std::string& path, bool available) {
    ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_), path, available] {
        if (!weak.lock()) return;
        const int changed = index().setAvailable(available, path);
        BufferedLogger::log(fmt::format("🔎 SearchIndexer: {} {} righe sotto {}",
                                        available ? "riaccese" : "spente", changed,
                                        logValue(path)));
        if (changed < 1) return;
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        publishProgress(true);
        if (available) startPumpIfNeeded();
    });
}

void SearchIndexer::setVolumeAvailable(const std::string& mountPoint, bool available) {
    ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_), mountPoint, available] {
        if (!weak.lock()) return;
        index().setAvailableOnMountPoint(available, mountPoint);
        publishProgress(true);
        if (available) startPumpIfNeeded();
    });
}

void SearchIndexer::ingestWalkedFiles(std::vector<SearchWalkedFile> files,
                                      const std::string& rootPath) {
    if (!indexingEnabled() || files.empty() || !isInLibrary(rootPath)) return;
    ingestQueue_.async(
        [this, weak = std::weak_ptr<int>(alive_), files = std::move(files), rootPath] {
            if (!weak.lock()) return;
            std::vector<SearchFileStub> stubs;
            stubs.reserve(files.size());
            for (const auto& f : files)
                stubs.push_back({f.path, f.rootPath, searchStampSeconds(f.modificationTime), 0});
            int added = 0;
            auto& searchIndex = index();
            searchIndex.perform([&] { added = searchIndex.insertMissing(stubs); });
            if (added < 1) return;
            BufferedLogger::log(fmt::format(
                "🔎 SearchIndexer: +{} file nuovi dalla camminata di {} (lotto da {})", added,
                logValue(platform::URL::fileURL(rootPath).lastPathComponent()), files.size()));
            publishProgress(false);
            startPumpIfNeeded();
            platform::DispatchQueue::main().async([rootPath] {
                platform::NotificationCenter::defaultCenter().post(
                    SearchIndexerDidDiscover{rootPath});
            });
        });
}

void SearchIndexer::reconcileCatalog(std::shared_ptr<const std::vector<ImageFile>> images,
                                     const std::vector<platform::URL>& favorites) {
    if (!indexingEnabled() || !images || images->empty()) return;
    std::vector<std::string> roots;
    for (const auto& url : favorites) roots.push_back(url.standardized().path());
    // The stubs are built on the ingest queue: the caller is the main thread.
    ingestQueue_.async([this, weak = std::weak_ptr<int>(alive_), images = std::move(images),
                        roots = std::move(roots)] {
        if (!weak.lock()) return;
        std::vector<SearchFileStub> stubs;
        stubs.reserve(images->size());
        for (const auto& image : *images) {
            auto path = image.url.standardized().path();
            const auto root = std::find_if(roots.begin(), roots.end(), [&](const std::string& r) {
                return isAtOrBelow(path, r);
            });
            stubs.push_back({std::move(path), root == roots.end() ? std::string() : *root,
                             searchStampSeconds(image.modificationDate.unixTime()), 0});
        }
        index().reconcileWalk(stubs, collaborators_.mountedVolumes(roots), roots);
        if (collaborators_.invalidateVocabulary) collaborators_.invalidateVocabulary();
        publishProgress(true);
        startPumpIfNeeded();
    });
}

void SearchIndexer::onIndexQueue(std::function<void(SearchIndex&)> work) {
    auto& searchIndex = index();
    searchIndex.queue().async(
        [this, weak = std::weak_ptr<int>(alive_), &searchIndex, work = std::move(work)] {
            if (!weak.lock()) return;
            work(searchIndex);
            startPumpIfNeeded();
        });
}

void SearchIndexer::fileChanged(const platform::URL& url) {
    if (!platform::FileFacts::isSidecar(url)) {
        onIndexQueue([path = url.standardized().path()](SearchIndex& searchIndex) {
            searchIndex.resetStages(path, true);
        });
        return;
    }
    onIndexQueue([sidecar = url.standardized()](SearchIndex& searchIndex) {
        // The sidecar of IMG_1.CR2 is IMG_1.CR2.xmp or IMG_1.xmp: its images
        // are the one named by the sidecar's stem and the folder's files that
        // share that stem.
        const auto stem = sidecar.deletingPathExtension();
        std::set<std::string> images{stem.path()};
        std::error_code error;
        const std::filesystem::path folder = sidecar.deletingLastPathComponent().path();
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            const auto candidate = platform::URL::fileURL(entry.path().string());
            if (platform::FileFacts::isSidecar(candidate)) continue;
            if (candidate.deletingPathExtension().lastPathComponent() == stem.lastPathComponent())
                images.insert(candidate.path());
        }
        for (const auto& image : images) searchIndex.resetStages(image, false);
    });
}

void SearchIndexer::fileRenamed(const platform::URL& from, const platform::URL& to) {
    onIndexQueue([from = from.standardized().path(),
                  to = to.standardized().path()](SearchIndex& searchIndex) {
        searchIndex.moveFile(from, to);
    });
}

void SearchIndexer::ratingOrLabelChanged(const platform::URL& url) {
    onIndexQueue([path = url.standardized().path()](SearchIndex& searchIndex) {
        searchIndex.resetStages(path, false);
    });
}

namespace {

std::optional<std::string> buildingNote(const SearchIndexer::Progress& p) {
    using platform::L10n;
    if (!p.isRunning) return std::nullopt;
    if (p.available > p.done) {
        constexpr const char* read =
            "The search index is still being built: %lld of %lld photos read so far, so more may "
            "match later.";
        return L10n::format(L10n::text(read, read), p.done, p.available);
    }
    if (p.visionEnabled && p.available > p.visionDone) {
        constexpr const char* analysed =
            "The search index is still being built: %lld of %lld photos analyzed so far, so more "
            "may match later.";
        return L10n::format(L10n::text(analysed, analysed), p.visionDone, p.available);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> searchIndexBuildingNote(const SearchIndexer::Progress& p) {
    auto note = buildingNote(p);
    // An object word finds nothing where nothing is looked at for objects.
    if (p.visionEnabled && !p.analysisModelsAvailable) {
        const std::string missing = SearchVision::pictureModelsMissingText();
        note = note ? *note + "\n" + missing : missing;
    }
    return note;
}

}  // namespace quillmarsh
