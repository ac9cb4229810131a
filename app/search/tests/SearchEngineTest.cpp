#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <span>

#include "app/search/SearchEngine.hpp"
#include "app/search/SearchFeaturePrint.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/Text.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

struct Photo {
    const char* name;
    const char* model;
    std::int64_t iso;
    double aperture;
    int rating;
    const char* label;
    std::int64_t width;
    std::int64_t height;
    const char* captured;
    const char* keywords;
    const char* ocr;
};

// clang-format off
constexpr Photo kPhotos[] = {
    {"IMG_0001.jpg", "Canon EOS R5", 800, 2.8, 4, "Red", 4000, 6000, "2024-07-14T10:00:00Z", "spiaggia,mare", ""},
    {"IMG_0002.jpg", "Canon EOS R5", 100, 8, 2, "", 6000, 4000, "2024-07-15T18:30:00Z", "montagna", "Rifugio Torino"},
    {"DSC_0003.nef", "NIKON Z 6", 3200, 1.4, 5, "Red", 6000, 4000, "2019-03-02T21:00:00Z", "gatto", ""},
    {"50%_off.png", "", 0, 0, 0, "", 800, 800, "2023-01-05T09:00:00Z", "", "SALE"},
    {"500.png", "", 0, 0, 0, "", 800, 800, "2023-01-06T09:00:00Z", "", ""},
    {"a_b.jpg", "", 0, 0, 0, "", 100, 100, "2023-01-07T09:00:00Z", "", ""},
    {"axb.jpg", "", 0, 0, 0, "", 100, 100, "2023-01-08T09:00:00Z", "", ""},
    {"IMG_0008.jpg", "", 0, 0, 0, "", 100, 100, "2025-06-01T09:00:00Z", "beach", ""},
    {"IMG_0009.jpg", "", 0, 0, 0, "", 100, 100, "2025-09-01T09:00:00Z", "", ""},
    {"IMG_0010.jpg", "", 0, 0, 0, "", 100, 100, "2026-02-09T12:00:00Z", "", ""},
    {"wallpapers_BytheWater.jpg", "", 0, 0, 0, "", 100, 100, "2022-05-01T09:00:00Z", "", ""},
};
// clang-format on

class SearchEngineTest : public ::testing::Test {
protected:
    void SetUp() override { index = makeIndex(true); }

    std::unique_ptr<SearchIndex> makeIndex(bool withFTS, std::span<const Photo> library = kPhotos,
                                           const char* name = nullptr) {
        auto c = SearchIndex::Collaborators::standard();
        c.log = [](std::string) {};
        c.withFTS = withFTS;
        const std::string file = name ? name : withFTS ? "search.sqlite" : "like.sqlite";
        auto made = std::make_unique<SearchIndex>(folder / file, std::move(c));
        std::vector<SearchFileStub> stubs;
        std::vector<std::pair<std::string, SearchMetaRecord>> records;
        std::vector<std::pair<std::string, SearchVisionRecord>> vision;
        for (const auto& photo : library) {
            const auto path = (photos / photo.name).string();
            std::ofstream(path) << "x";
            stubs.push_back({path, photos.string(), 100, 1});
            SearchMetaRecord r;
            if (*photo.model) r.cameraModel = photo.model;
            if (photo.iso) r.iso = photo.iso;
            if (photo.aperture > 0) r.aperture = photo.aperture;
            if (photo.rating) r.rating = photo.rating;
            if (*photo.label) r.label = photo.label;
            r.width = photo.width;
            r.height = photo.height;
            r.captureDate = platform::Date::parseISO8601(photo.captured);
            for (std::string_view k = photo.keywords; !k.empty();) {
                const auto comma = std::min(k.find(','), k.size());
                r.keywords.emplace_back(k.substr(0, comma));
                k.remove_prefix(std::min(comma + 1, k.size()));
            }
            r.fileMTime = 100;
            records.emplace_back(path, r);
            SearchVisionRecord v;
            v.ocrText = photo.ocr;
            vision.emplace_back(path, v);
        }
        made->upsertTouched(stubs);
        made->writeMetadata(records);
        made->writeVision(vision, currentVisionVersion);
        return made;
    }

