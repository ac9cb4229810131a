#include "app/search/SearchModelInterpretation.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>

#include "app/log/BufferedLogger.hpp"
#include "app/log/FileLogger.hpp"
#include "app/search/SearchCalendar.hpp"
#include "app/search/SearchIndex.hpp"
#include "platform/Clock.hpp"
#include "platform/L10n.hpp"
#include "platform/Text.hpp"

namespace quillmarsh {

namespace {

using platform::L10n;

class UnavailableBackend final : public LanguageModelBackend {
public:
    SearchModelAvailability availability() const override {
        return SearchModelAvailability::deviceNotEligible;
    }
    std::shared_ptr<LanguageModelSession> makeSession(const std::string&) override {
        return nullptr;
    }
};

std::size_t characters(std::string_view text) {
    return platform::Text::graphemeCount(text);
}

// White space that is no line break: a blank, a tab, a no-break space...
bool isBlank(UChar32 c) {
    const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    return c >= 0 && !lineBreak && platform::Text::isUnicodeWhitespace(static_cast<char32_t>(c));
}

// `text` without the blanks at its ends; line breaks stay.
std::string trimBlanks(std::string_view text) {
    auto start = 0;
    auto end = static_cast<std::int32_t>(text.size());
    while (start < end) {
        auto next = start;
        UChar32 c = 0;
        U8_NEXT(text.data(), next, end, c);
        if (!isBlank(c)) break;
        start = next;
    }
    while (end > start) {
        auto previous = end;
        UChar32 c = 0;
        U8_PREV(text.data(), start, previous, c);
        if (!isBlank(c)) break;
        end = previous;
    }
    return std::string(
        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::vector<std::string> distinctColumn(const char* column) {
    std::vector<std::string> values;
    auto& index = SearchIndex::shared();
    index.perform([&] { values = index.distinctValues(column); });
    return values;
}

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// The language's name in the language itself ("italiano", "Deutsch"), or
// "English" when there is none.
std::string languageName(const std::string& language) {
    const icu::Locale locale(language.empty() ? "en" : language.c_str());
    const std::string code = locale.getLanguage()[0] ? locale.getLanguage() : "en";
    icu::UnicodeString name;
    icu::Locale(code.c_str()).getDisplayLanguage(locale, name);
    std::string text;
    name.toUTF8String(text);
    return text.empty() || text == code ? "English" : text;
}

// The system's time zone, as its IANA identifier.
std::string systemTimeZone() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text.empty() ? "UTC" : text;
}

}  // namespace

const std::vector<ModelSchemaProperty>& ModelSearchQuery::schema() {
    using T = ModelSchemaProperty::Type;
    static const std::vector<ModelSchemaProperty> properties{
        {"terms", T::texts,
         "Search words in ENGLISH, lowercase, translated to the vocabulary of tags listed in the "
         "instructions. Never include words already expressed by another field (no ratings, "
         "colors, years, formats here). Empty when the phrase is only filters."},
        {"dateFrom", T::text,
         "Start of the date range as yyyy-MM-dd, or empty when the phrase says nothing about "
         "time."},
        {"dateTo", T::text,
         "End of the date range as yyyy-MM-dd, inclusive, or empty. Must be the same as or later "
         "than dateFrom."},
        {"hourFrom", T::integer,
         "First hour of the day being asked for, 0 to 23, or -1 when the phrase says nothing "
         "about the time of day. Night wraps: 22 to 4 is legal."},
        {"hourTo", T::integer, "Last hour of the day being asked for, 0 to 23, or -1."},
        {"minRating", T::integer,
         "Minimum star rating asked for, 1 to 5, or 0 when the phrase says nothing about "
         "ratings."},
        {"colorLabel", T::text,
         "Color label, exactly one of: Red, Yellow, Green, Blue, Purple. Empty when the phrase "
         "says nothing about labels."},
        {"orientation", T::text,
         "One of: portrait, landscape, square. Empty when the phrase says nothing about the "
         "shape of the photo."},
        {"kinds", T::texts,
         "File families asked for, each one of: raw, jpeg, png, tiff, heic, psd, document. Empty "
         "when the phrase says nothing about the format."},
        {"fileExtensions", T::texts,
         "File extensions asked for by name, lowercase and without the dot, such as nef or cr3. "
         "Empty when none is named."},
        {"isoMin", T::integer,
         "Lowest ISO asked for, or 0 when the phrase says nothing about sensitivity."},
        {"isoMax", T::integer, "Highest ISO asked for, or 0."},
        {"aperture", T::number,
         "Aperture f-number asked for, such as 1.4, or 0 when none is named."},
        {"focalMM", T::number,
         "Focal length in millimetres asked for, such as 50, or 0 when none is named."},
        {"cameraOrLens", T::text,
         "A camera or lens named in the phrase, copied from the equipment list in the "
         "instructions. Empty when the phrase names none, or names one that is not in that "
         "list."},
        {"hasText", T::boolean,
         "True only when the phrase asks for photos that have text written inside them."},
        {"hasFaces", T::boolean,
         "True only when the phrase asks for photos with people or faces in them."},
        {"people", T::texts,
         "The names of people asked for, copied EXACTLY from the list of people in the "
         "instructions. Empty when the phrase names nobody, or names somebody who is not in that "
         "list. Never invent a name and never translate one."},
        {"explanation", T::texts,
         "What was understood, as three to six very short pieces in the language the user wrote "
         "in, one per criterion, such as: dog, beach, June-August 2025."},
    };
    return properties;
}

std::shared_ptr<LanguageModelBackend> LanguageModelBackend::unavailable() {
    return std::make_shared<UnavailableBackend>();
}

ModelSessionBox::ModelSessionBox(std::shared_ptr<LanguageModelBackend> backend)
    : backend_(std::move(backend)) {}

std::shared_ptr<LanguageModelSession> ModelSessionBox::session(const std::string& instructions) {
    std::lock_guard guard(lock_);
    if (session_ && currentInstructions_ == instructions) return session_;
    session_ = backend_ ? backend_->makeSession(instructions) : nullptr;
    currentInstructions_ = session_ ? instructions : std::string();
    return session_;
}

bool ModelSessionBox::holdsSession() const {
    std::lock_guard guard(lock_);
    return session_ != nullptr;
}

void ModelSessionBox::dropIf(const std::shared_ptr<LanguageModelSession>& used) {
    std::lock_guard guard(lock_);
    if (session_ == used) {
        session_.reset();
        currentInstructions_.clear();
    }
}

void ModelSessionBox::prewarm(const std::string& instructions) {
    if (auto s = session(instructions)) s->prewarm();
}

void ModelSessionBox::respond(
    const std::string& phrase, const std::string& instructions, double timeout,
    std::function<void(std::expected<std::optional<ModelSearchQuery>, ModelError>)> done) {
    auto used = session(instructions);
    if (!used) {
        done(std::unexpected(ModelError{ModelError::Kind::assetsUnavailable, {}}));
        return;
    }
    struct Race {
        std::atomic<bool> settled{false};
        std::function<void(std::expected<std::optional<ModelSearchQuery>, ModelError>)> done;
    };
    auto race = std::make_shared<Race>();
    race->done = std::move(done);
    queue_.asyncAfter(timeout, [this, race, used] {
        if (race->settled.exchange(true)) return;
        dropIf(used);
        race->done(std::optional<ModelSearchQuery>());
    });
    // The session keeps this callback, so it holds the session weakly.
    std::weak_ptr<LanguageModelSession> weakUsed = used;
    used->respond(phrase, ModelSearchQuery::schema(), [this, race, weakUsed](ModelAnswer answer) {
        queue_.async([this, race, weakUsed, answer = std::move(answer)] {
            if (race->settled.exchange(true)) return;
            if (!answer) {
                race->done(std::unexpected(answer.error()));
                return;
            }
            if (auto answered = weakUsed.lock()) dropIf(answered);
            race->done(std::optional<ModelSearchQuery>(*answer));
        });
    });
}

SearchModelInterpretation::Collaborators SearchModelInterpretation::Collaborators::standard() {
    Collaborators c;
    c.backend = LanguageModelBackend::unavailable();
    c.defaults = &platform::UserDefaults::standard();
    c.equipment = [] {
        std::vector<std::string> all;
        for (const char* column : {"camera_model", "camera_make", "lens"})
            for (auto& v : distinctColumn(column)) all.push_back(std::move(v));
        return all;
    };
    c.cameraModelsAndLenses = [] {
        auto all = distinctColumn("camera_model");
        for (auto& v : distinctColumn("lens")) all.push_back(std::move(v));
        return all;
    };
    c.topLabels = [] {
        std::vector<std::string> labels;
        auto& index = SearchIndex::shared();
        index.perform([&] { labels = index.topLabels(250); });
        return labels;
    };
    c.people = [] {
        std::vector<std::string> names;
        auto& index = SearchIndex::shared();
        index.perform([&] {
            for (const auto& [id, name] : index.knownPeopleNames()) names.push_back(name);
        });
        return names;
    };
    c.log = [](std::string line) { BufferedLogger::log(std::move(line)); };
    return c;
}

SearchModelInterpretation::SearchModelInterpretation(Collaborators collaborators)
    : collaborators_(std::move(collaborators)), box_(collaborators_.backend) {}

SearchModelInterpretation& SearchModelInterpretation::shared() {
    static auto* interpretation = new SearchModelInterpretation(Collaborators::standard());
    return *interpretation;
}

bool SearchModelInterpretation::isEnabled() const {
    return collaborators_.defaults ? collaborators_.defaults->value(enabledKey) : true;
}

SearchModelAvailability SearchModelInterpretation::availability() const {
    return collaborators_.backend ? collaborators_.backend->availability()
                                  : SearchModelAvailability::deviceNotEligible;
}

std::optional<std::string> SearchModelInterpretation::availabilityText(int code) {
    constexpr const char* texts[] = {
        nullptr, "Needs a newer system. The search grammar reads your phrases, as it always has.",
        "No on-device language model is available on this computer. The search grammar reads "
        "your phrases, as it always has.",
        "The on-device language model is turned off in the system settings.",
        "The on-device model is still downloading. It will work as soon as the system has "
        "finished."};
    if (code < 1 || code > 4) return std::nullopt;
    return L10n::text(texts[code], texts[code]);
}

std::string SearchModelInterpretation::normalizedWord(std::string_view text) {
    const auto lower = platform::Text::lowercased(text);
    std::string out;
    std::string piece;
    auto flush = [&] {
        if (!piece.empty()) out += (out.empty() ? "" : " ") + piece;
        piece.clear();
    };
    for (std::int32_t i = 0, n = static_cast<std::int32_t>(lower.size()); i < n;) {
        const std::int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(lower.data(), i, n, c);
        if (c >= 0 && (u_isalpha(c) || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_isdigit(c) ||
                       u_charType(c) == U_LETTER_NUMBER || u_charType(c) == U_OTHER_NUMBER))
            piece.append(lower, static_cast<std::size_t>(start),
                         static_cast<std::size_t>(i - start));
        else
            flush();
    }
    flush();
    return out;
}

std::optional<platform::Date> SearchModelInterpretation::parseDay(std::string_view text) const {
    const auto day = platform::Text::trimWhitespace(text);
    if (characters(day) != 10 || day[4] != '-' || day[7] != '-') return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        int value = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (day[i] < '0' || day[i] > '9') return std::nullopt;
            value = value * 10 + (day[i] - '0');
        }
        return value;
    };
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > 31) return std::nullopt;
    const SearchCalendar calendar(platform::Date::now(), collaborators_.timeZone, "");
    if (*y < 1826 || *y > calendar.currentYear() + 1) return std::nullopt;
    const auto first = calendar.firstOfMonth(*y, *m);
    const auto range = calendar.monthRange(*m, *y);
    if (!first || !range) return std::nullopt;
    // Day d of the month, counted in calendar days from its first midnight.
    const SearchCalendar there(*first, collaborators_.timeZone, "");
    const auto span = there.interval(CalendarUnit::day, *d - 1);
    if (!span || !(span->first < range->second)) return std::nullopt;
    return span->first;
}

