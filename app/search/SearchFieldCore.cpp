#include "app/search/SearchFieldCore.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

#include <mutex>
#include <utility>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchEngine.hpp"
#include "app/search/SearchModelInterpretation.hpp"
#include "app/search/SearchNotifications.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "platform/L10n.hpp"
#include "platform/NotificationCenter.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

SearchFieldCore::SearchFieldCore() : self_(std::make_shared<SearchFieldCore*>(this)) {}

SearchFieldCore::~SearchFieldCore() {
    tearDown();
}

void SearchFieldCore::cancelPending() {
    if (pending_) pending_->cancel();
    pending_.reset();
}

void SearchFieldCore::textChanged(const std::string& text) {
    cancelPending();
    std::weak_ptr<SearchFieldCore*> weak = self_;
    platform::WorkItem item([weak, text] {
        if (auto self = weak.lock()) {
            (*self)->pending_.reset();
            if ((*self)->onDebouncedChange) (*self)->onDebouncedChange(text);
        }
    });
    pending_ = item;
    platform::DispatchQueue::main().asyncAfter(debounceSeconds, item);
}

void SearchFieldCore::submitted(const std::string& text) {
    cancelPending();
    if (onDebouncedChange) onDebouncedChange(text);
}

void SearchFieldCore::cancelSearch() {
    cancelPending();
    if (onDebouncedChange) onDebouncedChange(std::string());
    if (onFocusChange) onFocusChange(false);
    platform::NotificationCenter::defaultCenter().post(RestoreGridFocus{});
}

void SearchFieldCore::focusRequested(const std::optional<std::string>& text) {
    if (!text) return;
    cancelPending();
    if (onDebouncedChange) onDebouncedChange(*text);
}

void SearchFieldCore::editingBegan() {
    if (onFocusChange) onFocusChange(true);
}

void SearchFieldCore::editingEnded() {
    if (onFocusChange) onFocusChange(false);
}

void SearchFieldCore::tearDown() {
    cancelPending();
}

void SearchFieldCore::requestFocus(const std::string& text) {
    platform::NotificationCenter::defaultCenter().post(FocusSearchField{text});
}

namespace {

std::mutex generationLock;
std::uint64_t searchGeneration = 0;

}  // namespace

GridSearchCore::Collaborators GridSearchCore::Collaborators::standard(SearchPresenter presenter) {
    return {
        .search =
            [](const std::string& phrase) { return SearchEngine::search(phrase, std::nullopt); },
        .presenter = std::move(presenter),
        .log = [](std::string line) { BufferedLogger::log(std::move(line)); },
        .modelReady =
            [] {
                const auto& model = SearchModelInterpretation::shared();
                return model.isEnabled() &&
                       model.availability() == SearchModelAvailability::available;
            },
        .interpret =
            [](const std::string& phrase, std::function<void(std::optional<SearchQuery>)> done) {
                SearchModelInterpretation::shared().interpret(phrase, std::move(done));
            },
        .prewarm = [] { SearchModelInterpretation::shared().prewarm(); },
        .addLabelNames =
            [](SearchQuery& query) { SearchTagLocalizer::shared().addLabelNames(query); },
        .run = [](const SearchQuery& query) { return SearchEngine::run(query, std::nullopt); },
        .refreshLabelNames = [] { SearchTagLocalizer::shared().refreshIfNeeded(false); }};
}

GridSearchCore::GridSearchCore(Collaborators collaborators)
    : collaborators_(std::move(collaborators)), self_(std::make_shared<GridSearchCore*>(this)) {}

GridSearchCore::~GridSearchCore() = default;

std::uint64_t GridSearchCore::nextGeneration() {
    std::lock_guard lock(generationLock);
    return ++searchGeneration;
}

bool GridSearchCore::isCurrentGeneration(std::uint64_t generation) {
    std::lock_guard lock(generationLock);
    return generation == searchGeneration;
}

void GridSearchCore::runSearch(const std::string& phrase) {
    const std::string text = platform::Text::trimWhitespace(phrase);
    const std::uint64_t generation = nextGeneration();
    if (text.empty()) {
        if (collaborators_.presenter.clearSearch) collaborators_.presenter.clearSearch();
        return;
    }
    std::weak_ptr<GridSearchCore*> weak = self_;
    auto search = collaborators_.search;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, search, generation, text] {
            auto results = search ? search(text) : std::nullopt;
            platform::DispatchQueue::main().async(
                [weak, generation, text, results = std::move(results)]() mutable {
                    if (auto self = weak.lock())
                        (*self)->deliver(generation, text, std::move(results));
                });
        });
}

