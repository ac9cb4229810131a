// The query grammar: a phrase's words are tried, in reading order, against a
// fixed list of rules; the first rule that takes a word is final. What no rule
// takes becomes a free word, shortened to its stem.
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "app/search/QueryVocabulary.hpp"
#include "app/search/SearchCalendar.hpp"
#include "app/search/SearchQuery.hpp"
#include "platform/Clock.hpp"
#include "platform/FileFacts.hpp"
#include "platform/FileTypes.hpp"
#include "platform/L10n.hpp"
#include "platform/Stemmer.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;
using Span = std::pair<platform::Date, platform::Date>;

template <class T>
struct WordEntry {
    std::string_view word;
    T value;
};

template <class T, std::size_t N>
const T* lookUp(const std::array<WordEntry<T>, N>& table, std::string_view word) {
    for (const auto& entry : table)
        if (entry.word == word) return &entry.value;
    return nullptr;
}

// clang-format off
constexpr std::array<WordEntry<XMPColorLabel::Value>, 21> colorLabelWords{{
    {"red", XMPColorLabel::red}, {"rosso", XMPColorLabel::red}, {"rossa", XMPColorLabel::red},
    {"rosse", XMPColorLabel::red}, {"rossi", XMPColorLabel::red},
    {"yellow", XMPColorLabel::yellow}, {"giallo", XMPColorLabel::yellow},
    {"gialla", XMPColorLabel::yellow}, {"gialli", XMPColorLabel::yellow},
    {"gialle", XMPColorLabel::yellow},
    {"green", XMPColorLabel::green}, {"verde", XMPColorLabel::green}, {"verdi", XMPColorLabel::green},
    {"blue", XMPColorLabel::blue}, {"blu", XMPColorLabel::blue}, {"azzurro", XMPColorLabel::blue},
    {"azzurra", XMPColorLabel::blue},
    {"purple", XMPColorLabel::purple}, {"viola", XMPColorLabel::purple},
    {"violet", XMPColorLabel::purple}, {"porpora", XMPColorLabel::purple},
}};
constexpr std::array<WordEntry<SearchOrientation>, 12> orientationWords{{
    {"verticale", SearchOrientation::portrait}, {"verticali", SearchOrientation::portrait},
    {"portrait", SearchOrientation::portrait}, {"vertical", SearchOrientation::portrait},
    {"orizzontale", SearchOrientation::landscape}, {"orizzontali", SearchOrientation::landscape},
    {"landscape", SearchOrientation::landscape}, {"horizontal", SearchOrientation::landscape},
    {"quadrata", SearchOrientation::square}, {"quadrate", SearchOrientation::square},
    {"quadrato", SearchOrientation::square}, {"square", SearchOrientation::square},
}};
constexpr std::array<WordEntry<SearchQuery::HourSpan>, 9> timeOfDayWords{{
    {"mattina", {5, 11}}, {"mattino", {5, 11}}, {"morning", {5, 11}},
    {"pomeriggio", {12, 17}}, {"afternoon", {12, 17}},
    {"sera", {18, 22}}, {"evening", {18, 22}},
    {"notte", {22, 4}}, {"night", {22, 4}},
}};
constexpr std::array<std::string_view, 8> peopleWords{
    "persone", "persona", "people", "volti", "volto", "visi", "faces", "face"};
constexpr std::array<std::string_view, 4> textPhrases{
    "con testo", "con scritte", "with text", "with writing"};