    std::vector<std::string> names(const std::optional<SearchResultSet>& results) {
        std::vector<std::string> out;
        if (results)
            for (const auto& image : results->images) out.push_back(image.url.lastPathComponent());
        std::sort(out.begin(), out.end());
        return out;
    }

    // The photos found, and the explanation's last line naming the words
    // left out ("" for none).
    void expectFound(const std::optional<SearchResultSet>& results,
                     const std::vector<std::string>& found, const char* ignored) {
        ASSERT_TRUE(results);
        EXPECT_EQ(names(results), found);
        ASSERT_FALSE(results->query.explanation.empty());
        const auto& last = results->query.explanation.back();
        if (*ignored)
            EXPECT_EQ(last, ignored);
        else
            EXPECT_FALSE(last.starts_with("ignored"));
    }

    SearchQueryContext context() {
        SearchQueryContext c;
        c.now = *platform::Date::parseISO8601("2026-02-10T10:00:00+01:00");
        c.timeZone = "UTC";
        c.locale = "it_IT";
        c.lemma = SearchQueryContext::current().lemma;
        c.equipmentNames = [this] {
            std::vector<std::string> all;
            index->perform([&] {
                for (const char* column : {"camera_model", "camera_make", "lens"})
                    for (const auto& v : index->distinctValues(column))
                        all.push_back(platform::Text::lowercased(v));
            });
            return searchNameList(std::move(all));
        };
        return c;
    }

    std::optional<SearchResultSet> search(const std::string& phrase, SearchIndex* on = nullptr) {
        const auto c = context();
        return SearchEngine::search(phrase, std::nullopt, on ? on : index.get(), &c);
    }

    std::filesystem::path folder = platform::testing::makeScratchFolder("search-engine");
    std::filesystem::path photos = [this] {
        std::filesystem::create_directories(folder / "Photos");
        return folder / "Photos";
    }();
    std::unique_ptr<SearchIndex> index;
};

using Names = std::vector<std::string>;

TEST_F(SearchEngineTest, TypedPhrasesFindTheirPhotosThroughTheIndex) {
    struct Case {
        const char* phrase;
        Names found;
    };
    for (const auto& c : {
             Case{"canon 4 stelle", {"IMG_0001.jpg"}},
             Case{"foto verticali rosse", {"IMG_0001.jpg"}},
             Case{"verticali rosse", {"IMG_0001.jpg"}},
             Case{"rosso", {"DSC_0003.nef", "IMG_0001.jpg"}},
             Case{"iso 800 f/2,8", {"IMG_0001.jpg"}},
             Case{"f/1.4 nef", {"DSC_0003.nef"}},
             Case{"spiaggia 2024", {"IMG_0001.jpg"}},
             Case{"montagne", {"IMG_0002.jpg"}},
             Case{"con testo png", {"50%_off.png"}},
             Case{"img_0002", {"IMG_0002.jpg"}},
             Case{"marzo 2019 raw", {"DSC_0003.nef"}},
             Case{"quadrata png", {"50%_off.png", "500.png"}},
         }) {
        SCOPED_TRACE(c.phrase);
        const auto results = search(c.phrase);
        ASSERT_TRUE(results);
        EXPECT_EQ(names(results), c.found);
        EXPECT_EQ(results->total, static_cast<std::int64_t>(results->images.size()));
        EXPECT_FALSE(results->preservesOrder);
    }
}