std::string SearchModelInterpretation::errorWord(ModelError::Kind kind) {
    using K = ModelError::Kind;
    switch (kind) {
        case K::exceededContextWindowSize:
            return "context window";
        case K::assetsUnavailable:
            return "assets unavailable";
        case K::guardrailViolation:
            return "guardrail";
        case K::unsupportedGuide:
            return "unsupported guide";
        case K::unsupportedLanguageOrLocale:
            return "unsupported language";
        case K::decodingFailure:
            return "decoding failure";
        case K::rateLimited:
            return "rate limited";
        case K::concurrentRequests:
            return "concurrent requests";
        case K::refusal:
            return "refusal";
        default:
            return "unknown";
    }
}

std::optional<SearchQuery> SearchModelInterpretation::makeQuery(const ModelSearchQuery& a,
                                                                const std::string& rawText) {
    SearchQuery q;
    q.rawText = rawText;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, a.terms.size()); ++i) {
        const auto word = normalizedWord(a.terms[i]);
        const auto n = characters(word);
        if (n >= 2 && n <= 40 && std::find(q.terms.begin(), q.terms.end(), word) == q.terms.end())
            q.terms.push_back(word);
    }
    if (const auto from = parseDay(a.dateFrom)) {
        const auto to = parseDay(a.dateTo).value_or(*from);
        const auto last = *from <= to ? to : *from;
        const SearchCalendar calendar(last, collaborators_.timeZone, "");
        if (const auto span = calendar.interval(CalendarUnit::day, 1))
            q.dateRange = SearchQuery::DateRange{*from, span->first};
    }
    if (a.hourFrom >= 0 && a.hourFrom <= 23 && a.hourTo >= 0 && a.hourTo <= 23)
        q.hourRange =
            SearchQuery::HourSpan{static_cast<int>(a.hourFrom), static_cast<int>(a.hourTo)};
    if (a.minRating >= 1 && a.minRating <= 5) q.minRating = static_cast<int>(a.minRating);
    const auto label = platform::Text::lowercased(platform::Text::trimWhitespace(a.colorLabel));
    for (auto candidate : XMPColorLabel::allCases)
        if (!label.empty() && platform::Text::lowercased(candidate.rawValue()) == label) {
            q.colorLabel = candidate;
            break;
        }
    const auto shape = trimBlanks(platform::Text::lowercased(a.orientation));
    if (shape == "portrait") q.orientation = SearchOrientation::portrait;
    if (shape == "landscape") q.orientation = SearchOrientation::landscape;
    if (shape == "square") q.orientation = SearchOrientation::square;
    for (std::size_t i = 0; i < std::min<std::size_t>(8, a.kinds.size()); ++i)
        if (auto kind = searchKindFromRawValue(trimBlanks(platform::Text::lowercased(a.kinds[i]))))
            q.kinds.insert(*kind);
    for (std::size_t i = 0; i < std::min<std::size_t>(8, a.fileExtensions.size()); ++i) {
        auto ext = normalizedWord(a.fileExtensions[i]);
        std::erase(ext, ' ');
        const auto n = characters(ext);
        if (n >= 2 && n <= 5 &&
            std::find(q.extensions.begin(), q.extensions.end(), ext) == q.extensions.end())
            q.extensions.push_back(ext);
    }
    if (a.isoMin > 0 || a.isoMax > 0) {
        const auto low = std::min<std::int64_t>(a.isoMin > 0 ? a.isoMin : a.isoMax, 1'000'000);
        const auto high = std::min<std::int64_t>(a.isoMax > 0 ? a.isoMax : a.isoMin, 1'000'000);
        q.isoRange = SearchQuery::IntRange{low, std::max(low, high)};
    }
    if (a.aperture >= 0.7 && a.aperture <= 64) q.aperture = a.aperture;
    if (a.focalMM >= 4 && a.focalMM <= 2000) q.focalMM = a.focalMM;
    const auto gear = platform::Text::lowercased(platform::Text::trimWhitespace(a.cameraOrLens));
    if (characters(gear) >= 2) {
        const auto known = validationEquipment();
        if (std::any_of(known.begin(), known.end(), [&](const std::string& name) {
                return name.find(gear) != std::string::npos;
            }))
            q.cameraOrLens = gear;
    }
    q.hasText = a.hasText;
    q.hasFaces = a.hasFaces;
    if (!a.people.empty()) {
        std::set<std::string> named;
        if (collaborators_.people)
            for (const auto& name : collaborators_.people())
                named.insert(platform::Text::lowercased(name));
        for (const auto& entry : a.people) {
            const auto name = platform::Text::lowercased(platform::Text::trimWhitespace(entry));
            if (!name.empty() && named.contains(name) &&
                std::find(q.people.begin(), q.people.end(), name) == q.people.end())
                q.people.push_back(name);
        }
    }
    for (std::size_t i = 0; i < std::min<std::size_t>(6, a.explanation.size()); ++i) {
        auto line = a.explanation[i];
        std::replace(line.begin(), line.end(), '\n', ' ');
        line = platform::Text::trimWhitespace(line);
        if (!line.empty()) q.explanation.push_back(platform::Text::graphemePrefix(line, 80));
    }
    if (q.isEmpty()) return std::nullopt;
    return q;
}

