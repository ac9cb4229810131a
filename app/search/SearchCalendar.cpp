#include "app/search/SearchCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace quillmarsh {

struct SearchCalendar::Impl {
    std::unique_ptr<icu::Calendar> calendar;
};

namespace {

UDate toUDate(platform::Date date) {
    return date.unixTime() * 1000.0;
}
platform::Date fromUDate(UDate date) {
    return platform::Date::fromUnixTime(date / 1000.0);
}

UCalendarDateFields fieldOf(CalendarUnit unit) {
    switch (unit) {
        case CalendarUnit::day:
            return UCAL_DATE;
        case CalendarUnit::week:
            return UCAL_WEEK_OF_YEAR;
        case CalendarUnit::month:
            return UCAL_MONTH;
        case CalendarUnit::year:
            return UCAL_YEAR;
    }
    return UCAL_DATE;
}

}  // namespace

SearchCalendar::SearchCalendar(platform::Date now, std::string_view timeZone,
                               std::string_view locale)
    : now_(now), impl_(std::make_unique<Impl>()) {
    icu::TimeZone* zone =
        timeZone.empty()
            ? icu::TimeZone::createDefault()
            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
                  icu::StringPiece(timeZone.data(), static_cast<int32_t>(timeZone.size()))));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = locale.empty()
                                  ? icu::Locale::getRoot()
                                  : icu::Locale::createFromName(std::string(locale).c_str());
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, where, status);
    if (U_SUCCESS(status)) {
        // Dates before 1582 stay proleptic Gregorian, as the years rule asks.
        calendar->setGregorianChange(-1e300, status);
        impl_->calendar = std::move(calendar);
    }
}

SearchCalendar::~SearchCalendar() = default;

int SearchCalendar::currentYear() const {
    if (!impl_->calendar) return 0;
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(now_), status);
    const int year = impl_->calendar->get(UCAL_EXTENDED_YEAR, status);
    return U_SUCCESS(status) ? year : 0;
}

int SearchCalendar::currentMonth() const {
    if (!impl_->calendar) return 0;
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(now_), status);
    const int month = impl_->calendar->get(UCAL_MONTH, status);
    return U_SUCCESS(status) ? month + 1 : 0;
}

int SearchCalendar::firstWeekday() const {
    return impl_->calendar ? static_cast<int>(impl_->calendar->getFirstDayOfWeek()) : 1;
}

std::optional<std::pair<platform::Date, platform::Date>> SearchCalendar::interval(
    CalendarUnit unit, int offset) const {
    if (!impl_->calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(now_), status);
    impl_->calendar->add(fieldOf(unit), offset, status);
    impl_->calendar->set(UCAL_HOUR_OF_DAY, 0);
    impl_->calendar->set(UCAL_MINUTE, 0);
    impl_->calendar->set(UCAL_SECOND, 0);
    impl_->calendar->set(UCAL_MILLISECOND, 0);
    switch (unit) {
        case CalendarUnit::day:
            break;
        case CalendarUnit::week: {
            const int weekday = impl_->calendar->get(UCAL_DAY_OF_WEEK, status);
            const int back = (weekday - impl_->calendar->getFirstDayOfWeek() + 7) % 7;
            impl_->calendar->add(UCAL_DATE, -back, status);
            break;
        }
        case CalendarUnit::month:
            impl_->calendar->set(UCAL_DATE, 1);
            break;
        case CalendarUnit::year:
            impl_->calendar->set(UCAL_DAY_OF_YEAR, 1);
            break;
    }
    const UDate start = impl_->calendar->getTime(status);
    impl_->calendar->add(unit == CalendarUnit::week ? UCAL_DATE : fieldOf(unit),
                         unit == CalendarUnit::week ? 7 : 1, status);
    const UDate end = impl_->calendar->getTime(status);
    if (U_FAILURE(status) || !(start < end)) return std::nullopt;
    return std::make_pair(fromUDate(start), fromUDate(end));
}

std::optional<platform::Date> SearchCalendar::firstOfMonth(int year, int month) const {
    if (!impl_->calendar || month < 1 || month > 12) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->clear();
    impl_->calendar->set(UCAL_EXTENDED_YEAR, year);
    impl_->calendar->set(UCAL_MONTH, month - 1);
    impl_->calendar->set(UCAL_DATE, 1);
    const UDate at = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(at);
}

std::optional<std::pair<platform::Date, platform::Date>> SearchCalendar::monthRange(
    int month, int year) const {
    const auto start = firstOfMonth(year, month);
    if (!start) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    impl_->calendar->setTime(toUDate(*start), status);
    impl_->calendar->add(UCAL_MONTH, 1, status);
    const UDate end = impl_->calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::make_pair(*start, fromUDate(end));
}

}  // namespace quillmarsh
