// The background search indexer: keeps the search index filled for every
// image of the favourites. Hooks from the folder manager record facts in the
// index on the serial ingest queue and start the pump, one loop on the
// background pump queue that reads metadata in batches of 50, the opened
// folders first, and steps aside while the user works or the image cache is
// busy; its waits are delays between cycles on the shared clock. One shared instance; any thread,
// its fields under its lock, which is never held across SQL or a wait. Times are seconds since
// 1970.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/search/PeopleClusterer.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchRecords.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/ImageSource.hpp"
#include "platform/Published.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/Subscription.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

class SearchTagLocalizer;

class SearchIndex;
class XMPSidecarManager;
class XMPOrientationService;

// Posted on the main queue when the indexer added images of a folder.
struct SearchIndexerDidDiscover {
    static constexpr std::string_view name = "SearchIndexerDidDiscover";
    std::optional<std::string> root{};  // the indexed folder's path
};

struct SearchWalkedFile {
    std::string path;
    std::string rootPath;
    double modificationTime = 0;  // seconds since 1970
    std::int64_t byteSize = 0;
};

// A file time as the index stores and compares it: microseconds, so that the
// walk, the opened folder and the metadata pass agree on an unchanged file.
double searchStampSeconds(double unixSeconds);

// The metadata of one file as the metadata pass reads it: the image's header
// facts and the sidecar's orientation, rating, label and keywords. None when
// the image's header cannot be read.
std::optional<SearchMetaRecord> readSearchMetadata(const platform::URL& file,
                                                   XMPOrientationService& sidecars);

class SearchIndexer {
public:
    struct Progress {
        std::int64_t total = 0;
        std::int64_t available = 0;
        std::int64_t done = 0;
        std::int64_t visionDone = 0;
        bool isVisionPass = false;
        bool visionEnabled = true;
        std::int64_t peopleDone = 0;
        bool isPeoplePass = false;
        bool peopleEnabled = false;
        // The picture models can run here: analyses are complete, not of
        // the text alone.
        bool analysisModelsAvailable = true;
        bool isRunning = false;
        std::optional<std::string> scopeRoot;

        bool operator==(const Progress&) const = default;
    };

    // What the indexer asks of the services around it.
    struct Collaborators {
        std::function<SearchIndex&()> index;
        // Seconds to wait before background work; none means go.
        std::function<std::optional<double>()> backgroundDelay;
        std::function<std::optional<double>()> backgroundPause;
        // The image cache has queued or running work.
        std::function<bool()> cacheBusy;
        std::function<bool()> tryAcquireSlot;
        std::function<void()> releaseSlot;
        // Reads one file with the pump's own sidecar reader.
        std::function<std::optional<SearchMetaRecord>(const platform::URL&, XMPOrientationService&)>
            readMetadata;
        // The picture a photo is analysed on; none when neither the cache nor
        // the file gives one.
        std::function<std::optional<platform::ImageThumbnail>(const platform::URL&)> picture;
        // The analysis of a picture; none when it failed.
        std::function<std::optional<SearchVisionRecord>(const platform::ImageThumbnail&)> analyze;
        // Whether the model helper can make a complete analysis here.
        std::function<bool()> analysisModelsAvailable;
        // The face engine: the faces in an upright picture, none when it
        // cannot work on it (the model helper's face models).
        std::function<std::optional<std::vector<PeopleFace>>(const platform::ImageThumbnail&)>
            detectFaces;
        // The EXIF orientation in which the people pictures show the file
        // (its own composed with the sidecar's): the turn back to the stored image.
        std::function<int(const platform::URL&)> peopleOrientation;
        // The picture faces are sought in (up to 2048 pixels).
        std::function<std::optional<platform::ImageThumbnail>(const platform::URL&)> peoplePicture;
        // The larger picture of the coverage pass: the file decoded at the
        // given long edge, or the best cached render when it is 0.
        std::function<std::optional<platform::ImageThumbnail>(const platform::URL&,
                                                              std::int64_t originalPixels)>
            coveragePicture;
        std::function<PeopleClusterer&()> clusterer;
        // The search languages now ("en" first).
        std::function<std::vector<std::string>()> searchLanguages;
        // The external volume holding a path is plugged in (true for the
        // start-up disk).
        std::function<bool(std::string_view path)> volumeIsPresent;
        // The mount points of the external volumes under the given roots.
        std::function<std::set<std::string>(const std::vector<std::string>& roots)> mountedVolumes;
        // The labels' names in the search languages.
        std::function<SearchTagLocalizer&()> tagLocalizer;
        // The query grammar's people and equipment lists are read again.
        std::function<void()> invalidateVocabulary;
        // A forced walk of the whole catalogue, on the main queue.
        std::function<void()> rebuildCatalog;
        // The photos whose analysis changed go to library sync, on the main queue.
        std::function<void(const std::vector<std::string>& paths)> uploadSearchFields;
        static Collaborators standard();
    };

