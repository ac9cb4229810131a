#include <gtest/gtest.h>
#include <unicode/timezone.h>

#include <tuple>

#include "app/search/SearchModelInterpretation.hpp"
#include "platform/testing/TestEnvironment.hpp"
#include "platform/testing/TestMainLoop.hpp"

namespace quillmarsh {
namespace {

// A model that answers only when the test says so.
struct FakeSession final : LanguageModelSession {
    void prewarm() override { ++prewarms; }
    void respond(const std::string&, const std::vector<ModelSchemaProperty>& asked,
                 std::function<void(ModelAnswer)> done) override {
        schema = asked;
        pending = std::move(done);
    }
    int prewarms = 0;
    std::vector<ModelSchemaProperty> schema;
    std::function<void(ModelAnswer)> pending;
};

struct FakeBackend final : LanguageModelBackend {
    SearchModelAvailability availability() const override { return state; }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        ++made;
        last = std::make_shared<FakeSession>();
        return last;
    }
    SearchModelAvailability state = SearchModelAvailability::available;
    int made = 0;
    std::shared_ptr<FakeSession> last;
};

class SearchModelInterpretationTest : public ::testing::Test {
protected:
    SearchModelInterpretation::Collaborators fakes() {
        SearchModelInterpretation::Collaborators c;
        c.backend = backend;
        c.defaults = &defaults;
        c.equipment = [] { return std::vector<std::string>{"Canon EOS R5", "Canon", "RF24-70mm"}; };
        c.cameraModelsAndLenses = [] { return std::vector<std::string>{}; };
        c.topLabels = [] { return std::vector<std::string>{}; };
        c.people = [] { return std::vector<std::string>{"Anna", "Élodie"}; };
        c.log = [this](std::string line) { lines.push_back(std::move(line)); };
        c.timeZone = "Europe/Rome";
        return c;
    }
    platform::testing::TestTimeScope time;
    platform::UserDefaults defaults{platform::testing::makeScratchFolder("model") / "d.json"};
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::vector<std::string> lines;
    SearchModelInterpretation model{fakes()};
};

TEST_F(SearchModelInterpretationTest, AnswersKeepOnlyWhatTheQueryModelAndLibraryAllow) {
    time.clock().setNow(*platform::Date::parseISO8601("2026-02-10T10:00:00+01:00"));
    ModelSearchQuery a;
    a.terms = {"Sea-Side", "x",  std::string(41, 'a'), "sea side", "dog", "c", "d", "e",
               "cat",      "sun"};
    a.dateFrom = "2025-06-01";
    a.dateTo = "2025-08-31";
    a.hourFrom = 22;
    a.hourTo = 4;
    a.minRating = 6;
    a.colorLabel = " red ";
    a.orientation = "Portrait";
    a.kinds = {"JPEG", "other", "jpg"};
    a.fileExtensions = {".NEF", "c r 3", "jpeg2000", "x"};
    a.isoMin = 3200;
    a.isoMax = 800;
    a.aperture = 0.5;
    a.focalMM = 50;
    a.cameraOrLens = "R5";
    a.people = {"ANNA", "Marco", "anna"};
    a.explanation = {"a", std::string(100, 'b'), "  ", "d", "e", "f", "g"};
    const auto q = model.makeQuery(a, "phrase");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->terms, (std::vector<std::string>{"sea side", "dog"}));  // of the first eight
    ASSERT_TRUE(q->dateRange);
    EXPECT_EQ(q->dateRange->start, *platform::Date::parseISO8601("2025-06-01T00:00:00+02:00"));
    EXPECT_EQ(q->dateRange->end, *platform::Date::parseISO8601("2025-09-01T00:00:00+02:00"));
    EXPECT_EQ(q->hourRange, (SearchQuery::HourSpan{22, 4}));
    EXPECT_FALSE(q->minRating);
    EXPECT_EQ(q->colorLabel, XMPColorLabel::red);
    EXPECT_EQ(q->orientation, SearchOrientation::portrait);
    EXPECT_EQ(q->kinds, (std::set<SearchKind>{SearchKind::jpeg, SearchKind::other}));
    EXPECT_EQ(q->extensions, (std::vector<std::string>{"nef", "cr3"}));
    EXPECT_EQ(q->isoRange, (SearchQuery::IntRange{3200, 3200}));
    EXPECT_FALSE(q->aperture);
    EXPECT_EQ(q->focalMM, 50);
    EXPECT_EQ(q->cameraOrLens, "r5");
    EXPECT_EQ(q->people, std::vector<std::string>{"anna"});
    EXPECT_EQ(q->explanation.size(), 5u);
    EXPECT_EQ(q->explanation[1].size(), 80u);
    EXPECT_FALSE(q->interpretedByModel);

