#include <gtest/gtest.h>

#include <cstdlib>

#include "app/search/SearchEngine.hpp"
#include "app/search/SearchIndex.hpp"
#include "app/search/SearchLanguages.hpp"
#include "app/search/SearchQuery.hpp"
#include "app/search/SearchTagLocalizer.hpp"
#include "app/search/SearchVision.hpp"
#include "platform/UserDefaults.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

using Names = std::vector<std::pair<std::string, std::string>>;
using Strings = std::vector<std::string>;

// Answers from a table; a target of "!" fails the batch.
class FakeTranslator final : public LabelTranslator {
public:
    bool isInstalled(std::string_view target) override { return target != "de"; }
    std::expected<std::vector<Response>, std::string> translate(const Strings& labels,
                                                                std::string_view target) override {
        asked.push_back(labels);
        if (target == "fr") return std::unexpected(std::string("offline"));
        std::vector<Response> out;
        for (const auto& label : labels)
            out.push_back({label == "cat" ? "" : label, label,
                           label == "dog" ? "  " : " " + label + "-" + std::string(target) + " "});
        return out;
    }
    std::vector<Strings> asked;
};

class SearchTagLocalizerTest : public ::testing::Test {
protected:
    SearchTagLocalizer::Collaborators collaborators() {
        SearchTagLocalizer::Collaborators c;
        c.index = [this]() -> SearchIndex& {
            ++indexReads;
            return index;
        };
        c.translationTargets = [this] { return targets; };
        c.currentLanguages = [this] { return current; };
        c.indexedLanguages = [this] { return indexed; };
        c.regenerateVisionText = [this](std::string reason) { rebuilds.push_back(reason); };
        c.detach = [this](std::function<void()> work) { detached.push_back(std::move(work)); };
        c.translator = translator;
        return c;
    }
    void runDetached() {
        auto work = std::move(detached);
        detached.clear();
        for (auto& w : work) w();
    }
    void label(const std::vector<std::pair<std::string, int>>& counts) {
        std::vector<SearchFileStub> stubs;
        std::vector<std::pair<std::string, SearchVisionRecord>> records;
        int n = 0;
        for (const auto& [name, count] : counts)
            for (int i = 0; i < count; ++i) {
                const auto path = "/p/" + std::to_string(n++) + ".jpg";
                stubs.push_back({path, "/p", 1, 0});
                SearchVisionRecord vision;
                vision.tags = {{name, 0.9}};
                records.emplace_back(path, vision);
            }
        index.reconcileWalk(stubs, {}, {"/p"});
        index.writeVision(records, 1);
    }
    SearchQuery query(Strings terms) {
        SearchQuery q;
        q.terms = std::move(terms);
        return q;
    }

    platform::testing::TestTimeScope time;
    SearchIndex index{platform::testing::makeScratchFolder("tags") / "search.sqlite"};
    Strings targets{"it", "es"};
    Strings current{"en", "it", "es"};
    Strings indexed{"en", "it", "es"};
    Strings rebuilds;
    std::vector<std::function<void()>> detached;
    int indexReads = 0;
    std::shared_ptr<FakeTranslator> translator = std::make_shared<FakeTranslator>();
    SearchTagLocalizer localizer{collaborators()};
};

TEST_F(SearchTagLocalizerTest, TypedNamesTurnBackIntoTheirLabels) {
    index.storeTagNames({{"beach", "spiaggia"},
                         {"hunting dog", "cane da caccia"},
                         {"cat", "il gatto"},
                         {"kitten", "gattino"},
                         {"dog", "Dog"},
                         {"swan", "Cigno"}},
                        "it");
    index.storeTagNames({{"beach", "playa"}, {"goose", "cigno"}}, "es");
    struct Case {
        Strings terms;
        Strings added;
    };
    for (const auto& c : std::vector<Case>{
             {{"SPIAGGIA"}, {"beach"}},
             {{"spiaggia", "playa"}, {"beach"}},  // one label for two names
             {{"beach", "spiaggia"}, {}},         // already a term
             {{"caccia"}, {"hunting dog"}},       // a word of a name of two long words
             {{"gatto"}, {}},                     // "il gatto" has one long word only
             {{"gatt"}, {"kitten"}},              // smallest key beginning with it
             {{"ci"}, {}},                        // too short
             {{"cigno"}, {"swan"}},               // the first language wins
             {{"ciG"}, {"swan"}},                 // a prefix, folded
             {{"dog"}, {}},                       // the label itself: no key
             {{"montagna"}, {}},
         }) {
        SCOPED_TRACE(c.terms.front());
        auto q = query(c.terms);
        localizer.addLabelNames(q);
        Strings expected = c.terms;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(q.terms, expected);
        if (c.added.empty())
            EXPECT_TRUE(q.explanation.empty());
        else
            EXPECT_EQ(q.explanation, Strings{"index words: " + c.added.front()});
    }
    auto q = query({"spiaggia", "caccia"});
    localizer.addLabelNames(q);
    EXPECT_EQ(q.explanation, Strings{"index words: beach, hunting dog"});
}