void GridSearchCore::deliver(std::uint64_t generation, const std::string& text,
                             std::optional<SearchResultSet> results) {
    if (!isCurrentGeneration(generation)) {
        if (collaborators_.log)
            collaborators_.log("🔎 search: «" + logValue(text) +
                               "» scartata, nel frattempo è stato scritto altro");
        return;
    }
    if (!results) {
        if (collaborators_.presenter.clearSearch) collaborators_.presenter.clearSearch();
        return;
    }
    const bool offered = offersToModel(text, results->query);
    const auto grammarCount = results->images.size();
    if (collaborators_.presenter.presentSearch)
        collaborators_.presenter.presentSearch(std::move(*results));
    if (offered) offerToModel(text, grammarCount, generation);
}

namespace {

bool offers(const GridSearchCore::Collaborators& c, const std::string& text,
            const SearchQuery& grammar) {
    if (!c.modelReady || !c.interpret || !c.run || !c.modelReady()) return false;
    // The words the engine left out were free words of the grammar too.
    if (grammar.terms.empty() && grammar.fileNameTerms.empty() && grammar.ignoredWords.empty())
        return false;
    if (platform::Text::graphemeCount(text) > GridSearchCore::modelMaximumCharacters) return false;
    // Words are the runs between white space of any script (no-break and
    // ideographic spaces too).
    int words = 0;
    bool inWord = false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool blank = c >= 0 && platform::Text::isUnicodeWhitespace(static_cast<char32_t>(c));
        if (!blank && !inWord) ++words;
        inWord = !blank;
    }
    return words >= GridSearchCore::modelMinimumWords;
}

}  // namespace

bool GridSearchCore::offersToModel(const std::string& text, const SearchQuery& grammar) const {
    return offers(collaborators_, text, grammar);
}

void GridSearchCore::offerToModel(const std::string& text, std::size_t grammarCount,
                                  std::uint64_t generation) {
    std::weak_ptr<GridSearchCore*> weak = self_;
    auto collaborators = collaborators_;
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        .async([weak, collaborators, text, grammarCount, generation] {
            collaborators.interpret(text, [weak, collaborators, text, grammarCount,
                                           generation](std::optional<SearchQuery> query) {
                if (!query) return;
                if (collaborators.addLabelNames) collaborators.addLabelNames(*query);
                if (query->isEmpty()) return;
                auto results = collaborators.run(*query);
                const auto log = [write = collaborators.log](std::string line) {
                    if (write) write(std::move(line));
                };
                if (results.images.empty() && grammarCount > 0) {
                    log(fmt::format("🔮 Search AI: «{}» → 0 righe, resta la grammatica ({})",
                                    logValue(text), grammarCount));
                    return;
                }
                platform::DispatchQueue::main().async(
                    [weak, log, text, generation, results = std::move(results)]() mutable {
                        if (!isCurrentGeneration(generation)) {
                            log("🔮 Search AI: «" + logValue(text) +
                                "» letta ma non consegnata, la barra è cambiata");
                            return;
                        }
                        log(fmt::format("🔮 Search AI: «{}» → {} righe, sostituisce la grammatica",
                                        logValue(text), results.images.size()));
                        if (auto self = weak.lock())
                            if ((*self)->collaborators_.presenter.presentSearch)
                                (*self)->collaborators_.presenter.presentSearch(std::move(results));
                    });
            });
        });
}

void GridSearchCore::focusChanged(bool focused) {
    if (!focused) return;
    if (collaborators_.modelReady && collaborators_.prewarm && collaborators_.modelReady()) {
        auto prewarm = collaborators_.prewarm;
        platform::DispatchQueue::global(platform::QoS::utility).async([prewarm] { prewarm(); });
    }
    if (collaborators_.refreshLabelNames) collaborators_.refreshLabelNames();
}

std::string GridSearchCore::helpText(const std::optional<SearchResultSet>& shown) {
    using platform::L10n;
    if (shown && !shown->query.explanation.empty()) {
        std::string lines;
        for (const auto& line : shown->query.explanation)
            lines += (lines.empty() ? "" : " · ") + line;
        const char* prefix = shown->query.interpretedByModel
                                 ? "Search (Ctrl+F) — the language model understood: "
                                 : "Search (Ctrl+F) — understood: ";
        return L10n::text(prefix, prefix) + lines;
    }
    constexpr const char* hint =
        "Search (Ctrl+F). Try: dog, beach, cane, spiaggia, with text, people, 3 stars, red, "
        "october 2019, portrait, raw, iso 3200, f/1.4, 50mm, or part of a file name.";
    return L10n::text(hint, hint);
}

}  // namespace quillmarsh