constexpr std::array<std::string_view, 1> textWords{"ocr"};
constexpr std::array<WordEntry<int>, 44> monthWords{{
    {"gennaio", 1}, {"january", 1}, {"jan", 1}, {"gen", 1},
    {"febbraio", 2}, {"february", 2}, {"feb", 2},
    {"marzo", 3}, {"march", 3}, {"mar", 3},
    {"aprile", 4}, {"april", 4}, {"apr", 4},
    {"maggio", 5}, {"may", 5}, {"mag", 5},
    {"giugno", 6}, {"june", 6}, {"jun", 6}, {"giu", 6},
    {"luglio", 7}, {"july", 7}, {"jul", 7}, {"lug", 7},
    {"agosto", 8}, {"august", 8}, {"aug", 8}, {"ago", 8},
    {"settembre", 9}, {"september", 9}, {"sep", 9}, {"sept", 9}, {"set", 9},
    {"ottobre", 10}, {"october", 10}, {"oct", 10}, {"ott", 10},
    {"novembre", 11}, {"november", 11}, {"nov", 11},
    {"dicembre", 12}, {"december", 12}, {"dec", 12}, {"dic", 12},
}};
constexpr std::array<std::string_view, 5> ratingWords{"stelle", "stella", "stars", "star", "stelline"};
constexpr std::array<std::string_view, 3> ratingPrefixes{"≥", ">=", ">"};
constexpr std::array<std::string_view, 4> yearRangeSeparators{"-", "–", "..", "/"};
constexpr std::array<WordEntry<SearchKind>, 16> kindWords{{
    {"raw", SearchKind::raw}, {"grezzo", SearchKind::raw}, {"grezzi", SearchKind::raw},
    {"jpeg", SearchKind::jpeg}, {"jpg", SearchKind::jpeg}, {"png", SearchKind::png},
    {"tiff", SearchKind::tiff}, {"tif", SearchKind::tiff},
    {"heic", SearchKind::heic}, {"heif", SearchKind::heic},
    {"psd", SearchKind::psd}, {"photoshop", SearchKind::psd},
    {"documento", SearchKind::document}, {"documenti", SearchKind::document},
    {"document", SearchKind::document}, {"documents", SearchKind::document},
}};
struct Extensions {
    std::string_view first;
    std::string_view second;
};
constexpr std::array<WordEntry<Extensions>, 7> documentFormatWords{{
    {"pdf", {"pdf", ""}}, {"svg", {"svg", ""}}, {"eps", {"eps", ""}},
    {"illustrator", {"ai", ""}}, {"postscript", {"ps", "eps"}},
    {"idml", {"idml", ""}}, {"indesign", {"idml", ""}},
}};

struct PeriodRow {
    std::string_view phrase;
    CalendarUnit unit;
    int offset;
    std::string_view label;
};
constexpr std::array<PeriodRow, 6> oneWordPeriods{{
    {"oggi", CalendarUnit::day, 0, "today"}, {"today", CalendarUnit::day, 0, "today"},
    {"ieri", CalendarUnit::day, -1, "yesterday"}, {"yesterday", CalendarUnit::day, -1, "yesterday"},
    {"quest'anno", CalendarUnit::year, 0, "this year"},
    {"questanno", CalendarUnit::year, 0, "this year"},
}};
constexpr std::array<PeriodRow, 15> twoWordPeriods{{
    {"questa settimana", CalendarUnit::week, 0, "this week"},
    {"this week", CalendarUnit::week, 0, "this week"},
    {"settimana scorsa", CalendarUnit::week, -1, "last week"},
    {"last week", CalendarUnit::week, -1, "last week"},
    {"scorsa settimana", CalendarUnit::week, -1, "last week"},
    {"questo mese", CalendarUnit::month, 0, "this month"},
    {"this month", CalendarUnit::month, 0, "this month"},
    {"mese scorso", CalendarUnit::month, -1, "last month"},
    {"last month", CalendarUnit::month, -1, "last month"},
    {"scorso mese", CalendarUnit::month, -1, "last month"},
    {"questo anno", CalendarUnit::year, 0, "this year"},
    {"this year", CalendarUnit::year, 0, "this year"},
    {"anno scorso", CalendarUnit::year, -1, "last year"},
    {"last year", CalendarUnit::year, -1, "last year"},
    {"scorso anno", CalendarUnit::year, -1, "last year"},
}};
// The words that frame a sentence rather than say what it looks for.
constexpr std::array<std::string_view, 86> fillerWords{
    "a", "an", "the", "of", "from", "in", "on", "at", "with", "and", "or", "to", "for", "by",
    "my", "our", "some", "taken", "photo", "photos", "picture", "pictures", "pic", "pics",
    "image", "images",
    "il", "lo", "la", "i", "gli", "le", "l'", "un", "uno", "una", "un'",
    "di", "del", "dello", "della", "dei", "degli", "delle", "dell'",
    "da", "dal", "dallo", "dalla", "dai", "dagli", "dalle", "dall'",
    "nel", "nello", "nella", "nei", "negli", "nelle", "nell'",
    "al", "allo", "alla", "ai", "agli", "alle", "all'",
    "con", "su", "sul", "sulla", "sui", "per", "tra", "fra", "e", "ed", "o",
    "mie", "mio", "miei", "mia", "foto", "fotografie", "immagini", "scattate",
};
// clang-format on