std::vector<std::string> SearchModelInterpretation::validationEquipment() {
    std::lock_guard guard(equipmentLock_);
    const double now = platform::Clock::shared().uptime();
    if (now - equipmentAt_ < equipmentSeconds && !equipment_.empty()) return equipment_;
    equipment_.clear();
    if (collaborators_.equipment)
        for (const auto& name : collaborators_.equipment())
            equipment_.push_back(platform::Text::lowercased(name));
    equipmentAt_ = now;
    return equipment_;
}

std::string SearchModelInterpretation::buildInstructions() {
    std::vector<std::string> gear;
    if (collaborators_.cameraModelsAndLenses)
        for (const auto& value : collaborators_.cameraModelsAndLenses()) {
            auto name = trimBlanks(value);
            if (!name.empty() && std::find(gear.begin(), gear.end(), name) == gear.end())
                gear.push_back(std::move(name));
        }
    std::ranges::sort(gear);
    if (gear.size() > 60) gear.resize(60);
    auto labels =
        collaborators_.topLabels ? collaborators_.topLabels() : std::vector<std::string>{};
    if (labels.size() > 250) labels.resize(250);
    auto people = collaborators_.people ? collaborators_.people() : std::vector<std::string>{};
    std::ranges::sort(people);
    if (people.size() > 80) people.resize(80);
    const auto today = platform::Date::now();
    const SearchCalendar calendar(today, collaborators_.timeZone, "");
    // The day of the month counted from local midnight of day 1 (days of 23
    // or 25 hours round to whole ones).
    const auto day = calendar.interval(CalendarUnit::day, 0);
    const auto first = calendar.firstOfMonth(calendar.currentYear(), calendar.currentMonth());
    const auto dayOfMonth =
        day && first ? 1 + static_cast<int>(std::lround(day->first.secondsSince(*first) / 86400))
                     : 1;
    const auto date = fmt::format("{:04}-{:02}-{:02}", calendar.currentYear(),
                                  calendar.currentMonth(), dayOfMonth);
    const auto zone = collaborators_.timeZone.empty() ? systemTimeZone() : collaborators_.timeZone;
    const auto language =
        languageName(collaborators_.language.empty() ? L10n::language() : collaborators_.language);
    std::string text =
        "You turn one sentence typed into a photo browser's search field into a structured "
        "query, and nothing else. Answer only with the structure.";
    text += "\n\nTODAY IS " + date;
    text += " and the user's time zone is " + zone;
    text +=
        ". Work out every relative date from that day: \"last summer\", \"yesterday\", \"two "
        "years ago\". Seasons are northern-hemisphere: spring is March to May, summer June to "
        "August, autumn September to November, winter December to February.";
    text += "\n\nThe user writes in " + std::string(language);
    text +=
        ". Search words must come out in ENGLISH, because the photo tags in this library are "
        "English. Translate them, and prefer a word that appears in the tag list below over a "
        "more accurate synonym that does not: a tag that is not in the library finds nothing.";
    text +=
        "\n\nLeave a field empty (or 0, or -1, as its description says) whenever the sentence "
        "does not mention it. Do not guess, do not fill a field to be helpful: an invented filter "
        "takes photos away from the answer.";
    if (!labels.empty())
        text += "\n\nTHE TAGS THAT EXIST IN THIS LIBRARY (use these words):\n" + joined(labels);
    if (!gear.empty())
        text +=
            "\n\nTHE CAMERAS AND LENSES IN THIS LIBRARY (copy one of these, or leave empty):\n" +
            joined(gear);
    if (!people.empty())
        text += "\n\nTHE PEOPLE IN THIS LIBRARY (copy these names exactly, or leave empty):\n" +
                joined(people);
    return text;
}