    struct Case {
        const char* from;
        const char* to;
        bool range;
    };
    for (const auto& c : {Case{"", "2025-08-31", false}, Case{"1825-06-01", "", false},
                          Case{"2028-01-01", "", false}, Case{"2025-06-01 10:00", "", false},
                          Case{"2025-06-10", "2025-06-01", true}}) {
        SCOPED_TRACE(c.from);
        ModelSearchQuery d;
        d.dateFrom = c.from;
        d.dateTo = c.to;
        d.hasText = true;
        EXPECT_EQ(model.makeQuery(d, "p")->dateRange.has_value(), c.range);
    }
    ModelSearchQuery onlyWords;
    onlyWords.explanation = {"something"};
    onlyWords.orientation = "portrait\n";
    onlyWords.cameraOrLens = "canon eos r5 canon";
    EXPECT_FALSE(model.makeQuery(onlyWords, "p"));
}

TEST_F(SearchModelInterpretationTest, IsoBoundsAndLogSummaries) {
    struct Case {
        std::int64_t min, max, lower, upper;
    };
    for (const auto& c : {Case{800, 0, 800, 800}, Case{0, 3200, 3200, 3200},
                          Case{100, 6400, 100, 6400}, Case{5'000'000, 0, 1'000'000, 1'000'000}}) {
        ModelSearchQuery a;
        a.isoMin = c.min;
        a.isoMax = c.max;
        EXPECT_EQ(model.makeQuery(a, "p")->isoRange, (SearchQuery::IntRange{c.lower, c.upper}));
    }
    SearchQuery q;
    EXPECT_EQ(q.logSummary(), "—");
    q.terms = {"dog", "beach"};
    q.minRating = 3;
    EXPECT_EQ(q.logSummary(), "terms=[dog beach] rating>=3");
    q.focalMM = 50;
    q.aperture = 2.8;
    q.kinds = {SearchKind::raw, SearchKind::jpeg};
    EXPECT_EQ(q.logSummary(), "terms=[dog beach] rating>=3 kinds=[jpeg raw] f/2.8 50.0mm");
    EXPECT_EQ(SearchModelInterpretation::errorWord(ModelError::Kind::guardrailViolation),
              "guardrail");
    EXPECT_EQ(SearchModelInterpretation::errorWord(ModelError::Kind::otherGeneration), "unknown");
}

TEST_F(SearchModelInterpretationTest, ThisSystemHasNoModelAndSaysSoNeutrally) {
    SearchModelInterpretation standard(SearchModelInterpretation::Collaborators::standard());
    EXPECT_EQ(standard.availability(), SearchModelAvailability::deviceNotEligible);
    const auto text = SearchModelInterpretation::availabilityText(2);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("No on-device language model"), std::string::npos);
    EXPECT_FALSE(SearchModelInterpretation::availabilityText(0));
    int answers = 0;
    standard.interpret("beach photos of anna", [&](auto q) {
        EXPECT_FALSE(q);
        ++answers;
    });
    EXPECT_EQ(answers, 1);  // at once
    EXPECT_TRUE(model.isEnabled());
    defaults.set(SearchModelInterpretation::enabledKey.key(), false);
    model.interpret("x y z", [&](auto q) { answers += q ? 10 : 1; });
    EXPECT_EQ(answers, 2);
    EXPECT_EQ(backend->made, 0);
    EXPECT_TRUE(lines.empty());
}

