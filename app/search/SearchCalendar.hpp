// The Gregorian calendar the query grammar reads dates with: one time zone,
// one locale (which decides the first weekday) and one "now". Made per parse;
// not shared between threads; the ICU calendar is built on first use and
// kept per thread for a named zone. Instants are platform::Date.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <unicode/uversion.h>

#include "platform/Date.hpp"

namespace U_ICU_NAMESPACE {
class Calendar;
}

namespace quillmarsh {

enum class CalendarUnit { day, week, month, year };

class SearchCalendar {
public:
    // `timeZone` is an IANA zone ("Europe/Rome"); "" takes the system's.
    // `locale` is an ICU locale id ("it_IT"); "" takes the root locale.
    SearchCalendar(platform::Date now, std::string_view timeZone, std::string_view locale);
    ~SearchCalendar();
    SearchCalendar(const SearchCalendar&) = delete;
    SearchCalendar& operator=(const SearchCalendar&) = delete;

    platform::Date now() const { return now_; }
    int currentYear() const;
    int currentMonth() const;  // 1-12
    // 1 = Sunday ... 7 = Saturday.
    int firstWeekday() const;

    // The whole unit (day, week, month or year) holding now shifted by
    // `offset` units; [start, end).
    std::optional<std::pair<platform::Date, platform::Date>> interval(CalendarUnit unit,
                                                                      int offset) const;
    // Local midnight of day 1; none for a month outside 1-12.
    std::optional<platform::Date> firstOfMonth(int year, int month) const;
    std::optional<std::pair<platform::Date, platform::Date>> monthRange(int month, int year) const;

private:
    icu::Calendar* calendar() const;
    std::pair<int, int> current() const;  // year, month

    platform::Date now_;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh
