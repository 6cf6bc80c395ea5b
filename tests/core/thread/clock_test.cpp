/*
 * Checks the conversion between microseconds since 1970 in UTC and a text of 26 characters, and
 * then the running clock. One helper formats through the clock into a guarded buffer, the other
 * builds the same text from the C library as a reference. The parsing tests feed on formatted
 * text, so a break in formatting shows up there too. A refused format gives null, while a refused
 * parse gives -1, the same number as the last microsecond of 1969.
 */
#include "core/thread/clock.h"

#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>

using namespace qu;

namespace {

std::string format(int64_t t) {
    char buffer[64];
    // The text takes 26 characters and a NUL, bytes 0 to 26, so byte 27 must keep its 'x'. The
    // check also runs when formatting is refused.
    std::memset(buffer, 'x', sizeof buffer);
    char* result = Clock_format(nullptr, t, buffer);
    EXPECT_EQ(buffer[27], 'x') << "wrote past the 27-byte text";
    return result ? std::string(result) : std::string("<fail>");
}

// The C library's breakdown of the same time, as the oracle.
std::string expected(int64_t t) {
    int64_t seconds = t / 1000000, micros = t % 1000000;
    // Division truncates toward zero, so a negative time needs a borrow: -1 gives 0 s and -1 µs,
    // which becomes -1 s and 999999 µs.
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    time_t s = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&s, &parts);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d.%06lld", parts.tm_year + 1900,
                  parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                  static_cast<long long>(micros));
    return buffer;
}

}  // namespace

TEST(Clock, FormatMatchesTheCLibrary) {
    // -1000000 is a whole second and needs no borrow; -1000001 falls into the second before it,
    // with a fraction of .999999.
    const int64_t cases[] = {0,
                             -1,
                             1,
                             999999,
                             -1000000,
                             -1000001,
                             951782400000000,    // 2000-02-29
                             1546300799999999,   // 2018-12-31 23:59:59.999999
                             -62135596800000000,  // 0001-01-01
                             253402300799999999,  // 9999-12-31 23:59:59.999999
                             -2208988800123456,   // 1900-01-01, fraction below zero
                             4102444800000000};   // 2100-01-01
    for (int64_t t : cases) EXPECT_EQ(format(t), expected(t)) << t;
    // Fixed texts as well, so that the result does not rest on the reference helper alone.
    EXPECT_EQ(format(0), "1970-01-01 00:00:00.000000");
    EXPECT_EQ(format(-1), "1969-12-31 23:59:59.999999");
}

TEST(Clock, FormatRefusesYearsBeyondFourDigitsWithoutOverrun) {
    // The last two are the nearest times out of range: one microsecond after the end of 9999 and
    // one before the start of year 0.
    for (int64_t t : {INT64_MAX, INT64_MIN, int64_t(253402300800000000), int64_t(-62167219200000001)})
        EXPECT_EQ(format(t), "<fail>") << t;
}

TEST(Clock, ParseRoundTripsAndCarriesFields) {
    for (int64_t t : {int64_t(0), int64_t(-1), int64_t(951782400000000), int64_t(1546300799999999)}) {
        std::string text = format(t);
        EXPECT_EQ(Clock_parse(nullptr, text.c_str(), 26), t);
        // A length of 0xFFFFFFFF means the text runs to its NUL.
        EXPECT_EQ(Clock_parse(nullptr, text.c_str(), 0xFFFFFFFFu), t);
    }
    // Fields are not held to their ranges but carried: month 13 is the next January, and day 0 is
    // the last day of the month before, the 28th or, in 2020, the 29th.
    struct Case {
        const char* text;
        const char* same;
    } carries[] = {
        {"2019-13-01 00:00:00.000000", "2020-01-01 00:00:00.000000"},
        {"2019-03-00 00:00:00.000000", "2019-02-28 00:00:00.000000"},
        {"2020-03-00 00:00:00.000000", "2020-02-29 00:00:00.000000"},
        {"2019-12-31 24:00:00.000000", "2020-01-01 00:00:00.000000"},
        {"2019-00-10 00:00:60.000000", "2018-12-10 00:01:00.000000"},
    };
    for (const Case& c : carries) EXPECT_EQ(Clock_parse(nullptr, c.text, 26), Clock_parse(nullptr, c.same, 26)) << c.text;
    // Compare with timegm as well.
    tm parts{};
    // tm_mon counts from 0, so 12 is month 13, which timegm carries over likewise.
    parts.tm_year = 2019 - 1900;
    parts.tm_mon = 12;
    parts.tm_mday = 1;
    EXPECT_EQ(Clock_parse(nullptr, "2019-13-01 00:00:00.000000", 26), int64_t(timegm(&parts)) * 1000000);
}

TEST(Clock, ParseRefusesAnyOtherShape) {
    const char* text = "2019-01-01 00:00:00.000000";
    // The text itself is sound; a stated length other than 26 is enough to refuse it.
    EXPECT_EQ(Clock_parse(nullptr, text, 25), -1);
    EXPECT_EQ(Clock_parse(nullptr, text, 27), -1);
    EXPECT_EQ(Clock_parse(nullptr, "2019-01-01 00:00:00.000000x", 0xFFFFFFFFu), -1);
    EXPECT_EQ(Clock_parse(nullptr, "2019-01-01 00:00:00.00000", 0xFFFFFFFFu), -1);
    EXPECT_EQ(Clock_parse(nullptr, "2019-0a-01 00:00:00.000000", 26), -1);
    EXPECT_EQ(Clock_parse(nullptr, "2019/01-01 00:00:00.000000", 26), -1);
    EXPECT_EQ(Clock_parse(nullptr, "2019-01-01T00:00:00.000000", 26), -1);
    EXPECT_EQ(Clock_parse(nullptr, nullptr, 26), -1);
}

TEST(Clock, NowNeverDecreasesAndIsNearSystemTime) {
    int64_t previous = Clock_now(nullptr);
    for (int i = 0; i < 100000; ++i) {
        int64_t now = Clock_now(nullptr);
        ASSERT_GE(now, previous);
        previous = now;
    }
    // time() drops the fraction and so lags by up to a second; the 5 second margin covers that.
    int64_t system = int64_t(time(nullptr)) * 1000000;
    EXPECT_LT(std::llabs(previous - system), 5000000);
}