    static constexpr int metadataBatch = 50;
    static constexpr int visionBatch = 8;
    static constexpr double visionRetryAfter = 600;
    static constexpr double secondsPerAnalysis = 0.25;
    static constexpr int emptyVisionRoundsLimit = 20;
    static constexpr int peopleBatch = 6;
    static constexpr int peopleVersion = 2;
    static constexpr int coverageBatch = 2;
    static constexpr double coverageRetryAfter = 3600;
    static constexpr double coveragePauseSeconds = 3;
    static constexpr int coverageFaceBar = 100;
    static constexpr int coverageBestRender = 2048;
    static constexpr int detectorFloor = 640;
    static constexpr double largeLevelPatience = 20;
    static constexpr double metadataFilesPerSecond = 50;
    static constexpr double progressInterval = 2;
    static constexpr std::size_t maxPriorityPrefixes = 3;

    SearchIndexer();
    explicit SearchIndexer(Collaborators collaborators);
    virtual ~SearchIndexer();
    SearchIndexer(const SearchIndexer&) = delete;
    SearchIndexer& operator=(const SearchIndexer&) = delete;

    static SearchIndexer& shared();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;

    // SearchDefaults: absent keys mean on; vision and people are off while
    // indexing is off, people also while no face engine is present.
    static bool indexingEnabled();
    static bool visionEnabled();
    static bool peopleEnabled();

    // The image cache's 2048-pixel level of a file: `cached` reads it (none
    // while missing), `request` queues it and calls `done` from the cache's
    // queues when the work ends, made or not.
    struct LargeLevel {
        std::function<std::optional<platform::ImageThumbnail>()> cached;
        std::function<void(std::function<void()> done)> request;
    };
    // The level when there is one, else queued and waited for up to
    // `largeLevelPatience` seconds of the clock; none on time-out. Blocks the
    // calling queue, never one the cache needs.
    static std::optional<platform::ImageThumbnail> largeLevelImage(const LargeLevel& level);
    // Each stores its switch, starts the pump when turned on and publishes.
    void setIndexingEnabled(bool on);
    void setVisionEnabled(bool on);
    void setPeopleEnabled(bool on);

    // The preferences' actions, on the ingest queue: every photo analysed
    // again; faces found again (people and names kept with `keepPeople`);
    // the whole index emptied and the catalogue walked again.
    void redoImageRecognition();
    void resetPeople(bool keepPeople);
    void clearIndex();
    // What the standard collaborators reach above this layer, installed at
    // launch: the forced catalogue walk that clearIndex() asks for and the
    // upload of analysed photos' search fields and the pages of documents.
    struct LaunchHooks {
        std::function<void()> rebuildCatalog;
        std::function<void(const std::vector<std::string>& paths)> uploadSearchFields;
        // Vector and page documents' pages for the Vision pass.
        SearchVision::PageRenderer renderDocumentPage;
    };
    static void installLaunchHooks(LaunchHooks hooks);
    static LaunchHooks installedLaunchHooks();

    // The favourites' paths (standardised, no trailing "/"); none until set.
    std::optional<std::vector<std::string>> libraryRoots() const;
    std::optional<std::string> scopeRoot() const;
    // The folders opened last, newest first, at most 3.
    std::vector<std::string> priorityPrefixes() const;
    // While no roots are set every path is inside.
    bool isInLibrary(std::string_view path) const;

    // Once per instance: observes file changes, renames, rating and label
    // changes, publishes the progress and starts the pump.
    virtual void start();
    bool isStarted() const;
    void startPumpIfNeeded();
    bool isPumpRunning() const;
    // Throttled to one every 2 s unless forced; equal values publish nothing.
    void publishProgress(bool force);
    const platform::Published<Progress>& progress() const { return progress_; }
    [[nodiscard]] platform::Subscription observeProgress(
        std::function<void(const Progress&)> callback, platform::SubscribeOptions options = {}) {
        return progress_.subscribe(std::move(callback), options);
    }

    // Folder hooks: each returns at once; the work runs on the ingest queue.
    // With `kick`, rows outside the roots are switched off.
    virtual void setLibraryRoots(std::vector<std::string> roots, bool kick);
    virtual void prioritize(const platform::URL& folder, const std::vector<BrowserItem>& items);
    virtual void setScopeRoot(std::optional<std::string> root);
    // Logs "🔎 SearchIndexer: riaccese|spente N righe sotto PATH".
    virtual void setRootAvailable(const std::string& path, bool available);
    virtual void setVolumeAvailable(const std::string& mountPoint, bool available);
    // Files a catalogue walk listed under one favourite: the unknown ones are added.
    virtual void ingestWalkedFiles(std::vector<SearchWalkedFile> files,
                                   const std::string& rootPath);
    // The whole of a complete catalogue walk, read on the ingest queue.
    virtual void reconcileCatalog(std::shared_ptr<const std::vector<ImageFile>> images,
                                  const std::vector<platform::URL>& favorites);

