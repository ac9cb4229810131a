#include <gtest/gtest.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/search/QueryVocabulary.hpp"
#include "app/search/SearchCalendar.hpp"
#include "app/search/SearchQuery.hpp"
#include "platform/Clock.hpp"
#include "platform/L10n.hpp"
#include "platform/Stemmer.hpp"

namespace quillmarsh {
namespace {

constexpr const char* kZone = "Europe/Rome";

platform::Date at(const char* iso) {
    return *platform::Date::parseISO8601(iso);
}

// Tuesday 10 February 2026, 10:00 in Rome.
SearchQueryContext context(platform::Date now = at("2026-02-10T10:00:00+01:00"),
                           const char* locale = "it_IT") {
    SearchQueryContext c;
    c.now = now;
    c.timeZone = kZone;
    c.locale = locale;
    c.personNames = [] { return searchNameList({"anna", "marco rossi"}); };
    c.equipmentNames = [] { return searchNameList({"canon eos r5", "canon", "rf24-70mm f2.8"}); };
    c.lemma = [](std::string_view word) {
        static const std::map<std::string, std::string, std::less<>> lemmas{
            {"gatti", "gatto"}, {"running", "run"}, {"mice", "mouse"}, {"neri", "nero"}};
        const auto it = lemmas.find(word);
        return it == lemmas.end() ? std::string() : it->second;
    };
    return c;
}

std::string local(platform::Date date) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd HH:mm"), status);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(kZone));
    icu::UnicodeString text;
    format.format(date.unixTime() * 1000.0, text);
    std::string out;
    return text.toUTF8String(out);
}

template <class List>
std::string list(const List& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ",") + std::string(item);
    return "[" + out + "]";
}

// Every condition the query sets, then its explanation lines.
std::string describe(const SearchQuery& q) {
    std::string out;
    auto add = [&](const std::string& part) { out += (out.empty() ? "" : " ") + part; };
    if (!q.terms.empty()) add("terms=" + list(q.terms));
    if (!q.fileNameTerms.empty()) add("names=" + list(q.fileNameTerms));
    if (q.dateRange) add("date=" + local(q.dateRange->start) + ".." + local(q.dateRange->end));
    if (q.hourRange)
        add("hours=" + std::to_string(q.hourRange->from) + "-" + std::to_string(q.hourRange->to));
    if (q.cameraOrLens) add("gear=" + *q.cameraOrLens);
    if (q.minRating) add("rating=" + std::to_string(*q.minRating));
    if (q.colorLabel) add("label=" + std::string(q.colorLabel->rawValue()));
    if (q.orientation) add("shape=" + orientationLabel(*q.orientation));
    if (!q.kinds.empty()) {
        std::vector<std::string> kinds;
        for (auto k : q.kinds) kinds.emplace_back(rawValue(k));
        add("kinds=" + list(kinds));
    }
    if (!q.extensions.empty()) add("ext=" + list(q.extensions));
    if (q.isoRange)
        add("iso=" + std::to_string(q.isoRange->lower) + "-" + std::to_string(q.isoRange->upper));
    if (q.aperture) add("f=" + std::to_string(*q.aperture).substr(0, 4));
    if (q.focalMM) add("mm=" + std::to_string(*q.focalMM).substr(0, 4));
    if (q.hasText) add("text");
    if (q.hasFaces) add("faces");
    if (!q.people.empty()) add("people=" + list(q.people));
    std::string lines;
    for (const auto& line : q.explanation) lines += (lines.empty() ? "" : " / ") + line;
    return out + " | " + lines;
}

struct Row {
    const char* phrase;
    const char* query;
};

void expectRows(std::initializer_list<Row> rows, const SearchQueryContext& c = context()) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phrase);
        const auto query = SearchQuery::parse(row.phrase, c);
        EXPECT_EQ(query.rawText, row.phrase);
        EXPECT_EQ(describe(query), row.query);
    }
}

