/*
 * Finds interface texts in per-language tables, fills their placeholders, and writes numbers and
 * dates through ICU. One process-wide state holds the tables and the chosen language: text lookups
 * share its mutex, while everything that may change the state takes it exclusively. The language
 * is settled at first use from the environment unless it was set before, and number and date
 * formatting ask for it again on each call. Local dates are shifted to wall-clock time first and
 * then formatted as if they were UTC.
 */
#include "platform/L10n.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "platform/Numbers.hpp"
#include "platform/SharedInstance.hpp"

namespace platform {

namespace {

// Tables are keyed by normalized names. The transparent comparison lets lookup search them with a
// string_view.
struct State {
    std::shared_mutex mutex;
    std::map<std::string, L10n::Table, std::less<>> tables;
    std::optional<std::string> language;  // unset until first use
};

State& state() {
    return SharedInstance<State>::get();  // never destroyed: texts may be asked for during exit
}

// "de_DE.UTF-8@euro" -> "de_DE"; "C" and "POSIX" -> "en".
std::string normalized(std::string_view name) {
    std::size_t end = name.find_first_of(".@");
    if (end != std::string_view::npos) name = name.substr(0, end);
    // Compared after the cut, so "C.UTF-8" also means English.
    if (name.empty() || name == "C" || name == "POSIX") return "en";
    std::string out(name);
    // "pt-BR" and "pt_BR" thus reach the same table.
    for (char& ch : out)
        if (ch == '-') ch = '_';
    return out;
}

// The first of LANGUAGE (its first entry), LC_ALL, LC_MESSAGES and LANG that
// is set and not empty, as the system's own programs take it.
std::string languageFromEnvironment() {
    // Of "de:fr" only "de" counts. With an empty first entry, as in ":fr", the search goes on with
    // LC_ALL.
    if (const char* list = std::getenv("LANGUAGE"); list && *list) {
        std::string_view entries(list);
        std::string_view first = entries.substr(0, entries.find(':'));
        if (!first.empty()) return normalized(first);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* locale = std::getenv(name); locale && *locale) return normalized(locale);
    return "en";
}

// Called with the lock held exclusively when the language is not yet known.
const std::string& currentLanguage(State& s) {
    if (!s.language) s.language = languageFromEnvironment();
    return *s.language;
}

// The pointer leads into the table, so it holds only while the caller keeps the lock; null when
// the language or the key is missing.
const std::string* lookup(const State& s, std::string_view language, std::string_view key) {
    auto table = s.tables.find(language);
    if (table == s.tables.end()) return nullptr;
    auto entry = table->second.find(std::string(key));
    return entry == table->second.end() ? nullptr : &entry->second;
}

}  // namespace

// A shared lock cannot be turned into an exclusive one. When the language is still unset, the
// first block lets go, the second settles the language, and the call starts again; a reset in
// between only costs another round.
std::string L10n::text(std::string_view key, std::string_view englishDefault) {
    State& s = state();
    {
        std::shared_lock lock(s.mutex);
        if (s.language) {
            const std::string& language = *s.language;
            if (const std::string* found = lookup(s, language, key)) return *found;
            // The fallback cuts at the first underscore: "zh_Hant_TW" tries "zh" next, not
            // "zh_Hant".
            std::size_t underscore = language.find('_');
            if (underscore != std::string::npos) {
                if (const std::string* found = lookup(s, language.substr(0, underscore), key))
                    return *found;
            }
            return std::string(englishDefault);
        }
    }
    {
        std::unique_lock lock(s.mutex);
        currentLanguage(s);
    }
    return text(key, englishDefault);
}

// One pass from left to right. Only unnumbered placeholders advance `next`, so "%2$@ %@" with "a"
// and "b" gives "b a".
std::string L10n::format(std::string_view text, std::span<const std::string> arguments) {
    constexpr std::size_t longestPosition = 3;  // digits of "%123$@"
    std::string out;
    out.reserve(text.size());
    std::size_t next = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t percent = text.find('%', at);
        // Without a further "%", `percent` is npos and the count exceeds what is left, so substr
        // takes the whole rest.
        out.append(text.substr(at, percent - at));
        if (percent == std::string_view::npos) break;
        if (text.substr(percent, 2) == "%%") {
            out += '%';
            at = percent + 2;
            continue;
        }
        std::size_t end = percent + 1;
        std::size_t position = 0;
        while (end < text.size() && end - percent <= longestPosition && text[end] >= '0' &&
               text[end] <= '9')
            position = position * 10 + static_cast<std::size_t>(text[end++] - '0');
        const bool numbered = end > percent + 1;
        // Positions count from 1, so "%0$@" is no placeholder. Only the "%" is written and the
        // scan resumes behind it: "%50 off" comes out unchanged.
        if (numbered && (position == 0 || end >= text.size() || text[end] != '$')) {
            out += '%';
            at = percent + 1;
            continue;
        }
        if (numbered) ++end;
        // `end` is at most the text's size here, where substr gives an empty view instead of
        // throwing; a "%" at the very end is therefore kept as text.
        const std::size_t length = text.substr(end, 1) == "@"     ? 1
                                   : text.substr(end, 3) == "lld" ? 3
                                                                  : 0;
        if (length == 0) {
            out += '%';
            at = percent + 1;
            continue;
        }
        end += length;
        const std::size_t index = numbered ? position - 1 : next++;
        if (index < arguments.size()) {
            out += arguments[index];
        } else {
            out.append(text.substr(percent, end - percent));
        }
        at = end;
    }
    return out;
}

