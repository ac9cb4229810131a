// A parsed search query, the file kinds the index stores, the result set of a
// search, the grammar that reads a typed phrase in English and Italian, and
// the synchronous query against the search index. Plain values, copied between
// queues; parse and runSearchQuery may be called from any thread but the
// search index's own queue (callers use a utility queue).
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
#include "app/xmp/XMPColorLabel.hpp"
#include "platform/Date.hpp"

namespace quillmarsh {

// What the index stores in images.kind, by file extension.
enum class SearchKind { raw, jpeg, png, tiff, heic, psd, document, other };

std::string_view rawValue(SearchKind kind);
std::optional<SearchKind> searchKindFromRawValue(std::string_view raw);
// Lower-cases the extension first; every unknown extension (and "") is other.
SearchKind searchKindFromExtension(std::string_view extension);

enum class SearchOrientation { portrait, landscape, square };

// Lower-case names the grammar matches words against, shared and never
// changed once handed out, with the text the grammar looks words up in, made
// at the first look-up and kept with the list (once per list the vocabulary
// reads, not once per phrase). Any thread.
class SearchNames : public std::vector<std::string> {
public:
    explicit SearchNames(std::vector<std::string> names)
        : std::vector<std::string>(std::move(names)) {}

    // The names, each ended by a line feed: a word without white space is
    // found in it where it is found in one of the names.
    const std::string& joined() const;

private:
    mutable std::once_flag made_;
    mutable std::string joined_;
};
using SearchNameList = std::shared_ptr<const SearchNames>;
inline SearchNameList searchNameList(std::vector<std::string> names) {
    return std::make_shared<const SearchNames>(std::move(names));
}

// What the grammar reads besides the phrase: the time, zone and locale its
// calendar uses (the locale decides the first day of a week), the library's
// names and a word's lemma. current() is the program's: the shared clock, the
// system zone, no locale (the root locale: the calendar's own first weekday),
// the index's name lists and the interface language's stemmer.
struct SearchQueryContext {
    platform::Date now;
    std::string timeZone;                            // IANA id; "" is the system's
    std::string locale;                              // ICU locale id
    std::function<SearchNameList()> personNames;     // none: no names
    std::function<SearchNameList()> equipmentNames;  // none: no names
    std::function<std::string(std::string_view word)> lemma;

    static SearchQueryContext current();
};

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
    // The free words left out, as typed: filler words, and words no indexed
    // photo has.
    std::vector<std::string> ignoredWords;
    bool interpretedByModel = false;

    // Never fails: what cannot be understood becomes free words.
    static SearchQuery parse(std::string_view phrase);
    static SearchQuery parse(std::string_view phrase, const SearchQueryContext& context);
    // Lower-cased words: split at white space, "," and ";" (a comma between two
    // digits is a decimal point), brackets, quotes and ! ? trimmed at the ends.
    static std::vector<std::string> tokens(std::string_view phrase);

    // Nothing is asked for (rawText, explanation, ignoredWords and
    // interpretedByModel aside).
    bool isEmpty() const;
    // Each term and file-name term without double quotes, trimmed, as a quoted
    // prefix phrase ("term"*), joined with " AND "; none when no term is left.
    std::optional<std::string> ftsMatchExpression() const;
    // One line naming the conditions, for logs ("terms=[dog beach] rating>=3");
    // "—" when there is none. The raw text and explanation are not in it.
    std::string logSummary() const;

    bool operator==(const SearchQuery&) const = default;
};

// The localised name of a shape: "portrait", "landscape" or "square".
std::string orientationLabel(SearchOrientation orientation);
// The shortest decimal text that reads back as `value`, integral values with
// ".0" (50.0, 2.8).
std::string roundTripNumber(double value);
// The grammar's English time-of-day word whose hours hold `hour` ("morning",
// "afternoon", "evening", "night"); none outside 0-23.
std::optional<std::string> timeOfDayWord(int hour);
// A word that frames a sentence in English or Italian ("photos", "of", "the",
// "foto", "di"): a search never requires it while anything else is asked.
bool isFillerWord(std::string_view word);
// Holds "_" or ".", or both a digit and a letter ("img_0042", "r5"; not "2024").
bool looksLikeFileName(std::string_view word);

struct SearchResultSet {
    SearchQuery query;
    std::vector<ImageFile> images;  // in result order
    std::int64_t total = 0;
    bool preservesOrder = false;  // the grid keeps the result order
};

// SearchEngine::run over the shared search index: limited to the folder
// `scope` and its subfolders when one is given; at most 5000 images, best first.
SearchResultSet runSearchQuery(const SearchQuery& query, const std::optional<std::string>& scope);

}  // namespace quillmarsh
