// Exporting named people into the photos' sidecars as face regions: the
// plan (which photos have faces of named, visible people, and why the others
// are left alone), the turn of a face box from the upright picture the people
// pass saw back into the stored image, and the plan's summary line. Plain
// functions; the plan waits on the index's queue, so not on that queue.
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
};
// Every job in order; progress every fifth photo and at the last.
Outcome writeAll(const Plan& plan, bool keywords, const Writer& writer);
Alert resultAlert(const Outcome& outcome, const Plan& plan);

}  // namespace quillmarsh::SearchPeopleExport
