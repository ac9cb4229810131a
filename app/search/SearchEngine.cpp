#include "app/search/SearchEngine.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/L10n.hpp"

namespace quillmarsh::SearchEngine {

namespace {

SearchIndex& chosen(SearchIndex* index) {
    return index ? *index : SearchIndex::shared();
}

ImageFile fileAt(const std::string& path, const platform::UUID& folderID, platform::Date modified) {
    ImageFile image;
    image.url = platform::URL::fileURL(path);
    image.id = image.url.path();
    image.folderID = folderID;
    image.modificationDate = modified;
    return image;
}

// The word as typed that became `term`: the first unused word of the phrase
// equal to it, else the first that starts with it (a stem), else the term.
std::string typedWord(const std::string& term, const std::vector<std::string>& words,
                      std::vector<bool>& used) {
    for (bool whole : {true, false})
        for (std::size_t i = 0; i < words.size(); ++i)
            if (!used[i] && (whole ? words[i] == term : words[i].starts_with(term))) {
                used[i] = true;
                return words[i];
            }
    return term;
}

// The query without the filler words of its sentence ("photos of ... from
// last year"), whatever the photos' texts hold, nor the free words that occur
// in no indexed photo; the explanation names them. A query that would be left
// asking for nothing stays as it is. On the index's queue.
SearchQuery withoutUnknownTerms(const SearchQuery& query, SearchIndex& index) {
    const auto words = SearchQuery::tokens(query.rawText);
    std::vector<bool> used(words.size(), false);
    std::vector<std::string> kept;
    std::vector<std::string> leftOut;
    for (const auto& term : query.terms) {
        auto typed = typedWord(term, words, used);
        if (!isFillerWord(typed) && !isFillerWord(term) &&
            index.termOccurs(term, typed.size() > term.size()))
            kept.push_back(term);
        else
            leftOut.push_back(std::move(typed));
    }
    if (leftOut.empty()) return query;
    SearchQuery narrowed = query;
    narrowed.terms = std::move(kept);
    if (narrowed.isEmpty()) return query;
    std::string named;
    for (auto& word : leftOut) {
        named += (named.empty() ? "" : ", ") + word;
        narrowed.ignoredWords.push_back(std::move(word));
    }
    narrowed.explanation.push_back(
        platform::L10n::format(platform::L10n::text("ignored: %@", "ignored: %@"), named));
    return narrowed;
}

}  // namespace

SearchQuery scopedQuery(SearchQuery query, const std::optional<std::string>& scope) {
    if (!scope) return query;
    const auto text = platform::L10n::format(
        platform::L10n::text("in %@ and its subfolders", "in %@ and its subfolders"),
        platform::URL::fileURL(*scope).lastPathComponent());
    if (std::find(query.explanation.begin(), query.explanation.end(), text) ==
        query.explanation.end())
        query.explanation.push_back(text);
    return query;
}

std::optional<SearchResultSet> search(const std::string& phrase,
                                      const std::optional<std::string>& scope, SearchIndex* index,
                                      const SearchQueryContext* context,
                                      SearchTagLocalizer* localizer) {
    auto query = context ? SearchQuery::parse(phrase, *context) : SearchQuery::parse(phrase);
    if (!localizer && !index) localizer = &SearchTagLocalizer::shared();
    if (localizer) {
        localizer->addLabelNames(query);
        localizer->refreshIfNeeded(false);
    }
    if (query.isEmpty()) {
        BufferedLogger::log("🔎 search: «" + logValue(phrase) + "» → query vuota, nessuna ricerca");
        return std::nullopt;
    }
    return run(query, scope, index);
}

SearchResultSet run(const SearchQuery& query, const std::optional<std::string>& scope,
                    SearchIndex* index) {
    SearchResultSet result{.query = {}, .images = {}, .total = 0, .preservesOrder = false};
    std::vector<SearchHit> hits;
    auto& target = chosen(index);
    target.perform([&] {
        result.query = scopedQuery(withoutUnknownTerms(query, target), scope);
        hits = target.search(result.query, scope, resultLimit);
    });
    const auto folderID = platform::UUID::random();
    for (const auto& hit : hits)
        result.images.push_back(
            fileAt(hit.path, folderID, platform::Date::fromUnixTime(hit.mtime)));
    result.total = static_cast<std::int64_t>(result.images.size());
    return result;
}

ImageFile imageFile(const std::string& path, const platform::UUID& folderID) {
    struct stat info {};
    const auto modified =
        ::stat(path.c_str(), &info) == 0
            ? platform::Date::fromUnixTime(static_cast<double>(info.st_mtim.tv_sec) +
                                           static_cast<double>(info.st_mtim.tv_nsec) / 1e9)
            : platform::Date::now();
    return fileAt(path, folderID, modified);
}

SimilarOutcome findSimilar(const platform::URL& image, SearchIndex* index, bool modelsAvailable) {
    if (!modelsAvailable) return ModelsMissing{SearchVision::pictureModelsMissingText()};
    const std::string path = image.standardized().path();
    auto& target = chosen(index);
    bool analysed = false;
    target.perform([&] {
        const auto row = target.image(path);
        analysed = row && row->hasFeaturePrint;
    });
    if (!analysed) return NotAnalyzed{};
    const auto nearest = target.similarImages(path, similarLimit);
    if (nearest.empty()) return NothingFound{};
    SearchResultSet result;
    result.query.rawText = platform::L10n::format(
        platform::L10n::text("similar to %@", "similar to %@"), image.lastPathComponent());
    constexpr const char* sorted = "sorted by visual similarity (on-device Vision)";
    result.query.explanation.push_back(platform::L10n::text(sorted, sorted));
    const auto folderID = platform::UUID::random();
    result.images.push_back(imageFile(path, folderID));
    for (const auto& [neighbour, distance] : nearest)
        result.images.push_back(imageFile(neighbour, folderID));
    result.total = static_cast<std::int64_t>(result.images.size());
    result.preservesOrder = true;
    return result;
}

}  // namespace quillmarsh::SearchEngine
