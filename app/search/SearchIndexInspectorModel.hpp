// The search-index inspector's model. For the selected photo it loads a
// snapshot of the index row, tags, faces and the file's facts on disk off the
// main thread (at most once a second when only progress changed), and derives
// from it the photo's index state, the stage rows, the pass-state text and
// the chip groups of searchable words. The model's state changes on the main
// queue; loads run on the global utility queue and wait on the index's queue.
// Times are seconds since 1970.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchRecords.hpp"
#include "platform/Geometry.hpp"

namespace quillmarsh {

class SearchIndex;

enum class InspectorColour { primary, secondary, orange, green, red };

struct InspectorSnapshot {
    std::optional<IndexedImage> row;
    std::vector<VisionTag> tags;  // highest confidence first
    std::vector<SearchFaceRow> faces;
    std::map<std::int64_t, std::string> personNames;  // only when a face has a person
    bool fileExists = false;
    bool volumeMissing = false;
    std::optional<double> diskMTime;
    std::optional<std::int64_t> diskSize;
    double sidecarMTime = 0;  // 0: no sidecar
    std::string pumpReason;
};

enum class IndexState {
    reading,
    notIndexed,
    queued,
    indexed,
    stale,
    unavailable,
    fileMissing,
    error
};

struct IndexStateLook {
    std::string_view title;
    std::string_view explanation;
    std::string_view symbol;
    InspectorColour colour;
};
const IndexStateLook& look(IndexState state);
IndexState indexState(const std::optional<InspectorSnapshot>& snapshot);

struct StageRow {
    std::string title;
    std::string_view symbol;
    InspectorColour colour;
    InspectorColour titleColour;
    std::string status;
};
// One row per indexing stage, in the indexer's order: META, VISION, OCR,
// PEOPLE (when `peopleModels`), each done, off or queued (a dash without a
// row), VISION not available where the picture models cannot run (a photo
// read for its text alone is not done), and CAPTION, always "not yet".
std::vector<StageRow> stageRows(const std::optional<InspectorSnapshot>& snapshot,
                                const SearchIndexer::Progress& progress, bool peopleModels);

// Two lines for the whole index: the count and state of the index pass, then
// of the Vision pass.
struct StatusLine {
    std::string_view symbol;
    InspectorColour colour;
    std::string counter;
    std::string status;
    double symbolOpacity = 1.0;  // 0.6 for the Vision line while the analysis is off
    InspectorColour counterColour = InspectorColour::primary;
};
std::vector<StatusLine> statusLines(const SearchIndexer::Progress& progress,
                                    const std::optional<InspectorSnapshot>& snapshot);

// What the background pass is doing. `cacheBusy` says whether the image cache
// has work; `mayStart` whether the governor and the scheduler let background
// work start; `hot` whether the machine's thermal state is serious or critical.
struct PumpConditions {
    std::function<bool()> cacheBusy;
    std::function<bool()> mayStart;
    std::function<bool()> hot;
    // The shared image cache, governor, scheduler and power state.
    static PumpConditions standard();
};
std::string pumpReason(bool enabled, bool running, std::int64_t remaining, bool visionPass,
                       const PumpConditions& conditions = PumpConditions::standard());

// Split at "_-. ()[]#+&,", words trimmed of spaces and tabs, empty ones dropped.
std::vector<std::string> fileNameWords(std::string_view text);
// "january" ... "december"; none outside 1-12.
std::optional<std::string> monthName(int month);
// "—" for an absent value; "disk  (disk) ≠ index  (index)" when they differ.
std::string diskVersusIndex(const std::optional<std::string>& disk,
                            const std::optional<std::string>& index);
// "yyyy-MM-dd HH:mm:ss" in the local zone.
std::string inspectorDate(platform::Date date);
// "%lld faces" with the count; "1 face" for one.
std::string faceCountText(std::int64_t faces);

struct WordChip {
    std::string id;
    std::string label;
    std::optional<std::string> term;  // none: shown, not searchable
    std::optional<std::string> help;
    WordChip(std::string label, std::optional<std::string> term = std::nullopt,
             std::optional<std::string> help = std::nullopt);
    static WordChip same(const std::string& text) { return WordChip(text, text); }
};

struct WordGroup {
    std::string id;
    std::string title;
    std::string icon;
    std::vector<WordChip> chips;
    bool notYet = false;
};

// One debug row: a stored value of the index row, or one of the file's times
// and size on disk beside the stored one (`warn` when they differ).
struct DebugRow {
    std::string key;
    std::string value;
    bool monospaced = false;
    bool warn = false;
    bool dividerBefore = false;
};
std::vector<DebugRow> debugRows(const std::optional<InspectorSnapshot>& snapshot,
                                const std::string& selectedPath);

// The plain-text dump of "Copy Debug Info".
std::string debugDump(const std::optional<InspectorSnapshot>& snapshot,
                      const std::string& selectedPath, const SearchIndexer::Progress& progress);

// The words the index matches the photo by, one group per source (file name,
// keywords, camera, date, rating, kind, Vision tags, text, caption...).
// Without a row only the file name and kind groups have chips, taken from
// `selectedPath`. A Vision label's chip also carries its names in the search
// languages (`translatedNames`).
using TranslatedNames = std::function<std::vector<std::string>(const std::string& label)>;
std::vector<WordGroup> wordGroups(const std::optional<InspectorSnapshot>& snapshot,
                                  const std::optional<std::string>& selectedPath,
                                  const TranslatedNames& translatedNames = {});

// One Vision label with its layout in points: the name column, the value
// column (two decimals, trailing) and the export mark's slot, `spacing`
// apart; the confidence bar takes the width left and is `barHeight` high.
struct VisionLabelRow {
    static constexpr double nameWidth = 130;
    static constexpr double valueWidth = 34;
    static constexpr double markWidth = 10;
    static constexpr double spacing = 6;
    static constexpr double barHeight = 6;
    static constexpr double shortestFill = 2;