std::string SearchModelInterpretation::instructions() {
    {
        std::lock_guard guard(instructionsLock_);
        if (!instructions_.empty() &&
            platform::Clock::shared().uptime() - instructionsAt_ < instructionsSeconds)
            return instructions_;
    }
    auto text = buildInstructions();
    std::lock_guard guard(instructionsLock_);
    instructions_ = text;
    instructionsAt_ = platform::Clock::shared().uptime();
    return text;
}

void SearchModelInterpretation::prewarm() {
    box_.prewarm(instructions());
}

void SearchModelInterpretation::interpret(const std::string& phrase,
                                          std::function<void(std::optional<SearchQuery>)> done) {
    if (!isEnabled() || availability() != SearchModelAvailability::available) {
        done(std::nullopt);
        return;
    }
    const double start = platform::Clock::shared().uptime();
    auto log = [this, phrase](const std::string& ending) {
        if (collaborators_.log) collaborators_.log("🔮 Search AI: «" + logValue(phrase) + ending);
    };
    box_.respond(
        phrase, instructions(), timeLimit,
        [this, phrase, start, log, done = std::move(done)](auto answer) {
            if (!answer) {
                const auto& e = answer.error();
                log(e.kind == ModelError::Kind::other
                        ? "» non interpretata — " + logValue(e.description)
                        : "» rifiutata dal modello — " + errorWord(e.kind));
                done(std::nullopt);
                return;
            }
            if (!*answer) {
                log(fmt::format("» oltre i {} ms, resta la grammatica",
                                static_cast<int>(timeLimit * 1000)));
                done(std::nullopt);
                return;
            }
            const auto ms =
                static_cast<long long>((platform::Clock::shared().uptime() - start) * 1000);
            auto query = makeQuery(**answer, phrase);
            if (!query) {
                log(fmt::format("» → struct vuota dopo la validazione ({} ms), resta la grammatica",
                                ms));
                done(std::nullopt);
                return;
            }
            query->interpretedByModel = true;
            log(fmt::format("» → {} in {} ms", logValue(query->logSummary()), ms));
            done(std::move(query));
        });
}

}  // namespace quillmarsh
