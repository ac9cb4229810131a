// One rule per facet of the filter panel: the values under which an item's
// facts are counted, and the same values tested against a selection. The
// recount and every filter pass decide through these rules alone. Pure; any
// thread.
#pragma once

#include <charconv>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <utility>

#include "app/browser/FilterState.hpp"

namespace quillmarsh {

// Where a facet's value comes from.
enum class FacetInput {
    listing,              // the listing alone: type, rating, label
    listingThenMetadata,  // the listing's value, else the metadata reader's: size
    metadata,             // the metadata reader: dates, colour, resolution
    metadataAndSidecar,   // the reader's, turned by the sidecar's orientation
};

// The date buckets of `date`, as FilterState::dateBuckets lists them. Compares
// plain seconds: a recount makes these comparisons several times per item.
template <typename Visit>
void visitDateBuckets(platform::Date date, const DateBucketRanges& r, Visit&& visit) {
    const double d = date.secondsSinceReferenceDate;
    auto s = [](platform::Date bound) { return bound.secondsSinceReferenceDate; };
    if (d >= s(r.startOfToday)) {
        if (d < s(r.endOfToday)) visit(std::string_view("Today"));
    } else if (d >= s(r.startOfYesterday)) {
        visit(std::string_view("Yesterday"));
    }
    if (d >= s(r.startOfLast7Days) && d < s(r.endOfToday)) visit(std::string_view("Last 7 Days"));
    if (d >= s(r.startOfThisMonth) && d < s(r.endOfThisMonth)) {
        visit(std::string_view("This Month"));
    } else if (d >= s(r.startOfLastMonth) && d < s(r.startOfThisMonth)) {
        visit(std::string_view("Last Month"));
    }
    if (d >= s(r.startOfThisYear) && d < s(r.endOfThisYear)) {
        visit(std::string_view("This Year"));
    } else if (d >= s(r.startOfLastYear) && d < s(r.startOfThisYear)) {
        visit(std::string_view("Last Year"));
    } else {
        char buffer[16];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, r.yearOf(date));
        visit(std::string_view(buffer, std::size_t(end - buffer)));
    }
}

// A facet's rule:
//   input             where its value comes from
//   coversFolders     false: a folder is counted nowhere and passes any selection
//   selected(s)       the facet's selected values
//   counts(c)         the facet's counts
//   values(f, r, v)   calls v once per value (std::string_view, or std::int64_t
//                     for ratings) the facts are counted under; none when unknown
template <FilterSection S>
struct FacetRule;

template <auto Selected, auto Counts, FacetInput Input, bool CoversFolders = false>
struct FacetRuleBase {
    static constexpr FacetInput input = Input;
    static constexpr bool coversFolders = CoversFolders;
    static const auto& selected(const FacetSelection& s) { return s.*Selected; }
    static auto& counts(FacetCounts& c) { return c.*Counts; }
};

// A facet whose value is one name of the facts, or none.
template <auto Selected, auto Counts, FacetInput Input, auto Value>
struct NamedFacetRule : FacetRuleBase<Selected, Counts, Input> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges&, Visit&& visit) {
        if (const auto& value = f.*Value) visit(std::string_view(*value));
    }
};

// A facet of date buckets.
template <auto Selected, auto Counts, auto Value>
struct DateFacetRule : FacetRuleBase<Selected, Counts, FacetInput::metadata> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges& r, Visit&& visit) {
        if (const auto& date = f.*Value) visitDateBuckets(*date, r, visit);
    }
};

template <>
struct FacetRule<FilterSection::fileType>
    : FacetRuleBase<&FacetSelection::fileTypes, &FacetCounts::fileTypes, FacetInput::listing,
                    true> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges&, Visit&& visit) {
        visit(std::string_view(f.fileTypeName));
    }
};

template <>
struct FacetRule<FilterSection::dateCreated>
    : DateFacetRule<&FacetSelection::dateCreated, &FacetCounts::dateCreated,
                    &FilterFacts::dateCreated> {};

template <>
struct FacetRule<FilterSection::dateModified>
    : DateFacetRule<&FacetSelection::dateModified, &FacetCounts::dateModified,
                    &FilterFacts::dateModified> {};

template <>
struct FacetRule<FilterSection::orientation>
    : NamedFacetRule<&FacetSelection::orientations, &FacetCounts::orientations,
                     FacetInput::metadataAndSidecar, &FilterFacts::orientation> {};