TEST_F(SearchTagLocalizerTest, WithoutTargetsNothingIsLoaded) {
    targets.clear();
    auto q = query({"spiaggia"});
    localizer.addLabelNames(q);
    EXPECT_EQ(q.terms, Strings{"spiaggia"});
    EXPECT_TRUE(localizer.translations({}).empty());
    EXPECT_EQ(indexReads, 0);
}

TEST_F(SearchTagLocalizerTest, TranslationsSkipCaseOnlyNamesAndRepeats) {
    index.storeTagNames({{"beach", "spiaggia"}, {"dog", "Dog"}, {"cat", "gatto"}}, "it");
    index.storeTagNames({{"beach", "playa"}, {"cat", "gatto"}}, "es");
    using Map = std::map<std::string, Strings>;
    EXPECT_EQ(localizer.translations({"beach", "dog", "owl"}),
              (Map{{"beach", {"spiaggia", "playa"}}}));
    EXPECT_EQ(localizer.allTranslations(),
              (Map{{"beach", {"spiaggia", "playa"}}, {"cat", {"gatto"}}}));
    EXPECT_EQ(localizer.translatedNames("dog"), Strings{});
    EXPECT_EQ(localizer.translatedNames("cat"), Strings{"gatto"});
}

TEST_F(SearchTagLocalizerTest, RefreshStoresMissingNamesAndRebuildsTheLabelWords) {
    label({{"beach", 3}, {"cat", 2}, {"dog", 2}, {"owl", 1}});
    index.storeTagNames({{"owl", "gufo"}}, "it");
    localizer.refreshIfNeeded(false);
    localizer.refreshIfNeeded(true);  // one at a time
    ASSERT_EQ(detached.size(), 1u);
    runDetached();
    // Only the labels without a name in the language are asked for; the blank answer
    // is dropped and a missing identifier falls back to the source text.
    EXPECT_EQ(translator->asked.front(), (Strings{"beach", "cat", "dog"}));
    EXPECT_EQ(localizer.translatedNames("beach"), (Strings{"beach-it", "beach-es"}));
    EXPECT_EQ(localizer.translatedNames("cat"), (Strings{"cat-it", "cat-es"}));
    EXPECT_EQ(localizer.translatedNames("dog"), Strings{});
    EXPECT_EQ(rebuilds, Strings{"5 traduzioni nuove"});

    localizer.refreshIfNeeded(false);  // within 300 s, same targets
    EXPECT_TRUE(detached.empty());
    time.clock().advance(SearchTagLocalizer::refreshInterval);
    localizer.refreshIfNeeded(false);
    runDetached();  // only "dog" is missing and its answer is blank
    EXPECT_EQ(rebuilds.size(), 1u);
}

// The Vision pass asks for a refresh without force after each batch: labels
// of the first analysed photos get their names at the next refresh, once the
// interval since the launch's has passed.
TEST_F(SearchTagLocalizerTest, NewLabelsGetTheirNamesAtTheNextRefresh) {
    localizer.refreshIfNeeded(true);  // at launch, nothing analysed yet
    runDetached();
    label({{"cat", 1}});
    localizer.refreshIfNeeded(false);
    EXPECT_TRUE(detached.empty());
    EXPECT_EQ(localizer.translatedNames("cat"), Strings{});
    time.clock().advance(SearchTagLocalizer::refreshInterval);
    localizer.refreshIfNeeded(false);
    runDetached();
    EXPECT_EQ(localizer.translatedNames("cat"), (Strings{"cat-it", "cat-es"}));
}