    // Rebuilds every analysed photo's label words for the search languages
    // on the language queue and stores the languages it built them for.
    void regenerateVisionText(std::string reason);
    void languagesChanged();

    // Reactions to changes, handed to the index's queue without waiting: the
    // main thread calls them while whole-catalogue work may hold that queue.
    void fileChanged(const platform::URL& url);
    void fileRenamed(const platform::URL& from, const platform::URL& to);
    void ratingOrLabelChanged(const platform::URL& url);

    const platform::DispatchQueue& ingestQueue() const { return ingestQueue_; }
    const platform::DispatchQueue& pumpQueue() const { return pumpQueue_; }
    const platform::DispatchQueue& languageQueue() const { return languageQueue_; }

protected:
    // Whether the root is one of the library roots or lies below one (every
    // root is inside while no roots are set).
    bool isInsideLibraryRoots(const std::string& rootPath) const { return isInLibrary(rootPath); }

private:
    SearchIndex& index() const { return collaborators_.index(); }
    // One cycle of the pump is one block on the pump queue; a wait is the
    // delay before the next, so no block sleeps.
    void scheduleCycle(double delay);
    void runPumpCycle();
    // The delay before the next cycle; none when the pump should end.
    std::optional<double> pumpCycle(XMPOrientationService& sidecars);
    // Returns the wait that keeps the pass at 50 files a second.
    double runMetadataBatch(const std::vector<SearchFileStub>& files,
                            XMPOrientationService& sidecars);
    bool indexingSwitchOff() const;
    void storeSwitch(const platform::DefaultsKey<bool>& key, bool on);
    // Runs on the ingest queue while the indexer lives.
    void onIngest(std::function<void()> work);
    // Runs the work on the index's queue, then starts the pump; never waits.
    void onIndexQueue(std::function<void(SearchIndex&)> work);
    // The indexing and Vision switches, the governor, the scheduler and the
    // image cache all let the next image go.
    bool visionGateOpen() const;
    // The delay before the pump comes back; none when it did no work.
    std::optional<double> visionPass(const std::vector<std::string>& prefixes, bool priority);
    bool peopleGateOpen() const;
    static std::optional<double> afterEmptyBatch(int& rounds, bool priority);
    std::optional<double> peoplePass(const std::vector<std::string>& prefixes, bool priority);
    std::optional<double> peopleCoveragePass(const std::vector<std::string>& prefixes,
                                             bool priority);
    // One batch's faces, written at its end.
    struct PeopleBatch;
    void lookForFaces(const std::string& path, const platform::URL& url,
                      const std::optional<platform::ImageThumbnail>& picture, PeopleBatch& batch);

    Collaborators collaborators_;
    mutable std::mutex lock_;
    std::optional<std::vector<std::string>> libraryRoots_;  // lock_
    std::optional<std::string> scopeRoot_;                  // lock_
    std::vector<std::string> priorityPrefixes_;             // lock_
    bool started_ = false;                                  // lock_
    bool pumpRunning_ = false;                              // lock_
    bool pumpKicked_ = false;                               // lock_: work came while it ran
    bool visionPassRunning_ = false;                        // lock_
    bool peoplePassRunning_ = false;                        // lock_
    std::optional<double> lastPublish_;                     // lock_: Clock uptime
    platform::Published<Progress> progress_;
    // The pump's own sidecar reader, for the life of one run; pump queue.
    std::shared_ptr<XMPOrientationService> sidecars_;
    int emptyVisionRounds_ = 0;        // pump queue
    int emptyPeopleRounds_ = 0;        // pump queue
    bool didLogCoverageSize_ = false;  // pump queue
    int fileCount_ = 0;  // pump queue: files read in this run, for the pause every 500
    // A batch's progress, published once its wait is over, and the pause
    // that follows it; pump queue.
    bool publishAfterWait_ = false;
    double pauseAfterPublish_ = 0;
    // The pause of a coverage batch that gave way, and what follows it: the
    // rest of the library after a priority batch, else the end of the loop;
    // pump queue.
    double coveragePause_ = 0;
    bool resumeAfterPause_ = false;
    bool endAfterPause_ = false;
    std::vector<platform::Subscription> observers_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::DispatchQueue pumpQueue_;
    platform::DispatchQueue ingestQueue_;
    platform::DispatchQueue languageQueue_;
};

// What an empty search result adds while the running indexer has photos it
// has not read (or, with analysis on, not analysed) yet: how far it is, since
// the search may match more of them later; and, with analysis on where the
// picture models cannot run, on a line of its own, that photos are not
// searched by what they show and how to get the models. None once it has
// caught up or stopped and the models run.
std::optional<std::string> searchIndexBuildingNote(const SearchIndexer::Progress& progress);

}  // namespace quillmarsh