    std::string label;
    double confidence = 0;  // 0…1
    std::string value;      // "0.87"
    bool exported = false;  // already written into the sidecar: the mark shows
    std::string markHelp;   // the mark's tooltip; empty without a mark
    std::string tooltip;    // "Search “label”"

    // The filled part of a bar `available` wide: never under 2 points, so a
    // label of confidence 0 still shows where its bar starts.
    double barFill(double available) const {
        return std::max(available * confidence, shortestFill);
    }
};
// One row per tag of the snapshot, highest confidence first.
std::vector<VisionLabelRow> visionLabelRows(const std::optional<InspectorSnapshot>& snapshot);

// "Find Similar" is pressable: the photo has a feature print, no search runs
// and the picture models can run here.
bool findSimilarEnabled(const std::optional<InspectorSnapshot>& snapshot, bool findingSimilar,
                        bool modelsAvailable);

// One face found in the photo: its person's name (or why there is none), its
// size, a tooltip and what its menu offers.
struct FaceChip {
    std::int64_t faceID = 0;
    std::optional<std::int64_t> personID;  // "Not this person", "Use as Cover" when set
    std::string label;
    std::string size;  // "120px"
    std::string tooltip;
    std::optional<std::string> searchName;  // "Search “name”" when the person has one
};
std::vector<FaceChip> faceChips(const std::optional<InspectorSnapshot>& snapshot);

// Left-aligned lines of chips with `spacing` between chips and lines; a chip
// wider than `maxWidth` stands alone on its line.
struct ChipFlow {
    using Size = platform::Size;
    using Point = platform::Point;
    double spacing = 5;
    Size sizeThatFits(const std::vector<Size>& chips, double maxWidth) const;
    std::vector<Point> place(const std::vector<Size>& chips, double width) const;
};

class SearchIndexInspectorModel {
public:
    static constexpr double reloadInterval = 1.0;

    struct Collaborators {
        std::function<SearchIndex&()> index;
        // The selected image's path (standardized), none when nothing is selected.
        std::function<std::optional<std::string>()> selectedPath;
        std::function<SearchIndexer::Progress()> progress;
        std::function<bool()> indexingEnabled;
        // The path lies on a removable volume that is not mounted now.
        std::function<bool(const std::string&)> volumeMissing;
        std::function<double(const std::string&)> sidecarMTime;  // 0: none
        PumpConditions pump;
        // Clears the row's stages and hands the file to the indexer first.
        std::function<void(const std::string& path)> reindex;
        // The photos whose search fields changed go to library sync (main queue).
        std::function<void(const std::vector<std::string>& paths)> noteSearchFieldsChanged;
        static Collaborators standard();
    };

    explicit SearchIndexInspectorModel(Collaborators collaborators);
    ~SearchIndexInspectorModel();
    SearchIndexInspectorModel(const SearchIndexInspectorModel&) = delete;
    SearchIndexInspectorModel& operator=(const SearchIndexInspectorModel&) = delete;

    // Unforced calls load at most once a second; the last one of a burst is
    // loaded when the second is over.
    void reload(bool force);
    // Built on the calling thread (not the main one, not the index's queue).
    static InspectorSnapshot loadSnapshot(const Collaborators& collaborators,
                                          const std::string& path, bool enabled, bool running,
                                          std::int64_t remaining, bool visionPass);

    // "Reindex This File": off the main thread, then a forced reload.
    void reindexFile();
    // "Not this person": off the main thread, the photo to library sync, then
    // "BTPeopleDidChange" and a forced reload.
    void rejectFace(std::int64_t faceID, std::int64_t personID);
    // "Use as Cover", then "BTPeopleDidChange"; the snapshot stays.
    void useAsCover(std::int64_t faceID, std::int64_t personID);

    const std::optional<InspectorSnapshot>& snapshot() const { return snapshot_; }
    bool loading() const { return loading_; }
    const Collaborators& collaborators() const { return collaborators_; }
    // Called on the main queue after the snapshot changed.
    std::function<void()> onChange;

private:
    void apply(const std::string& path, InspectorSnapshot snapshot);

    Collaborators collaborators_;
    std::optional<InspectorSnapshot> snapshot_;
    bool loading_ = false;
    double lastReload_ = -1e300;
    bool reloadScheduled_ = false;
    std::shared_ptr<SearchIndexInspectorModel*> self_;
};

}  // namespace quillmarsh
