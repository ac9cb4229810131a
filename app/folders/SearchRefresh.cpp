/*
 * Re-runs a shown search after the indexer reports new images, in steps that hop between queues. A
 * discovery arrives on the main queue, waits out the delay there, runs the query on a utility
 * queue and returns to the main queue to hand over the results. Because the user may change or
 * close the search during either wait, the query text travels along and is compared with what is
 * shown after each one. The closures hold only weak references, so pending work does not keep the
 * object alive.
 */
#include "app/folders/SearchRefresh.hpp"

#include "app/search/SearchIndexer.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {
namespace {

constexpr double searchRefreshDelay = 3.0;

// The discovery at `root` concerns the search limited to `scope`.
bool discoveryConcernsScope(const std::string& root, const std::string& scope) {
    // Folders concern each other when either contains the other. The added slash keeps siblings
    // apart: for scope "/a/b", roots "/a/b/c" and "/a" match, but "/a/bc" does not.
    if (root == scope) return true;
    return root.starts_with(scope + "/") || scope.starts_with(root + "/");
}

}  // namespace

std::shared_ptr<SearchRefresh> SearchRefresh::create(platform::NotificationCenter& center,
                                                     RunSearch runSearch) {
    return std::make_shared<SearchRefresh>(center, std::move(runSearch));
}

void SearchRefresh::present(const std::optional<SearchRefreshScope>& scope) {
    isSearchRefreshable = scope.has_value();
    activeSearchScope = scope ? scope->folder : std::nullopt;
}

void SearchRefresh::clear() {
    isSearchRefreshable = false;
    activeSearchScope.reset();
}

void SearchRefresh::observeSearchIndexerDiscoveries() {
    std::weak_ptr<SearchRefresh> weak = weak_from_this();
    // The subscription is a member of this object, so a strong capture in its handler could form a
    // cycle that keeps both alive.
    searchDiscoveryObserver = notificationCenter.observe<SearchIndexerDidDiscover>(
        [weak](const SearchIndexerDidDiscover& discovery) {
            if (auto self = weak.lock()) self->scheduleSearchRefresh(discovery.root);
        },
        platform::DispatchQueue::main());
}

void SearchRefresh::scheduleSearchRefresh(std::optional<std::string> root) {
    const auto shown = owner_.shown();
    // While one re-run is waiting, further discoveries are dropped; the waiting run queries the
    // index later and so covers them.
    if (!isSearchRefreshable || !shown || searchRefreshScheduled) return;
    // The discovery is skipped only when both folders are known and unrelated; without a scope or
    // a root it counts as relevant.
    if (activeSearchScope && root && !discoveryConcernsScope(*root, *activeSearchScope)) return;
    searchRefreshScheduled = true;
    std::weak_ptr<SearchRefresh> weak = weak_from_this();
    platform::DispatchQueue::main().asyncAfter(searchRefreshDelay,
                                               [weak, rawText = shown->query.rawText] {
                                                   if (auto self = weak.lock())
                                                       self->runSearchRefresh(rawText);
                                               });
}

void SearchRefresh::runSearchRefresh(const std::string& rawText) {
    // Reset before the checks below: if a run for an outdated search returned with the flag still
    // set, no discovery could schedule another.
    searchRefreshScheduled = false;
    const auto shown = owner_.shown();
    if (!isSearchRefreshable || !shown || shown->query.rawText != rawText) return;
    auto runner = runSearch_;
    // Everything the query needs is copied here on the main thread, so the utility queue reads no
    // member.
    platform::DispatchQueue::global(platform::QoS::utility)
        .async([weak = weak_from_this(), query = shown->query, scope = activeSearchScope, rawText,
                runner = std::move(runner)]() mutable {
            executeSearchRefresh(std::move(weak), std::move(query), std::move(scope),
                                 std::move(rawText), std::move(runner));
        });
}

void SearchRefresh::executeSearchRefresh(std::weak_ptr<SearchRefresh> weak, SearchQuery query,
                                         std::optional<std::string> scope, std::string rawText,
                                         RunSearch runSearch) {
    SearchResultSet results = runSearch(query, scope);
    platform::DispatchQueue::main().async([weak = std::move(weak), rawText = std::move(rawText),
                                           scope = std::move(scope),
                                           results = std::move(results)]() mutable {
        if (auto self = weak.lock()) {
            self->applyRefreshedSearchResults(rawText, scope, std::move(results));
        }
    });
}

void SearchRefresh::applyRefreshedSearchResults(const std::string& rawText,
                                                const std::optional<std::string>& scope,
                                                SearchResultSet results) {
    const auto shown = owner_.shown();
    // The scope is compared too, since the same text may meanwhile have been searched in another
    // folder.
    if (!isSearchRefreshable || !shown || shown->query.rawText != rawText ||
        activeSearchScope != scope) {
        return;
    }
    if (results.images.size() == shown->images.size()) return;
    owner_.refreshed(std::move(results), scope);
}

}  // namespace quillmarsh
