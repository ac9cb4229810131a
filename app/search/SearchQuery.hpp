// A parsed search query, the file kinds the index stores, the result set of a
// search and the synchronous query against the search index. Plain values,
// copied between queues; runSearchQuery may be called from any thread but the
// search index's own queue (callers use a utility queue).
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserItem.hpp"
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

// What the index stores in images.kind, by file extension.
enum class SearchKind { raw, jpeg, png, tiff, heic, psd, document, other };

std::string_view rawValue(SearchKind kind);
// Lower-cases the extension first; every unknown extension (and "") is other.
SearchKind searchKindFromExtension(std::string_view extension);

enum class SearchOrientation { portrait, landscape, square };

struct SearchQuery {
    // Hours 0-23, both ends included; `to` below `from` wraps past midnight.
    struct HourSpan {
        int from = 0;
        int to = 23;
        bool operator==(const HourSpan&) const = default;
    };
    struct DateRange {
        platform::Date start;  // included
        platform::Date end;    // excluded
        bool operator==(const DateRange&) const = default;
    };
    struct IntRange {
        std::int64_t lower = 0;  // both included
        std::int64_t upper = 0;
        bool operator==(const IntRange&) const = default;
    };

    std::string rawText;  // what the user typed; names the query in logs
    std::vector<std::string> terms;
    std::vector<std::string> fileNameTerms;
    std::optional<DateRange> dateRange;
    std::optional<HourSpan> hourRange;
    std::optional<std::string> cameraOrLens;
    std::optional<int> minRating;
    std::optional<XMPColorLabel> colorLabel;
    std::optional<SearchOrientation> orientation;
    std::set<SearchKind> kinds;
    std::vector<std::string> extensions;  // compared with the stored lower-cased extension
    std::optional<IntRange> isoRange;
    std::optional<double> aperture;
    std::optional<double> focalMM;
    bool hasText = false;
    bool hasFaces = false;
    std::vector<std::string> people;
    std::optional<std::int64_t> personID;
    std::vector<std::string> explanation;
    bool interpretedByModel = false;

    // Nothing is asked for (rawText, explanation and interpretedByModel aside).
    bool isEmpty() const;
    // Each term and file-name term without double quotes, trimmed, as a quoted
    // prefix phrase ("term"*), joined with " AND "; none when no term is left.
    std::optional<std::string> ftsMatchExpression() const;
    // One line naming the parts of the query, for the index's log.
    std::string logSummary() const;

    bool operator==(const SearchQuery&) const = default;
};

struct SearchResultSet {
    SearchQuery query;
    std::vector<ImageFile> images;  // in result order
    std::int64_t total = 0;
    bool preservesOrder = false;  // the grid keeps the result order
};

// Runs the query against the shared search index, limited to the folder
// `scope` and its subfolders when one is given; at most 5000 images, best
// first. Files that are gone from the disk are left out.
SearchResultSet runSearchQuery(const SearchQuery& query, const std::optional<std::string>& scope);

}  // namespace quillmarsh
