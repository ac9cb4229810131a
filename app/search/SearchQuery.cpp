#include "app/search/SearchQuery.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "app/search/SearchEngine.hpp"
#include "platform/Text.hpp"
#include "platform/URL.hpp"

namespace quillmarsh {

namespace {

constexpr std::array<std::pair<std::string_view, SearchKind>, 33> kKindByExtension{{
    {"cr2", SearchKind::raw},      {"cr3", SearchKind::raw},       {"nef", SearchKind::raw},
    {"arw", SearchKind::raw},      {"raf", SearchKind::raw},       {"dng", SearchKind::raw},
    {"orf", SearchKind::raw},      {"rw2", SearchKind::raw},       {"pef", SearchKind::raw},
    {"srw", SearchKind::raw},      {"kdc", SearchKind::raw},       {"x3f", SearchKind::raw},
    {"jpg", SearchKind::jpeg},     {"jpeg", SearchKind::jpeg},     {"jpe", SearchKind::jpeg},
    {"png", SearchKind::png},      {"tif", SearchKind::tiff},      {"tiff", SearchKind::tiff},
    {"heic", SearchKind::heic},    {"heif", SearchKind::heic},     {"hif", SearchKind::heic},
    {"heics", SearchKind::heic},   {"avci", SearchKind::heic},     {"avif", SearchKind::heic},
    {"psd", SearchKind::psd},      {"psb", SearchKind::psd},       {"pdf", SearchKind::document},
    {"svg", SearchKind::document}, {"ai", SearchKind::document},   {"eps", SearchKind::document},
    {"ps", SearchKind::document},  {"idml", SearchKind::document}, {"", SearchKind::other},
}};

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : std::string(separator)) + item;
    return out;
}

}  // namespace

std::string_view rawValue(SearchKind kind) {
    switch (kind) {
        case SearchKind::raw:
            return "raw";
        case SearchKind::jpeg:
            return "jpeg";
        case SearchKind::png:
            return "png";
        case SearchKind::tiff:
            return "tiff";
        case SearchKind::heic:
            return "heic";
        case SearchKind::psd:
            return "psd";
        case SearchKind::document:
            return "document";
        case SearchKind::other:
            return "other";
    }
    return "other";
}

std::optional<SearchKind> searchKindFromRawValue(std::string_view raw) {
    for (auto kind : {SearchKind::raw, SearchKind::jpeg, SearchKind::png, SearchKind::tiff,
                      SearchKind::heic, SearchKind::psd, SearchKind::document, SearchKind::other})
        if (rawValue(kind) == raw) return kind;
    return std::nullopt;
}

SearchKind searchKindFromExtension(std::string_view extension) {
    std::string lower;
    for (char c : extension)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [ext, kind] : kKindByExtension)
        if (ext == lower) return kind;
    return SearchKind::other;
}

bool SearchQuery::isEmpty() const {
    return terms.empty() && fileNameTerms.empty() && !dateRange && !hourRange && !cameraOrLens &&
           !minRating && !colorLabel && !orientation && kinds.empty() && extensions.empty() &&
           !isoRange && !aperture && !focalMM && !hasText && !hasFaces && people.empty() &&
           !personID;
}

std::optional<std::string> SearchQuery::ftsMatchExpression() const {
    std::vector<std::string> phrases;
    auto add = [&](const std::string& term) {
        std::string bare;
        for (char c : term)
            if (c != '"') bare += c;
        bare = platform::Text::trimWhitespace(bare);
        if (!bare.empty()) phrases.push_back("\"" + bare + "\"*");
    };
    std::ranges::for_each(terms, add);
    std::ranges::for_each(fileNameTerms, add);
    if (phrases.empty()) return std::nullopt;
    return joined(phrases, " AND ");
}

std::string roundTripNumber(double value) {
    auto text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string SearchQuery::logSummary() const {
    const auto number = roundTripNumber;
    std::vector<std::string> parts;
    if (!terms.empty()) parts.push_back("terms=[" + joined(terms, " ") + "]");
    if (!fileNameTerms.empty()) parts.push_back("names=[" + joined(fileNameTerms, " ") + "]");
    if (dateRange)
        parts.push_back("date=" + dateRange->start.format("yyyy-MM-dd", platform::TimeZone::utc) +
                        "…" + dateRange->end.format("yyyy-MM-dd", platform::TimeZone::utc));
    if (hourRange) parts.push_back(fmt::format("hours={}-{}", hourRange->from, hourRange->to));
    if (minRating) parts.push_back(fmt::format("rating>={}", *minRating));
    if (colorLabel) parts.push_back("label=" + std::string(colorLabel->rawValue()));
    if (orientation)
        parts.push_back(*orientation == SearchOrientation::portrait    ? "orientation=portrait"
                        : *orientation == SearchOrientation::landscape ? "orientation=landscape"
                                                                       : "orientation=square");
    if (!kinds.empty()) {
        std::vector<std::string> names;
        for (auto k : kinds) names.emplace_back(rawValue(k));
        std::ranges::sort(names);
        parts.push_back("kinds=[" + joined(names, " ") + "]");
    }
    if (!extensions.empty()) parts.push_back("ext=[" + joined(extensions, " ") + "]");
    if (isoRange) parts.push_back(fmt::format("iso={}-{}", isoRange->lower, isoRange->upper));
    if (aperture) parts.push_back("f/" + number(*aperture));
    if (focalMM) parts.push_back(number(*focalMM) + "mm");
    if (cameraOrLens) parts.push_back("gear=" + *cameraOrLens);
    if (hasText) parts.push_back("hasText");
    if (hasFaces) parts.push_back("hasFaces");
    if (!people.empty()) parts.push_back("people=[" + joined(people, " ") + "]");
    return parts.empty() ? "—" : joined(parts, " ");
}

SearchResultSet runSearchQuery(const SearchQuery& query, const std::optional<std::string>& scope) {
    return SearchEngine::run(query, scope);
}

const std::string& SearchNames::joined() const {
    std::call_once(made_, [this] {
        for (const auto& name : *this) joined_.append(name).push_back('\n');
    });
    return joined_;
}

}  // namespace quillmarsh
