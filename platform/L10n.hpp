// Localised user-interface texts: one table per language, registered in code,
// with the English text written at each call site as the default. Any thread;
// tables are usually registered at launch.
#pragma once

#include <array>
#include <concepts>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/Date.hpp"

namespace platform {

class L10n {
public:
    using Table = std::unordered_map<std::string, std::string>;

    // The current language's text for `key`, else `englishDefault`. A language
    // "de_DE" also looks in the table of "de".
    static std::string text(std::string_view key, std::string_view englishDefault);

    // `text` with its placeholders filled: "%@" and "%lld" take the next
    // argument, "%2$@" and "%2$lld" the second, "%%" is "%". A placeholder
    // without its argument stays as it is and extra arguments are ignored;
    // inserted values are never searched for placeholders. Arguments are
    // texts or integers, or one list of texts.
    template <class... Arguments>
    static std::string format(std::string_view text, const Arguments&... arguments) {
        const std::array<std::string, sizeof...(Arguments)> texts{argumentText(arguments)...};
        return format(text, std::span<const std::string>(texts));
    }
    static std::string format(std::string_view text, std::span<const std::string> arguments);

    // The text for `key` with `count` filled in or, for a count of one, the
    // text whose key is its English singular: "1 photo" beside "%lld photos".
    static std::string counted(std::int64_t count, std::string_view key, std::string_view english,
                               std::string_view one) {
        return count == 1 ? text(one, one) : format(text(key, english), count);
    }

    // `value` in the current language's number form with exactly
    // `fractionDigits` digits after its decimal separator, grouped as that
    // language groups digits: 1234.56 with one digit is "1,234.6" in English,
    // "1.234,6" in German. Ties round to even; a negative count counts as 0.
    static std::string decimal(double value, int fractionDigits);

    // `date` in the current language's short date and short time style, in the
    // local time zone (the process's TZ, read at each call): "5/1/24, 10:20 AM"
    // in English, "01/05/24, 10:20" in Italian.
    static std::string shortDateTime(Date date);
    // `date` in the current language's abbreviated date style and short time
    // style, in the local time zone as above: "May 1, 2024, 10:20 AM" in
    // English, "1 mag 2024, 10:20" in Italian.
    static std::string abbreviatedDateTime(Date date);
    // A wall-clock instant (milliseconds since 1970 read as UTC) in the
    // current language's full date alone, short date and short time, or
    // abbreviated date and short time; none when the language's formats
    // cannot be made.
    enum class DateStyle { fullDate, shortDateTime, abbreviatedDateTime };
    static std::optional<std::string> formatWallClock(double utcMillis, DateStyle style);

    // Adds or replaces the table of a language ("de", "pt_BR").
    static void registerTable(const std::string& language, Table table);
    // Adds texts to a language's table, replacing those with the same keys, so
    // each subsystem can bring its own.
    static void addTexts(const std::string& language, const Table& texts);

    // Chooses the language. Until called, the language comes at first use
    // from the first set of $LANGUAGE (its first entry), $LC_ALL, $LC_MESSAGES
    // and $LANG ("de_DE.UTF-8" -> "de_DE"); "C", "POSIX" or nothing set mean
    // English ("en").
    static void setLanguage(std::string_view language);
    static std::string language();

    // Forgets the tables and the chosen language, so the environment is read
    // again at the next use.
    static void resetForTesting();

private:
    static std::string argumentText(std::string_view text) { return std::string(text); }
    template <std::integral Number>
    static std::string argumentText(Number number) {
        return std::to_string(number);
    }
};

}  // namespace platform
