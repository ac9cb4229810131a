#include "app/search/SearchCalendar.hpp"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <map>

namespace quillmarsh {

struct SearchCalendar::Impl {
    std::string timeZone;
    std::string locale;
    bool made = false;
    icu::Calendar* calendar = nullptr;  // the thread's, or `own`
    std::unique_ptr<icu::Calendar> own;
    // Now's year and month (1-12), read once: now does not move.
    std::optional<std::pair<int, int>> current;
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

namespace {

std::unique_ptr<icu::Calendar> makeCalendar(std::string_view timeZone, std::string_view locale) {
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
    if (U_FAILURE(status)) return nullptr;
    // Dates before 1582 stay proleptic Gregorian, as the years rule asks.
    calendar->setGregorianChange(-1e300, status);
    return calendar;
}

// The calendars made on this thread, one per named zone and locale. Every use
// sets the time or clears the fields first, so instances may share one.
icu::Calendar* threadCalendar(const std::string& timeZone, const std::string& locale) {
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::Calendar>>
        made;
    auto& slot = made[{timeZone, locale}];
    if (!slot) slot = makeCalendar(timeZone, locale);
    return slot.get();
}

}  // namespace

SearchCalendar::SearchCalendar(platform::Date now, std::string_view timeZone,
                               std::string_view locale)
    : now_(now), impl_(std::make_unique<Impl>()) {
    impl_->timeZone = std::string(timeZone);
    impl_->locale = std::string(locale);
}

// Made on first use: most phrases name no date. The system's zone may change,
// so a calendar in it is not kept beyond this instance.
icu::Calendar* SearchCalendar::calendar() const {
    if (!impl_->made) {
        impl_->made = true;
        if (impl_->timeZone.empty()) {
            impl_->own = makeCalendar(impl_->timeZone, impl_->locale);
            impl_->calendar = impl_->own.get();
        } else {
            impl_->calendar = threadCalendar(impl_->timeZone, impl_->locale);
        }
    }
    return impl_->calendar;
}

SearchCalendar::~SearchCalendar() = default;

std::pair<int, int> SearchCalendar::current() const {
    if (impl_->current) return *impl_->current;
    auto* const calendar = this->calendar();
    if (!calendar) return {0, 0};
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(now_), status);
    const int year = calendar->get(UCAL_EXTENDED_YEAR, status);
    const int month = calendar->get(UCAL_MONTH, status);
    impl_->current = U_SUCCESS(status) ? std::pair{year, month + 1} : std::pair{0, 0};
    return *impl_->current;
}

int SearchCalendar::currentYear() const {
    return current().first;
}

int SearchCalendar::currentMonth() const {
    return current().second;
}

int SearchCalendar::firstWeekday() const {
    auto* const calendar = this->calendar();
    return calendar ? static_cast<int>(calendar->getFirstDayOfWeek()) : 1;
}

std::optional<std::pair<platform::Date, platform::Date>> SearchCalendar::interval(
    CalendarUnit unit, int offset) const {
    auto* const calendar = this->calendar();
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(now_), status);
    calendar->add(fieldOf(unit), offset, status);
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    switch (unit) {
        case CalendarUnit::day:
            break;
        case CalendarUnit::week: {
            const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
            const int back = (weekday - calendar->getFirstDayOfWeek() + 7) % 7;
            calendar->add(UCAL_DATE, -back, status);
            break;
        }
        case CalendarUnit::month:
            calendar->set(UCAL_DATE, 1);
            break;
        case CalendarUnit::year:
            calendar->set(UCAL_DAY_OF_YEAR, 1);
            break;
    }
    const UDate start = calendar->getTime(status);
    calendar->add(unit == CalendarUnit::week ? UCAL_DATE : fieldOf(unit),
                         unit == CalendarUnit::week ? 7 : 1, status);
    const UDate end = calendar->getTime(status);
    if (U_FAILURE(status) || !(start < end)) return std::nullopt;
    return std::make_pair(fromUDate(start), fromUDate(end));
}

std::optional<platform::Date> SearchCalendar::firstOfMonth(int year, int month) const {
    auto* const calendar = this->calendar();
    if (!calendar || month < 1 || month > 12) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar->clear();
    calendar->set(UCAL_EXTENDED_YEAR, year);
    calendar->set(UCAL_MONTH, month - 1);
    calendar->set(UCAL_DATE, 1);
    const UDate at = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(at);
}

std::optional<std::pair<platform::Date, platform::Date>> SearchCalendar::monthRange(
    int month, int year) const {
    const auto start = firstOfMonth(year, month);
    if (!start) return std::nullopt;
    auto* const calendar = this->calendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(*start), status);
    calendar->add(UCAL_MONTH, 1, status);
    const UDate end = calendar->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::make_pair(*start, fromUDate(end));
}

}  // namespace quillmarsh
