#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/search/SearchDefaults.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchLanguages.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/FaceEngine.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/SharedInstance.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using platform::URL;

std::vector<std::string> standardLanguages() {
    return SearchLanguages::standard().current();
}

// A 4000 × 2000 file: larger than any picture the people passes look at.
std::optional<SearchMetaRecord> largeFile(const URL&, XMPOrientationService&) {
    SearchMetaRecord r;
    r.width = 4000;
    r.height = 2000;
    return r;
}

ImageFile imageAt(const std::string& path, double mtime = 100) {
    ImageFile image;
    image.url = URL::fileURL(path);
    image.id = path;
    image.modificationDate = platform::Date::fromUnixTime(mtime);
    return image;
}

// A catalogue walk's list as the folder manager hands it over.
std::shared_ptr<const std::vector<ImageFile>> walk(std::vector<ImageFile> images) {
    return std::make_shared<const std::vector<ImageFile>>(std::move(images));
}

class SearchIndexerTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const auto& key : {SearchDefaults::indexingEnabled, SearchDefaults::visionEnabled,
                                SearchDefaults::peopleEnabled})
            platform::UserDefaults::standard().removeObject(key.key());
        indexer.reset();
        time.runUntilIdle();
        ::unsetenv("QUILLMARSH_MODEL_RUNNER");
    }
    // A model helper of its own without packages, so that the face models
    // count as there only once the test writes them into their folder.
    static std::filesystem::path useBareModelRunner() {
        const auto folder = platform::testing::makeScratchFolder("model-runner");
        std::ofstream(folder / "runner.js") << "";
        ::setenv("QUILLMARSH_MODEL_RUNNER", folder.c_str(), 1);
        const auto models = PeopleEngine::modelFolder();
        std::filesystem::create_directories(models);
        return models;
    }
    static void writeFaceModels(const std::filesystem::path& models) {
        for (const auto& name : platform::FaceEngine::modelFiles()) std::ofstream(models / name) << "x";
    }
    SearchIndexer::Collaborators fakes() {
        SearchIndexer::Collaborators c = SearchIndexer::Collaborators::standard();
        c.index = [this]() -> SearchIndex& { return *index; };
        c.backgroundDelay = [this]() -> std::optional<double> {
            if (delay > 0) return delay;
            return std::nullopt;
        };
        c.backgroundPause = [] { return std::nullopt; };
        c.cacheBusy = [] { return false; };
        c.tryAcquireSlot = [] { return true; };
        c.releaseSlot = [] {};
        c.volumeIsPresent = [](std::string_view path) { return !path.starts_with("/media/"); };
        c.mountedVolumes = [](const std::vector<std::string>&) { return std::set<std::string>{}; };
        c.tagLocalizer = [this]() -> SearchTagLocalizer& { return *localizer; };
        c.readMetadata = [this](const URL& url,
                                XMPOrientationService&) -> std::optional<SearchMetaRecord> {
            std::lock_guard lock(mutex);
            reads.push_back(url.path());
            if (url.lastPathComponent() == "garbage.jpg") return std::nullopt;
            SearchMetaRecord r;
            r.fileMTime = fileMTime;
            r.width = 10;
            r.height = 20;
            return r;
        };
        c.picture = [](const URL& url) -> std::optional<platform::ImageThumbnail> {
            if (url.lastPathComponent() == "nopicture.jpg") return std::nullopt;
            return platform::ImageThumbnail{1, 1, {0, 0, 0, 255}};
        };
        c.uploadSearchFields = [this](const std::vector<std::string>& paths) {
            uploaded.insert(uploaded.end(), paths.begin(), paths.end());
        };
        c.analyze = [this](const platform::ImageThumbnail&) -> std::optional<SearchVisionRecord> {
            ++analyses;
            if (failAnalysis) return std::nullopt;
            SearchVisionRecord r;
            r.ocrText = "words";
            r.partial = !modelsHere;
            return r;
        };
        c.analysisModelsAvailable = [this] { return modelsHere.load(); };
        return c;
    }
    // A folder of the images and other files, opened: the images' metadata is
    // read, and the clock stands still, so the next cycle waits.
    std::filesystem::path openedFolder(const char* name, std::initializer_list<const char*> images,
                                       std::initializer_list<const char*> others) {
        const auto shoot = platform::testing::makeScratchFolder(name);
        std::vector<BrowserItem> items;
        for (const char* image : images) {
            std::ofstream(shoot / image) << "x";
            items.push_back(BrowserItem::image(imageAt((shoot / image).string())));
        }
        for (const char* other : others) std::ofstream(shoot / other) << "x";
        indexer->prioritize(URL::fileURL(shoot.string(), true), items);
        time.runUntilIdle();
        return shoot;
    }
    template <class Read>
    auto onIndex(Read read) {
        decltype(read()) value{};
        index->perform([&] { value = read(); });
        return value;
    }
    PeopleClusterer::Collaborators clustererFakes() {
        PeopleClusterer::Collaborators c;
        c.index = [this]() -> SearchIndex& { return *index; };
        c.backgroundDelay = [] { return std::nullopt; };
        c.tryAcquireSlot = [] { return true; };
        c.releaseSlot = [] {};
        return c;
    }
    std::optional<IndexedImage> row(const std::string& path) {
        std::optional<IndexedImage> found;
        index->perform([&] { found = index->image(path); });
        return found;
    }

    platform::testing::TestTimeScope time;
    std::filesystem::path folder = platform::testing::makeScratchFolder("indexer");
    std::unique_ptr<SearchIndex> index = std::make_unique<SearchIndex>(folder / "search.sqlite");
    std::atomic<double> delay = 0;
    std::atomic<double> fileMTime = 100;
    std::atomic<bool> failAnalysis = false;
    std::atomic<bool> modelsHere = true;  // the model helper's labels and faces
    std::atomic<int> analyses = 0;
    std::mutex mutex;
    std::vector<std::string> reads;
    std::vector<std::string> uploaded;  // main queue
    std::unique_ptr<SearchTagLocalizer> localizer = [this] {
        auto c = SearchTagLocalizer::Collaborators::standard();
        c.index = [this]() -> SearchIndex& { return *index; };
        c.regenerateVisionText = [this](std::string reason) {
            if (indexer) indexer->regenerateVisionText(std::move(reason));
        };
        return std::make_unique<SearchTagLocalizer>(std::move(c));
    }();
    std::unique_ptr<SearchIndexer> indexer = std::make_unique<SearchIndexer>(fakes());
};

