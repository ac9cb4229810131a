// The one owner of the search database "search.sqlite": schema, catalogue
// upkeep, Vision results and labels, queries and find-similar. Every
// statement runs on its serial queue; operations marked "own block" enter it
// themselves (from inside it they run in place instead of waiting on
// themselves), the others must be called from a block on it. Times are
// seconds since 1970.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/browser/SQLiteStatement.hpp"
#include "app/search/PeopleEngine.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchRecords.hpp"
#include "app/search/SearchSQL.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/SQLiteDatabase.hpp"
#include "platform/SharedInstance.hpp"

namespace quillmarsh {

// A folder's rows are those whose path equals `base` or lies in [lo, hi).
struct SearchPathRange {
    std::string base;
    std::string lo;
    std::string hi;
};
SearchPathRange searchPathRange(std::string_view folder);

// Derived columns of a file path.
struct PathFacets {
    std::string name;
    std::string stem;
    std::string ext;
    std::string kind;
    std::string mountPoint;  // "" on the start-up disk
};

class SearchIndex {
public:
    // Calendar fields of a time in the zone current at write time.
    struct CalendarFields {
        int year = 0;
        int month = 0;
        int hour = 0;
    };
    struct Collaborators {
        // The mount point of a removable volume holding the path, if any.
        std::function<std::optional<std::string>(std::string_view path)> mountPointOf;
        std::function<CalendarFields(double unixSeconds)> calendar;
        // True only when the file is known to be gone: the path does not exist
        // while its disk is present. An unreadable folder or an absent disk is
        // not "gone".
        std::function<bool(std::string_view path)> fileIsGone;
        std::function<void(std::string)> log;
        // Distance between two feature prints; none when either is unreadable.
        std::function<std::optional<float>(const std::vector<std::uint8_t>&,
                                           const std::vector<std::uint8_t>&)>
            printDistance;
        bool withFTS = true;  // false opens in LIKE mode, as an SQLite without FTS5 would
        static Collaborators standard();
    };

    static constexpr int schemaVersion = 2;

    explicit SearchIndex(std::filesystem::path file,
                         Collaborators collaborators = Collaborators::standard());
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    static SearchIndex& shared();
    static std::shared_ptr<SearchIndex> makeSharedInstance();
    static constexpr platform::ReplacedInstance whenReplaced = platform::ReplacedInstance::kept;
    static std::filesystem::path defaultDatabasePath();

    bool isOpen() const { return static_cast<bool>(db_); }
    bool ftsAvailable() const { return ftsAvailable_; }
    const platform::DispatchQueue& queue() const { return queue_; }
    std::string lastBranch() const;

    // Runs the block on the queue and waits; in place when already on it.
    void perform(const std::function<void()>& block) const;

    // -1 without a connection or a readable version.
    int userVersion();

    // Catalogue upkeep.
    void reconcileWalk(const std::vector<SearchFileStub>& files,
                       const std::set<std::string>& mountedVolumes,
                       const std::vector<std::string>& roots);     // own block
    void upsertTouched(const std::vector<SearchFileStub>& files);  // own block
    int insertMissing(const std::vector<SearchFileStub>& files);
    int setAvailable(bool available, std::string_view root);  // own block
    int switchOffOutside(const std::vector<std::string>& roots);
    void setAvailableOnMountPoint(bool available, std::string_view mountPoint);  // own block
    void moveFile(std::string_view from, std::string_view to);
    void resetStages(std::string_view path, bool everything);
    std::vector<SearchFileStub> pendingMetadata(const std::vector<std::string>& prefixes, int limit,
                                                std::int64_t missing);
    void writeMetadata(
        const std::vector<std::pair<std::string, SearchMetaRecord>>& records);  // own block
    void recordError(std::string_view path, std::string_view message);
    // With `retakePartial` analyses made without the model helper are due too.
    std::vector<SearchFileStub> pendingVision(const std::vector<std::string>& prefixes, int limit,
                                              int version, double attemptedBefore,
                                              bool retakePartial = false);
    void markVisionAttempted(const std::vector<std::string>& paths);  // own block
    void recordVisionError(std::string_view path, std::string_view message);
    PathFacets facets(std::string_view path) const;