TEST(SearchQueryGrammarTest, RatingsLabelsShapesTextFacesAndHours) {
    expectRows({
        {"3 stelle rosso verticale",
         "rating=3 label=Red shape=portrait | rating 3+ / label Red / portrait"},
        {"★★★ 3+ ≥3 >=3 >3",
         "rating=3 | rating 3+ / rating 3+ / rating 3+ / rating 3+ / rating 3+"},
        {"4 stars 2+", "rating=4 | rating 4+ / rating 2+"},
        {"6 stelle", "terms=[6,stelle] | text: 6, stelle"},
        {"3", "terms=[3] | text: 3"},
        {"★★★★★★★", "rating=5 | rating 5+"},
        {"rosso verde", "label=Green | label Red / label Green"},
        {"Rosso (ROSSO) «rosso»", "label=Red | label Red / label Red / label Red"},
        {"ros-so", "terms=[ros-so] | text: ros-so"},
        {"con testo", "text | with text (OCR)"},
        {"testo", "terms=[testo] | text: testo"},
        {"with people", "terms=[with] faces | with people / text: with"},
        {"notte", "hours=22-4 | time of day: notte"},
        {"sera mattina", "hours=5-11 | time of day: sera / time of day: mattina"},
        {"square ocr", "shape=square text | square / with text (OCR)"},
    });
}

TEST(SearchQueryGrammarTest, MonthsYearsAndPeriodsOnAFixedClock) {
    expectRows({
        {"marzo", "date=2025-03-01 00:00..2025-04-01 00:00 | marzo 2025"},
        {"febbraio", "date=2026-02-01 00:00..2026-03-01 00:00 | febbraio 2026"},
        {"marzo 2026", "date=2026-03-01 00:00..2026-04-01 00:00 | marzo 2026"},
        {"marzo 1825",
         "terms=[1825] date=2025-03-01 00:00..2025-04-01 00:00 | marzo 2025 / text: 1825"},
        {"marzo aprile", "date=2025-03-01 00:00..2025-05-01 00:00 | marzo 2025 / aprile 2025"},
        {"2019 marzo", "date=2019-01-01 00:00..2025-04-01 00:00 | 2019 / marzo 2025"},
        {"2019-2021", "date=2019-01-01 00:00..2022-01-01 00:00 | 2019–2021"},
        // A comma splits two years, and the span covers both.
        {"mare 2023,2024",
         "terms=[mare] date=2023-01-01 00:00..2025-01-01 00:00 | 2023 / 2024 / text: mare"},
        {"2019,2021", "date=2019-01-01 00:00..2022-01-01 00:00 | 2019 / 2021"},
        {"2019..2020 2018/2018", "date=2018-01-01 00:00..2021-01-01 00:00 | 2019–2020 / 2018–2018"},
        {"2021-2019", "terms=[2021-2019] | text: 2021-2019"},
        {"2019-2020-2021", "terms=[2019-2020-2021] | text: 2019-2020-2021"},
        {"1826", "date=1826-01-01 00:00..1827-01-01 00:00 | 1826"},
        {"2027", "date=2027-01-01 00:00..2028-01-01 00:00 | 2027"},
        {"2028", "terms=[2028] | text: 2028"},
        {"may set mare",
         "terms=[mare] date=2025-05-01 00:00..2025-10-01 00:00 | may 2025 / set 2025 / text: mare"},
        {"dec 2019", "date=2019-12-01 00:00..2020-01-01 00:00 | dec 2019"},
        {"two years ago",
         "terms=[two,years] date=2025-08-01 00:00..2025-09-01 00:00 | ago 2025 / text: two, years"},
        {"oggi", "date=2026-02-10 00:00..2026-02-11 00:00 | today"},
        {"Ieri", "date=2026-02-09 00:00..2026-02-10 00:00 | yesterday"},
        {"mese scorso", "date=2026-01-01 00:00..2026-02-01 00:00 | last month"},
        {"this month", "date=2026-02-01 00:00..2026-03-01 00:00 | this month"},
        {"quest'anno", "date=2026-01-01 00:00..2027-01-01 00:00 | this year"},
        {"this year", "date=2026-01-01 00:00..2027-01-01 00:00 | this year"},
        {"anno scorso", "date=2025-01-01 00:00..2026-01-01 00:00 | last year"},
        // A two-word period is the two words exactly: an elided article stays.
        {"dell'anno scorso", "terms=[dell'anno,scorso] | text: dell'anno, scorso"},
        {"l'anno scorso nell'anno scorso",
         "terms=[l'anno,scorso,nell'anno,scorso] | text: l'anno, scorso, nell'anno, scorso"},
        {"dell'anno", "terms=[dell'anno] | text: dell'anno"},
        {"dall'anno scorso", "terms=[dall'anno,scorso] | text: dall'anno, scorso"},
        {"quest’anno", "terms=[quest’anno] | text: quest’anno"},
        {"this", "terms=[this] | text: this"},
        {"settimana questa", "terms=[settimana,questa] | text: settimana, questa"},
        {"questa settimana", "date=2026-02-09 00:00..2026-02-16 00:00 | this week"},
        {"settimana scorsa", "date=2026-02-02 00:00..2026-02-09 00:00 | last week"},
    });
}

