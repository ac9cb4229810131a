// The Vision labels' names in the other search languages: translates the most
// frequent labels into each translation target, keeps the names in the index's
// "tag_names" table and in memory, gives the Vision text its names and turns
// typed names back into the English labels. Any thread but the index's queue
// (loading waits on it); the refresh runs as a detached task.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SharedInstance.hpp"

namespace quillmarsh {

class SearchIndex;
struct SearchQuery;

// Labels from English into one language. No translation service exists on
// this system: the standard translator is the table of the classifier's
// labels in Italian (`SearchLabelNames`).
class LabelTranslator {
public:
    struct Response {
        std::string clientIdentifier;
        std::string sourceText;
        std::string targetText;
    };
    virtual ~LabelTranslator() = default;
    virtual bool isInstalled(std::string_view target) = 0;
    // One batch; the error's description on failure.
    virtual std::expected<std::vector<Response>, std::string> translate(
        const std::vector<std::string>& labels, std::string_view target) = 0;
    static std::shared_ptr<LabelTranslator> unavailable();
};

class SearchTagLocalizer {
public:
    static constexpr int labelsPerRefresh = 300;
    static constexpr double refreshInterval = 300;

    struct Collaborators {
        std::function<SearchIndex&()> index;
        std::function<std::vector<std::string>()> translationTargets;
        std::function<std::vector<std::string>()> currentLanguages;
        // The languages stored under "BTSearchLanguagesIndexed".
        std::function<std::vector<std::string>()> indexedLanguages;
        std::function<void(std::string reason)> regenerateVisionText;
        // Runs a refresh off the caller's thread.
        std::function<void(std::function<void()>)> detach;
        std::shared_ptr<LabelTranslator> translator;
        static Collaborators standard();
    };

    explicit SearchTagLocalizer(Collaborators collaborators);
    static SearchTagLocalizer& shared();
    static std::shared_ptr<SearchTagLocalizer> makeSharedInstance();

    // Appends the labels that the query's terms name in a search language,
    // with one "index words: " line in the explanation.
    void addLabelNames(SearchQuery& query);
    void refreshIfNeeded(bool force);
    // Clears the loaded names, so the next use reads the index again.
    void invalidate();
    std::map<std::string, std::vector<std::string>> translations(
        const std::vector<std::string>& labels);
    std::map<std::string, std::vector<std::string>> allTranslations();
    std::vector<std::string> translatedNames(const std::string& label);
    void loadIfNeeded();

    // Logs "🌍 SearchTagLocalizer: " and the message the first time the
    // process sees it.
    static void logOnce(const std::string& message);

private:
    void runRefresh(const std::vector<std::string>& targets);
    int translateLabels(const std::string& language);
    std::vector<std::string> namesOf(const std::string& label) const;

    Collaborators collaborators_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    mutable std::mutex lock_;
    std::map<std::string, std::map<std::string, std::string>> names_;
    std::vector<std::string> languages_;
    std::map<std::string, std::string> reverse_;
    std::vector<std::string> reverseKeys_;
    bool loaded_ = false;
    std::optional<double> lastRefresh_;
    bool refreshing_ = false;
    std::vector<std::string> lastTargets_;
};

}  // namespace quillmarsh
