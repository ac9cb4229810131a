// What the search fields decide, apart from drawing: SearchFieldCore is the
// text field's debounce (a search runs 0.25 s after the last change, at once
// on Return, Escape or a focus request with a text), GridSearchCore the grid
// field's search generations, which drop every answer that arrives after
// newer typing, and its tooltip. Main thread; the searches run on a global
// queue and their answers come back on the main queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/search/SearchPresenter.hpp"
#include "app/search/SearchQuery.hpp"
#include "platform/DispatchQueue.hpp"

namespace quillmarsh {

class SearchFieldCore {
public:
    static constexpr double debounceSeconds = 0.25;

    SearchFieldCore();
    ~SearchFieldCore();
    SearchFieldCore(const SearchFieldCore&) = delete;
    SearchFieldCore& operator=(const SearchFieldCore&) = delete;

    // Called with the text whose search should run now.
    std::function<void(const std::string&)> onDebouncedChange;
    // True when editing begins, false when it ends or on Escape.
    std::function<void(bool)> onFocusChange;

    // The user changed the text: the search runs after the pause.
    void textChanged(const std::string& text);
    // Return, or the clear button: at once.
    void submitted(const std::string& text);
    // Escape: the field is to be emptied; the empty text is handed over,
    // focus ends and "RestoreGridFocus" is posted.
    void cancelSearch();
    // A "FocusSearchField" request that the field (in a window) has taken;
    // with a text, it is the field's new text and is handed over at once.
    void focusRequested(const std::optional<std::string>& text);
    void editingBegan();
    void editingEnded();
    // No pending search fires after this.
    void tearDown();

    // Posts "FocusSearchField" with {"text": text}.
    static void requestFocus(const std::string& text);

private:
    void cancelPending();

    std::optional<platform::WorkItem> pending_;
    std::shared_ptr<SearchFieldCore*> self_;
};

class GridSearchCore {
public:
    struct Collaborators {
        // SearchEngine::search over the whole index, in the program.
        std::function<std::optional<SearchResultSet>(const std::string& phrase)> search;
        SearchPresenter presenter;
        std::function<void(std::string)> log;
        // The language model is switched on and available (never here).
        std::function<bool()> modelReady;
        // The model's reading of a phrase, answered on any thread.
        std::function<void(const std::string& phrase,
                           std::function<void(std::optional<SearchQuery>)> done)>
            interpret;
        std::function<void()> prewarm;
        std::function<void(SearchQuery&)> addLabelNames;
        // SearchEngine::run over the whole index.
        std::function<SearchResultSet(const SearchQuery&)> run;
        // Refreshes the translated label names when due.
        std::function<void()> refreshLabelNames;
        static Collaborators standard(SearchPresenter presenter);
    };

    static constexpr int modelMinimumWords = 3;
    static constexpr std::size_t modelMaximumCharacters = 400;

    explicit GridSearchCore(Collaborators collaborators);
    ~GridSearchCore();
    GridSearchCore(const GridSearchCore&) = delete;
    GridSearchCore& operator=(const GridSearchCore&) = delete;

    // The process-wide generation: every phrase handed over takes the next.
    static std::uint64_t nextGeneration();
    static bool isCurrentGeneration(std::uint64_t generation);

    // Trims the phrase; the empty phrase clears the shown search.
    void runSearch(const std::string& phrase);
    // An answer for `generation`, on the main queue.
    void deliver(std::uint64_t generation, const std::string& text,
                 std::optional<SearchResultSet> results);

    // The tooltip for the result set shown (none: the hint).
    static std::string helpText(const std::optional<SearchResultSet>& shown);

    // Gaining focus prewarms a ready model and refreshes the label names.
    void focusChanged(bool focused);

    // The phrase goes to the model too: it is ready, the grammar left free
    // words (kept in `grammar` or left out by the engine), and the text has
    // more than two words and at most 400 characters.
    bool offersToModel(const std::string& text, const SearchQuery& grammar) const;

private:
    void offerToModel(const std::string& text, std::size_t grammarCount, std::uint64_t generation);

    Collaborators collaborators_;
    std::shared_ptr<GridSearchCore*> self_;
};

}  // namespace quillmarsh