TEST_F(SearchModelInterpretationTest, TheTimeLimitWinsOverALateAnswerAndEmptiesTheBox) {
    std::vector<std::optional<SearchQuery>> answers;
    model.interpret("beach at night", [&](auto q) { answers.push_back(std::move(q)); });
    time.runUntilIdle();
    ASSERT_TRUE(backend->last && backend->last->pending);
    time.advanceAndRun(2.9);
    EXPECT_TRUE(answers.empty());
    time.advanceAndRun(0.2);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(lines.back(), "🔮 Search AI: «beach at night» oltre i 3000 ms, resta la grammatica");
    EXPECT_FALSE(model.box().holdsSession());
    ModelSearchQuery late;
    late.hasText = true;
    backend->last->pending(late);
    time.runUntilIdle();
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(SearchModelInterpretationTest, AnswersRefusalsAndPrewarmedSessions) {
    model.prewarm();
    EXPECT_EQ(backend->made, 1);
    EXPECT_EQ(backend->last->prewarms, 1);
    std::vector<std::optional<SearchQuery>> answers;
    model.interpret("dogs on the beach", [&](auto q) { answers.push_back(std::move(q)); });
    EXPECT_EQ(backend->made, 1);  // the prewarmed session
    backend->last->pending(std::unexpected(ModelError{ModelError::Kind::refusal, {}}));
    time.runUntilIdle();
    EXPECT_EQ(lines.back(), "🔮 Search AI: «dogs on the beach» rifiutata dal modello — refusal");
    EXPECT_TRUE(model.box().holdsSession());
    model.interpret("dogs on the beach", [&](auto q) { answers.push_back(std::move(q)); });
    ModelSearchQuery answer;
    answer.terms = {"dog", "beach"};
    backend->last->pending(answer);
    time.runUntilIdle();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[1]);
    EXPECT_TRUE(answers[1]->interpretedByModel);
    EXPECT_EQ(lines.back(), "🔮 Search AI: «dogs on the beach» → terms=[dog beach] in 0 ms");
    EXPECT_FALSE(model.box().holdsSession());
    model.interpret("x y z", [&](auto q) { answers.push_back(std::move(q)); });
    EXPECT_EQ(backend->made, 2);
    backend->last->pending(ModelSearchQuery{});
    time.runUntilIdle();
    EXPECT_EQ(
        lines.back(),
        "🔮 Search AI: «x y z» → struct vuota dopo la validazione (0 ms), resta la grammatica");
}

// The search field asks for a prewarm only when the switch is on and the
// model is available; prewarm itself asks neither.
TEST_F(SearchModelInterpretationTest, PrewarmLeavesTheSwitchAndTheAvailabilityToItsCaller) {
    defaults.set(SearchModelInterpretation::enabledKey.key(), false);
    backend->state = SearchModelAvailability::modelNotReady;
    model.prewarm();
    EXPECT_EQ(backend->made, 1);
    ASSERT_TRUE(backend->last);
    EXPECT_EQ(backend->last->prewarms, 1);
}