// Whether `phrase` is `first`, a space and `second`.
bool isPair(std::string_view phrase, std::string_view first, std::string_view second) {
    return phrase.size() == first.size() + 1 + second.size() && phrase.starts_with(first) &&
           phrase[first.size()] == ' ' && phrase.ends_with(second);
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view word) {
    for (auto item : table)
        if (item == word) return true;
    return false;
}

std::string localized(std::string_view key) {
    return L10n::text(key, key);
}

// An optional sign and decimal digits, nothing else.
std::optional<long long> wholeNumber(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (value > 100'000'000'000'000LL) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

// The whole text as a decimal number; "," reads as ".".
std::optional<double> decimalNumber(std::string_view text) {
    std::string digits(text);
    for (char& c : digits)
        if (c == ',') c = '.';
    std::string_view rest = digits;
    if (rest.size() > 1 && rest[0] == '+' && rest[1] != '-') rest.remove_prefix(1);
    if (rest.empty() || rest[0] == ' ') return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string general(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// ASCII without a carriage return: each byte is a character of its own.
bool plainASCII(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

std::size_t characters(std::string_view word) {
    return plainASCII(word) ? word.size() : platform::Text::graphemeCount(word);
}

std::string lowercased(std::string_view text) {
    if (!plainASCII(text)) return platform::Text::lowercased(text);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The characters `a` and `b` begin with alike.
std::string commonStart(std::string_view a, std::string_view b, std::size_t& count) {
    if (plainASCII(a) && plainASCII(b)) {
        count = 0;
        while (count < a.size() && count < b.size() && a[count] == b[count]) ++count;
        return std::string(a.substr(0, count));
    }
    const auto x = platform::Text::graphemeClusters(a);
    const auto y = platform::Text::graphemeClusters(b);
    std::string common;
    for (count = 0; count < x.size() && count < y.size() && x[count] == y[count]; ++count)
        common += x[count];
    return common;
}

bool startsWith(std::string_view word, std::string_view prefix) {
    return word.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view word, std::string_view suffix) {
    return word.size() >= suffix.size() && word.substr(word.size() - suffix.size()) == suffix;
}

// The aperture of "f/2.8", "f2,8" or "f11", in its range.
std::optional<double> apertureOf(std::string_view word) {
    if (!startsWith(word, "f")) return std::nullopt;
    const auto v = decimalNumber(word.substr(startsWith(word, "f/") ? 2 : 1));
    if (v && *v >= 0.7 && *v <= 64) return v;
    return std::nullopt;
}

// The focal length of "50mm" or "4,5mm", in its range.
std::optional<double> focalLengthOf(std::string_view word) {
    if (!endsWith(word, "mm")) return std::nullopt;
    const auto v = decimalNumber(word.substr(0, word.size() - 2));
    if (v && *v >= 4 && *v <= 2000) return v;
    return std::nullopt;
}

std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(text.size()); i < n;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? 0xFFFD : static_cast<char32_t>(c));
    }
    return out;
}

bool trimmedAtEnds(char32_t c) {
    switch (c) {
        case '(':
        case ')':
        case '[':
        case ']':
        case '{':
        case '}':
        case '!':
        case '?':
        case '"':
        case '\'':
        case U'«':
        case U'»':
            return true;
        default:
            return false;
    }
}

bool isDigit(char32_t c) {
    return c >= '0' && c <= '9';
}

std::optional<int> parseRating(std::string_view word, const std::string* next, int& consumed) {
    constexpr std::string_view star = "★";
    if (!word.empty() && word.size() % star.size() == 0) {
        bool allStars = true;
        for (std::size_t i = 0; allStars && i < word.size(); i += star.size())
            allStars = word.substr(i, star.size()) == star;
        if (allStars) return static_cast<int>(std::min<std::size_t>(word.size() / star.size(), 5));
    }
    auto oneToFive = [](std::string_view text) -> std::optional<int> {
        const auto n = wholeNumber(text);
        if (n && *n >= 1 && *n <= 5) return static_cast<int>(*n);
        return std::nullopt;
    };
    if (endsWith(word, "+"))
        if (auto n = oneToFive(word.substr(0, word.size() - 1))) return n;
    for (auto prefix : ratingPrefixes)
        if (startsWith(word, prefix))
            if (auto n = oneToFive(word.substr(prefix.size()))) return n;
    if (auto n = oneToFive(word); n && next && contains(ratingWords, *next)) {
        consumed = 2;
        return n;
    }
    return std::nullopt;
}

const SearchNameList& noNames() {
    static const SearchNameList none = searchNameList({});
    return none;
}

struct Walk {
    const SearchQueryContext& context;
    SearchCalendar calendar;
    SearchQuery query;
    std::optional<platform::Date> earliest;
    std::optional<platform::Date> latest;
    std::vector<std::string> leftovers;
    SearchNameList persons;    // read at the first word that may be a name
    SearchNameList equipment;  // likewise

    void explain(std::string line) { query.explanation.push_back(std::move(line)); }

    void widen(const Span& span) {
        if (!earliest || span.first < *earliest) earliest = span.first;
        if (!latest || !(span.second < *latest)) latest = span.second;
    }

    std::optional<int> parseYear(std::string_view word) const {
        // A whole number is ASCII: four characters are four bytes.
        const auto y = wholeNumber(word);
        if (!y || word.size() != 4 || *y < 1826 || *y > calendar.currentYear() + 1)
            return std::nullopt;
        return static_cast<int>(*y);
    }

    std::optional<std::pair<int, int>> parseYearRange(std::string_view word) const {
        for (auto separator : yearRangeSeparators) {
            // Two pieces: the separator once, and only once.
            const auto at = word.find(separator);
            if (at == std::string_view::npos) continue;
            const auto second = word.substr(at + separator.size());
            if (second.find(separator) != std::string_view::npos) continue;
            const auto a = parseYear(word.substr(0, at));
            const auto b = parseYear(second);
            if (a && b && *b >= *a) return std::make_pair(*a, *b);
        }
        return std::nullopt;
    }

    int defaultYear(int month) const {
        const int year = calendar.currentYear();
        return calendar.currentMonth() >= month ? year : year - 1;
    }

    std::optional<std::pair<Span, std::string>> parsePeriod(std::string_view word,
                                                            const std::string* next,
                                                            int& consumed) const {
        const PeriodRow* row = nullptr;
        for (const auto& r : oneWordPeriods)
            if (r.phrase == word) row = &r;
        if (!row && next) {
            // The phrase of the word and the next one, joined by a space.
            for (const auto& r : twoWordPeriods)
                if (!row && isPair(r.phrase, word, *next)) row = &r;
            if (row) consumed = 2;
        }
        if (!row) return std::nullopt;
        const auto span = calendar.interval(row->unit, row->offset);
        if (!span) return std::nullopt;
        return std::make_pair(*span, localized(row->label));
    }

    std::optional<long long> parseISO(std::string_view word, const std::string* next,
                                      int& consumed) const {
        auto valid = [](std::optional<long long> n) { return n && *n > 0 && *n <= 1'000'000; };
        if (word == "iso" && next) {
            if (const auto n = wholeNumber(*next); valid(n)) {
                consumed = 2;
                return n;
            }
        }
        if (startsWith(word, "iso"))
            if (const auto n = wholeNumber(word.substr(3)); valid(n)) return n;
        return std::nullopt;
    }

    bool takeDates(const std::string& word, const std::string* next, int& consumed) {
        if (auto period = parsePeriod(word, next, consumed)) {
            widen(period->first);
            explain(period->second);
            return true;
        }
        if (const int* month = lookUp(monthWords, word)) {
            int year = defaultYear(*month);
            if (next)
                if (auto y = parseYear(*next)) {
                    year = *y;
                    consumed = 2;
                }
            if (auto span = calendar.monthRange(*month, year)) {
                widen(*span);
                explain(word + " " + std::to_string(year));
            }
            return true;
        }
        if (auto range = parseYearRange(word)) {
            const auto from = calendar.firstOfMonth(range->first, 1);
            const auto to = calendar.firstOfMonth(range->second + 1, 1);
            if (from && to) widen({*from, *to});
            explain(std::to_string(range->first) + "–" + std::to_string(range->second));
            return true;
        }
        if (auto year = parseYear(word)) {
            const auto from = calendar.firstOfMonth(*year, 1);
            const auto to = calendar.firstOfMonth(*year + 1, 1);
            if (from && to) widen({*from, *to});
            explain(std::to_string(*year));
            return true;
        }
        return false;
    }

    bool takeExposure(const std::string& word, const std::string* next, int& consumed) {
        if (auto iso = parseISO(word, next, consumed)) {
            const auto n = static_cast<double>(*iso);
            const auto lower = std::max<std::int64_t>(0, static_cast<std::int64_t>(n * 0.75));
            const auto upper = std::max<std::int64_t>(lower, static_cast<std::int64_t>(n * 1.34));
            query.isoRange = SearchQuery::IntRange{lower, upper};
            explain(L10n::format(localized("ISO ~%lld"), *iso));
            return true;
        }
        if (auto v = apertureOf(word)) {
            query.aperture = *v;
            explain("f/" + general(*v));
            return true;
        }
        if (auto v = focalLengthOf(word)) {
            query.focalMM = *v;
            explain(general(*v) + "mm");
            return true;
        }
        return false;
    }

    bool takeFile(const std::string& word) {
        const auto format = [&] { return L10n::format(localized("format %@"), word); };
        if (const auto* formats = lookUp(documentFormatWords, word)) {
            for (auto ext : {formats->first, formats->second})
                if (!ext.empty() && std::find(query.extensions.begin(), query.extensions.end(),
                                              ext) == query.extensions.end())
                    query.extensions.emplace_back(ext);
            explain(format());
            return true;
        }
        if (const auto* kind = lookUp(kindWords, word)) {
            query.kinds.insert(*kind);
            explain(format());
            return true;
        }
        using platform::FileTypes;
        if (platform::FileFacts::cameraRawExtensions.contains(word) ||
            FileTypes::x3fRawExtensions.contains(word) ||
            FileTypes::imageFileExtensions.contains(word)) {
            query.extensions.push_back(word);
            explain(format());
            return true;
        }
        return false;
    }

    bool takeNames(const std::string& word) {
        if (characters(word) >= 2) {
            if (!persons && context.personNames) persons = context.personNames();
            if (!persons) persons = noNames();
            if (std::find(persons->begin(), persons->end(), word) != persons->end()) {
                query.people.push_back(word);
                explain("person “" + word + "”");
                return true;
            }
        }
        // Filler words are never required: "and" is no part of a lens maker's name.
        if (isFillerWord(word) || characters(word) < 3) return false;
        if (!equipment && context.equipmentNames) equipment = context.equipmentNames();
        if (!equipment) equipment = noNames();
        if (equipment->joined().find(word) == std::string::npos) return false;
        query.cameraOrLens = query.cameraOrLens ? *query.cameraOrLens + " " + word : word;
        explain(L10n::format(localized("camera/lens “%@”"), word));
        return true;
    }

    bool take(const std::string& word, const std::string* next, int& consumed) {
        if (auto rating = parseRating(word, next, consumed)) {
            query.minRating = std::max(*rating, query.minRating.value_or(0));
            explain(L10n::format(localized("rating %lld+"), *rating));
            return true;
        }
        if (const auto* label = lookUp(colorLabelWords, word)) {
            query.colorLabel = XMPColorLabel(*label);
            explain(L10n::format(localized("label %@"), query.colorLabel->rawValue()));
            return true;
        }
        if (const auto* orientation = lookUp(orientationWords, word)) {
            query.orientation = *orientation;
            explain(orientationLabel(*orientation));
            return true;
        }
        if (next && std::any_of(textPhrases.begin(), textPhrases.end(),
                                [&](std::string_view p) { return isPair(p, word, *next); })) {
            query.hasText = true;
            consumed = 2;
            explain(localized("with text (OCR)"));
            return true;
        }
        if (contains(textWords, word)) {
            query.hasText = true;
            explain(localized("with text (OCR)"));
            return true;
        }
        if (contains(peopleWords, word)) {
            query.hasFaces = true;
            explain(localized("with people"));
            return true;
        }
        if (const auto* hours = lookUp(timeOfDayWords, word)) {
            query.hourRange = *hours;
            explain(L10n::format(localized("time of day: %@"), word));
            return true;
        }
        return takeDates(word, next, consumed) || takeExposure(word, next, consumed) ||
               takeFile(word) || takeNames(word);
    }

    std::string stemmedTerm(const std::string& word) const {
        if (characters(word) < 4 || !context.lemma) return word;
        const std::string lemma = lowercased(context.lemma(word));
        if (lemma.empty() || lemma == word) return word;
        std::size_t n = 0;
        auto common = commonStart(word, lemma, n);
        return n > 2 ? common : word;
    }

    void finish() {
        if (earliest && latest && *earliest < *latest)
            query.dateRange = SearchQuery::DateRange{*earliest, *latest};
        for (const auto& word : leftovers)
            (looksLikeFileName(word) ? query.fileNameTerms : query.terms)
                .push_back(stemmedTerm(word));
        if (query.terms.empty() && query.fileNameTerms.empty()) return;
        std::string all;
        for (const auto* list : {&query.terms, &query.fileNameTerms})
            for (const auto& term : *list) all += (all.empty() ? "" : ", ") + term;
        explain(L10n::format(localized("text: %@"), all));
    }
};

}  // namespace

std::string orientationLabel(SearchOrientation orientation) {
    switch (orientation) {
        case SearchOrientation::portrait:
            return localized("portrait");
        case SearchOrientation::landscape:
            return localized("landscape");
        case SearchOrientation::square:
            return localized("square");
    }
    return {};
}

std::optional<std::string> timeOfDayWord(int hour) {
    if (hour < 0 || hour > 23) return std::nullopt;
    // Night before evening: the hour 22, where both spans meet, is night.
    for (std::string_view word : {"morning", "afternoon", "night", "evening"}) {
        const auto* span = lookUp(timeOfDayWords, word);
        const bool inside = span->from <= span->to ? hour >= span->from && hour <= span->to
                                                   : hour >= span->from || hour <= span->to;
        if (inside) return std::string(word);
    }
    return std::nullopt;
}

bool isFillerWord(std::string_view word) {
    return contains(fillerWords, word);
}

bool looksLikeFileName(std::string_view word) {
    if (word.find('_') != std::string_view::npos || word.find('.') != std::string_view::npos)
        return true;
    bool digit = false;
    bool letter = false;
    if (plainASCII(word)) {
        for (char c : word) {
            digit = digit || (c >= '0' && c <= '9');
            letter = letter || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        }
        return digit && letter;
    }
    for (char32_t c : codePoints(word)) {
        digit = digit || u_isdigit(static_cast<UChar32>(c));
        letter = letter || u_isalpha(static_cast<UChar32>(c));
    }
    return digit && letter;
}

std::vector<std::string> SearchQuery::tokens(std::string_view phrase) {
    const std::string text = platform::Text::lowercased(phrase);
    const auto size = static_cast<std::int32_t>(text.size());
    std::vector<std::string> words;
    std::string piece;  // UTF-8; a byte that starts no character became U+FFFD
    const auto trimmed = [](std::string_view word) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(word.data());
        while (!word.empty()) {
            std::int32_t end = 0;
            UChar32 c = 0;
            U8_NEXT(bytes, end, static_cast<std::int32_t>(word.size()), c);
            if (!trimmedAtEnds(static_cast<char32_t>(c))) break;
            word.remove_prefix(static_cast<std::size_t>(end));
            bytes = reinterpret_cast<const std::uint8_t*>(word.data());
        }
        while (!word.empty()) {
            auto start = static_cast<std::int32_t>(word.size());
            UChar32 c = 0;
            U8_PREV(bytes, 0, start, c);
            if (!trimmedAtEnds(static_cast<char32_t>(c))) break;
            word.remove_suffix(word.size() - static_cast<std::size_t>(start));
        }
        return word;
    };
    const auto keep = [&](std::string_view word) {
        if (!word.empty()) words.emplace_back(word);
    };
    // A comma between digits was kept in the piece: it is a decimal mark of an
    // aperture or a focal length ("f/2,8", "4,5mm") and splits anything else.
    auto flush = [&] {
        const std::string_view word = trimmed(piece);
        if (word.find(',') == std::string_view::npos || apertureOf(word) || focalLengthOf(word)) {
            keep(word);
        } else {
            std::string_view rest = piece;
            for (auto comma = rest.find(','); comma != std::string_view::npos;
                 comma = rest.find(',')) {
                keep(trimmed(rest.substr(0, comma)));
                rest.remove_prefix(comma + 1);
            }
            keep(trimmed(rest));
        }
        piece.clear();
    };
    char32_t previous = 0;
    for (std::int32_t i = 0; i < size;) {
        const std::int32_t start = i;
        UChar32 read = 0;
        U8_NEXT(text.data(), i, size, read);
        const char32_t c = read < 0 ? 0xFFFD : static_cast<char32_t>(read);
        // A digit is one byte, never part of a longer character.
        if (c == ',' && start > 0 && i < size && isDigit(previous) &&
            isDigit(static_cast<unsigned char>(text[static_cast<std::size_t>(i)]))) {
            piece += ',';
        } else if (c == ',' || c == ';' || platform::Text::isUnicodeWhitespace(c)) {
            flush();
        } else if (read < 0) {
            piece += "\xEF\xBF\xBD";
        } else {
            piece.append(text, static_cast<std::size_t>(start),
                         static_cast<std::size_t>(i - start));
        }
        previous = c;
    }
    flush();
    return words;
}