TEST(SearchQueryGrammarTest, WeeksStartOnTheLocalesFirstWeekday) {
    const auto english = context(at("2026-02-10T10:00:00+01:00"), "en_US");
    expectRows({{"this week", "date=2026-02-08 00:00..2026-02-15 00:00 | this week"},
                {"last week", "date=2026-02-01 00:00..2026-02-08 00:00 | last week"}},
               english);
    EXPECT_EQ(SearchCalendar(english.now, kZone, "en_US").firstWeekday(), 1);
    EXPECT_EQ(SearchCalendar(english.now, kZone, "it_IT").firstWeekday(), 2);
    // The first days of January reach back into the year before.
    expectRows({{"last week", "date=2025-12-29 00:00..2026-01-05 00:00 | last week"}},
               context(at("2026-01-07T12:00:00+01:00")));
}

// Calendars of one thread share ICU's calendar per zone and locale; each use
// still reads in its own zone and "now", in any order.
TEST(SearchQueryGrammarTest, CalendarsOfTwoZonesOnOneThreadKeepTheirOwnDays) {
    const auto now = at("2026-02-10T10:00:00+01:00");
    const SearchCalendar rome(now, kZone, "it_IT");
    const SearchCalendar tokyo(now, "Asia/Tokyo", "it_IT");
    const SearchCalendar later(at("2026-03-31T12:00:00+02:00"), kZone, "it_IT");
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(rome.interval(CalendarUnit::day, -1),
                  std::make_pair(at("2026-02-09T00:00:00+01:00"), at("2026-02-10T00:00:00+01:00")));
        EXPECT_EQ(tokyo.interval(CalendarUnit::day, 0),
                  std::make_pair(at("2026-02-10T00:00:00+09:00"), at("2026-02-11T00:00:00+09:00")));
        EXPECT_EQ(later.interval(CalendarUnit::month, -1),
                  std::make_pair(at("2026-02-01T00:00:00+01:00"), at("2026-03-01T00:00:00+01:00")));
        EXPECT_EQ(rome.firstOfMonth(2026, 3), at("2026-03-01T00:00:00+01:00"));
        EXPECT_EQ(later.currentMonth(), 3);
        EXPECT_EQ(rome.currentMonth(), 2);
    }
}