TEST_F(SearchIndexerTest, PriorityListKeepsTheThreeFoldersOpenedLast) {
    EXPECT_TRUE(SearchIndexer::indexingEnabled());  // absent means on
    for (const char* name : {"A", "B", "C", "D"})
        indexer->prioritize(URL::fileURL(fmt::format("/p/{}/", name), true),
                            {BrowserItem::image(imageAt(fmt::format("/p/{}/1.jpg", name)))});
    EXPECT_EQ(indexer->priorityPrefixes(), (std::vector<std::string>{"/p/D", "/p/C", "/p/B"}));
    indexer->prioritize(URL::fileURL("/p/B", true), {BrowserItem::image(imageAt("/p/B/1.jpg"))});
    EXPECT_EQ(indexer->priorityPrefixes(), (std::vector<std::string>{"/p/B", "/p/D", "/p/C"}));
    // Only subfolders: nothing changes and nothing is written.
    indexer->prioritize(URL::fileURL("/p/E", true),
                        {BrowserItem::folder(URL::fileURL("/p/E/s", true))});
    EXPECT_EQ(indexer->priorityPrefixes().front(), "/p/B");
    platform::UserDefaults::standard().set(SearchDefaults::indexingEnabled.key(), false);
    indexer->prioritize(URL::fileURL("/p/F", true), {BrowserItem::image(imageAt("/p/F/1.jpg"))});
    EXPECT_EQ(indexer->priorityPrefixes().front(), "/p/B");
    time.runUntilIdle();
    EXPECT_FALSE(row("/p/F/1.jpg"));
    EXPECT_FALSE(row("/p/E/s"));
}

TEST_F(SearchIndexerTest, LibraryMembershipFollowsTheRoots) {
    EXPECT_TRUE(indexer->isInLibrary("/anything"));
    indexer->setLibraryRoots({"/Volumes/Photos"}, false);
    struct Case {
        const char* path;
        bool inside;
    };
    for (const auto& c : {Case{"/Volumes/Photos", true}, Case{"/Volumes/Photos/2024/a.jpg", true},
                          Case{"/Volumes/Photos2/a.jpg", false}}) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(indexer->isInLibrary(c.path), c.inside);
    }
    indexer->setLibraryRoots({"/"}, false);
    EXPECT_TRUE(indexer->isInLibrary("/x/y.jpg"));
}

// The folder manager calls from the main thread: the walk's list is read on
// the ingest queue, each file under the first favourite that holds it.
TEST_F(SearchIndexerTest, TheEndOfAWalkIsReadOnTheIngestQueueUnderEachFilesFirstFavourite) {
    std::mutex readOn;
    std::string readOnLabel;
    auto c = fakes();
    c.mountedVolumes = [&](const std::vector<std::string>&) {
        const char* label = platform::DispatchQueue::currentLabel();
        std::lock_guard lock(readOn);
        readOnLabel = label ? label : "(none)";
        return std::set<std::string>{};
    };
    indexer = std::make_unique<SearchIndexer>(std::move(c));
    const auto images = walk({imageAt("/lib/a.jpg"), imageAt("/lib/nested/b.jpg"),
                              imageAt("/lib2/c.jpg"), imageAt("/elsewhere/d.jpg")});
    indexer->reconcileCatalog(images,
                              {URL::fileURL("/lib", true), URL::fileURL("/lib/nested", true),
                               URL::fileURL("/lib2", true)});
    time.runUntilIdle();
    EXPECT_EQ(images.use_count(), 1);  // the ingest queue let go of the list
    {
        std::lock_guard lock(readOn);
        EXPECT_EQ(readOnLabel, "com.brambleton.search-ingest");
    }
    const std::pair<const char*, const char*> roots[] = {
        {"/lib/a.jpg", "/lib"},
        {"/lib/nested/b.jpg", "/lib"},
        {"/lib2/c.jpg", "/lib2"},
        {"/elsewhere/d.jpg", ""},
    };
    for (const auto& [path, root] : roots) {
        SCOPED_TRACE(path);
        const auto stored = row(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->rootPath, root);
    }
}