SearchQueryContext SearchQueryContext::current() {
    SearchQueryContext context;
    context.now = platform::Clock::shared().now();
    // No locale: weeks begin on the Gregorian calendar's own first weekday.
    context.locale = "";
    context.personNames = [] { return QueryVocabulary::shared().knownPersonNames(); };
    context.equipmentNames = [] { return QueryVocabulary::shared().knownEquipmentNames(); };
    // Telling a word's language asks two spelling dictionaries: only when the
    // two stems differ, since the lemma is one of them. The words of the last
    // phrases are answered from memory.
    context.lemma =
        [language = L10n::language().substr(0, 2) == "it" ? "it" : "en"](std::string_view word) {
            thread_local platform::Stemmer stemmer(language);
            thread_local std::unordered_map<std::string, std::string> known;
            std::string key = std::string(language) + ':' + std::string(word);
            if (auto found = known.find(key); found != known.end()) return found->second;
            if (known.size() >= 4096) known.clear();
            auto english = stemmer.stem(word, "en");
            auto italian = stemmer.stem(word, "it");
            auto lemma = english == italian || stemmer.language(word) == "en" ? std::move(english)
                                                                              : std::move(italian);
            known.emplace(std::move(key), lemma);
            return lemma;
        };
    return context;
}

SearchQuery SearchQuery::parse(std::string_view phrase) {
    return parse(phrase, SearchQueryContext::current());
}

SearchQuery SearchQuery::parse(std::string_view phrase, const SearchQueryContext& context) {
    Walk walk{
        context, SearchCalendar(context.now, context.timeZone, context.locale), {}, {}, {}, {}, {},
        {}};
    walk.query.rawText = std::string(phrase);
    const auto words = tokens(phrase);
    for (std::size_t i = 0; i < words.size();) {
        const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
        int consumed = 1;
        if (!walk.take(words[i], next, consumed)) walk.leftovers.push_back(words[i]);
        i += static_cast<std::size_t>(consumed);
    }
    walk.finish();
    return std::move(walk.query);
}

}  // namespace quillmarsh
