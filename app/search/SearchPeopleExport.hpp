// Exporting named people into the photos' sidecars as face regions: the
// plan (which photos have faces of named, visible people, and why the others
// are left alone), the turn of a face box from the upright picture the people
// pass saw back into the stored image, the plan's summary line, the write
// loop and the command that runs them under a presenter. Plain functions;
// the plan waits on the index's queue, so not on that queue.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/search/SearchKeywordExport.hpp"
#include "app/search/SearchRecords.hpp"
#include "app/xmp/XMPFaceRegion.hpp"
#include "app/xmp/XMPOrientation.hpp"
#include "platform/URL.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {
class SearchIndex;
}

namespace quillmarsh::SearchPeopleExport {

inline constexpr platform::DefaultsKey<bool> keywordsKey{
    "com.mossgardener.search.peopleExportKeywords", true};

struct Job {
    platform::URL url;
    std::vector<XMPFaceRegion> regions;
    std::int64_t storedWidth = 0;
    std::int64_t storedHeight = 0;
};

struct Plan {
    std::vector<Job> work;
    std::int64_t people = 0;       // regions over all jobs
    std::int64_t notAnalyzed = 0;  // no people result yet, or not in the index
    std::int64_t noNames = 0;      // analysed, nobody named and visible
    std::int64_t readOnly = 0;
    std::int64_t unreadable = 0;  // named faces, but no readable pixel size
};

// A face box of the upright picture (fractions, top-left origin) as a
// region of the stored image under `orientation`.
XMPFaceRegion regionOfFace(double x, double y, double width, double height,
                           XMPOrientation orientation);

struct StoredImage {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int orientation = 1;  // EXIF
};

struct Services {
    std::function<bool(const platform::URL&)> isReadOnly;
    std::function<std::optional<StoredImage>(const platform::URL&)> readMetadata;
    std::function<std::optional<XMPOrientation>(const platform::URL&)> sidecarOrientation;
    // The write guard, the browser's metadata reader and a sidecar reader of its own.
    static Services standard();
};

// Each photo in order: a job, or counted where it was left alone.
Plan makePlan(const std::vector<platform::URL>& urls, SearchIndex& index, const Services& services);
std::string planSummary(const Plan& plan);

using Alert = SearchKeywordExport::Alert;
// What to say instead of the confirmation when the plan has no work.
Alert emptyPlanAlert(const Plan& plan, std::size_t photoCount);

struct Outcome {
    std::int64_t regionsWritten = 0;
    std::int64_t photosChanged = 0;
    std::vector<std::string> failures;  // file names
};
struct Writer {
    // The names whose regions it added; an error text when the sidecar was
    // left as it was.
    std::function<std::optional<std::vector<std::string>>(const Job&, bool keywords,
                                                          std::string& error)>
        writePeople;
    std::function<void(const std::string& path)> markStale;
    std::function<void(std::int64_t done, std::int64_t total)> progress;
    std::function<void(std::string)> log;
    // XMPWriter and the shared index; progress is left to the caller.
    static Writer standard();
};
// Every job in order; progress every fifth photo and at the last.
Outcome writeAll(const Plan& plan, bool keywords, const Writer& writer);
Alert resultAlert(const Outcome& outcome, const Plan& plan);

using Confirmation = SearchKeywordExport::Confirmation;
Confirmation confirmation();
std::string keywordsBoxTitle();

// What the command shows; every call on the main queue. `windows` gives
// the beep, the alerts, the progress and the refresh.
struct Presenter {
    SearchKeywordExport::Presenter windows;
    // The confirmation with the keywords box as given and the plan's summary;
    // the box's state when confirmed, none on Cancel.
    std::function<std::optional<bool>(bool keywords, const std::string& summary)> confirm;
};

struct Command {
    // The plan of the photos; waits on the index.
    std::function<Plan(const std::vector<platform::URL>&)> plan;
    platform::UserDefaults* defaults = nullptr;
    Writer writer;
    static Command standard();
};

// "Export People to XMP…" for the photos given, on the main thread: planned
// and written on a background queue, the dialogs and the progress through
// the presenter. `stillApplies` is the folder command's scope, asked before
// planning, after the confirmation and before the write.
void run(const std::vector<platform::URL>& urls, std::function<bool()> stillApplies,
         Presenter presenter, Command command = Command::standard());

}  // namespace quillmarsh::SearchPeopleExport