TEST_F(SearchTagLocalizerTest, RefreshWithoutNamesRebuildsOnlyWhenTheLanguagesChanged) {
    label({{"beach", 1}});
    struct Case {
        Strings targets;
        Strings indexed;
        Strings rebuilds;
    };
    for (const auto& c : std::vector<Case>{
             {{"de"}, {"en", "it", "es"}, {}},  // no language pack: stays English
             {{"fr"}, {"en", "it", "es"}, {}},  // a failed batch stores nothing
             {{}, {"en", "it", "es", "de"}, {"lingue della ricerca cambiate"}},
         }) {
        targets = c.targets;
        indexed = c.indexed;
        rebuilds.clear();
        localizer.refreshIfNeeded(true);
        runDetached();
        EXPECT_EQ(rebuilds, c.rebuilds);
        EXPECT_EQ(localizer.translatedNames("beach"), Strings{});
    }
}

// Sets the variables for the scope and puts the old values back; a null value unsets.
class EnvironmentScope {
public:
    EnvironmentScope(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            value ? ::setenv(name, value, 1) : ::unsetenv(name);
        }
    }
    ~EnvironmentScope() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The program's localizer on an English system: with no search language
// chosen the labels stay English; once Italian is chosen its own table
// names them, and Italian words find the photos of their labels.
TEST_F(SearchTagLocalizerTest, ItalianLabelWordsFindTheirPhotosOnceItalianIsASearchLanguage) {
    const EnvironmentScope english{
        {"LANG", "C.UTF-8"}, {"LC_ALL", nullptr}, {"LC_MESSAGES", nullptr}, {"LANGUAGE", nullptr}};
    auto c = SearchTagLocalizer::Collaborators::standard();
    c.index = [this]() -> SearchIndex& { return index; };
    c.regenerateVisionText = [this](std::string reason) { rebuilds.push_back(reason); };
    c.detach = [this](std::function<void()> work) { detached.push_back(std::move(work)); };
    SearchTagLocalizer standard(c);

    const Strings labels{"cat", "boat", "beach"};
    label({{"cat", 1}, {"boat", 1}, {"beach", 1}});
    using Map = std::map<std::string, Strings>;
    standard.refreshIfNeeded(true);
    runDetached();
    EXPECT_EQ(standard.translations(labels), Map{});
    SearchQuery typed;
    typed.terms = {"gatto"};
    standard.addLabelNames(typed);
    EXPECT_EQ(typed.terms, Strings{"gatto"});

    auto& defaults = platform::UserDefaults::standard();
    defaults.set(SearchLanguages::languagesKey.key(),
                 platform::Value(platform::ValueArray{platform::Value(std::string("it"))}));
    rebuilds.clear();
    standard.invalidate();
    standard.refreshIfNeeded(true);
    runDetached();
    EXPECT_EQ(rebuilds.size(), 1u);  // the photos' label words are made again
    EXPECT_EQ(standard.translations(labels), (Map{{"boat", {"barca"}}, {"cat", {"gatto"}}}));

    // The label words as the Vision pass writes them, with the names.
    std::vector<std::pair<std::string, SearchVisionRecord>> records;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        SearchVisionRecord vision;
        vision.tags = {{labels[i], 0.9}};
        vision.searchText =
            SearchVision::searchText({labels[i]}, standard.translations({labels[i]}));
        records.emplace_back("/p/" + std::to_string(i) + ".jpg", vision);
    }
    index.writeVision(records, currentVisionVersion);
    for (const auto& [phrase, found] : std::vector<std::pair<std::string, std::string>>{
             {"gatto", "/p/0.jpg"}, {"barca", "/p/1.jpg"}, {"foto di gatti", "/p/0.jpg"}}) {
        SCOPED_TRACE(phrase);
        const auto results = SearchEngine::search(phrase, std::nullopt, &index, nullptr, &standard);
        ASSERT_TRUE(results);
        ASSERT_EQ(results->images.size(), 1u);
        EXPECT_EQ(results->images.front().url.path(), found);
    }
    defaults.removeObject(SearchLanguages::languagesKey.key());
}

TEST_F(SearchTagLocalizerTest, StandardTranslatorHasNoLanguage) {
    auto c = collaborators();
    c.translator = LabelTranslator::unavailable();
    SearchTagLocalizer standard(c);
    label({{"beach", 1}});
    standard.refreshIfNeeded(true);
    runDetached();
    EXPECT_TRUE(rebuilds.empty());
    EXPECT_FALSE(LabelTranslator::unavailable()->translate({"beach"}, "it"));
}

}  // namespace
}  // namespace quillmarsh