    // Vision results and labels.
    // Each record's `partial` goes into vision_partial.
    void writeVision(const std::vector<std::pair<std::string, SearchVisionRecord>>& records,
                     int version);  // own block
    RemoteWriteCount writeRemoteVision(const std::vector<RemoteVisionRecord>& records);
    void resetVision();
    // Each labelled image's vision text composed again from its labels of at
    // least `minimumConfidence`, best first; the number of rows changed.
    int rebuildVisionText(
        const std::function<std::string(const std::vector<std::string>& labels)>& compose,
        double minimumConfidence);
    std::vector<VisionTag> tags(std::int64_t imageID);
    std::map<std::string, std::vector<VisionTag>> visionTags(const std::vector<std::string>& paths);
    void markExported(const std::vector<std::pair<std::string, std::vector<std::string>>>& labels,
                      platform::Date at);  // own block
    std::optional<std::vector<std::uint8_t>> featurePrint(std::string_view path);
    struct PrintRow {
        std::int64_t id = 0;
        std::string path;
        std::vector<std::uint8_t> print;
    };
    std::vector<PrintRow> featurePrintPage(std::int64_t after, int limit);
    SearchIndexStatus status(const std::optional<std::string>& under);
    std::optional<IndexedImage> image(std::string_view path);
    // Only camera_make, camera_model, lens, ext, kind and label are answered.
    std::vector<std::string> distinctValues(std::string_view column);
    std::vector<std::string> topLabels(int limit);
    std::map<std::string, std::string> tagNames(std::string_view lang);
    void storeTagNames(const std::vector<std::pair<std::string, std::string>>& names,
                       std::string_view lang);  // own block
    void resetAll();
    static std::string peopleNamesText(const std::vector<std::string>& names);

    // Faces and people.
    static constexpr double faceMatchThreshold = 0.5;
    std::vector<SearchFileStub> pendingPeople(const std::vector<std::string>& prefixes, int limit,
                                              int version, double attemptedBefore);
    void markPeopleAttempted(const std::vector<std::string>& paths);  // own block
    void recordPeopleError(std::string_view path, std::string_view message);
    // A new face takes over the person, confirmation and rejections of the
    // old face of the photo it overlaps best (intersection over union > 0.5).
    void writePeople(const std::vector<std::pair<std::string, SearchPeopleRecord>>& records,
                     int version);  // own block
    std::vector<SearchFaceRow> faces(std::string_view path);
    std::vector<SearchFaceRow> facesWithEmbeddings();
    // Photos with a current people result that more pixels would help: looked
    // at below `detectorFloor`, a face without embedding that would reach
    // `faceBar` on the `bestRender`, an embedded face of nobody, or a small
    // face only the file itself makes large enough. Pixels are long edges.
    std::vector<SearchPeopleCoverageJob> pendingPeopleCoverage(
        const std::vector<std::string>& prefixes, int limit, int version, double attemptedBefore,
        int faceBar, int bestRender, int detectorFloor);
    SearchPeopleCoverageCounts peopleCoverageCounts(int bestRender, int faceBar, int detectorFloor);
    std::map<std::int64_t, std::set<std::int64_t>> faceRejections();
    // Named people first by name, then unnamed ones by falling face count.
    std::vector<SearchPerson> people(bool includeHidden);
    static void sortPeople(std::vector<SearchPerson>& people);
    // 0 when the person cannot be made (a name another person has).
    std::int64_t createPerson(std::string_view name, const std::vector<std::int64_t>& faceIDs);
    void assignFaces(const std::vector<std::int64_t>& faceIDs, std::int64_t personID,
                     bool confirmed);
    std::vector<std::string> paths(const std::vector<std::int64_t>& faceIDs);
    std::vector<std::string> paths(std::int64_t personID);
    void mergePerson(std::int64_t from, std::int64_t into);  // own block
    int pruneEmptyPeople();
    void resetPeople(bool keepPeople);