TEST_F(SearchEngineTest, WordsFoundInNoPhotoAreLeftOutAndNamed) {
    struct Case {
        const char* phrase;
        Names found;
        const char* ignored;  // the explanation's last line; "" for none
    };
    for (const auto& c : {
             Case{"photos from last year",
                  {"IMG_0008.jpg", "IMG_0009.jpg"},
                  "ignored: photos, from"},
             Case{"rated 3 stars", {"DSC_0003.nef", "IMG_0001.jpg"}, "ignored: rated"},
             Case{"foto di ieri", {"IMG_0010.jpg"}, "ignored: foto, di"},
             Case{"foto dello scorso anno",
                  {"IMG_0008.jpg", "IMG_0009.jpg"},
                  "ignored: foto, dello"},
             // A word that occurs still narrows, as a prefix or inside a file name.
             Case{"beach photos from last year", {"IMG_0008.jpg"}, "ignored: photos, from"},
             // Letters inside a file name ("BytheWater") do not make a word.
             Case{"photos of the beach from last year",
                  {"IMG_0008.jpg"},
                  "ignored: photos, of, the, from"},
             Case{"spiagg 2024 foto", {"IMG_0001.jpg"}, "ignored: foto"},
             Case{"0010 foto", {"IMG_0010.jpg"}, "ignored: foto"},
             Case{"002 2024", {"IMG_0002.jpg"}, ""},
             // Only unknown words: nothing is left to ask, so nothing is found.
             Case{"xyzzy foto", {}, ""},
         }) {
        SCOPED_TRACE(c.phrase);
        expectFound(search(c.phrase), c.found, c.ignored);
    }
    // The shown query no longer asks for the words, so running it again
    // explains them once.
    const auto shown = search("photos from last year");
    EXPECT_TRUE(shown->query.terms.empty());
    const auto again = SearchEngine::run(shown->query, std::nullopt, index.get());
    EXPECT_EQ(again.query.explanation, shown->query.explanation);
    EXPECT_EQ(names(again), (Names{"IMG_0008.jpg", "IMG_0009.jpg"}));
    // Without full-text search every word but the filler words still counts.
    auto like = makeIndex(false);
    EXPECT_EQ(names(search("photos from last year", like.get())),
              (Names{"IMG_0008.jpg", "IMG_0009.jpg"}));
    EXPECT_TRUE(names(search("rated 3 stars", like.get())).empty());
}

// One scanned page reads "Photos of the club, from the archive": the
// sentence's filler words occur in the index and are still never required.
// "Last year" is the year before the program's clock.
TEST_F(SearchEngineTest, FillerWordsAreNeverRequiredWhateverThePhotosSay) {
    // clang-format off
    constexpr Photo library[] = {
        {"IMG_0101.jpg", "", 0, 0, 0, "", 100, 100, "2025-06-01T09:00:00Z", "cats,gatti", ""},
        {"IMG_0102.jpg", "", 0, 0, 0, "", 100, 100, "2025-08-01T09:00:00Z", "beach", ""},
        {"IMG_0103.jpg", "", 0, 0, 0, "", 100, 100, "2024-06-01T09:00:00Z", "cats", ""},
        {"scan.png", "", 0, 0, 0, "", 100, 100, "2024-02-01T09:00:00Z", "",
         "Photos of the club, from the archive. Foto di gruppo del club"},
    };
    // clang-format on
    platform::testing::TestTimeScope time;  // 2026-01-01
    time.clock().advance(40 * 86400.0);
    index = makeIndex(true, library, "filler.sqlite");
    struct Case {
        const char* phrase;
        Names found;
        const char* ignored;
    };
    for (const auto& c : {
             Case{"photos of cats from last year", {"IMG_0101.jpg"}, "ignored: photos, of, from"},
             Case{"photos of the beach from last year",
                  {"IMG_0102.jpg"},
                  "ignored: photos, of, the, from"},
             Case{"foto di gatti dello scorso anno", {"IMG_0101.jpg"}, "ignored: foto, di, dello"},
             Case{"cats", {"IMG_0101.jpg", "IMG_0103.jpg"}, ""},
             // Nothing but filler words: they are what is asked for.
             Case{"of the", {"scan.png"}, ""},
         }) {
        SCOPED_TRACE(c.phrase);
        auto now = context();
        now.now = platform::Clock::shared().now();
        expectFound(SearchEngine::search(c.phrase, std::nullopt, index.get(), &now), c.found,
                    c.ignored);
    }
    // A year on, last year holds no cat.
    time.clock().advance(366 * 86400.0);
    auto later = context();
    later.now = platform::Clock::shared().now();
    EXPECT_TRUE(names(SearchEngine::search("photos of cats from last year", std::nullopt,
                                           index.get(), &later))
                    .empty());
}