template <>
struct FacetRule<FilterSection::aspectRatio>
    : NamedFacetRule<&FacetSelection::aspectRatios, &FacetCounts::aspectRatios,
                     FacetInput::metadataAndSidecar, &FilterFacts::aspectRatio> {};

template <>
struct FacetRule<FilterSection::colorMode>
    : NamedFacetRule<&FacetSelection::colorModes, &FacetCounts::colorModes, FacetInput::metadata,
                     &FilterFacts::colorMode> {};

template <>
struct FacetRule<FilterSection::colorProfile>
    : NamedFacetRule<&FacetSelection::colorProfiles, &FacetCounts::colorProfiles,
                     FacetInput::metadata, &FilterFacts::colorProfile> {};

template <>
struct FacetRule<FilterSection::rating>
    : FacetRuleBase<&FacetSelection::ratings, &FacetCounts::ratings, FacetInput::listing> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges&, Visit&& visit) {
        if (f.rating) visit(*f.rating);
    }
};

// Counted as stored; matched lower-cased (the selection holds labelMatchKey()s).
template <>
struct FacetRule<FilterSection::colorLabel>
    : NamedFacetRule<&FacetSelection::colorLabels, &FacetCounts::labels, FacetInput::listing,
                     &FilterFacts::label> {
    static std::string matchKey(std::string_view label) {
        return FilterState::labelMatchKey(label);
    }
};

template <>
struct FacetRule<FilterSection::fileSize>
    : FacetRuleBase<&FacetSelection::fileSizes, &FacetCounts::fileSizes,
                    FacetInput::listingThenMetadata> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges&, Visit&& visit) {
        if (f.fileSize && *f.fileSize >= 1) visit(FilterState::fileSizeBucket(*f.fileSize));
    }
};

template <>
struct FacetRule<FilterSection::resolution>
    : FacetRuleBase<&FacetSelection::resolutions, &FacetCounts::resolutions, FacetInput::metadata> {
    template <typename Visit>
    static void values(const FilterFacts& f, const DateBucketRanges&, Visit&& visit) {
        if (f.pixelCount) visit(FilterState::resolutionBucket(*f.pixelCount));
    }
};

inline constexpr std::size_t facetCount = std::size(filterSectionDefaults);
static_assert(std::size_t(FilterSection::resolution) + 1 == facetCount);

// The loops over the facets run per item of a pass: they are forced inline so
// that a pass costs no calls per facet.
template <typename Fn, std::size_t... I>
[[gnu::always_inline]] inline void forEachFacetRuleIn(Fn& fn, std::index_sequence<I...>) {
    (fn(FacetRule<FilterSection(I)>{}), ...);
}

template <typename Pred, std::size_t... I>
[[gnu::always_inline]] inline bool allFacetRulesIn(Pred& pred, std::index_sequence<I...>) {
    return (pred(FacetRule<FilterSection(I)>{}) && ...);
}

// Calls fn(FacetRule<S>{}) for every facet in FilterSection order.
template <typename Fn>
[[gnu::always_inline]] inline void forEachFacetRule(Fn&& fn) {
    forEachFacetRuleIn(fn, std::make_index_sequence<facetCount>{});
}

// Whether pred(FacetRule<S>{}) holds for every facet; stops at the first that
// does not.
template <typename Pred>
[[gnu::always_inline]] inline bool allFacetRules(Pred&& pred) {
    return allFacetRulesIn(pred, std::make_index_sequence<facetCount>{});
}

// Whether the facts carry a value for the facet.
template <FilterSection S>
bool hasFacetValue(const FilterFacts& f, const DateBucketRanges& r) {
    bool found = false;
    FacetRule<S>::values(f, r, [&](auto) { found = true; });
    return found;
}

// Whether the facet's selection lets the facts through: nothing selected,
// a folder under a facet that does not cover folders, or one of the values
// the facts are counted under is selected. An unknown value fails.
template <FilterSection S>
[[gnu::always_inline]] inline bool facetPasses(const FilterFacts& f, const FacetSelection& s,
                                               const DateBucketRanges& r) {
    using Rule = FacetRule<S>;
    const auto& selected = Rule::selected(s);
    if (selected.empty()) return true;
    if (f.isFolder && !Rule::coversFolders) return true;
    bool found = false;
    Rule::values(f, r, [&](auto value) {
        if (found) return;
        if constexpr (requires { Rule::matchKey(value); }) {
            found = selected.find(Rule::matchKey(value)) != selected.end();
        } else {
            found = selected.find(value) != selected.end();
        }
    });
    return found;
}

}  // namespace quillmarsh
