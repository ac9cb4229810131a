/*
 * Keeps an in-memory copy of the label names stored in the search index, in both directions: label
 * to name for each language, and folded name back to label for typed queries. The lookups first go
 * through loadIfNeeded, which rebuilds these maps whenever loaded_ is false. A refresh runs
 * detached: it translates the frequent labels that still lack a name, stores the results through
 * the index, clears loaded_ and asks for the Vision text to be regenerated. lock_ guards the maps
 * and the refresh state, and is released before any collaborator is called, so waiting on the
 * index or the translator does not block the other readers.
 */
#include "app/search/SearchTagLocalizer.hpp"

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchIndexer.hpp"
#include "app/search/SearchLabelNames.hpp"
#include "app/search/SearchLanguages.hpp"
#include "app/search/SearchQuery.hpp"
#include "platform/Clock.hpp"
#include "platform/DispatchQueue.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"
#include "platform/UserDefaults.hpp"

namespace quillmarsh {

namespace {

class UnavailableTranslator final : public LabelTranslator {
public:
    bool isInstalled(std::string_view) override { return false; }
    std::expected<std::vector<Response>, std::string> translate(const std::vector<std::string>&,
                                                                std::string_view) override {
        return std::unexpected(std::string("no translation service on this system"));
    }
};

// Case- and diacritic-insensitive, no locale, trimmed.
std::string foldedKey(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const auto* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    // NFD splits an accented letter into its base letter and combining marks, so that the loop
    // below can drop the marks alone. Without it, a precomposed "è" is a single letter and would
    // keep its accent.
    icu::UnicodeString decomposed =
        nfd->normalize(icu::UnicodeString::fromUTF8(
                           icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
                       status);
    if (U_FAILURE(status)) return std::string(text);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
        // A code point outside the basic plane takes two UTF-16 units, so the step is 2 there and
        // 1 elsewhere; a fixed step of 1 would read half of a surrogate pair.
        i += U16_LENGTH(c);
    }
    std::string out;
    bare.foldCase().toUTF8String(out);
    return platform::Text::trimWhitespace(out);
}

// Linear search that keeps the order of first appearance, which a set would lose. The lists it
// serves hold a few names or labels.
void appendOnce(std::vector<std::string>& list, const std::string& name) {
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

}  // namespace

std::shared_ptr<LabelTranslator> LabelTranslator::unavailable() {
    return std::make_shared<UnavailableTranslator>();
}

// The lambdas look up the shared objects when they are called, not here, so building the
// collaborators does not itself touch the index or the indexer. The translator is the exception:
// it is fetched at once and kept.
SearchTagLocalizer::Collaborators SearchTagLocalizer::Collaborators::standard() {
    Collaborators c;
    // The explicit return type matters: without it the lambda would deduce a SearchIndex value
    // instead of a reference to the shared one.
    c.index = [] -> SearchIndex& { return SearchIndex::shared(); };
    c.translationTargets = [] { return SearchLanguages::standard().translationTargets(); };
    c.currentLanguages = [] { return SearchLanguages::standard().current(); };
    // An absent setting gives an empty list, and array elements that are not strings are skipped.
    // runRefresh compares the result with the current languages, so an empty list counts as a
    // change as soon as one language is in use.
    c.indexedLanguages = [] {
        std::vector<std::string> codes;
        if (auto stored =
                platform::UserDefaults::standard().arrayForKey(SearchLanguages::indexedKey.key()))
            for (const auto& value : *stored)
                if (const auto* code = value.get<std::string>()) codes.push_back(*code);
        return codes;
    };
    c.regenerateVisionText = [](std::string reason) {
        SearchIndexer::shared().regenerateVisionText(std::move(reason));
    };
    c.detach = [](std::function<void()> work) {
        platform::DispatchQueue::global(platform::QoS::utility).async(std::move(work));
    };
    c.translator = SearchLabelNames::translator();
    return c;
}

SearchTagLocalizer::SearchTagLocalizer(Collaborators collaborators)
    : collaborators_(std::move(collaborators)) {}

std::shared_ptr<SearchTagLocalizer> SearchTagLocalizer::makeSharedInstance() {
    return std::make_shared<SearchTagLocalizer>(Collaborators::standard());
}

SearchTagLocalizer& SearchTagLocalizer::shared() {
    return platform::SharedInstance<SearchTagLocalizer>::get();
}

// The set of seen messages is static, so it is shared by all instances and grows with each
// distinct message; use it for messages with few variants. The guard ends before the log call, so
// logging happens outside seenLock.
void SearchTagLocalizer::logOnce(const std::string& message) {
    static std::mutex seenLock;
    static std::set<std::string> seen;
    {
        std::lock_guard guard(seenLock);
        if (!seen.insert(message).second) return;
    }
    BufferedLogger::log("🌍 SearchTagLocalizer: " + message);
}

// Only the flag changes. The old maps stay in place until the next loadIfNeeded replaces them, so
// code that reads them without loading first still sees the earlier names.
void SearchTagLocalizer::invalidate() {
    std::lock_guard guard(lock_);
    loaded_ = false;
}

// Fills names_, languages_, reverse_ and reverseKeys_ from the index. Must be called without lock_
// held, since it takes that non-recursive mutex itself, and not from the index's queue, because
// perform waits on it.
void SearchTagLocalizer::loadIfNeeded() {
    {
        std::lock_guard guard(lock_);
        if (loaded_) return;
    }
    // The index is read without the lock; two loads may overlap and the
    // later one installs last.
    const auto targets = collaborators_.translationTargets();
    std::map<std::string, std::map<std::string, std::string>> loaded;
    for (const auto& language : targets) {
        auto& index = collaborators_.index();
        index.perform([&] { loaded[language] = index.tagNames(language); });
    }

    // From here to the end the four structures change under one lock, so a reader sees them all
    // from the same load.
    std::lock_guard guard(lock_);
    names_ = std::move(loaded);
    languages_ = targets;
    reverse_.clear();
    for (const auto& language : languages_) {
        for (const auto& [label, name] : names_[language]) {
            const auto key = foldedKey(name);
            // A name that folds to the label itself, such as "computer" for "computer", needs no
            // way back: the typed term already is the label.
            if (key.empty() || key == label) continue;
            // try_emplace keeps the first label that claims a key. Languages are visited in the
            // order of the translation targets and labels alphabetically within each, so that
            // order decides which label a shared name leads to.
            reverse_.try_emplace(key, label);
            std::vector<std::string> words;
            std::size_t start = 0;
            // Splits the key at spaces. For the last word end equals key.size(), so start becomes
            // size + 1 and the loop stops; a doubled space only yields an empty piece, which the
            // length test drops.
            while (start <= key.size()) {
                auto end = key.find(' ', start);
                if (end == std::string::npos) end = key.size();
                if (platform::Text::graphemeCount(key.substr(start, end - start)) >= 4)
                    words.push_back(key.substr(start, end - start));
                start = end + 1;
            }
            // Single words lead to the label only when the name has at least two words of four or
            // more characters. "albero di natale" adds "albero" and "natale" but not "di"; "gatto
            // blu" adds no single word, since only "gatto" is long enough.
            if (words.size() >= 2)
                for (const auto& word : words) reverse_.try_emplace(word, label);
        }
    }
    reverseKeys_.clear();
    // reverse_ is an ordered map, so the keys are copied out already sorted, as the binary search
    // in addLabelNames requires.
    for (const auto& entry : reverse_) reverseKeys_.push_back(entry.first);
    loaded_ = true;
}

// Looks up each term as a whole name or word first, then as the beginning of one, and adds the
// English labels found to the query. The terms already there are kept, so the typed words still
// count.
void SearchTagLocalizer::addLabelNames(SearchQuery& query) {
    if (query.terms.empty() || collaborators_.translationTargets().empty()) return;
    loadIfNeeded();
    std::map<std::string, std::string> reverse;
    std::vector<std::string> keys;
    {
        // Map and keys are copied together under the lock, so each key has its entry in the map
        // even if another thread reloads the names during the search below.
        std::lock_guard guard(lock_);
        reverse = reverse_;
        keys = reverseKeys_;
    }
    if (keys.empty()) return;
    std::vector<std::string> noted;
    for (const auto& term : query.terms) {
        const auto key = foldedKey(term);
        // Length is measured on the folded key in visible characters, not bytes. One or two
        // characters would match the beginning of too many unrelated names.
        if (platform::Text::graphemeCount(key) < 3) continue;
        std::string label;
        if (auto found = reverse.find(key); found != reverse.end()) {
            label = found->second;
        } else {
            // lower_bound gives the first key not less than the term, so if any key begins with
            // the term, this one does. With "spiaggia" and "spillo" among the keys, "spi" takes
            // "spiaggia", the alphabetically first match, and only that one.
            auto first = std::lower_bound(keys.begin(), keys.end(), key);
            if (first == keys.end() || !first->starts_with(key)) continue;
            label = reverse[*first];
        }
        // Labels are gathered in noted and appended after the loop: a push_back on query.terms
        // here could reallocate the vector that the loop is walking.
        if (std::find(query.terms.begin(), query.terms.end(), label) != query.terms.end()) continue;
        appendOnce(noted, label);
    }
    if (noted.empty()) return;
    std::string joined;
    for (const auto& label : noted) {
        joined += (joined.empty() ? "" : ", ") + label;
        query.terms.push_back(label);
    }
    // The key "index words: " ends in a space and has its Italian form in SearchTexts.cpp; the
    // space separates it from the joined labels.
    query.explanation.push_back(platform::L10n::text("index words: ", "index words: ") + joined);
}

// The caller must hold lock_ and have loaded the names; locking here would deadlock, as
// translations and translatedNames already hold the mutex. Names come in the order of languages_,
// without repeats, and a name equal to the label apart from case is left out.
std::vector<std::string> SearchTagLocalizer::namesOf(const std::string& label) const {
    std::vector<std::string> collected;
    const auto lowered = platform::Text::lowercased(label);
    for (const auto& language : languages_) {
        const auto names = names_.find(language);
        if (names == names_.end()) continue;
        const auto name = names->second.find(label);
        if (name == names->second.end() || platform::Text::lowercased(name->second) == lowered)
            continue;
        appendOnce(collected, name->second);
    }
    return collected;
}

// A label without a differing name gets no entry in the result, so callers must look it up with
// find rather than expect every label they passed.
std::map<std::string, std::vector<std::string>> SearchTagLocalizer::translations(
    const std::vector<std::string>& labels) {
    std::map<std::string, std::vector<std::string>> out;
    if (labels.empty()) return out;
    loadIfNeeded();
    std::lock_guard guard(lock_);
    for (const auto& label : labels)
        if (auto names = namesOf(label); !names.empty()) out[label] = std::move(names);
    return out;
}

std::vector<std::string> SearchTagLocalizer::translatedNames(const std::string& label) {
    loadIfNeeded();
    std::lock_guard guard(lock_);
    return namesOf(label);
}

// Goes over all loaded names instead of asking for given labels. The comparison comes before
// out[label], because that access creates the entry and would otherwise leave labels with an empty
// list.
std::map<std::string, std::vector<std::string>> SearchTagLocalizer::allTranslations() {
    loadIfNeeded();
    std::map<std::string, std::vector<std::string>> out;
    std::lock_guard guard(lock_);
    for (const auto& language : languages_)
        for (const auto& [label, name] : names_[language])
            if (platform::Text::lowercased(name) != platform::Text::lowercased(label))
                appendOnce(out[label], name);
    return out;
}

// Starts at most one refresh at a time; force skips the interval but not a refresh already
// running. With a start at uptime 1000 and the same targets, an unforced call at 1299 returns and
// one at 1300 goes on.
void SearchTagLocalizer::refreshIfNeeded(bool force) {
    const auto targets = collaborators_.translationTargets();
    const double now = platform::Clock::shared().uptime();
    {
        std::lock_guard guard(lock_);
        const bool sameTargets = targets == lastTargets_;
        // This return comes before lastTargets_ is written, so a change of targets that arrives
        // during a refresh is still seen as a change by the next call.
        if (refreshing_) return;
        if (!force && sameTargets && lastRefresh_ && now - *lastRefresh_ < refreshInterval) return;
        // Set before the work is detached, so a second caller is turned away even while the task
        // is still waiting in its queue. The interval also counts from here, not from the end of
        // the refresh.
        refreshing_ = true;
        lastRefresh_ = now;
        lastTargets_ = targets;
        if (!sameTargets) loaded_ = false;
    }
    collaborators_.detach([this, weak = std::weak_ptr<int>(alive_), targets] {
        if (weak.lock()) runRefresh(targets);
    });
}

// Runs on the detached task with the target list that refreshIfNeeded recorded. Failed or
// unavailable languages add 0 to the total, so one of them does not stop the others.
void SearchTagLocalizer::runRefresh(const std::vector<std::string>& targets) {
    int total = 0;
    for (const auto& language : targets) total += translateLabels(language);
    {
        std::lock_guard guard(lock_);
        refreshing_ = false;
    }
    // The vectors are compared element by element, so the same languages in another order also
    // count as a difference.
    const bool languagesDiffer =
        collaborators_.indexedLanguages() != collaborators_.currentLanguages();
    if (total == 0 && !languagesDiffer) return;
    // The cached names are dropped before the regeneration is requested, so that text built from
    // then on loads the new ones.
    invalidate();
    collaborators_.regenerateVisionText(languagesDiffer
                                            ? std::string("lingue della ricerca cambiate")
                                            : fmt::format("{} traduzioni nuove", total));
}

// Returns how many names it stored, 0 when nothing was missing or the translation failed. Only the
// labelsPerRefresh labels given by topLabels are considered, less those that already have a name
// in this language.
int SearchTagLocalizer::translateLabels(const std::string& language) {
    loadIfNeeded();
    auto& index = collaborators_.index();
    std::vector<std::string> labels;
    index.perform([&] { labels = index.topLabels(labelsPerRefresh); });
    if (labels.empty()) return 0;
    {
        std::lock_guard guard(lock_);
        const auto known = names_.find(language);
        if (known != names_.end())
            std::erase_if(labels, [&](const std::string& l) { return known->second.contains(l); });
    }
    if (labels.empty()) return 0;
    auto& translator = *collaborators_.translator;
    if (!translator.isInstalled(language)) {
        // Refreshes repeat, so this goes through logOnce: one line per language in the process
        // instead of one at each refresh.
        logOnce("no installed “en → " + logValue(language) +
                "” language pack: those labels stay in English");
        return 0;
    }
    const double started = platform::Clock::shared().uptime();
    auto responses = translator.translate(labels, language);
    if (!responses) {
        BufferedLogger::log("⚠️ SearchTagLocalizer: traduzione en→" + logValue(language) +
                            " fallita — " + logValue(responses.error()));
        return 0;
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& response : *responses) {
        // The identifier ties a response to its label without relying on the order or number of
        // responses; the source text serves when it is empty. Pairs with a blank label or name are
        // dropped, so an empty translation is not stored as a name.
        auto label =
            response.clientIdentifier.empty() ? response.sourceText : response.clientIdentifier;
        auto name = platform::Text::lowercased(platform::Text::trimWhitespace(response.targetText));
        if (!label.empty() && !name.empty()) pairs.emplace_back(std::move(label), std::move(name));
    }
    if (pairs.empty()) return 0;
    index.storeTagNames(pairs, language);
    // The names loaded at the start of this method now lack the new pairs, so the next use has to
    // read the index again.
    invalidate();
    BufferedLogger::log(
        fmt::format("🌍 SearchTagLocalizer: {} etichette tradotte en→{} in {} ms", pairs.size(),
                    logValue(language),
                    static_cast<long long>((platform::Clock::shared().uptime() - started) * 1000)));
    return static_cast<int>(pairs.size());
}

}  // namespace quillmarsh
