// A point in time stored as seconds since 2001-01-01 00:00:00 UTC (the form the
// program's records use), with Unix-time conversions, ISO 8601 and fixed-pattern
// formatting. Formatting and parsing never depend on the process locale.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

enum class TimeZone { local, utc };

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double referenceOffset = 978'307'200.0;

    double secondsSinceReferenceDate = 0.0;

    static Date fromReference(double seconds) { return Date{seconds}; }
    static Date fromUnixTime(double unixSeconds) { return Date{unixSeconds - referenceOffset}; }
    double unixTime() const { return secondsSinceReferenceDate + referenceOffset; }
    // Clock::shared().now()
    static Date now();

    Date addingSeconds(double s) const { return Date{secondsSinceReferenceDate + s}; }
    double secondsSince(const Date& other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }

    auto operator<=>(const Date&) const = default;

    // "2024-05-01T10:20:30Z", or with milliseconds "2024-05-01T10:20:30.123Z"
    // (UTC; the milliseconds truncated).
    std::string iso8601(bool fractionalSeconds = false) const;
    // Accepts both forms, with any number of fraction digits, with "Z" or a
    // numeric offset ("+02:00", "+0200", "+02"). Invalid dates are rejected.
    static std::optional<Date> parseISO8601(std::string_view text);

    // Fixed patterns in the style "yyyy-MM-dd HH:mm:ss.SSS": yyyy, MM, dd, HH,
    // mm, ss, and S to SSSSSSSSS (fraction digits, truncated; SSS milliseconds),
    // Z-free; other characters stand for themselves and text in single quotes
    // is literal ('' is one quote). Parsing needs exactly the pattern's digit
    // counts and the whole text; fields the pattern lacks take 2001-01-01
    // 00:00:00. The local zone is the process's TZ, read at each call.
    std::string format(std::string_view pattern, TimeZone zone = TimeZone::local) const;
    static std::optional<Date> parse(std::string_view pattern, std::string_view text,
                                     TimeZone zone = TimeZone::local);
};

}  // namespace platform