std::string L10n::decimal(double value, int fractionDigits) {
    // ICU accepts 0 to 999 fraction digits and reports an error outside that range.
    fractionDigits = std::clamp(fractionDigits, 0, 999);
    const std::string name = language();
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString written =
        icu::number::NumberFormatter::withLocale(icu::Locale(name.c_str()))
            .precision(icu::number::Precision::fixedFraction(fractionDigits))
            .formatDouble(value, status)
            .toString(status);
    // ICU calls do nothing once `status` holds a failure, so this one check covers both steps.
    if (U_FAILURE(status)) return formatFixed(value, fractionDigits);
    std::string out;
    written.toUTF8String(out);
    return out;
}

namespace {

// `date` in the local time zone, formatted as UTC wall-clock time, so the
// zone is the one localtime_r reads now, not the one ICU read at its start.
std::string localDateTime(Date date, L10n::DateStyle style) {
    const double unix = date.unixTime();
    // Rounded down, not towards zero: -0.5 belongs to second -1, before 1970.
    const auto seconds = static_cast<std::time_t>(std::floor(unix));
    // localtime_r need not look at TZ itself; tzset makes a changed zone count.
    tzset();
    tm local{};
    if (!localtime_r(&seconds, &local)) return date.format("yyyy-MM-dd HH:mm");
    // Two hours east of UTC, tm_gmtoff is 7200: instant 0 becomes 7,200,000 ms, which reads 02:00
    // in UTC.
    const double wallMillis = (unix + static_cast<double>(local.tm_gmtoff)) * 1000.0;
    return L10n::formatWallClock(wallMillis, style).value_or(date.format("yyyy-MM-dd HH:mm"));
}

}  // namespace

std::string L10n::shortDateTime(Date date) {
    return localDateTime(date, DateStyle::shortDateTime);
}

std::string L10n::abbreviatedDateTime(Date date) {
    return localDateTime(date, DateStyle::abbreviatedDateTime);
}

std::optional<std::string> L10n::formatWallClock(double utcMillis, DateStyle style) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(language().c_str());
    std::unique_ptr<icu::DateFormat> format(
        style == DateStyle::fullDate
            ? icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale)
            : icu::DateFormat::createDateTimeInstance(style == DateStyle::abbreviatedDateTime
                                                          ? icu::DateFormat::kMedium
                                                          : icu::DateFormat::kShort,
                                                      icu::DateFormat::kShort, locale));
    if (!format) return std::nullopt;
    // The format takes ownership of the zone. With the default zone the local offset would be
    // added a second time.
    format->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
    icu::UnicodeString text;
    format->format(utcMillis, text, status);
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    text.toUTF8String(out);
    return out;
}

// Replaces the whole table, where addTexts keeps the keys it is not given.
void L10n::registerTable(const std::string& language, Table table) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.tables[normalized(language)] = std::move(table);
}

void L10n::addTexts(const std::string& language, const Table& texts) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    auto& table = s.tables[normalized(language)];
    for (const auto& [key, text] : texts) table[key] = text;
}

void L10n::setLanguage(std::string_view language) {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.language = normalized(language);
}

// Takes the exclusive lock because the first call may store the language. The result is copied
// before the lock is released.
std::string L10n::language() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    return currentLanguage(s);
}

void L10n::resetForTesting() {
    State& s = state();
    std::unique_lock lock(s.mutex);
    s.tables.clear();
    s.language.reset();
}

}  // namespace platform