// The program's calendar is given no locale: its weeks begin on the
// calendar's own first weekday (Sunday) whatever LC_ALL, LC_TIME or LANG say.
TEST(SearchQueryGrammarTest, TheProgramsWeekBeginsOnTheCalendarsOwnFirstWeekday) {
    constexpr const char* names[] = {"LANGUAGE", "LC_ALL", "LC_TIME", "LC_MESSAGES", "LANG"};
    struct Case {
        const char* values[5];  // in the order of `names`; nullptr unsets
        const char* week;
    };
    const char* sunday = "date=2026-02-08 00:00..2026-02-15 00:00 | this week";
    const Case cases[] = {
        {{"en_US", nullptr, "it_IT", nullptr, nullptr}, sunday},
        {{nullptr, nullptr, "en_US.UTF-8", nullptr, "it_IT.UTF-8"}, sunday},
        {{nullptr, "it_IT.UTF-8", "en_US", nullptr, nullptr}, sunday},
        {{nullptr, "", "", nullptr, "it_IT@euro"}, sunday},
    };
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < std::size(names); ++i)
            c.values[i] ? setenv(names[i], c.values[i], 1) : unsetenv(names[i]);
        SCOPED_TRACE(::testing::Message() << "LC_ALL=" << (c.values[1] ? c.values[1] : "-")
                                          << " LC_TIME=" << (c.values[2] ? c.values[2] : "-"));
        auto program = context(at("2026-02-10T10:00:00+01:00"));
        program.locale = SearchQueryContext::current().locale;
        expectRows({{"this week", c.week}}, program);
    }
    for (std::size_t i = 0; i < std::size(names); ++i)
        saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

TEST(SearchQueryGrammarTest, PeriodsFollowTheCalendarAcrossMonthEndsAndDaylightSaving) {
    // Summer time starts on 29 March 2026 in Rome: that day has 23 hours.
    const auto spring = SearchQuery::parse("today", context(at("2026-03-29T23:59:59+02:00")));
    ASSERT_TRUE(spring.dateRange);
    EXPECT_EQ(spring.dateRange->end.secondsSince(spring.dateRange->start), 23 * 3600);
    EXPECT_EQ(local(spring.dateRange->end), "2026-03-30 00:00");
    expectRows({{"last month", "date=2026-02-01 00:00..2026-03-01 00:00 | last month"}},
               context(at("2026-03-31T12:00:00+02:00")));
    expectRows({{"last year", "date=2024-01-01 00:00..2025-01-01 00:00 | last year"},
                {"yesterday", "date=2024-12-31 00:00..2025-01-01 00:00 | yesterday"}},
               context(at("2025-01-01T00:00:30+01:00")));
}

TEST(SearchQueryGrammarTest, CameraExposureFileAndNameRules) {
    expectRows({
        {"iso 800", "iso=600-1072 | ISO ~800"},
        {"iso3200", "iso=2400-4288 | ISO ~3200"},
        {"iso100", "iso=75-134 | ISO ~100"},
        {"iso 0", "terms=[iso,0] | text: iso, 0"},
        {"iso 1000001", "terms=[iso,1000001] | text: iso, 1000001"},
        {"f/1.4 50mm", "f=1.40 mm=50.0 | f/1.4 / 50mm"},
        {"f11", "f=11.0 | f/11"},
        {"f/2,8", "f=2.80 | f/2.8"},
        {"f2.8 4,5mm", "f=2.80 mm=4.50 | f/2.8 / 4.5mm"},
        {"(f/2,8) f1,4", "f=1.40 | f/2.8 / f/1.4"},
        // A comma that makes no aperture nor focal length splits.
        {"f/2,8,11 f/90,5", "terms=[8,11,5] names=[f/90] f=2.00 | f/2 / text: 8, 11, 5, f/90"},
        {"50,2", "terms=[50,2] | text: 50, 2"},
        {"f/0.5 f/90", "names=[f/0.5,f/90] | text: f/0.5, f/90"},
        {"flowers", "terms=[flowers] | text: flowers"},
        {"3mm 2400mm", "names=[3mm,2400mm] | text: 3mm, 2400mm"},
        {"jpg dng dng webp",
         "kinds=[jpeg] ext=[dng,dng,webp] | format jpg / format dng / format dng / format webp"},
        {"postscript eps", "ext=[ps,eps] | format postscript / format eps"},
        {"grezzi documenti indesign",
         "kinds=[raw,document] ext=[idml] | format grezzi / format documenti / format indesign"},
        {"anna ann", "terms=[ann] people=[anna] | person “anna” / text: ann"},
        {"marco rossi", "terms=[marco] label=Red | label Red / text: marco"},
        // A word under three characters is no camera word.
        {"canon eos r5",
         "names=[r5] gear=canon eos | camera/lens “canon” / camera/lens “eos” / text: r5"},
        {"r5", "names=[r5] | text: r5"},
        {"the r5 of canon",
         "terms=[the,of] names=[r5] gear=canon | camera/lens “canon” / text: the, of, r5"},
        {"r2 eo", "terms=[eo] names=[r2] | text: eo, r2"},
        {"rf24-70mm", "gear=rf24-70mm | camera/lens “rf24-70mm”"},
        {"non", "gear=non | camera/lens “non”"},
    });
}

