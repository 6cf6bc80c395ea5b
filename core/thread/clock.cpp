/*
 * Tells the time in microseconds by adding the counter's progress to a system time sampled once,
 * and converts such times to and from a fixed-width text. The calibration is shared by the whole
 * process and is made by whichever comes first, an engine setting up its state or a call to
 * Clock_now. Formatting and parsing do not touch it: they rest on a pair of inverse conversions
 * between day numbers and calendar dates.
 */
#include "core/thread/clock.h"

#include "core/type/class_kit.h"
#include "platform/platform.h"

namespace qu {
namespace {

struct Calibration {
    uint64_t frequency;
    int64_t baseCounterUs;
    int64_t baseSystemUs;
};

// In integers, so large counter values cannot overflow.
int64_t counterMicroseconds(uint64_t counter, uint64_t frequency) {
    // Whole seconds and the remainder are scaled apart. At a frequency of 10000000, a counter of
    // 25000000 gives 2 * 1000000 + 500000 = 2500000.
    return static_cast<int64_t>((counter / frequency) * 1000000ull + ((counter % frequency) * 1000000ull) / frequency);
}

// Aligns the counter to the system time on a tick edge of the system clock.
Calibration calibrate() {
    constexpr uint64_t kEpochDelta = 116444736000000000ull;  // 100 ns units, 1601 to 1970
    uint64_t frequency = platform::Clock_counterFrequency();
    uint64_t t0 = platform::Clock_systemTime100ns();
    uint64_t t, c1, c2;
    // Spins until the system time changes, so that t is a fresh tick and not a value that may be
    // nearly a whole tick old. c1 and c2 enclose the reading that saw the change.
    do {
        c1 = platform::Clock_counter();
        t = platform::Clock_systemTime100ns();
        c2 = platform::Clock_counter();
    } while (t == t0);
    int64_t us1 = counterMicroseconds(c1, frequency), us2 = counterMicroseconds(c2, frequency);
    // The midpoint of the two counter readings stands for the moment t was read; dividing by 10
    // turns 100 ns units into microseconds.
    return {frequency, us1 + (us2 - us1) / 2, static_cast<int64_t>((t - kEpochDelta) / 10)};
}

// Done once per process: aligning again would let the time jump backwards.
const Calibration& Clock_calibration() {
    // A function-local static is initialized once even when several threads arrive together; the
    // others wait for it.
    static const Calibration calibration = calibrate();
    return calibration;
}

uint64_t Clock_stateSize() { return sizeof(void*); }

// Writes nothing to the state; it only brings the calibration's spin forward to engine setup, so
// that the first Clock_now need not pay for it.
bool Clock_initState(EngineCore*, void*) {
    Clock_calibration();
    return true;
}

const TypeStateDescriptor Clock_stateDescriptor = {Clock_stateSize, Clock_initState, nullptr, nullptr, nullptr};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1 to 12).
constexpr int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // January and February count as the end of the year before, which puts the leap day last and
    // keeps the month formula free of leap years. 1970-01-01 becomes year 1969, day 306 counted
    // from 1 March.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate {
    int64_t year;
    int month, day;
};

constexpr CivilDate civilFromDays(int64_t z) {
    z += 719468;
    // Division truncates toward zero, so negative days are shifted first to land in the era below.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365. For day -1, doe is 135079 and (135079 - 92 +
    // 3 - 0) / 365 gives 369, hence year 1969.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2), m, d};
}

static_assert(daysFromCivil(1970, 1, 1) == 0);
static_assert(civilFromDays(-1).year == 1969 && civilFromDays(-1).day == 31);

// Rounds toward minus infinity, where plain division rounds toward zero: floorDiv(-1, 1000000) is
// -1, not 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Fills from the right with leading zeros and no NUL. The value must not be negative, and digits
// beyond the width are dropped.
void putDigits(char* out, int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

}  // namespace

int64_t Clock_now(EngineCore*) {
    const Calibration& c = Clock_calibration();
    // Only the counter moves the result, so setting the system clock later does not change it.
    return counterMicroseconds(platform::Clock_counter(), c.frequency) - c.baseCounterUs + c.baseSystemUs;
}

char* Clock_format(EngineCore*, int64_t time, char* buffer) {
    if (!buffer) return nullptr;
    // Rounding down keeps the smaller fields positive before 1970. Time -1 gives second -1 with
    // 999999 micros, then day -1 with second 86399: 1969-12-31 23:59:59.999999.
    int64_t seconds = floorDiv(time, 1000000);
    int64_t micros = time % 1000000;  // never seconds * 1000000: that overflows at the ends
    if (micros < 0) micros += 1000000;
    int64_t days = floorDiv(seconds, 86400);
    int64_t secondOfDay = seconds - days * 86400;
    CivilDate date = civilFromDays(days);
    if (date.year < 0 || date.year > 9999) {
        buffer[0] = 0;
        return nullptr;
    }
    char* p = buffer;
    putDigits(p, date.year, 4);
    p[4] = '-';
    putDigits(p + 5, date.month, 2);
    p[7] = '-';
    putDigits(p + 8, date.day, 2);
    p[10] = ' ';
    putDigits(p + 11, secondOfDay / 3600, 2);
    p[13] = ':';
    putDigits(p + 14, secondOfDay / 60 % 60, 2);
    p[16] = ':';
    putDigits(p + 17, secondOfDay % 60, 2);
    p[19] = '.';
    putDigits(p + 20, micros, 6);
    p[26] = 0;
    return buffer;
}

int64_t Clock_parse(EngineCore*, const char* text, uint32_t length) {
    if (!text) return -1;
    if (length == 0xFFFFFFFFu) {
        // With no length given, each character is tested for the NUL before the next is read, so a
        // short text is not read past its end.
        for (uint32_t i = 0; i < kClockTextLength; ++i)
            if (!text[i]) return -1;
        if (text[kClockTextLength] != 0) return -1;
    } else if (length != kClockTextLength) {
        return -1;
    }
    static constexpr char kShape[] = "dddd-dd-dd dd:dd:dd.dddddd";
    for (uint32_t i = 0; i < kClockTextLength; ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // Once the shape matches, field can subtract '0' without checking for digits again.
        if (kShape[i] == 'd' ? !digit : text[i] != kShape[i]) return -1;
    }
    auto field = [&](int at, int width) {
        int64_t v = 0;
        for (int i = 0; i < width; ++i) v = v * 10 + (text[at + i] - '0');
        return v;
    };
    int64_t year = field(0, 4), month = field(5, 2), day = field(8, 2);
    int64_t hour = field(11, 2), minute = field(14, 2), second = field(17, 2), micros = field(20, 6);
    // Fields carry over: month 13 is January of the next year, day 0 the
    // last day of the month before.
    int64_t monthIndex = month - 1;
    // Month 13 has index 12, which adds a year and leaves 0; month 0 has index -1, which takes a
    // year off and leaves 11.
    year += floorDiv(monthIndex, 12);
    monthIndex -= floorDiv(monthIndex, 12) * 12;
    // Counting on from the first of the month lets a day past its end run over: 2023-02-30 becomes
    // 2 March.
    int64_t days = daysFromCivil(year, monthIndex + 1, 1) + day - 1;
    return ((days * 86400) + hour * 3600 + minute * 60 + second) * 1000000 + micros;
}

const ClockFunctions Clock_functions = {Clock_now, Clock_format, Clock_parse};

const TypeRecord Clock_typeRecord =
    ClassKit_service(kClockTypeId, &Clock_functions, {.stateDescriptor = &Clock_stateDescriptor});

}  // namespace qu