TEST_F(SearchModelInterpretationTest, InstructionsListTheLibraryAndAreKeptFiveMinutes) {
    auto empty = fakes();
    empty.people = [] { return std::vector<std::string>{}; };
    const auto bare = SearchModelInterpretation(empty).instructions();
    EXPECT_TRUE(bare.ends_with("an invented filter takes photos away from the answer."));
    EXPECT_NE(bare.find("TODAY IS "), std::string::npos);
    auto c = fakes();
    std::vector<std::string> labels{"dog"};
    c.topLabels = [&] { return labels; };
    c.cameraModelsAndLenses = [] {
        return std::vector<std::string>{"EOS R5 ", "EOS R5", "\u00a0EOS R5\t",
                                        "a lens",  "Z 6",    "Z 6\n"};
    };
    SearchModelInterpretation library(c);
    const auto text = library.instructions();
    EXPECT_NE(text.find("(use these words):\ndog"), std::string::npos);
    EXPECT_NE(text.find("or leave empty):\nEOS R5, Z 6, Z 6\n, a lens\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("or leave empty):\nAnna, Élodie"));
    labels = {"cat"};
    time.advanceAndRun(10);
    EXPECT_EQ(library.instructions(), text);
    time.advanceAndRun(291);
    EXPECT_NE(library.instructions().find("cat"), std::string::npos);
}

TEST_F(SearchModelInterpretationTest, InstructionsNameTheLanguageInItselfAndTheSystemsTimeZone) {
    for (const auto& [language, name] : std::vector<std::pair<const char*, const char*>>{
             {"en", "English"},
             {"it", "italiano"},
             {"de_DE", "Deutsch"},
             {"fr", "français"},
             {"pt_BR", "português"},
             {"zz", "English"},
         }) {
        SCOPED_TRACE(language);
        auto c = fakes();
        c.language = language;
        const auto text = SearchModelInterpretation(c).instructions();
        EXPECT_NE(text.find(std::string("\n\nThe user writes in ") + name + ". Search words"),
                  std::string::npos);
    }

    std::unique_ptr<icu::TimeZone> before(icu::TimeZone::createDefault());
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Tokyo"));
    auto c = fakes();
    c.timeZone.clear();
    const auto text = SearchModelInterpretation(c).instructions();
    icu::TimeZone::setDefault(*before);
    EXPECT_NE(text.find(" and the user's time zone is Asia/Tokyo. Work out"), std::string::npos);
}

TEST_F(SearchModelInterpretationTest, TodayIsTheDateInTheUsersTimeZone) {
    for (const auto& [zone, now, today] :
         std::vector<std::tuple<const char*, const char*, const char*>>{
             {"Europe/Rome", "2026-02-10T23:30:00Z", "2026-02-11"},
             {"Pacific/Kiritimati", "2026-02-10T11:30:00Z", "2026-02-11"},
             {"Etc/GMT+12", "2026-02-10T20:00:00Z", "2026-02-10"},
             {"America/New_York", "2026-03-01T04:30:00Z", "2026-02-28"},
         }) {
        SCOPED_TRACE(zone);
        time.clock().setNow(*platform::Date::parseISO8601(now));
        auto c = fakes();
        c.timeZone = zone;
        const auto text = SearchModelInterpretation(c).instructions();
        EXPECT_NE(text.find(std::string("TODAY IS ") + today + " and the user's time zone is " +
                            zone + ". "),
                  std::string::npos);
    }
}

TEST_F(SearchModelInterpretationTest, TheModelIsAskedForTheNineteenFieldsWithTheirGuides) {
    model.interpret("dogs on the beach", [](auto) {});
    ASSERT_TRUE(backend->last);
    const auto& schema = backend->last->schema;
    std::vector<std::string> names;
    for (const auto& property : schema) names.emplace_back(property.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{
                  "terms", "dateFrom", "dateTo", "hourFrom", "hourTo", "minRating", "colorLabel",
                  "orientation", "kinds", "fileExtensions", "isoMin", "isoMax", "aperture",
                  "focalMM", "cameraOrLens", "hasText", "hasFaces", "people", "explanation"}));
    using T = ModelSchemaProperty::Type;
    std::vector<T> types;
    for (const auto& property : schema) types.push_back(property.type);
    EXPECT_EQ(types, (std::vector<T>{T::texts, T::text, T::text, T::integer, T::integer, T::integer,
                                     T::text, T::text, T::texts, T::texts, T::integer, T::integer,
                                     T::number, T::number, T::text, T::boolean, T::boolean,
                                     T::texts, T::texts}));
    ASSERT_EQ(schema.size(), 19u);
    EXPECT_EQ(schema[3].guide,
              "First hour of the day being asked for, 0 to 23, or -1 when the phrase says nothing "
              "about the time of day. Night wraps: 22 to 4 is legal.");
    EXPECT_EQ(schema[17].guide,
              "The names of people asked for, copied EXACTLY from the list of people in the "
              "instructions. Empty when the phrase names nobody, or names somebody who is not in "
              "that list. Never invent a name and never translate one.");
    EXPECT_EQ(schema[18].guide,
              "What was understood, as three to six very short pieces in the language the user "
              "wrote in, one per criterion, such as: dog, beach, June-August 2025.");
}

}  // namespace
}  // namespace quillmarsh