    // People readers and edits. Names are trimmed; a name another person
    // bears (whatever its case or accents) merges the two instead.
    std::optional<std::pair<SearchFaceRow, std::string>> coverFace(std::int64_t personID);
    // The orientation the people pass saw the photo in (0: none) and its faces
    // of named, visible people with their names, by the box's x.
    struct NamedFaces {
        int orientation = 0;
        std::vector<std::pair<SearchFaceRow, std::string>> faces;
    };
    NamedFaces namedFaces(std::string_view path);
    // What the full-screen viewer draws over a photo: the orientation the
    // people pass saw it in (0: none), all its faces by x, and the names of
    // every named, visible person.
    struct FaceOverlay {
        int orientation = 0;
        std::vector<SearchFaceRow> faces;
        std::map<std::int64_t, std::string> names;
    };
    FaceOverlay faceOverlay(std::string_view path);
    // The person's photos on available images, newest capture (else file
    // time) first.
    std::vector<SearchHit> images(std::int64_t personID, int limit);
    std::vector<std::pair<std::int64_t, std::string>> knownPeopleNames();
    std::vector<std::string> peopleNames(std::int64_t imageID);
    std::optional<std::string> path(std::int64_t faceID);
    std::optional<std::int64_t> personID(std::string_view name);
    std::optional<std::int64_t> otherPerson(std::string_view name, std::int64_t excluding);
    void setPersonName(std::int64_t personID, std::string_view name);
    std::int64_t renamePerson(std::int64_t personID, std::string_view name);  // own blocks
    // 0 when the name is blank.
    std::int64_t nameFace(std::int64_t faceID, std::optional<std::int64_t> personID,
                          std::string_view name);  // own blocks
    void rejectFace(std::int64_t faceID, std::int64_t personID);
    void setHidden(bool hidden, std::int64_t personID);
    void setCoverFace(std::int64_t faceID, std::int64_t personID);
    // The person's faces on available images with their paths, largest first.
    std::vector<std::pair<SearchFaceRow, std::string>> faces(std::int64_t personID, int limit);

    // Queries.
    std::vector<SearchHit> search(const SearchQuery& query, const std::optional<std::string>& scope,
                                  int limit);
    // Enters the queue once per page; never call it from the queue.
    std::vector<std::pair<std::string, float>> similarImages(std::string_view path, int limit);
    // Whether a free word of a query can match anything: its words as the
    // ranked search reads them (the last one a prefix when it has four
    // characters or more, or when `term` is the stem of a longer typed word:
    // "cat" of "cats") are all in the full-text vocabulary, or, holding a
    // digit, it lies inside a file name as the trigram search finds it. True
    // when the index cannot tell (no full-text search, a word the tokenizer
    // reads as no word). A few indexed lookups.
    bool termOccurs(std::string_view term, bool stem = false);

private:
    struct Clauses;

    void open();
    void createSchema();
    void createPeopleSchema();
    bool hasColumn(std::string_view table, std::string_view column);
    void ensureColumn(std::string_view table, std::string_view column, std::string_view definition);
    bool tagsHaveExportedAt();
    void execute(std::string_view sql);
    SQLiteStatement prepare(std::string_view sql);
    std::vector<SearchFileStub> pendingWork(std::string_view condition,
                                            const std::vector<searchsql::Value>& binds,
                                            const std::vector<std::string>& prefixes, int limit);
    // pendingWork with a fifth, integer column read as originalPixels.
    std::vector<SearchPeopleCoverageJob> pendingJobs(std::string_view fifthColumn,
                                                     std::string_view condition,
                                                     const std::vector<searchsql::Value>& binds,
                                                     const std::vector<std::string>& prefixes,
                                                     int limit);
    std::vector<SearchFileStub> pendingStage(std::int64_t after, std::int64_t bit,
                                             std::string_view column,
                                             const std::vector<std::string>& prefixes, int limit,
                                             int version, double attemptedBefore,
                                             std::string_view alsoDue = {});
    // Stamps the time into the statement's first value for each path.
    void stampAttempts(std::string_view sql, const std::vector<std::string>& paths);
    // Stores the first `characters` of the message and the time.
    void recordFailure(std::string_view sql, std::string_view path, std::string_view message,
                       std::size_t characters = 200);
    void fillLiveRoots(const std::vector<std::string>& roots);
    void clearVisionOfResetRows(std::string_view table);
    double now() const;

    Clauses filterClauses(const SearchQuery& query, const std::optional<std::string>& scope) const;
    std::vector<SearchHit> ftsSearch(const SearchQuery& query, const Clauses& clauses, int limit);
    std::vector<SearchHit> stemSearch(const SearchQuery& query, const Clauses& clauses, int limit);
    std::vector<SearchHit> likeSearch(const SearchQuery& query, const Clauses& clauses, int limit);
    std::vector<SearchHit> structuredSearch(const Clauses& clauses, int limit);
    // The search statement of this text, prepared once and kept for the next
    // search of the same shape; reset after use. Texts that fail are prepared
    // (and logged) again each time.
    SQLiteStatement& reusable(const std::string& sql);

    std::filesystem::path file_;
    Collaborators collaborators_;
    platform::SQLiteDatabase db_;  // its statement cache holds the search shapes
    platform::DispatchQueue queue_;
    bool ftsAvailable_ = false;
    bool ftsVocabulary_ = false;    // temp.fts_vocab reads the words of fts
    std::string lastBranch_ = "—";  // queue
    SQLiteStatement unprepared_;
};

}  // namespace quillmarsh