TEST_F(SearchIndexerTest, OpenedFolderIsReadFirstAtFiftyFilesASecondAndProgressFollows) {
    std::vector<ImageFile> elsewhere;
    for (int i = 0; i < 60; ++i)
        elsewhere.push_back(imageAt(fmt::format("/lib/other/{:02}.jpg", i)));
    indexer->reconcileCatalog(walk(elsewhere), {URL::fileURL("/lib", true)});
    // The catalogue's walk started the pump; it reads the first batch at once.
    time.runUntilIdle();
    std::vector<BrowserItem> opened;
    for (int i = 0; i < 3; ++i)
        opened.push_back(BrowserItem::image(imageAt(fmt::format("/lib/open/{}.jpg", i))));
    opened.push_back(BrowserItem::image(imageAt("/lib/open/garbage.jpg")));
    indexer->prioritize(URL::fileURL("/lib/open", true), opened);
    time.runUntilIdle();
    EXPECT_EQ(reads.size(), 50u);  // the next batch waits its second
    time.advanceAndRun(1.0);
    ASSERT_GE(reads.size(), 54u);
    for (std::size_t i = 50; i < 54; ++i)
        EXPECT_TRUE(reads[i].starts_with("/lib/open/")) << reads[i];
    time.advanceAndRun(1.0);
    EXPECT_EQ(reads.size(), 64u);
    EXPECT_EQ(row("/lib/open/garbage.jpg")->error, "metadata unreadable");
    // The opened folder is analysed before the metadata of the rest is done.
    EXPECT_EQ(row("/lib/open/0.jpg")->stages.rawValue, 7);
    EXPECT_EQ(row("/lib/open/0.jpg")->ocrText, "words");
    EXPECT_FALSE(row("/lib/other/59.jpg")->stages.contains(SearchStage::vision));
    for (int second = 0; second < 40 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_FALSE(indexer->isPumpRunning());
    const auto progress = indexer->progress().get();
    EXPECT_EQ(progress.total, 64);
    EXPECT_EQ(progress.done, 63);
    EXPECT_EQ(progress.visionDone, 63);
    EXPECT_FALSE(progress.isRunning);
    // The unreadable file stays behind, yet the index is no longer being built.
    EXPECT_FALSE(searchIndexBuildingNote(progress));
}

// A batch's progress is published once the batch's second is over, before
// the next batch reads; publications stay 2 s apart.
TEST_F(SearchIndexerTest, MetadataProgressIsPublishedAfterTheBatchesWait) {
    std::vector<ImageFile> images;
    for (int i = 0; i < 200; ++i) images.push_back(imageAt(fmt::format("/lib/all/{:03}.jpg", i)));
    indexer->reconcileCatalog(walk(images), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    EXPECT_EQ(reads.size(), 50u);
    time.advanceAndRun(1.0);
    EXPECT_EQ(reads.size(), 100u);
    time.advanceAndRun(1.0);
    EXPECT_EQ(reads.size(), 150u);
    // Published at 2 s, when the second batch's wait ended: 100 read.
    EXPECT_EQ(indexer->progress().get().done, 100);
    EXPECT_TRUE(indexer->progress().get().isRunning);
}

TEST(SearchIndexBuildingNoteTest, SaysHowFarTheRunningIndexerIs) {
    struct Case {
        bool running;
        std::int64_t available, done, visionDone;
        bool visionOn;
        std::optional<std::string> note;
    };
    const std::string more = " so far, so more may match later.";
    const std::string built = "The search index is still being built: ";
    const Case cases[] = {
        {true, 60'000, 1'200, 0, true, built + "1200 of 60000 photos read" + more},
        {true, 60'000, 60'000, 25'000, true, built + "25000 of 60000 photos analyzed" + more},
        {true, 60'000, 60'000, 25'000, false, std::nullopt},  // analysis off: nothing pending
        {true, 60'000, 60'000, 60'000, true, std::nullopt},   // caught up
        {false, 60'000, 1'200, 0, true, std::nullopt},        // stopped: no more is coming
        {true, 0, 0, 0, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SearchIndexer::Progress p;
        p.isRunning = c.running;
        p.total = p.available = c.available;
        p.done = c.done;
        p.visionDone = c.visionDone;
        p.visionEnabled = c.visionOn;
        EXPECT_EQ(searchIndexBuildingNote(p), c.note) << c.available << " " << c.done;
    }
}

// Where the picture models cannot run, an empty result says that photos are
// not searched by what they show and how to get the models, whether or not
// the index is still being built; with the analysis off it says nothing of it.
TEST(SearchIndexBuildingNoteTest, SaysWhereThePictureModelsCannotRun) {
    SearchIndexer::Progress p;
    p.total = p.available = p.done = p.visionDone = 278;
    p.analysisModelsAvailable = false;
    const auto note = searchIndexBuildingNote(p);
    ASSERT_TRUE(note);
    EXPECT_EQ(*note, SearchVision::pictureModelsMissingText());
    EXPECT_NE(note->find("cannot run"), std::string::npos);
    EXPECT_NE(note->find("scripts/deps"), std::string::npos);
    p.isRunning = true;
    p.visionDone = 268;
    EXPECT_EQ(searchIndexBuildingNote(p),
              "The search index is still being built: 268 of 278 photos analyzed so far, so "
              "more may match later.\n" +
                  *note);
    p.visionEnabled = false;
    EXPECT_EQ(searchIndexBuildingNote(p), std::nullopt);
}

// Where QUILLMARSH_MODEL_RUNNER names a folder without the model helper (or
// a relative path), the text names the variable and its value, not the
// source folder's script.
TEST(SearchIndexBuildingNoteTest, AMisnamedHelperFolderIsNamed) {
    const char* set = std::getenv("QUILLMARSH_MODEL_RUNNER");
    const std::optional<std::string> saved = set ? std::optional<std::string>(set) : std::nullopt;
    const auto folder = platform::testing::makeScratchFolder("misnamed-runner");
    const auto empty = (folder / "empty").string();
    const auto helper = folder / "helper";
    std::filesystem::create_directories(folder / "empty");
    std::filesystem::create_directories(helper);
    std::ofstream(helper / "runner.js") << "";
    for (const std::string& named : {empty, std::string("tools/model-runner")}) {
        ::setenv("QUILLMARSH_MODEL_RUNNER", named.c_str(), 1);
        const auto text = SearchVision::pictureModelsMissingText();
        EXPECT_NE(text.find("QUILLMARSH_MODEL_RUNNER names “" + named + "”"), std::string::npos)
            << text;
        EXPECT_EQ(text.find("scripts/deps"), std::string::npos) << text;
    }
    ::setenv("QUILLMARSH_MODEL_RUNNER", helper.c_str(), 1);
    EXPECT_NE(SearchVision::pictureModelsMissingText().find("scripts/deps"), std::string::npos);
    saved ? ::setenv("QUILLMARSH_MODEL_RUNNER", saved->c_str(), 1)
          : ::unsetenv("QUILLMARSH_MODEL_RUNNER");
}

TEST_F(SearchIndexerTest, PumpWaitsWhileTheUserWorksAndStopsWhenSwitchedOff) {
    delay = 3;
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    EXPECT_TRUE(reads.empty());
    EXPECT_TRUE(indexer->isPumpRunning());
    delay = 0;
    time.advanceAndRun(3.0);
    EXPECT_EQ(reads.size(), 1u);

    indexer->setIndexingEnabled(false);
    indexer->prioritize(URL::fileURL("/lib", true), {BrowserItem::image(imageAt("/lib/b.jpg"))});
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg"), imageAt("/lib/c.jpg")}),
                              {URL::fileURL("/lib", true)});
    indexer->startPumpIfNeeded();
    time.advanceAndRun(5.0);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_FALSE(row("/lib/c.jpg"));
    EXPECT_FALSE(indexer->progress().get().visionEnabled);
}

TEST_F(SearchIndexerTest, StoredTimeIsTheWalksSoAnUnchangedFileSettles) {
    fileMTime = 0;  // the reader found no time
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg", 1234.5678901)}),
                              {URL::fileURL("/lib", true)});
    time.advanceAndRun(2.0);
    ASSERT_TRUE(row("/lib/a.jpg")->stages.contains(SearchStage::meta));
    EXPECT_DOUBLE_EQ(row("/lib/a.jpg")->fileMTime, 1234.567890);
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg", 1234.5678901)}),
                              {URL::fileURL("/lib", true)});
    // The analysis follows the faces' look, which waits 2 s for a batch without pictures.
    time.advanceAndRun(2.0);
    time.advanceAndRun(2.0);
    EXPECT_EQ(reads.size(), 1u);
    EXPECT_TRUE(row("/lib/a.jpg")->stages.contains(SearchStage::meta | SearchStage::vision));
}

TEST_F(SearchIndexerTest, SidecarChangesReindexTheirImagesFoundInTheFolder) {
    const auto shoot =
        openedFolder("shoot", {"IMG_1.CR2", "IMG_1.JPG", "IMG_2.CR2"}, {"IMG_1.xmp"});
    const auto path = [&](const char* name) { return (shoot / name).string(); };
    SearchVisionRecord vision;
    vision.searchText = "dog";
    index->writeVision({{path("IMG_1.CR2"), vision}}, 1);

    indexer->fileChanged(URL::fileURL(path("IMG_1.xmp")));
    EXPECT_EQ(row(path("IMG_1.CR2"))->stages.rawValue, 6);  // metadata only
    EXPECT_EQ(row(path("IMG_1.JPG"))->stages.rawValue, 0);
    EXPECT_EQ(row(path("IMG_2.CR2"))->stages.rawValue, 1);
    time.runUntilIdle();
    indexer->fileChanged(URL::fileURL(path("IMG_2.CR2.xmp")));
    EXPECT_EQ(row(path("IMG_2.CR2"))->stages.rawValue, 0);
    indexer->fileChanged(URL::fileURL(path("IMG_1.CR2")));
    EXPECT_EQ(row(path("IMG_1.CR2"))->stages.rawValue, 0);
    EXPECT_EQ(row(path("IMG_1.CR2"))->visionText, "");

    indexer->fileRenamed(URL::fileURL(path("IMG_1.JPG")), URL::fileURL(path("beach.jpg")));
    EXPECT_TRUE(row(path("beach.jpg")));
}

// Whole-catalogue work may hold the index's queue for long: the reactions to
// changes, called on the main thread, return at once and are done after it.
TEST_F(SearchIndexerTest, ChangeReactionsNeverWaitForTheIndexQueue) {
    const auto shoot = openedFolder("held", {"a.jpg", "b.jpg", "c.jpg"}, {"c.xmp"});
    const auto path = [&](const char* name) { return (shoot / name).string(); };
    ASSERT_EQ(row(path("a.jpg"))->stages.rawValue, 1);
    delay = 5;  // the pump stays out of the way

    platform::Semaphore held;
    platform::Semaphore release;
    index->queue().async([&] {
        held.signal();
        release.wait();
    });
    held.wait();
    auto reactions = std::async(std::launch::async, [&] {
        indexer->fileChanged(URL::fileURL(path("a.jpg")));
        indexer->fileChanged(URL::fileURL(path("c.xmp")));
        indexer->ratingOrLabelChanged(URL::fileURL(path("b.jpg")));
        indexer->fileRenamed(URL::fileURL(path("b.jpg")), URL::fileURL(path("d.jpg")));
    });
    const bool returned = reactions.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.signal();
    reactions.wait();
    EXPECT_TRUE(returned) << "a reaction waited for the held queue";
    EXPECT_EQ(row(path("a.jpg"))->stages.rawValue, 0);
    EXPECT_EQ(row(path("c.jpg"))->stages.rawValue, 0);
    EXPECT_FALSE(row(path("b.jpg")));
    EXPECT_EQ(row(path("d.jpg"))->stages.rawValue, 0);
}

TEST_F(SearchIndexerTest, WalkBatchesAddOnlyUnknownFilesAndTellTheFolderManager) {
    std::vector<std::string> roots;
    auto subscription =
        platform::NotificationCenter::defaultCenter().observe<SearchIndexerDidDiscover>(
            [&](const SearchIndexerDidDiscover& n) { roots.push_back(n.root.value()); });
    indexer->setLibraryRoots({"/lib"}, false);
    indexer->ingestWalkedFiles({{"/lib/a.jpg", "/lib", 1, 0}}, "/lib");
    indexer->ingestWalkedFiles({{"/lib/a.jpg", "/lib", 1, 0}}, "/lib");
    indexer->ingestWalkedFiles({{"/elsewhere/b.jpg", "/elsewhere", 1, 0}}, "/elsewhere");
    time.runUntilIdle();
    EXPECT_EQ(roots, (std::vector<std::string>{"/lib"}));
    EXPECT_FALSE(row("/elsewhere/b.jpg"));

    indexer->setRootAvailable("/lib", false);
    time.runUntilIdle();
    EXPECT_FALSE(row("/lib/a.jpg")->available);
    indexer->setLibraryRoots({"/other"}, true);
    indexer->setRootAvailable("/lib", true);
    time.runUntilIdle();
    EXPECT_TRUE(row("/lib/a.jpg")->available);
}

TEST_F(SearchIndexerTest, AnalysedPhotosGoToLibrarySync) {
    indexer->reconcileCatalog(walk({imageAt("/lib/nopicture.jpg"), imageAt("/lib/a.jpg")}),
                              {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_EQ(uploaded, std::vector<std::string>{"/lib/a.jpg"});
}

// Without the model helper a photo is analysed for its text alone: marked
// as such beside its version, never sent to the other computers, left alone while
// the helper is missing and analysed again once it can run.
TEST_F(SearchIndexerTest, AnalysesWithoutTheModelHelperAreTakenAgainOnceItRuns) {
    const auto settle = [&] {
        indexer->startPumpIfNeeded();
        for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second)
            time.advanceAndRun(1.0);
    };
    modelsHere = false;
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    settle();
    ASSERT_EQ(analyses, 1);
    ASSERT_TRUE(row("/lib/a.jpg")->stages.contains(SearchStage::vision));
    // Version 1 as every analysis, marked as made without the helper.
    EXPECT_EQ(row("/lib/a.jpg")->visionVersion, 1);
    EXPECT_TRUE(row("/lib/a.jpg")->visionPartial);
    // What the settings and the inspector show knows the analysis was partial.
    EXPECT_FALSE(indexer->progress().get().analysisModelsAvailable);
    EXPECT_TRUE(uploaded.empty());
    EXPECT_FALSE(SearchVision::searchFields("/lib/a.jpg", "here", index.get()));

    time.clock().advance(SearchIndexer::visionRetryAfter + 1);
    settle();
    EXPECT_EQ(analyses, 1);

    modelsHere = true;
    settle();
    EXPECT_EQ(analyses, 2);
    EXPECT_TRUE(indexer->progress().get().analysisModelsAvailable);
    EXPECT_EQ(row("/lib/a.jpg")->visionVersion, 1);
    EXPECT_FALSE(row("/lib/a.jpg")->visionPartial);
    EXPECT_EQ(uploaded, std::vector<std::string>{"/lib/a.jpg"});
    EXPECT_TRUE(SearchVision::searchFields("/lib/a.jpg", "here", index.get()));
}

// An analysis received from another computer is current: a computer with
// the model helper does not make its own.
TEST_F(SearchIndexerTest, AReceivedAnalysisIsKeptWhereTheHelperRuns) {
    platform::UserDefaults::standard().set(SearchDefaults::visionEnabled.key(), false);
    indexer->reconcileCatalog(walk({imageAt("/lib/b.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    const auto count = SearchVision::applyRemoteSearchFields(
        {{"/lib/b.jpg", librarykit::BTAssetSearchFields{{}, {}, "", 0, 1, "studio-mac", {}}}},
        index.get(), localizer.get());
    ASSERT_EQ(count.vision, 1);

    time.clock().advance(SearchIndexer::visionRetryAfter + 1);
    platform::UserDefaults::standard().removeObject(SearchDefaults::visionEnabled.key());
    indexer->startPumpIfNeeded();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_EQ(analyses, 0);
    EXPECT_EQ(row("/lib/b.jpg")->visionVersion, 1);
    EXPECT_EQ(row("/lib/b.jpg")->visionDevice, "studio-mac");
}

TEST_F(SearchIndexerTest, VisionPassRetriesPhotosWithoutAPictureAndRecordsFailures) {
    indexer->reconcileCatalog(walk({imageAt("/lib/nopicture.jpg"), imageAt("/lib/a.jpg")}),
                              {URL::fileURL("/lib", true)});
    failAnalysis = true;
    time.runUntilIdle();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_FALSE(indexer->isPumpRunning());
    EXPECT_EQ(row("/lib/a.jpg")->visionError, "vision failed");
    EXPECT_FALSE(row("/lib/nopicture.jpg")->visionError);
    EXPECT_TRUE(row("/lib/nopicture.jpg")->visionAt);

    // Ten minutes on, the photo without a picture is tried again; the failed
    // one waits for a reset.
    failAnalysis = false;
    time.clock().advance(SearchIndexer::visionRetryAfter);
    index->perform([&] { index->resetStages("/lib/a.jpg", false); });
    platform::UserDefaults::standard().set(SearchDefaults::visionEnabled.key(), false);
    indexer->startPumpIfNeeded();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_FALSE(row("/lib/a.jpg")->stages.contains(SearchStage::vision));
    platform::UserDefaults::standard().removeObject(SearchDefaults::visionEnabled.key());
    const double before = row("/lib/nopicture.jpg")->visionAt->unixTime();
    indexer->startPumpIfNeeded();
    for (int second = 0; second < 10 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_GT(row("/lib/nopicture.jpg")->visionAt->unixTime(), before);
    EXPECT_EQ(row("/lib/a.jpg")->visionError, "vision failed");
}

TEST_F(SearchIndexerTest, StartRebuildsLabelWordsWhenTheSearchLanguagesChanged) {
    platform::UserDefaults::standard().removeObject(SearchLanguages::indexedKey.key());
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    SearchVisionRecord vision;
    vision.tags = {{"golden retriever", 0.9}};
    index->writeVision({{"/lib/a.jpg", vision}}, 1);
    ASSERT_EQ(row("/lib/a.jpg")->visionText, "");
    indexer->start();
    indexer->start();
    time.runUntilIdle();
    EXPECT_EQ(row("/lib/a.jpg")->visionText, "golden retriever golden retriever");
    const auto stored =
        platform::UserDefaults::standard().arrayForKey(SearchLanguages::indexedKey.key());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), standardLanguages().size());
    platform::UserDefaults::standard().removeObject(SearchLanguages::indexedKey.key());
}

TEST_F(SearchIndexerTest, PeoplePassStoresFacesOnlyWithBothModelsAndAnEngine) {
    const auto models = useBareModelRunner();
    std::atomic<int> looked = 0;
    auto c = fakes();
    c.peoplePicture = [](const URL&) {
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{4, 2, std::vector<std::uint8_t>(32)});
    };
    c.detectFaces = [&](const platform::ImageThumbnail&) -> std::optional<std::vector<PeopleFace>> {
        ++looked;
        PeopleFace f;
        f.width = f.height = 0.5;
        f.embedding = std::vector<float>{1, 0};
        return std::vector<PeopleFace>{f};
    };
    PeopleClusterer clusterer(clustererFakes());
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    indexer = std::make_unique<SearchIndexer>(c);
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    for (int second = 0; second < 30 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_EQ(looked, 0);  // no models: no people pass
    EXPECT_FALSE(SearchIndexer::peopleEnabled());

    writeFaceModels(models);
    EXPECT_TRUE(SearchIndexer::peopleEnabled());
    indexer->startPumpIfNeeded();
    for (int second = 0; second < 30 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_EQ(looked, 1);
    EXPECT_TRUE(row("/lib/a.jpg")->stages.contains(SearchStage::people));
    EXPECT_EQ(row("/lib/a.jpg")->faceCount, 1);
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

TEST_F(SearchIndexerTest, TwoPhotosOfOneFaceInTheOpenedFolderMakeAPersonOnceAnalysed) {
    const auto models = useBareModelRunner();
    writeFaceModels(models);
    auto c = fakes();
    c.peoplePicture = [](const URL& url) {
        // The face is in the first and the last photo, apart in the order.
        const auto name = url.lastPathComponent();
        const std::uint8_t face = name == "a.jpg" || name == "t.jpg";
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{4, 2, std::vector<std::uint8_t>(32, face)});
    };
    c.detectFaces =
        [](const platform::ImageThumbnail& p) -> std::optional<std::vector<PeopleFace>> {
        if (p.rgba.front() == 0) return std::vector<PeopleFace>{};
        PeopleFace f;
        f.width = f.height = 0.5;
        f.sizePixels = 400;
        f.embedding = std::vector<float>{1, 0};
        return std::vector<PeopleFace>{f};
    };
    PeopleClusterer clusterer(clustererFakes());
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    indexer = std::make_unique<SearchIndexer>(c);
    const auto shoot = openedFolder(
        "faces-first",
        {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg", "f.jpg", "g.jpg", "h.jpg", "i.jpg", "j.jpg",
         "k.jpg", "l.jpg", "m.jpg", "n.jpg", "o.jpg", "p.jpg", "q.jpg", "r.jpg", "s.jpg", "t.jpg"},
        {});
    std::size_t people = 0;
    for (int second = 0; second < 60 && people == 0; ++second) {
        time.advanceAndRun(1.0);
        clusterer.queue().sync([] {});
        // No photo's faces are looked for before its analysis is stored.
        for (char letter = 'a'; letter <= 't'; ++letter) {
            const auto name = std::string(1, letter) + ".jpg";
            const auto stored = row((shoot / name).string());
            if (stored && stored->stages.contains(SearchStage::people)) {
                EXPECT_TRUE(stored->stages.contains(SearchStage::vision)) << name;
            }
        }
        people = onIndex([&] { return index->people(false).size(); });
    }
    EXPECT_EQ(people, 1u);
    for (int second = 0; second < 60 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    EXPECT_EQ(analyses, 20);
    // The people pass, after the analysis, counts the faces it stored.
    EXPECT_EQ(row((shoot / "t.jpg").string())->faceCount, 1);
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

TEST_F(SearchIndexerTest, PeopleAreGroupedOnlyOnceTheWholeLibraryIsLookedAt) {
    const auto models = useBareModelRunner();
    writeFaceModels(models);
    auto c = fakes();
    c.peoplePicture = [](const URL&) {
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{1, 1, {0, 0, 0, 255}});
    };
    c.detectFaces = [](const platform::ImageThumbnail&) -> std::optional<std::vector<PeopleFace>> {
        return std::vector<PeopleFace>{};
    };
    std::atomic<int> rounds = 0;
    auto clustering = clustererFakes();
    clustering.backgroundDelay = [&]() -> std::optional<double> {
        ++rounds;
        return std::nullopt;
    };
    PeopleClusterer clusterer(clustering);
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    indexer = std::make_unique<SearchIndexer>(c);
    // A photo elsewhere in the library, then the opened folder's photo.
    const auto elsewhere = platform::testing::makeScratchFolder("elsewhere") / "x.jpg";
    std::ofstream(elsewhere) << "x";
    index->upsertTouched({{elsewhere.string(), elsewhere.parent_path().string(), 100, 1}});
    openedFolder("opened-people", {"a.jpg"}, {});
    for (int step = 0; step < 600 && indexer->isPumpRunning(); ++step) {
        time.advanceAndRun(0.1);
        clusterer.queue().sync([] {});
        const auto other = row(elsewhere.string());
        if (other && !other->stages.contains(SearchStage::people)) {
            EXPECT_EQ(rounds, 0) << "a round while the library still had photos to look at";
        }
    }
    EXPECT_FALSE(indexer->isPumpRunning());
    EXPECT_EQ(rounds, 1);
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

// The coverage pass's 2048-pixel level: read at once when cached, else queued
// on the cache and waited for, giving up after the patience on the clock.
TEST(SearchIndexerLargeLevelTest, WaitsForTheQueuedLevelUpToItsPatience) {
    struct Case {
        const char* name;
        bool cachedAtStart;
        bool requestFinishes;
        bool requestMakesLevel;
        bool expectPicture;
        int expectRequests;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"cached", true, true, true, true, 0},
             {"made by the cache", false, true, true, true, 1},
             {"cache could not make it", false, true, false, false, 1},
             {"cache never answers", false, false, false, false, 1},
         }) {
        SCOPED_TRACE(c.name);
        platform::testing::TestTimeScope time;
        platform::DispatchQueue cacheQueue("test.cache");
        std::atomic<bool> present = c.cachedAtStart;
        std::atomic<int> requests = 0;
        std::atomic<double> requestedAt = 0, returnedAt = 0;
        std::atomic<bool> finished = false;
        std::optional<platform::ImageThumbnail> picture;
        const SearchIndexer::LargeLevel level{[&]() -> std::optional<platform::ImageThumbnail> {
                                                  if (!present) return std::nullopt;
                                                  return platform::ImageThumbnail{2048, 1365, {}};
                                              },
                                              [&](std::function<void()> done) {
                                                  ++requests;
                                                  requestedAt = time.clock().uptime();
                                                  if (!c.requestFinishes) return;
                                                  cacheQueue.async([&, done = std::move(done)] {
                                                      if (c.requestMakesLevel) present = true;
                                                      done();
                                                  });
                                              }};
        std::thread pump([&] {
            picture = SearchIndexer::largeLevelImage(level);
            returnedAt = time.clock().uptime();
            finished = true;
        });
        // Only a request nobody answers needs the clock to move: moving it
        // meanwhile could outrun the cache queue's answer.
        if (!c.requestFinishes)
            while (!finished) time.clock().advance(1.0);
        pump.join();
        cacheQueue.sync([] {});
        EXPECT_EQ(picture.has_value(), c.expectPicture);
        EXPECT_EQ(requests, c.expectRequests);
        if (!c.requestFinishes) {
            EXPECT_GE(returnedAt - requestedAt, SearchIndexer::largeLevelPatience);
        }
    }
}

TEST_F(SearchIndexerTest, CoveragePassLooksAgainAtPhotosSeenTooSmall) {
    const auto models = useBareModelRunner();
    writeFaceModels(models);
    std::mutex looked;
    std::vector<std::pair<std::string, std::int64_t>> larger;
    auto c = fakes();
    c.peoplePicture = [](const URL&) {
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{512, 256, std::vector<std::uint8_t>(512 * 256 * 4)});
    };
    c.peopleOrientation = [](const URL&) { return 6; };  // turned by the file or sidecar
    c.coveragePicture = [&](const URL& url,
                            std::int64_t pixels) -> std::optional<platform::ImageThumbnail> {
        std::lock_guard guard(looked);
        larger.emplace_back(url.lastPathComponent(), pixels);
        if (url.lastPathComponent() == "hidden.jpg") return std::nullopt;
        return platform::ImageThumbnail{2048, 1024, {}};
    };
    // Faces are found on small pictures, but a vector needs a large one.
    c.detectFaces =
        [](const platform::ImageThumbnail& p) -> std::optional<std::vector<PeopleFace>> {
        PeopleFace f;
        f.width = f.height = 0.2;
        f.sizePixels = p.width / 5;
        if (p.width >= 2048) f.embedding = std::vector<float>{1, 0};
        return std::vector<PeopleFace>{f};
    };
    PeopleClusterer clusterer(clustererFakes());
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    c.readMetadata = largeFile;
    indexer = std::make_unique<SearchIndexer>(c);
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg"), imageAt("/lib/hidden.jpg")}),
                              {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    const auto pumpUntilIdle = [&] {
        for (int second = 0; second < 60 && indexer->isPumpRunning(); ++second)
            time.advanceAndRun(1.0);
        EXPECT_FALSE(indexer->isPumpRunning());
    };
    pumpUntilIdle();
    {
        std::lock_guard guard(looked);
        EXPECT_TRUE(larger.empty());  // a fresh people result waits an hour
    }
    time.advanceAndRun(SearchIndexer::coverageRetryAfter + 1);
    indexer->startPumpIfNeeded();
    pumpUntilIdle();
    {
        std::lock_guard guard(looked);
        std::sort(larger.begin(), larger.end());
        // Each once: looked at below the detector floor, the best render will do.
        EXPECT_EQ(larger, (std::vector<std::pair<std::string, std::int64_t>>{{"a.jpg", 0},
                                                                             {"hidden.jpg", 0}}));
    }
    std::vector<SearchFaceRow> a, hidden;
    index->perform([&] {
        a = index->faces("/lib/a.jpg");
        hidden = index->faces("/lib/hidden.jpg");
    });
    ASSERT_EQ(a.size(), 1u);
    EXPECT_TRUE(a[0].embedding);
    // The export turns the boxes back into the stored image by this.
    EXPECT_EQ(onIndex([&] { return index->namedFaces("/lib/a.jpg").orientation; }), 6);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_FALSE(hidden[0].embedding);  // kept from the people pass
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

// A coverage batch that neither got faces nor met a file without a picture
// (here its volume went away) leaves the pump instead of coming back.
TEST_F(SearchIndexerTest, CoverageBatchThatTookNothingLeavesThePump) {
    const auto models = useBareModelRunner();
    writeFaceModels(models);
    std::atomic<bool> mounted = true;
    std::atomic<int> looked = 0;
    auto c = fakes();
    c.volumeIsPresent = [&](std::string_view) { return mounted.load(); };
    c.peoplePicture = [](const URL&) {
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{512, 256, std::vector<std::uint8_t>(512 * 256 * 4)});
    };
    c.coveragePicture = [&](const URL&, std::int64_t) -> std::optional<platform::ImageThumbnail> {
        ++looked;
        return platform::ImageThumbnail{2048, 1024, {}};
    };
    c.detectFaces = [](const platform::ImageThumbnail&) {
        return std::optional<std::vector<PeopleFace>>(std::vector<PeopleFace>{});
    };
    PeopleClusterer clusterer(clustererFakes());
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    c.readMetadata = largeFile;
    indexer = std::make_unique<SearchIndexer>(c);
    indexer->reconcileCatalog(walk({imageAt("/lib/a.jpg")}), {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    const auto pumpUntilIdle = [&](const char* stage) {
        for (int second = 0; second < 60 && indexer->isPumpRunning(); ++second)
            time.advanceAndRun(1.0);
        EXPECT_FALSE(indexer->isPumpRunning()) << stage;
    };
    pumpUntilIdle("the people pass");
    // Looked at on a 512-pixel picture: due for a larger one after an hour.
    mounted = false;
    time.advanceAndRun(SearchIndexer::coverageRetryAfter + 1);
    indexer->startPumpIfNeeded();
    // The batch that took nothing pauses 3 s like every other, then gives way.
    time.runUntilIdle();
    EXPECT_TRUE(indexer->isPumpRunning());
    time.advanceAndRun(SearchIndexer::coveragePauseSeconds - 0.1);
    EXPECT_TRUE(indexer->isPumpRunning());
    time.advanceAndRun(0.1);
    EXPECT_FALSE(indexer->isPumpRunning());
    EXPECT_EQ(looked, 0);
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

TEST_F(SearchIndexerTest, APriorityCoverageBatchThatTookNothingPausesBeforeTheRestOfTheLibrary) {
    const auto models = useBareModelRunner();
    writeFaceModels(models);
    std::atomic<bool> openMounted = true;
    auto c = fakes();
    c.volumeIsPresent = [&](std::string_view path) {
        return openMounted.load() || !path.starts_with("/lib/open/");
    };
    c.peoplePicture = [](const URL&) {
        return std::optional<platform::ImageThumbnail>(
            platform::ImageThumbnail{512, 256, std::vector<std::uint8_t>(512 * 256 * 4)});
    };
    c.coveragePicture = [](const URL&, std::int64_t) -> std::optional<platform::ImageThumbnail> {
        return platform::ImageThumbnail{2048, 1024, {}};
    };
    c.detectFaces = [](const platform::ImageThumbnail&) {
        return std::optional<std::vector<PeopleFace>>(std::vector<PeopleFace>{});
    };
    c.readMetadata = [this](const URL& url, XMPOrientationService& sidecars) {
        std::lock_guard lock(mutex);
        reads.push_back(url.path());
        return largeFile(url, sidecars);
    };
    PeopleClusterer clusterer(clustererFakes());
    c.clusterer = [&]() -> PeopleClusterer& { return clusterer; };
    indexer = std::make_unique<SearchIndexer>(c);
    indexer->prioritize(URL::fileURL("/lib/open", true),
                        {BrowserItem::image(imageAt("/lib/open/a.jpg"))});
    time.runUntilIdle();
    for (int second = 0; second < 60 && indexer->isPumpRunning(); ++second) time.advanceAndRun(1.0);
    ASSERT_FALSE(indexer->isPumpRunning());
    // An hour later the opened photo is due for a larger look, but its disk is
    // away, while a new photo elsewhere waits for its metadata.
    openMounted = false;
    time.advanceAndRun(SearchIndexer::coverageRetryAfter + 1);
    const auto readsOfOther = [&] {
        std::lock_guard lock(mutex);
        return std::count(reads.begin(), reads.end(), "/lib/other/b.jpg");
    };
    indexer->reconcileCatalog(walk({imageAt("/lib/open/a.jpg"), imageAt("/lib/other/b.jpg")}),
                              {URL::fileURL("/lib", true)});
    time.runUntilIdle();
    EXPECT_EQ(readsOfOther(), 0);
    time.advanceAndRun(SearchIndexer::coveragePauseSeconds - 0.1);
    EXPECT_EQ(readsOfOther(), 0);
    time.advanceAndRun(0.1);
    EXPECT_EQ(readsOfOther(), 1);
    std::filesystem::remove_all(models);
    clusterer.queue().sync([] {});
}

TEST_F(SearchIndexerTest, PreferenceActionsResetWhatTheyNameAndTellWhoReadsIt) {
    int invalidated = 0, rebuilt = 0, announced = 0;
    auto c = fakes();
    c.invalidateVocabulary = [&] { ++invalidated; };
    c.rebuildCatalog = [&] { ++rebuilt; };
    c.detectFaces = nullptr;
    const auto observer = platform::NotificationCenter::defaultCenter().observe<PeopleDidChange>(
        [&](const PeopleDidChange&) { ++announced; });
    struct Case {
        const char* name;
        std::function<void(SearchIndexer&)> action;
        bool rowKept, visionKept, facesKept, personKept;
        int invalidated, rebuilt, announced;
    };
    for (const auto& k :
         std::vector<Case>{{"redo recognition", [](SearchIndexer& i) { i.redoImageRecognition(); },
                            true, false, true, true, 0, 0, 0},
                           {"reset people", [](SearchIndexer& i) { i.resetPeople(true); }, true,
                            true, false, true, 1, 0, 1},
                           {"clear the index", [](SearchIndexer& i) { i.clearIndex(); }, false,
                            false, false, true, 1, 1, 0}}) {
        SCOPED_TRACE(k.name);
        index = std::make_unique<SearchIndex>(platform::testing::makeScratchFolder("actions") /
                                              "search.sqlite");
        indexer = std::make_unique<SearchIndexer>(c);
        invalidated = rebuilt = announced = 0;
        SearchVisionRecord vision;
        vision.ocrText = "words";
        index->upsertTouched({{"/lib/a.jpg", "/lib", 1, 0}});
        index->writeVision({{"/lib/a.jpg", vision}}, currentVisionVersion);
        PeopleFace face;
        face.width = face.height = 0.5;
        face.embedding = std::vector<float>{1, 0};
        index->writePeople({{"/lib/a.jpg", {{face}, 1024, 1}}}, SearchIndexer::peopleVersion);
        std::int64_t person = 0;
        index->perform(
            [&] { person = index->createPerson("Anna", {index->faces("/lib/a.jpg")[0].id}); });
        k.action(*indexer);
        indexer->ingestQueue().sync([] {});
        time.runUntilIdle();
        const auto image = row("/lib/a.jpg");
        EXPECT_EQ(image.has_value(), k.rowKept);
        if (image) {
            EXPECT_EQ(image->stages.contains(SearchStage::vision), k.visionKept);
        }
        std::vector<SearchFaceRow> faces;
        std::vector<SearchPerson> people;
        index->perform([&] {
            faces = index->facesWithEmbeddings();
            people = index->people(true);
        });
        EXPECT_EQ(!faces.empty(), k.facesKept);
        EXPECT_EQ(!people.empty() && people[0].id == person, k.personKept);
        EXPECT_EQ(invalidated, k.invalidated);
        EXPECT_EQ(rebuilt, k.rebuilt);
        EXPECT_EQ(announced, k.announced);
        // The pane's counts follow at once.
        EXPECT_EQ(indexer->progress().get().total, k.rowKept ? 1 : 0);
        for (int second = 0; second < 30 && indexer->isPumpRunning(); ++second)
            time.advanceAndRun(1.0);
    }
}

TEST_F(SearchIndexerTest, SwitchesAreStoredAndPublished) {
    indexer->setVisionEnabled(false);
    indexer->ingestQueue().sync([] {});
    time.runUntilIdle();
    EXPECT_FALSE(SearchIndexer::visionEnabled());
    EXPECT_FALSE(indexer->progress().get().visionEnabled);
    indexer->setVisionEnabled(true);
    indexer->ingestQueue().sync([] {});
    time.runUntilIdle();
    EXPECT_TRUE(indexer->progress().get().visionEnabled);
    indexer->setPeopleEnabled(false);
    EXPECT_FALSE(platform::UserDefaults::standard().value(SearchDefaults::peopleEnabled));
    indexer->setIndexingEnabled(false);
    indexer->ingestQueue().sync([] {});
    time.runUntilIdle();
    EXPECT_FALSE(indexer->progress().get().visionEnabled);
    EXPECT_FALSE(indexer->isPumpRunning());
}

TEST_F(SearchIndexerTest, EachKindOfWorkHasAQueueOfItsOwn) {
    EXPECT_EQ(indexer->pumpQueue().label(), "com.brambleton.search-indexer");
    EXPECT_EQ(indexer->ingestQueue().label(), "com.brambleton.search-ingest");
    EXPECT_EQ(indexer->languageQueue().label(), "com.brambleton.search-languages");
    PeopleClusterer clusterer(clustererFakes());
    EXPECT_EQ(clusterer.queue().label(), "com.brambleton.people-cluster");
}

TEST_F(SearchIndexerTest, SharedInstanceCanBeReplacedAndRestored) {
    auto fake = std::make_shared<SearchIndexer>(fakes());
    platform::SharedInstance<SearchIndexer>::replace(fake);
    EXPECT_EQ(&SearchIndexer::shared(), fake.get());
    platform::SharedInstance<SearchIndexer>::replace(nullptr);
    EXPECT_NE(&SearchIndexer::shared(), fake.get());
}

}  // namespace
}  // namespace quillmarsh
