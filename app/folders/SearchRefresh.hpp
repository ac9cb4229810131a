// The re-run of shown search results while the index grows: whether the
// search shown may be re-run, the folder it is limited to and the re-run
// waiting. A discovery that concerns the search schedules one re-run 3 s
// later; the query runs on a utility queue and its results reach the owner on
// the main queue while the same search is still shown. Main thread, except
// the query; no lock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/search/SearchQuery.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Subscription.hpp"

namespace quillmarsh {

// Whether shown search results may be re-run when the indexer finds new
// images: present for a refreshable search, with the folder path it is
// limited to (none: the whole index).
struct SearchRefreshScope {
    std::optional<std::string> folder;

    bool operator==(const SearchRefreshScope&) const = default;
};

class SearchRefresh : public std::enable_shared_from_this<SearchRefresh> {
public:
    // Runs the query limited to the folder path (none: the whole index); any thread.
    using RunSearch =
        std::function<SearchResultSet(const SearchQuery&, const std::optional<std::string>&)>;
    // What the re-runs ask and tell the owner, on the main thread.
    struct Owner {
        // The results shown; none while no search is.
        std::function<std::optional<SearchResultSet>()> shown;
        // A re-run of the search shown found another number of images.
        std::function<void(SearchResultSet results, const std::optional<std::string>& scope)>
            refreshed;
    };

    static std::shared_ptr<SearchRefresh> create(platform::NotificationCenter& center,
                                                 RunSearch runSearch);
    SearchRefresh(platform::NotificationCenter& center, RunSearch runSearch)
        : notificationCenter(center), runSearch_(std::move(runSearch)) {}
    SearchRefresh(const SearchRefresh&) = delete;
    SearchRefresh& operator=(const SearchRefresh&) = delete;
    // Before the first discovery.
    void connect(Owner owner) { owner_ = std::move(owner); }

    // The "SearchIndexerDidDiscover" observer.
    void observeSearchIndexerDiscoveries();
    // New results are shown; `scope` absent: never re-run.
    void present(const std::optional<SearchRefreshScope>& scope);
    // No search is shown.
    void clear();

    bool isRefreshable() const { return isSearchRefreshable; }
    const std::optional<std::string>& scope() const { return activeSearchScope; }
    bool isScheduled() const { return searchRefreshScheduled; }

private:
    // From the observer, with the discovery's "root" text.
    void scheduleSearchRefresh(std::optional<std::string> root);
    void runSearchRefresh(const std::string& rawText);
    static void executeSearchRefresh(std::weak_ptr<SearchRefresh> weak, SearchQuery query,
                                     std::optional<std::string> scope, std::string rawText,
                                     RunSearch runSearch);
    void applyRefreshedSearchResults(const std::string& rawText,
                                     const std::optional<std::string>& scope,
                                     SearchResultSet results);

    platform::NotificationCenter& notificationCenter;
    RunSearch runSearch_;
    Owner owner_;
    bool isSearchRefreshable = false;
    std::optional<std::string> activeSearchScope;
    bool searchRefreshScheduled = false;
    platform::Subscription searchDiscoveryObserver;
};

}  // namespace quillmarsh
