/*
 * Turns a Date into text and back through the broken-down Civil form. Output rounds the stored
 * double to whole microseconds since 1970, splits them into calendar fields and appends digits;
 * input reads digits into a Civil, checks it, then converts to Unix seconds and back to the 2001
 * reference. UTC goes through integer day arithmetic alone, while the local zone goes through
 * localtime_r and mktime after tzset. Times that cannot be converted give an empty string when
 * formatting and nullopt when parsing.
 */
#include "platform/Date.hpp"

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "platform/Clock.hpp"

namespace platform {

namespace {

constexpr std::int64_t microsPerSecond = 1'000'000;
// Integer twin of Date::referenceOffset; the two must stay equal. It equals 11323 days of 86400
// seconds.
constexpr std::int64_t referenceOffsetSeconds = 978'307'200;

// Rounds toward minus infinity where C++ division truncates toward zero, so times before 1970 land
// in the earlier day: floorDiv(-1, 86400) is -1, not 0. `b` must not be zero.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's
// algorithms), so UTC needs no C library call.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    std::int64_t era = floorDiv(y, 400);
    std::int64_t yoe = y - era * 400;
    // Day within the March-based year; (153 * month + 2) / 5 gives the days before each month. 1
    // March gives 0 and 1 January gives 306.
    std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era is 400 years, or 146097 days, and 719468 moves day 0 from 0000-03-01 to 1970-01-01.
    // For 2001-01-01: era 5, doe 306, so 730485 + 306 - 719468 = 11323.
    return era * 146097 + doe - 719468;
}

// The defaults are the reference date itself; Date::parse relies on them for fields its pattern
// lacks.
struct Civil {
    std::int64_t year = 2001;
    int month = 1, day = 1, hour = 0, minute = 0, second = 0;
    int micros = 0;  // within the second
};

// Inverse of daysFromCivil, with the same March-based years and eras. Day 11323 gives era 5 and
// doe 306, then yoe 0, doy 306 and mp 10, which is 2001-01-01.
Civil civilFromDays(std::int64_t z) {
    z += 719468;
    std::int64_t era = floorDiv(z, 146097);
    std::int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    Civil c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the following calendar year, undoing the shift in
    // daysFromCivil.
    c.year = yoe + era * 400 + (c.month <= 2);
    return c;
}

bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` must be 1 to 12, as it indexes the table; isValid tests the month before calling this.
int daysInMonth(std::int64_t y, int m) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Whole microseconds since 1970. Rounding to microseconds first keeps values
// like 30.1229999 (from 30.123) from losing a millisecond when truncated.
std::optional<std::int64_t> unixMicros(const Date& date) {
    double micros = std::round(date.secondsSinceReferenceDate * 1e6);
    // NaN and infinities are refused, and the bound lies far enough below the int64 limit (about
    // 9.22e18) that the cast and the added offset, under 1e15, cannot overflow.
    if (!std::isfinite(micros) || std::fabs(micros) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(micros) + referenceOffsetSeconds * microsPerSecond;
}

// The offset is subtracted as integers, before anything becomes a double, and the fraction is
// added last.
Date dateFromUnix(std::int64_t unixSeconds, std::int64_t micros) {
    return Date{static_cast<double>(unixSeconds - referenceOffsetSeconds) +
                static_cast<double>(micros) / 1e6};
}

// Both divisions floor, so the time of day and the microseconds are not negative before 1970
// either: -1 microsecond becomes 1969-12-31 23:59:59.999999.
Civil utcCivil(std::int64_t micros) {
    std::int64_t seconds = floorDiv(micros, microsPerSecond);
    std::int64_t days = floorDiv(seconds, 86400);
    std::int64_t secondOfDay = seconds - days * 86400;
    Civil c = civilFromDays(days);
    c.hour = static_cast<int>(secondOfDay / 3600);
    c.minute = static_cast<int>(secondOfDay / 60 % 60);
    c.second = static_cast<int>(secondOfDay % 60);
    c.micros = static_cast<int>(micros - seconds * microsPerSecond);
    return c;
}

// Same split as utcCivil, but the C library supplies the fields; none when it cannot represent the
// time, such as a year too large for tm_year.
std::optional<Civil> localCivil(std::int64_t micros) {
    std::int64_t seconds = floorDiv(micros, microsPerSecond);
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    tzset();  // localtime_r need not notice a changed TZ by itself
    if (!localtime_r(&t, &tm)) return std::nullopt;
    Civil c;
    c.year = std::int64_t{tm.tm_year} + 1900;
    c.month = tm.tm_mon + 1;
    c.day = tm.tm_mday;
    c.hour = tm.tm_hour;
    c.minute = tm.tm_min;
    c.second = tm.tm_sec;
    c.micros = static_cast<int>(micros - seconds * microsPerSecond);
    return c;
}

// Reads the fields as UTC. `micros` is left out; callers pass the fraction to dateFromUnix
// separately.
std::int64_t utcSeconds(const Civil& c) {
    return daysFromCivil(c.year, c.month, c.day) * 86400 + c.hour * 3600 + c.minute * 60 + c.second;
}

std::optional<std::int64_t> localSeconds(const Civil& c) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(c.year - 1900);
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    tm.tm_sec = c.second;
    // Leaves it to mktime to find out whether daylight saving time applies at that date.
    tm.tm_isdst = -1;
    tzset();
    // mktime returns -1 both for failure and for 1969-12-31 23:59:59 UTC; a
    // failure leaves tm_wday untouched.
    tm.tm_wday = -1;
    std::time_t t = mktime(&tm);
    if (t == static_cast<std::time_t>(-1) && tm.tm_wday == -1) return std::nullopt;
    return static_cast<std::int64_t>(t);
}

// Pads with zeros to at least `width` but does not cut longer values: 12345 at width 4 stays
// 12345. A minus sign is not counted in the width, so -5 becomes -0005.
void appendDigits(std::string& out, std::int64_t value, int width) {
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[24];
    int n = 0;
    // Collects digits lowest first, to be appended in reverse; the body runs once even for 0,
    // which gives one digit.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) out += '0';
    while (n > 0) out += digits[--n];
}

void appendFraction(std::string& out, int micros, int digits) {
    // Truncates: a time shown to the millisecond never rounds into the next second.
    int scaled = micros;
    // 123456 becomes 123 for three digits and 123456000 for nine, the widest field, which still
    // fits an int. appendDigits restores leading zeros: 5000 microseconds at three digits is 005.
    for (int i = digits; i < 6; ++i) scaled /= 10;
    for (int i = 6; i < digits; ++i) scaled *= 10;
    appendDigits(out, scaled, digits);
}

// Reads exactly `width` digits.
bool readDigits(std::string_view text, std::size_t& pos, int width, int& value) {
    // On failure `pos` and `value` stay as they were. Signs and spaces are refused, and widths up
    // to 9 keep the sum within an int.
    if (pos + static_cast<std::size_t>(width) > text.size()) return false;
    int v = 0;
    for (int i = 0; i < width; ++i) {
        char ch = text[pos + static_cast<std::size_t>(i)];
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    pos += static_cast<std::size_t>(width);
    value = v;
    return true;
}

// The month test must come before daysInMonth. The time fields need no lower bound, since they
// come from readDigits or the defaults and so are not negative. A leap second, 60, is refused.
bool isValid(const Civil& c) {
    return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= daysInMonth(c.year, c.month) &&
           c.hour <= 23 && c.minute <= 59 && c.second <= 59;
}

// A pattern field: a run of one letter. `kind` is 0 for literal text.
struct Token {
    char kind = 0;
    int width = 0;
    std::string literal;
};

// Splits a pattern into fields and literal text. Recognised runs: yyyy, MM,
// dd, HH, mm, ss and S..SSSSSSSSS; every other character is literal, as is
// text in single quotes ('' is one quote).
std::vector<Token> tokenize(std::string_view pattern) {
    std::vector<Token> tokens;
    // Joins neighbouring literal pieces into one token, so fields and literals are the only
    // boundaries.
    auto literal = [&](std::string_view s) {
        if (tokens.empty() || tokens.back().kind != 0) tokens.push_back(Token{});
        tokens.back().literal += s;
    };
    std::size_t i = 0;
    while (i < pattern.size()) {
        char ch = pattern[i];
        if (ch == '\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                literal("'");
                i += 2;
                continue;
            }
            std::size_t j = i + 1;
            std::string quoted;
            while (j < pattern.size()) {
                if (pattern[j] == '\'') {
                    if (j + 1 < pattern.size() && pattern[j + 1] == '\'') {
                        quoted += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                quoted += pattern[j++];
            }
            literal(quoted);
            // Skips the closing quote; without one, the rest of the pattern has been taken as
            // literal text.
            i = j < pattern.size() ? j + 1 : j;
            continue;
        }
        std::size_t j = i;
        while (j < pattern.size() && pattern[j] == ch) ++j;
        int run = static_cast<int>(j - i);
        // The whole run is measured first, so one of another length is literal: MMM stands for
        // itself, not for MM and an M. Nine is the limit for S because readDigits collects into an
        // int.
        bool field =
            (ch == 'y' && run == 4) ||
            ((ch == 'M' || ch == 'd' || ch == 'H' || ch == 'm' || ch == 's') && run == 2) ||
            (ch == 'S' && run <= 9);
        if (field) {
            tokens.push_back(Token{ch, run, {}});
        } else {
            literal(pattern.substr(i, j - i));
        }
        i = j;
    }
    return tokens;
}

}  // namespace

Date Date::now() {
    return Clock::shared().now();
}

std::string Date::iso8601(bool fractionalSeconds) const {
    auto micros = unixMicros(*this);
    if (!micros) return {};
    Civil c = utcCivil(*micros);
    std::string out;
    // Length of the form with milliseconds and a four-digit year.
    out.reserve(24);
    appendDigits(out, c.year, 4);
    out += '-';
    appendDigits(out, c.month, 2);
    out += '-';
    appendDigits(out, c.day, 2);
    out += 'T';
    appendDigits(out, c.hour, 2);
    out += ':';
    appendDigits(out, c.minute, 2);
    out += ':';
    appendDigits(out, c.second, 2);
    if (fractionalSeconds) {
        out += '.';
        appendFraction(out, c.micros, 3);
    }
    out += 'Z';
    return out;
}

std::optional<Date> Date::parseISO8601(std::string_view text) {
    Civil c;
    std::size_t pos = 0;
    int year = 0;
    auto expect = [&](char ch) {
        if (pos >= text.size() || text[pos] != ch) return false;
        ++pos;
        return true;
    };
    // Evaluated left to right, each step moving `pos` on, and the first mismatch ends the parse.
    if (!readDigits(text, pos, 4, year) || !expect('-') || !readDigits(text, pos, 2, c.month) ||
        !expect('-') || !readDigits(text, pos, 2, c.day) || !expect('T') ||
        !readDigits(text, pos, 2, c.hour) || !expect(':') || !readDigits(text, pos, 2, c.minute) ||
        !expect(':') || !readDigits(text, pos, 2, c.second)) {
        return std::nullopt;
    }
    c.year = year;
    if (!isValid(c)) return std::nullopt;

    std::int64_t micros = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        int count = 0;
        // Worth of the first fraction digit in microseconds, so .5 adds 500000. After six digits
        // it reaches 0, so a fraction of any length cannot overflow.
        std::int64_t scale = 100'000;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            micros += (text[pos] - '0') * scale;  // digits past the microsecond are dropped
            scale /= 10;
            ++pos;
            ++count;
        }
        if (count == 0) return std::nullopt;
    }

    int offsetSeconds = 0;
    if (pos < text.size() && text[pos] == 'Z') {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int hours = 0, minutes = 0;
        if (!readDigits(text, pos, 2, hours)) return std::nullopt;
        // Whatever follows the hours must be minutes, with or without a colon; a lone trailing
        // colon fails in readDigits.
        if (pos < text.size()) {
            bool colon = text[pos] == ':';
            if (colon) ++pos;
            if (!readDigits(text, pos, 2, minutes)) return std::nullopt;
        }
        if (hours > 23 || minutes > 59) return std::nullopt;
        offsetSeconds = sign * (hours * 3600 + minutes * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    // The text gives local time at that offset, so the offset is subtracted: 12:00+02:00 is 10:00
    // UTC.
    return dateFromUnix(utcSeconds(c) - offsetSeconds, micros);
}

std::string Date::format(std::string_view pattern, TimeZone zone) const {
    auto micros = unixMicros(*this);
    if (!micros) return {};
    std::optional<Civil> civil = zone == TimeZone::utc ? utcCivil(*micros) : localCivil(*micros);
    if (!civil) return {};
    const Civil& c = *civil;
    std::string out;
    for (const Token& t : tokenize(pattern)) {
        switch (t.kind) {
            case 0:
                out += t.literal;
                break;
            case 'y':
                appendDigits(out, c.year, 4);
                break;
            case 'M':
                appendDigits(out, c.month, 2);
                break;
            case 'd':
                appendDigits(out, c.day, 2);
                break;
            case 'H':
                appendDigits(out, c.hour, 2);
                break;
            case 'm':
                appendDigits(out, c.minute, 2);
                break;
            case 's':
                appendDigits(out, c.second, 2);
                break;
            case 'S':
                appendFraction(out, c.micros, t.width);
                break;
        }
    }
    return out;
}

std::optional<Date> Date::parse(std::string_view pattern, std::string_view text, TimeZone zone) {
    Civil c;
    std::int64_t micros = 0;
    std::size_t pos = 0;
    for (const Token& t : tokenize(pattern)) {
        if (t.kind == 0) {
            // `pos` moves only past matched text, so it stays within the size substr accepts; at
            // the end of the text substr is empty and a non-empty literal fails to match.
            if (text.substr(pos, t.literal.size()) != t.literal) return std::nullopt;
            pos += t.literal.size();
            continue;
        }
        int value = 0;
        // The fixed width is what separates adjoining fields: yyyyMMdd reads 20240501 as 2024, 05
        // and 01. If a field occurs twice, the later value stands.
        if (!readDigits(text, pos, t.width, value)) return std::nullopt;
        switch (t.kind) {
            case 'y':
                c.year = value;
                break;
            case 'M':
                c.month = value;
                break;
            case 'd':
                c.day = value;
                break;
            case 'H':
                c.hour = value;
                break;
            case 'm':
                c.minute = value;
                break;
            case 's':
                c.second = value;
                break;
            case 'S': {
                // Scales the fraction to microseconds by its width: 123 read as SSS becomes
                // 123000, and 123456789 read with nine digits becomes 123456.
                std::int64_t scaled = value;
                for (int i = t.width; i < 6; ++i) scaled *= 10;
                for (int i = 6; i < t.width; ++i) scaled /= 10;
                micros = scaled;
                break;
            }
        }
    }
    // Checked once all fields are in, since the pattern may put the day before the month and year
    // that decide its range.
    if (pos != text.size() || !isValid(c)) return std::nullopt;
    if (zone == TimeZone::utc) return dateFromUnix(utcSeconds(c), micros);
    auto seconds = localSeconds(c);
    if (!seconds) return std::nullopt;
    return dateFromUnix(*seconds, micros);
}

}  // namespace platform