// A camera's model name finds its photos typed whole or in part. Its words
// under three characters ("5d", "r5", "z 6") are no camera words but free
// words, found as prefixes of the indexed camera names ("r5" also of "r50"),
// so "dog is sleeping" is not narrowed to an IS lens.
TEST_F(SearchEngineTest, CameraModelsFindTheirPhotosInFullAndInPart) {
    // clang-format off
    constexpr Photo library[] = {
        {"IMG_2001.cr2", "Canon EOS 5D Mark III", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"IMG_2002.cr2", "Canon EOS 5D", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"IMG_2003.cr3", "Canon EOS R5", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"IMG_2004.cr3", "Canon EOS R50", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"DSC_2005.nef", "NIKON Z 6", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"DSC_2006.nef", "NIKON Z 7", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"DSC_2007.jpg", "", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "6 cats", ""},
        {"IMG_2008.cr2", "Canon EF24-105mm f/4L IS USM", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", ""},
        {"IMG_2009.jpg", "", 0, 0, 0, "", 100, 100, "2024-01-01T09:00:00Z", "", "the dog is sleeping"},
    };
    // clang-format on
    index = makeIndex(true, library, "cameras.sqlite");
    struct Case {
        const char* phrase;
        Names found;
    };
    for (const auto& c : {
             Case{"Canon EOS 5D Mark III", {"IMG_2001.cr2"}},
             Case{"canon eos 5d", {"IMG_2001.cr2", "IMG_2002.cr2"}},
             Case{"5D Mark III", {"IMG_2001.cr2"}},
             Case{"eos 5d mark", {"IMG_2001.cr2"}},
             Case{"canon 5d mark iii", {"IMG_2001.cr2"}},
             Case{"5d mark", {"IMG_2001.cr2"}},
             Case{"Canon EOS R5", {"IMG_2003.cr3", "IMG_2004.cr3"}},
             Case{"eos r5", {"IMG_2003.cr3", "IMG_2004.cr3"}},
             Case{"eos r50", {"IMG_2004.cr3"}},
             Case{"NIKON Z 6", {"DSC_2005.nef"}},
             Case{"nikon z", {"DSC_2005.nef", "DSC_2006.nef"}},
             Case{"canon eos", {"IMG_2001.cr2", "IMG_2002.cr2", "IMG_2003.cr3", "IMG_2004.cr3"}},
             Case{"f/4l is usm", {"IMG_2008.cr2"}},
             Case{"r5", {"IMG_2003.cr3", "IMG_2004.cr3"}},
             Case{"dog is sleeping", {"IMG_2009.jpg"}},
             // A number on its own is no camera's word.
             Case{"6 cats", {"DSC_2007.jpg"}},
         }) {
        SCOPED_TRACE(c.phrase);
        EXPECT_EQ(names(search(c.phrase)), c.found);
    }
}

TEST_F(SearchEngineTest, EmptyQueriesRunNothingAndResultsShareOneFolder) {
    EXPECT_FALSE(search("   , ;"));
    const auto results = search("png");
    ASSERT_TRUE(results);
    ASSERT_EQ(results->images.size(), 2u);
    EXPECT_EQ(results->images[0].folderID, results->images[1].folderID);
    EXPECT_EQ(results->images[0].id, results->images[0].url.path());
    EXPECT_NE(search("png")->images[0].folderID, results->images[0].folderID);
    // A file gone from the disk is still listed, with the stored date.
    std::filesystem::remove(photos / "500.png");
    EXPECT_EQ(names(search("png")), (Names{"50%_off.png", "500.png"}));
}

TEST_F(SearchEngineTest, ScopeIsExplainedOnceAndLimitsTheFolder) {
    auto query = SearchQuery::parse("png", context());
    const auto once = SearchEngine::run(query, photos.string(), index.get());
    const auto twice = SearchEngine::run(once.query, photos.string(), index.get());
    EXPECT_EQ(twice.query.explanation,
              (std::vector<std::string>{"format png", "in Photos and its subfolders"}));
    EXPECT_EQ(twice.images.size(), 2u);
    EXPECT_TRUE(SearchEngine::run(query, (folder / "Other").string(), index.get()).images.empty());
    EXPECT_EQ(SearchEngine::scopedQuery(query, std::nullopt), query);
}

// The scan of the text columns takes a typed word as SQLite's LIKE does: "%"
// and "_" are its wildcards and a backslash is a character like another.
TEST_F(SearchEngineTest, WildcardsTypedInAPhraseActAsTheScansWildcards) {
    auto like = makeIndex(false);
    EXPECT_EQ(names(search("a_b", like.get())), (Names{"a_b.jpg", "axb.jpg"}));
    EXPECT_EQ(names(search("50%", like.get())), (Names{"50%_off.png", "500.png"}));
    EXPECT_EQ(names(search("%", like.get())).size(), std::size(kPhotos));
    EXPECT_TRUE(names(search("\\", like.get())).empty());
    // The ranked search answers first where it finds the word.
    EXPECT_EQ(names(search("a_b")), (Names{"a_b.jpg"}));
}

TEST_F(SearchEngineTest, FindSimilarPutsTheReferenceFirstThenTheNearest) {
    const auto path = [&](const char* name) { return (photos / name).string(); };
    const auto url = [&](const char* name) { return platform::URL::fileURL(path(name)); };
    EXPECT_TRUE(std::holds_alternative<SearchEngine::NotAnalyzed>(
        SearchEngine::findSimilar(url("IMG_0001.jpg"), index.get())));
    EXPECT_TRUE(std::holds_alternative<SearchEngine::NotAnalyzed>(
        SearchEngine::findSimilar(url("missing.jpg"), index.get())));
    auto print = [&](const char* name, std::vector<float> values) {
        SearchVisionRecord v;
        v.featurePrint = FeaturePrint::archive(values);
        index->writeVision({{path(name), v}}, currentVisionVersion);
    };
    print("IMG_0001.jpg", {0, 0});
    EXPECT_TRUE(std::holds_alternative<SearchEngine::NothingFound>(
        SearchEngine::findSimilar(url("IMG_0001.jpg"), index.get())));
    print("axb.jpg", {3, 0});
    print("500.png", {1, 0});
    print("a_b.jpg", {0, 3});
    const auto outcome = SearchEngine::findSimilar(url("IMG_0001.jpg"), index.get());
    ASSERT_TRUE(std::holds_alternative<SearchResultSet>(outcome));
    const auto& set = std::get<SearchResultSet>(outcome);
    std::vector<std::string> order;
    for (const auto& image : set.images) order.push_back(image.url.lastPathComponent());
    // Equal distances keep the index's id order.
    EXPECT_EQ(order, (Names{"IMG_0001.jpg", "500.png", "a_b.jpg", "axb.jpg"}));
    EXPECT_TRUE(set.preservesOrder);
    EXPECT_EQ(set.total, 4);
    EXPECT_EQ(set.query.rawText, "similar to IMG_0001.jpg");
    EXPECT_TRUE(set.query.isEmpty());
    EXPECT_EQ(set.query.explanation.size(), 1u);
    // Without the picture models the prints tell no likeness: nothing is
    // found, and the reason says why.
    const auto missing = SearchEngine::findSimilar(url("IMG_0001.jpg"), index.get(), false);
    ASSERT_TRUE(std::holds_alternative<SearchEngine::ModelsMissing>(missing));
    EXPECT_EQ(std::get<SearchEngine::ModelsMissing>(missing).reason,
              SearchVision::pictureModelsMissingText());
}

}  // namespace
}  // namespace quillmarsh