// A word of three characters or more is gear when a camera or lens name
// holds it; a shorter one never is, whatever stands beside it, and a filler
// word of a sentence ("con" of "Contax") never is.
TEST(SearchQueryGrammarTest, OnlyWordsOfThreeCharactersOrMoreAreGear) {
    auto gear = context();
    gear.equipmentNames = [] {
        return searchNameList({"canon eos 5d mark iii", "canon eos r5", "nikon z 6",
                               "ef24-105mm f/4l is usm", "canon", "contax g2"});
    };
    expectRows(
        {
            {"canon eos r5",
             "names=[r5] gear=canon eos | camera/lens “canon” / camera/lens “eos” / text: r5"},
            {"5D Mark III",
             "names=[5d] gear=mark iii | camera/lens “mark” / camera/lens “iii” / text: 5d"},
            {"nikon z 6", "terms=[z,6] gear=nikon | camera/lens “nikon” / text: z, 6"},
            {"is usm", "terms=[is] gear=usm | camera/lens “usm” / text: is"},
            {"dog is sleeping", "terms=[dog,is,sleeping] | text: dog, is, sleeping"},
            {"z 6", "terms=[z,6] | text: z, 6"},
            {"r5 mark", "names=[r5] gear=mark | camera/lens “mark” / text: r5"},
            {"6 cats", "terms=[6,cats] | text: 6, cats"},
            {"gatti con contax",
             "terms=[gatt,con] gear=contax | camera/lens “contax” / text: gatt, con"},
        },
        gear);
}

TEST(SearchQueryGrammarTest, FreeWordsAreStemmedAndFileNamesKeptApart) {
    expectRows({
        {"gatti neri", "terms=[gatt,ner] | text: gatt, ner"},
        {"running mice", "terms=[run,mice] | text: run, mice"},
        {"the cat img_0042 photo.jpg dsc01234",
         "terms=[the,cat] names=[img_0042,photo.jpg,dsc01234] | text: the, cat, img_0042, "
         "photo.jpg, dsc01234"},
        {"mare mare", "terms=[mare,mare] | text: mare, mare"},
    });
    auto stemmers = context();
    stemmers.lemma = SearchQueryContext::current().lemma;
    expectRows({{"gatti running spiaggia", "terms=[gatt,run,spiagg] | text: gatt, run, spiagg"}},
               stemmers);
}

// The program's lemma asks the dictionaries only when the two stems differ,
// and gives the stemmer's lemma for words of either language, of both and of
// neither, asked twice (the second time from memory).
TEST(SearchQueryGrammarTest, TheProgramsLemmaIsTheStemmersLemma) {
    const auto lemma = SearchQueryContext::current().lemma;
    platform::Stemmer stemmer(platform::L10n::language().substr(0, 2) == "it" ? "it" : "en");
    for (int round = 0; round < 2; ++round)
        for (const char* word :
             {"gatti",    "running", "spiaggia", "summer",  "estate",   "notti",  "mountains",
              "montagne", "flowers", "fiori",    "sunsets", "tramonti", "photos", "foto",
              "mare",     "qz10",    "città",    "été",     "canon",    "beaches"}) {
            SCOPED_TRACE(word);
            EXPECT_EQ(lemma(word), stemmer.lemma(word));
        }
}

