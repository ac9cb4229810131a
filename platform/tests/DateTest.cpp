/*
 * Checks Date's conversions between Unix time, seconds since 2001, ISO 8601 text and text in fixed
 * patterns. Most tests work from one instant, may1, and compare in UTC; the fixture sets the TZ
 * variable for the local zone, and the last test swaps the shared clock. Both changes affect the
 * whole process, so each is undone before the next test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.hpp"
#include "platform/Date.hpp"

namespace platform {
namespace {

constexpr double may1 = 1'714'558'830.0;  // 2024-05-01T10:20:30Z

TEST(DateTest, ReferenceDateConversions) {
    // 978,307,200 seconds lie between the starts of 1970 and 2001, the zero of the stored value.
    EXPECT_EQ(Date::fromUnixTime(978'307'200.0).secondsSinceReferenceDate, 0.0);
    EXPECT_EQ(Date::fromReference(0).unixTime(), 978'307'200.0);
    EXPECT_EQ(Date{}.iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(Date::fromUnixTime(0).iso8601(), "1970-01-01T00:00:00Z");
    // 1900 was not a leap year though 4 divides it: this instant is 59 days after 1 January, so an
    // extra 29 February would show here as a wrong day.
    EXPECT_EQ(Date::fromUnixTime(-2'203'891'200.0).iso8601(), "1900-03-01T00:00:00Z");
    EXPECT_EQ(Date::fromUnixTime(1'709'164'800.0).iso8601(), "2024-02-29T00:00:00Z");
}

TEST(DateTest, ParsesISO8601Forms) {
    struct Case {
        const char* text;
        double unix;
    };
    // The offset is subtracted to reach UTC: 12:20:30+02:00 and 05:50:30-04:30 are both 10:20:30Z.
    // Before 1970 the fraction still counts forward, so 23:59:59.250 is -0.75. In the last row the
    // offset moves the date back to 23:30 on 29 February.
    const Case cases[] = {
        {"2024-05-01T10:20:30Z", may1},
        {"2024-05-01T12:20:30+02:00", may1},
        {"2024-05-01T12:20:30+0200", may1},
        {"2024-05-01T12:20:30+02", may1},
        {"2024-05-01T05:50:30-04:30", may1},
        {"2024-05-01T10:20:30.123Z", may1 + 0.123},
        {"2024-05-01T11:20:30.5+01:00", may1 + 0.5},
        {"2024-05-01T10:20:30.123456789Z", may1 + 0.123456},
        {"2001-01-01T00:00:00Z", 978'307'200.0},
        {"1969-12-31T23:59:59.250Z", -0.75},
        {"2024-02-29T00:00:00Z", 1'709'164'800.0},
        {"2024-03-01T00:30:00+01:00", 1'709'164'800.0 + 86400 - 1800},
    };
    for (const Case& c : cases) {
        auto date = Date::parseISO8601(c.text);
        ASSERT_TRUE(date) << c.text;
        EXPECT_NEAR(date->unixTime(), c.unix, 1e-6) << c.text;
    }
}

TEST(DateTest, RejectsMalformedISO8601) {
    // Most of these are one step away from a valid text: no zone, a space for the T, a point
    // without digits, 29 February in 2023, hour 24, or an offset with too few digits or of 24
    // hours.
    for (const char* text : {
             "",
             "2024-05-01",
             "2024-05-01T10:20:30",
             "2024-05-01 10:20:30Z",
             "2024-05-01T10:20:30.Z",
             "2024-05-01T10:20:30Zjunk",
             "2024-02-30T00:00:00Z",
             "2023-02-29T00:00:00Z",
             "2024-13-01T00:00:00Z",
             "2024-05-01T24:00:00Z",
             "2024-05-01T10:60:00Z",
             "2024-05-01T10:20:30+2:00",
             "2024-05-01T10:20:30+02:0",
             "2024-05-01T10:20:30+24:00",
             "24-05-01T10:20:30Z",
             "2024-5-01T10:20:30Z",
             "2024-05-01T10:20:30 Z",
         }) {
        EXPECT_FALSE(Date::parseISO8601(text)) << text;
    }
}

TEST(DateTest, FormatsISO8601AndRoundTrips) {
    // Doubles of this size are about 2.4e-7 apart, so the sum can lie just under .123. It must
    // print as 123 all the same, while .9996 below is cut to 999.
    Date date = Date::fromUnixTime(may1 + 0.123);
    EXPECT_EQ(date.iso8601(), "2024-05-01T10:20:30Z");
    EXPECT_EQ(date.iso8601(true), "2024-05-01T10:20:30.123Z");
    // Truncated, never rounded into the next second.
    EXPECT_EQ(Date::fromUnixTime(may1 + 0.9996).iso8601(true), "2024-05-01T10:20:30.999Z");
    EXPECT_EQ(Date::fromUnixTime(may1 + 0.9996).iso8601(), "2024-05-01T10:20:30Z");
    // The second is rounded down, not towards zero: -0.75 is second -1 plus .250.
    EXPECT_EQ(Date::fromUnixTime(-0.75).iso8601(true), "1969-12-31T23:59:59.250Z");

    for (double offset : {0.0, 0.001, 0.123, 0.999, 86399.5, -1e8 + 0.007}) {
        Date d = Date::fromUnixTime(may1 + offset);
        auto back = Date::parseISO8601(d.iso8601(true));
        ASSERT_TRUE(back);
        EXPECT_NEAR(back->unixTime(), d.unixTime(), 1e-6) << d.iso8601(true);
        // Comparing the text as well shows that saving and loading again doesn't shift the last
        // millisecond digit.
        EXPECT_EQ(back->iso8601(true), d.iso8601(true));
    }
}

TEST(DateTest, FixedPatternsInUTC) {
    Date date = Date::fromUnixTime(may1 + 0.045);
    struct Case {
        const char* pattern;
        const char* text;
    };
    // Quoted text is literal, and two quotes stand for one apostrophe inside or outside quotes, so
    // 'o''clock' gives o'clock. A single S is the first digit of the fraction: .045 gives 0.
    const Case cases[] = {
        {"yyyy:MM:dd HH:mm:ss", "2024:05:01 10:20:30"},
        {"yyyy-MM-dd HH:mm:ss.SSS", "2024-05-01 10:20:30.045"},
        {"yyyyMMdd'T'HHmmss", "20240501T102030"},
        {"'Taken' dd/MM/yyyy 'at' HH'h'", "Taken 01/05/2024 at 10h"},
        {"HH 'o''clock', ''yyyy", "10 o'clock, '2024"},
        {"ss.S", "30.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(date.format(c.pattern, TimeZone::utc), c.text) << c.pattern;
        auto parsed = Date::parse(c.pattern, c.text, TimeZone::utc);
        ASSERT_TRUE(parsed) << c.pattern;
        // Compared as text, because a pattern such as "ss.S" drops the date and most of the time,
        // and the parsed instant can't equal the first one.
        EXPECT_EQ(parsed->format(c.pattern, TimeZone::utc), c.text) << c.pattern;
    }
    auto parsed = Date::parse("yyyy-MM-dd HH:mm:ss.SSS", "2024-05-01 10:20:30.045", TimeZone::utc);
    ASSERT_TRUE(parsed);
    EXPECT_NEAR(parsed->unixTime(), may1 + 0.045, 1e-6);
    // Fields the pattern lacks start at 2001-01-01 00:00:00.
    auto dayOnly = Date::parse("HH:mm", "12:00", TimeZone::utc);
    ASSERT_TRUE(dayOnly);
    EXPECT_EQ(dayOnly->secondsSinceReferenceDate, 43200.0);
}

TEST(DateTest, ParseRejectsTextNotMatchingPattern) {
    const char* pattern = "yyyy:MM:dd HH:mm:ss";
    // Fields need their full width and the whole text must be used up: a trailing space or a
    // one-digit month fails, as do 30 February, hour 25 and the all-zero date.
    for (const char* text : {"", "2024:05:01 10:20", "2024:05:01 10:20:30 ", "2024-05-01 10:20:30",
                             "2024:5:01 10:20:30", "2024:02:30 10:20:30", "2024:05:01 25:20:30",
                             "0000:00:00 00:00:00", "2024:05:01 10:20:3x"}) {
        EXPECT_FALSE(Date::parse(pattern, text, TimeZone::utc)) << text;
    }
}

class DateLocalZoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Copied, because setenv may invalidate the pointer from getenv. The optional keeps an
        // unset TZ apart from an empty one, so that TearDown can restore either.
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        setenv("TZ", "Europe/Rome", 1);
        tzset();
    }
    void TearDown() override {
        if (saved_)
            setenv("TZ", saved_->c_str(), 1);
        else
            unsetenv("TZ");
        // Makes the C library read the restored zone, so later tests don't run in Rome's.
        tzset();
    }
    std::optional<std::string> saved_;
};

TEST_F(DateLocalZoneTest, FormatsAndParsesInTheLocalZone) {
    const char* pattern = "yyyy-MM-dd HH:mm:ss.SSS";
    struct Case {
        double unix;
        const char* local;
    };
    const Case cases[] = {
        {may1 + 0.5, "2024-05-01 12:20:30.500"},       // summer time, +02:00
        {1'705'305'600.0, "2024-01-15 09:00:00.000"},  // winter, +01:00
        {-0.75, "1970-01-01 00:59:59.250"},
    };
    // The offset depends on the date: 08:00 UTC in January is 09:00 here, while 10:20 UTC in May
    // is 12:20. Parsing has to choose the same offset to get back to the instant.
    for (const Case& c : cases) {
        Date date = Date::fromUnixTime(c.unix);
        EXPECT_EQ(date.format(pattern), c.local);
        auto parsed = Date::parse(pattern, c.local);
        ASSERT_TRUE(parsed) << c.local;
        EXPECT_NEAR(parsed->unixTime(), c.unix, 1e-6) << c.local;
    }
    // The zone is read at each call.
    setenv("TZ", "UTC", 1);
    // No tzset comes between the change and this call, so format itself has to pick up the new
    // zone.
    EXPECT_EQ(Date::fromUnixTime(may1).format("HH:mm"), "10:20");
}

TEST(DateTest, NowReadsTheSharedClock) {
    auto clock = std::make_shared<TestClock>(Date::fromUnixTime(may1));
    Clock::setShared(clock);
    EXPECT_EQ(Date::now(), Date::fromUnixTime(may1));
    clock->advance(2.5);
    // Exact comparison works because 2.5 and the sum have exact doubles.
    EXPECT_EQ(Date::now(), Date::fromUnixTime(may1 + 2.5));
    // Puts the system clock back; otherwise later tests in this process would see a clock that
    // stands still.
    Clock::setShared(nullptr);
}

}  // namespace
}  // namespace platform