TEST(SearchQueryGrammarTest, AnyInputGivesAQueryAndEmptyOnesAreEmpty) {
    for (const char* phrase : {"", "   ", " , ; ,", "()", "\"\"", "«»"}) {
        SCOPED_TRACE(phrase);
        const auto query = SearchQuery::parse(phrase, context());
        EXPECT_EQ(query.rawText, phrase);
        EXPECT_TRUE(query.isEmpty());
        EXPECT_TRUE(query.explanation.empty());
    }
    expectRows({
        {"31 febbraio",
         "terms=[31] date=2026-02-01 00:00..2026-03-01 00:00 | febbraio 2026 / text: 31"},
        {"NEAR AND * \"sea", "terms=[near,and,*,sea] | text: near, and, *, sea"},
        {"(beach] {2019} 50%_off",
         "terms=[beach] names=[50%_off] date=2019-01-01 00:00..2020-01-01 00:00 | 2019 / text: "
         "beach, 50%_off"},
        {"🏖️ beach e\u0301te\u0301",
         "terms=[🏖️,beach,e\u0301te\u0301] | text: 🏖️, beach, e\u0301te\u0301"},
    });
    const std::string longPhrase(10'000, 'a');
    const auto query = SearchQuery::parse(longPhrase + " 4 stelle", context());
    EXPECT_EQ(query.terms, std::vector<std::string>{longPhrase});
    EXPECT_EQ(query.minRating, 4);
}

TEST(SearchQueryGrammarTest, TokensSplitTrimAndKeepDecimalCommasOfExposures) {
    EXPECT_EQ(SearchQuery::tokens("  Foto,(Mare);  f/2,8\t«Sole»!  4,5mm 1,b 2023,2024 (12,5) "),
              (std::vector<std::string>{"foto", "mare", "f/2,8", "sole", "4,5mm", "1", "b", "2023",
                                        "2024", "12", "5"}));
}

TEST(SearchQueryGrammarTest, TokensKeepWholeCharactersBeyondASCII) {
    const std::pair<std::string, std::vector<std::string>> rows[] = {
        {"«Città»,  ÉLODIE!", {"città", "élodie"}},
        {"mare\u3000sole\u00A0vento", {"mare", "sole", "vento"}},  // Unicode spaces split
        {"«»  ()", {}},
        {"caf\xC3 \xFF"
         "ab\xE2\x82",
         {"caf\uFFFD", "\uFFFDab\uFFFD"}},  // bytes that start no character
        {"2,5€ «1,5» «f/1,8»", {"2", "5€", "1", "5", "f/1,8"}},
    };
    for (const auto& [phrase, words] : rows)
        EXPECT_EQ(SearchQuery::tokens(phrase), words) << phrase;
}

// A full stop is part of its word wherever it stands: "beach." is a
// file-name word, "2024." no year.
TEST(SearchQueryGrammarTest, AFullStopStaysInsideItsWord) {
    EXPECT_EQ(SearchQuery::tokens("IMG_1.jpg. .hidden beach. f/1.4..."),
              (std::vector<std::string>{"img_1.jpg.", ".hidden", "beach.", "f/1.4..."}));
    expectRows({
        {"beach.", "names=[beach.] | text: beach."},
        {"2024.", "names=[2024.] | text: 2024."},
    });
}

TEST(SearchQueryGrammarTest, NameListsAreReadOnceAMinute) {
    auto clock = std::make_shared<platform::TestClock>();
    platform::Clock::setShared(clock);
    int reads = 0;
    std::vector<std::string> people;
    QueryVocabulary vocabulary(
        [&] {
            ++reads;
            return people;
        },
        [] { return std::vector<std::string>{"Canon"}; });
    EXPECT_TRUE(vocabulary.knownPersonNames()->empty());
    EXPECT_TRUE(vocabulary.knownPersonNames()->empty());
    EXPECT_EQ(reads, 2);  // an empty list is read again at once
    people = {"Élodie"};
    EXPECT_EQ(*vocabulary.knownPersonNames(), std::vector<std::string>{"élodie"});
    people = {"Anna"};
    clock->advance(59);
    EXPECT_EQ(*vocabulary.knownPersonNames(), std::vector<std::string>{"élodie"});
    EXPECT_EQ(reads, 3);
    clock->advance(2);
    EXPECT_EQ(*vocabulary.knownPersonNames(), std::vector<std::string>{"anna"});
    EXPECT_EQ(*vocabulary.knownEquipmentNames(), std::vector<std::string>{"canon"});
    platform::Clock::setShared(nullptr);
}

TEST(SearchQueryTest, KindsFollowTheExtensionTableAndRawValues) {
    struct Case {
        const char* extension;
        SearchKind kind;
    };
    for (const auto& [extension, kind] : std::vector<Case>{
             {"JPG", SearchKind::jpeg},
             {"jpe", SearchKind::jpeg},
             {"X3F", SearchKind::raw},
             {"kdc", SearchKind::raw},
             {"Tif", SearchKind::tiff},
             {"hif", SearchKind::heic},
             {"heics", SearchKind::heic},
             {"avci", SearchKind::heic},
             {"avif", SearchKind::heic},
             {"psb", SearchKind::psd},
             {"ps", SearchKind::document},
             {"idml", SearchKind::document},
             {"webp", SearchKind::other},
             {"heifs", SearchKind::other},
             {"", SearchKind::other},
         }) {
        SCOPED_TRACE(extension);
        EXPECT_EQ(searchKindFromExtension(extension), kind);
        EXPECT_EQ(searchKindFromRawValue(rawValue(kind)), kind);
    }
    EXPECT_EQ(searchKindFromRawValue("JPEG"), std::nullopt);
    EXPECT_EQ(searchKindFromRawValue("jpg"), std::nullopt);
}

TEST(SearchQueryTest, OnlyConditionsMakeAQueryNonEmpty) {
    SearchQuery words;
    words.rawText = "Anna";
    words.explanation = {"person “anna”"};
    words.interpretedByModel = true;
    EXPECT_TRUE(words.isEmpty());
    SearchQuery text;
    text.hasText = true;
    EXPECT_FALSE(text.isEmpty());
    SearchQuery person;
    person.personID = 7;
    EXPECT_FALSE(person.isEmpty());
    SearchQuery instant;
    instant.dateRange =
        SearchQuery::DateRange{platform::Date::fromUnixTime(5), platform::Date::fromUnixTime(5)};
    EXPECT_FALSE(instant.isEmpty());
}

TEST(SearchQueryTest, MatchExpressionQuotesEachWordAsAPrefix) {
    struct Case {
        std::vector<std::string> terms;
        std::vector<std::string> fileNameTerms;
        std::optional<std::string> expression;
    };
    for (const auto& c : std::vector<Case>{
             {{"gatt", "mare"}, {}, "\"gatt\"* AND \"mare\"*"},
             {{"a\"b", "  "}, {}, "\"ab\"*"},
             {{"\"\"", " \" \n"}, {}, std::nullopt},
             {{"sea"}, {"img_01"}, "\"sea\"* AND \"img_01\"*"},
             {{}, {"\tdsc01.jpg\n"}, "\"dsc01.jpg\"*"},
             {{}, {}, std::nullopt},
         }) {
        SearchQuery query;
        query.terms = c.terms;
        query.fileNameTerms = c.fileNameTerms;
        EXPECT_EQ(query.ftsMatchExpression(), c.expression);
    }
}

}  // namespace
}  // namespace quillmarsh
