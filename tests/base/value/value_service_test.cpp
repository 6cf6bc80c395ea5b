// Typed values: every pair of primitive kinds converted against C++ casts,
// llround, strtoll and std::to_chars; the edge cases of conversion,
// comparison and printing; release of what values own.
#include <gtest/gtest.h>

#include <charconv>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/value/value_service.h"
#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/text/string_printer.h"
#include "library/engine_create.h"
#include "core/type/type_registry.h"
#include "tests/core/text_printer_test_support.h"

namespace qu::test {
namespace {

// Storage for one value of any kind: eight aligned bytes hold the widest integer, a double or a
// pointer.
struct Slot {
    alignas(8) uint8_t bytes[8] = {};
};

// T must fit into eight bytes; a shorter value fills the front and the rest stays zero. The
// argument is taken by value, so a string literal decays and the slot holds its pointer, not its
// characters.
template <class T>
Slot slotOf(T value) {
    Slot s;
    std::memcpy(s.bytes, &value, sizeof value);
    return s;
}
// Copies the bytes out, since reading the byte array through a pointer to T would break the
// aliasing rules.
template <class T>
T from(const Slot& s) {
    T value;
    std::memcpy(&value, s.bytes, sizeof value);
    return value;
}

// Calls f with a value of the C++ type of a primitive kind.
template <class F>
void withType(ValueKind kind, F f) {
    // The value passed is always zero and serves only to carry the type, which the callers recover
    // with decltype. For a kind that isn't one of these ten, f is not called at all.
    switch (kind) {
        case QU_VALUE_INT8: return f(int8_t{});
        case QU_VALUE_INT16: return f(int16_t{});
        case QU_VALUE_INT32: return f(int32_t{});
        case QU_VALUE_INT64: return f(int64_t{});
        case QU_VALUE_UINT8: return f(uint8_t{});
        case QU_VALUE_UINT16: return f(uint16_t{});
        case QU_VALUE_UINT32: return f(uint32_t{});
        case QU_VALUE_UINT64: return f(uint64_t{});
        case QU_VALUE_FLOAT: return f(float{});
        case QU_VALUE_DOUBLE: return f(double{});
    }
}

const ValueKind kIntegers[] = {QU_VALUE_INT8,  QU_VALUE_INT16,  QU_VALUE_INT32,  QU_VALUE_INT64,
                               QU_VALUE_UINT8, QU_VALUE_UINT16, QU_VALUE_UINT32, QU_VALUE_UINT64};
const ValueKind kNumbers[] = {QU_VALUE_INT8,   QU_VALUE_INT16,  QU_VALUE_INT32,  QU_VALUE_INT64, QU_VALUE_UINT8,
                              QU_VALUE_UINT16, QU_VALUE_UINT32, QU_VALUE_UINT64, QU_VALUE_FLOAT, QU_VALUE_DOUBLE};
const ValueKind kAll[] = {QU_VALUE_NULL,   QU_VALUE_INT8,   QU_VALUE_INT16,      QU_VALUE_INT32,  QU_VALUE_INT64,
                          QU_VALUE_UINT8,  QU_VALUE_UINT16, QU_VALUE_UINT32,     QU_VALUE_UINT64, QU_VALUE_FLOAT,
                          QU_VALUE_DOUBLE, QU_VALUE_BOOL,   QU_VALUE_CHAR,       QU_VALUE_STRING, QU_VALUE_STRING_REF,
                          QU_VALUE_OBJECT, QU_VALUE_OBJECT_REF, QU_VALUE_RAW};

bool isIntegerKind(ValueKind k) {
    for (ValueKind i : kIntegers)
        if (i == k) return true;
    return false;
}
bool isRealKind(ValueKind k) { return k == QU_VALUE_FLOAT || k == QU_VALUE_DOUBLE; }

// Mostly values at a limit or just past it, such as 127 and 128 or INT64_MAX and INT64_MIN, so
// that narrowing and sign changes both occur.
const int64_t kIntegerSamples[] = {0, 1, -1, 127, 128, -128, 255, 256, 32767, -32769, 65535, 2147483647,
                                   int64_t(2147483648ll), -2147483649ll, 4294967295ll, INT64_MAX, INT64_MIN,
                                   0x123456789ABCDEFll};
// Several samples defeat rounding by adding 0.5 and truncating. 4503599627370497 is 2^52 + 1,
// where the sum is a tie that rounds up to the next even number. 9.2e18 still fits a signed 64-bit
// integer and 9.3e18 doesn't.
const double kRealSamples[] = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, -2.5, 2.4999, 0.49999997, 3e9, -3e9, 1e-5, 1234567.0,
                               4503599627370497.0, 9.2e18, -9.2e18, 9.3e18, 1e300, 65535.6, -129.5,
                               std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};

class ValueServiceTest : public PrinterTest {
protected:
    std::optional<Slot> convert(ValueKind from, const Slot& source, ValueKind to) {
        Slot target;
        // Fills the target with a pattern first, so that bytes the conversion fails to write don't
        // pass for a correct zero.
        std::memset(target.bytes, 0xCD, sizeof target.bytes);
        if (!ValueService_convert(engine, from, source.bytes, to, target.bytes)) return std::nullopt;
        return target;
    }
    // A conversion to STRING answered as text; the value's copy is freed.
    std::optional<std::string> toText(ValueKind from, const Slot& source) {
        std::optional<Slot> t = convert(from, source, QU_VALUE_STRING);
        if (!t) return std::nullopt;
        // The text must be copied into the std::string before the release below, which frees it. A
        // successful conversion that yields a null pointer shows up as "(null)".
        char* copy = from_<char*>(*t);
        std::string result = copy ? copy : "(null)";
        ValueService_release(engine, QU_VALUE_STRING, t->bytes);
        return result;
    }
    // Needed because the parameter named from hides the free function template inside the methods
    // above.
    template <class T>
    static T from_(const Slot& s) { return from<T>(s); }
    std::string print(ValueKind kind, const Slot& slot) {
        // The printer is shared by all calls of a test, so it is emptied first and contents() then
        // holds this value alone.
        StringPrinter_clear(engine, printer);
        ValueService_format(engine, kind, slot.bytes, text());
        return contents();
    }
    int32_t compare(ValueKind kind, const Slot& a, const Slot& b) { return ValueService_compare(engine, kind, a.bytes, b.bytes); }
};

// The sample as a value of the source kind.
Slot integerSample(ValueKind kind, int64_t v) {
    Slot s;
    // The cast wraps a sample that is too large and doesn't skip it: 128 becomes -128 as INT8, and
    // -1 becomes 255 as UINT8.
    withType(kind, [&](auto t) { s = slotOf(static_cast<decltype(t)>(v)); });
    return s;
}

}  // namespace

TEST_F(ValueServiceTest, IntegersToNumbersAreCppCasts) {
    for (ValueKind fromKind : kIntegers)
        for (ValueKind toKind : kNumbers)
            for (int64_t v : kIntegerSamples) {
                const Slot source = integerSample(fromKind, v);
                std::optional<Slot> got = convert(fromKind, source, toKind);
                ASSERT_TRUE(got) << std::hex << fromKind << " " << toKind;
                withType(fromKind, [&](auto s) {
                    // The expected result starts from the value stored in the slot, not from v,
                    // which may have been narrowed already. For v = -1 and UINT8 the source is
                    // 255, so DOUBLE must give 255.0 and INT8 must give -1.
                    const auto value = from<decltype(s)>(source);
                    withType(toKind, [&](auto t) {
                        using T = decltype(t);
                        EXPECT_EQ(from<T>(*got), static_cast<T>(value)) << std::hex << fromKind << " " << toKind << " " << v;
                    });
                });
            }
}

TEST_F(ValueServiceTest, RealsToIntegersRoundHalfAwayFromZero) {
    for (ValueKind fromKind : {QU_VALUE_FLOAT, QU_VALUE_DOUBLE})
        for (ValueKind toKind : kIntegers)
            for (double sample : kRealSamples) {
                const Slot source = fromKind == QU_VALUE_FLOAT ? slotOf(float(sample)) : slotOf(sample);
                // A sample loses digits when stored as a float, so the expected result is worked
                // out from the rounded value that the service really receives.
                const double value = fromKind == QU_VALUE_FLOAT ? double(float(sample)) : sample;
                // Clears what an earlier refusal left behind, so that the error checked below
                // belongs to this conversion.
                clearError();
                std::optional<Slot> got = convert(fromKind, source, toKind);
                // The limit is 2^63 on both sides and applies to the rounded value, whatever the
                // width of the target. Infinities fail the comparison and are refused along with
                // 9.3e18 and 1e300.
                if (std::isnan(value) || !(std::fabs(std::round(value)) < 9223372036854775808.0)) {
                    EXPECT_FALSE(got) << value;
                    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << value;
                    continue;
                }
                ASSERT_TRUE(got) << value;
                const long long rounded = std::llround(value);
                withType(toKind, [&](auto t) {
                    using T = decltype(t);
                    // Narrow targets aren't range-checked: the value is rounded to 64 bits and
                    // then cut down. So 65535.6 becomes 65536 and gives 0 as UINT16, and -129.5
                    // becomes -130 and gives 126 as INT8.
                    EXPECT_EQ(from<T>(*got), static_cast<T>(static_cast<uint64_t>(rounded)))
                        << std::hex << fromKind << " " << toKind << " " << value;
                });
            }
}

TEST_F(ValueServiceTest, RealConversionEdgeCases) {
    EXPECT_EQ(from<int32_t>(*convert(QU_VALUE_DOUBLE, slotOf(2.5), QU_VALUE_INT32)), 3);
    EXPECT_EQ(from<int32_t>(*convert(QU_VALUE_DOUBLE, slotOf(-2.5), QU_VALUE_INT32)), -3);
    EXPECT_EQ(from<int32_t>(*convert(QU_VALUE_DOUBLE, slotOf(2.4999), QU_VALUE_INT32)), 2);
    EXPECT_EQ(from<int64_t>(*convert(QU_VALUE_FLOAT, slotOf(3e9f), QU_VALUE_INT64)), 3000000000ll);
    // In float arithmetic 0.49999997 + 0.5 rounds up to 1.0, so adding a half and truncating would
    // answer 1 here.
    EXPECT_EQ(from<int32_t>(*convert(QU_VALUE_FLOAT, slotOf(0.49999997f), QU_VALUE_INT32)), 0);
    EXPECT_EQ(from<int64_t>(*convert(QU_VALUE_DOUBLE, slotOf(4503599627370497.0), QU_VALUE_INT64)), 4503599627370497ll);
    EXPECT_EQ(from<uint8_t>(*convert(QU_VALUE_INT32, slotOf(int32_t(-1)), QU_VALUE_UINT8)), 255);
    // The source is widened with its sign before it is taken as unsigned, so all 64 bits are set
    // and not just the lower 32.
    EXPECT_EQ(from<uint64_t>(*convert(QU_VALUE_INT32, slotOf(int32_t(-1)), QU_VALUE_UINT64)), UINT64_MAX);
    // UINT64_MAX has no exact double and rounds up to 2^64.
    EXPECT_EQ(from<double>(*convert(QU_VALUE_UINT64, slotOf(UINT64_MAX), QU_VALUE_DOUBLE)), 1.8446744073709552e19);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is not equal to zero and therefore counts as true.
    EXPECT_EQ(from<uint8_t>(*convert(QU_VALUE_DOUBLE, slotOf(nan), QU_VALUE_BOOL)), 1);
    EXPECT_EQ(from<uint8_t>(*convert(QU_VALUE_DOUBLE, slotOf(0.0), QU_VALUE_BOOL)), 0);
    EXPECT_EQ(from<float>(*convert(QU_VALUE_DOUBLE, slotOf(0.1), QU_VALUE_FLOAT)), 0.1f);
    // Widening keeps the float's own value, which differs from the double 0.1.
    EXPECT_EQ(from<double>(*convert(QU_VALUE_FLOAT, slotOf(0.1f), QU_VALUE_DOUBLE)), double(0.1f));
}

TEST_F(ValueServiceTest, NumbersToText) {
    for (ValueKind kind : kIntegers)
        for (int64_t v : kIntegerSamples) {
            const Slot source = integerSample(kind, v);
            std::string expected;
            // std::to_string promotes the 8-bit types to int, so they give digits and not a
            // character.
            withType(kind, [&](auto t) { expected = std::to_string(from<decltype(t)>(source)); });
            EXPECT_EQ(toText(kind, source), expected) << std::hex << kind << " " << v;
        }
    // %g in the C locale, whatever the host's: a German locale would write commas.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    for (double v : kRealSamples) {
        char expected[32];
        // std::to_chars ignores the locale, and general format with precision 6 writes what %g
        // does, so it can serve as the reference while the locale is switched.
        const auto end = std::to_chars(expected, expected + sizeof expected, v, std::chars_format::general, 6).ptr;
        EXPECT_EQ(toText(QU_VALUE_DOUBLE, slotOf(v)), std::string(expected, end)) << v;
    }
    // A null result means that the locale isn't installed and nothing was changed, so there is
    // nothing to restore. The loop has then run under the locale already in force.
    if (previous) std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(toText(QU_VALUE_DOUBLE, slotOf(1e-5)), "1e-05");
    EXPECT_EQ(toText(QU_VALUE_DOUBLE, slotOf(1234567.0)), "1.23457e+06");
    EXPECT_EQ(toText(QU_VALUE_FLOAT, slotOf(0.5f)), "0.5");
    // Floats take the engine's shortest digits, at most 20 characters.
    for (float v : {3.4028235e38f, -1.1754944e-38f, 1.0f / 3, std::numeric_limits<float>::infinity(),
                    std::numeric_limits<float>::quiet_NaN()}) {
        // Only the length is checked for these floats, not the digits.
        std::optional<std::string> t = toText(QU_VALUE_FLOAT, slotOf(v));
        ASSERT_TRUE(t) << v;
        EXPECT_LE(t->size(), 20u) << *t;
        EXPECT_FALSE(t->empty()) << v;
    }
    // Any non-zero byte counts as true, not just 1.
    EXPECT_EQ(toText(QU_VALUE_BOOL, slotOf(uint8_t(7))), "true");
    EXPECT_EQ(toText(QU_VALUE_BOOL, slotOf(uint8_t(0))), "false");
    EXPECT_EQ(toText(QU_VALUE_CHAR, slotOf('A')), "A");
    // A NUL character ends the text at once, so the result is an empty string and not a failure.
    EXPECT_EQ(toText(QU_VALUE_CHAR, slotOf('\0')), "");
}

TEST_F(ValueServiceTest, TextToIntegersAgainstStrtoll) {
    const char* texts[] = {"0", "  42 ", "-1", "+7", "127", "128", "-128", "-129", "255", "256", "65535", "-32768",
                           "2147483647", "2147483648", "-2147483648", "4294967295", "4294967296",
                           "9223372036854775807", "9223372036854775808", "-9223372036854775808",
                           "-9223372036854775809", "18446744073709551615", "-18446744073709551615",
                           "99999999999999999999", "42x", "", "  ", "- 1", "0x10", "1 2"};
    for (ValueKind kind : kIntegers)
        for (const char* text : texts) {
            const Slot source = slotOf(text);
            // The oracle: strtoll with its range error, then the target's range.
            errno = 0;
            // strtoll skips leading blanks by itself; the loop below allows trailing ones. "  42 "
            // is therefore accepted, "42x" and "1 2" stop at a leftover character, and in "  "
            // nothing is consumed, so end stays at text.
            char* end = nullptr;
            const long long parsed = std::strtoll(text, &end, 10);
            bool ok = end != text && errno == 0;
            while (ok && *end == ' ') ++end;
            ok = ok && *end == '\0';
            withType(kind, [&](auto t) {
                using T = decltype(t);
                // Text is parsed as a signed 64-bit number for UINT64 too, so
                // "9223372036854775808" is refused although the type could hold it. Casting the
                // type's own maximum to long long would give -1 and make the oracle refuse every
                // number.
                const long long max = std::is_same_v<T, uint64_t> ? INT64_MAX : (long long)std::numeric_limits<T>::max();
                // Text out of the target's range is refused, not wrapped as a number would be:
                // "128" fails for INT8, and "-1" fails for every unsigned kind.
                ok = ok && parsed >= (long long)std::numeric_limits<T>::min() && parsed <= max;
                clearError();
                for (ValueKind fromKind : {QU_VALUE_STRING, QU_VALUE_STRING_REF}) {
                    std::optional<Slot> got = convert(fromKind, source, kind);
                    ASSERT_EQ(bool(got), ok) << std::hex << kind << " '" << text << "'";
                    if (ok) {
                        EXPECT_EQ(from<T>(*got), static_cast<T>(parsed)) << text;
                    } else {
                        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << text;
                    }
                }
            });
        }
    // A null text is refused like an unreadable one and doesn't count as 0 or as empty.
    EXPECT_FALSE(convert(QU_VALUE_STRING, slotOf(static_cast<const char*>(nullptr)), QU_VALUE_INT32));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(ValueServiceTest, TextToReals) {
    // Blanks on both sides are accepted for reals as well, but any other leftover character
    // refuses the whole text.
    EXPECT_EQ(from<double>(*convert(QU_VALUE_STRING, slotOf(" 2.5e3 "), QU_VALUE_DOUBLE)), 2500.0);
    EXPECT_EQ(from<float>(*convert(QU_VALUE_STRING_REF, slotOf("-0.25"), QU_VALUE_FLOAT)), -0.25f);
    EXPECT_FALSE(convert(QU_VALUE_STRING, slotOf("1.5z"), QU_VALUE_DOUBLE));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(ValueServiceTest, RefusedPairsRecordNotSupported) {
    for (ValueKind fromKind : kAll)
        for (ValueKind toKind : kAll) {
            const bool numeric = isIntegerKind(toKind) || isRealKind(toKind);
            bool exists = false;
            // Works out which pairs exist. Only integers, not reals, convert to CHAR, and CHAR
            // converts neither to BOOL nor to itself. NULL and RAW match no branch, so every
            // conversion from them is refused, even to their own kind.
            if (isIntegerKind(fromKind) || isRealKind(fromKind))
                exists = numeric || toKind == QU_VALUE_BOOL || toKind == QU_VALUE_STRING ||
                         (toKind == QU_VALUE_CHAR && isIntegerKind(fromKind));
            else if (fromKind == QU_VALUE_BOOL)
                exists = numeric || toKind == QU_VALUE_BOOL || toKind == QU_VALUE_STRING;
            else if (fromKind == QU_VALUE_CHAR)
                exists = numeric || toKind == QU_VALUE_STRING;
            else if (fromKind == QU_VALUE_STRING || fromKind == QU_VALUE_STRING_REF)
                exists = numeric || toKind == QU_VALUE_STRING ||
                         (toKind == QU_VALUE_STRING_REF && fromKind == QU_VALUE_STRING_REF);
            else if (fromKind == QU_VALUE_OBJECT || fromKind == QU_VALUE_OBJECT_REF)
                exists = toKind == fromKind;
            if (exists) continue;
            clearError();
            // "12" is valid as a number, so a text pair can't fail merely because of its content.
            // For the object kinds the slot holds no object at all, so the refusal must depend on
            // the kinds alone.
            const Slot source = slotOf("12");
            EXPECT_FALSE(convert(fromKind, source, toKind)) << std::hex << fromKind << " " << toKind;
            EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED) << std::hex << fromKind << " " << toKind;
        }
}

TEST_F(ValueServiceTest, TextsCopyAndBorrow) {
    const char* borrowed = "hello";
    std::optional<Slot> copy = convert(QU_VALUE_STRING_REF, slotOf(borrowed), QU_VALUE_STRING);
    ASSERT_TRUE(copy);
    // The STRING result has storage of its own and must be released by its holder.
    EXPECT_NE(from<const char*>(*copy), borrowed);
    EXPECT_STREQ(from<const char*>(*copy), "hello");
    ValueService_release(engine, QU_VALUE_STRING, copy->bytes);
    std::optional<Slot> ref = convert(QU_VALUE_STRING_REF, slotOf(borrowed), QU_VALUE_STRING_REF);
    ASSERT_TRUE(ref);
    // A borrowed result is the same pointer, so there is nothing to release and the source must
    // outlive it.
    EXPECT_EQ(from<const char*>(*ref), borrowed);
    EXPECT_FALSE(convert(QU_VALUE_STRING, slotOf(borrowed), QU_VALUE_STRING_REF));
    EXPECT_FALSE(convert(QU_VALUE_STRING, slotOf(borrowed), QU_VALUE_BOOL));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    // Makes the next allocation fail, which the copy of "true" needs. The setting is undone
    // straight after the call, before it can affect anything else in the test.
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(convert(QU_VALUE_BOOL, slotOf(uint8_t(1)), QU_VALUE_STRING));
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
}

TEST_F(ValueServiceTest, ObjectsRetainAndRelease) {
    void* object = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId));
    ASSERT_NE(object, nullptr);
    // A new object starts without a counted reference, so this retain brings the upper half of the
    // counts to 1. Without it, the release of the converted value would drop the last reference
    // and the checks below would read a destroyed object.
    ASSERT_EQ(RefCountedObject_retain(engine, object), object);  // the test's own reference
    std::optional<Slot> held = convert(QU_VALUE_OBJECT_REF, slotOf(object), QU_VALUE_OBJECT_REF);
    ASSERT_TRUE(held);
    EXPECT_EQ(from<void*>(*held), object);
    // Converting an OBJECT_REF to its own kind adds a reference: the test's own plus the one held
    // by the slot makes 2.
    EXPECT_EQ(RefCountedObject_getCounts(engine, object) >> 16, 2u);
    ValueService_release(engine, QU_VALUE_OBJECT_REF, held->bytes);
    EXPECT_EQ(RefCountedObject_getCounts(engine, object) >> 16, 1u);
    EXPECT_FALSE(convert(QU_VALUE_OBJECT, slotOf(object), QU_VALUE_OBJECT_REF));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    // This pair exists, yet a null object makes it fail. Only the failure is checked here, not the
    // error recorded.
    EXPECT_FALSE(convert(QU_VALUE_OBJECT, slotOf(static_cast<void*>(nullptr)), QU_VALUE_OBJECT));
    // Gives back the test's own reference, the last one left.
    RefCountedObject_release(engine, object);
    // An owned object is destroyed by its release: the fixture finds nothing left.
    Slot owned = slotOf(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
    ASSERT_NE(from<void*>(owned), nullptr);
    // No reference was ever counted for this object; releasing an OBJECT value ends it directly,
    // whereas OBJECT_REF only gives up one count.
    ValueService_release(engine, QU_VALUE_OBJECT, owned.bytes);
}

TEST_F(ValueServiceTest, Comparisons) {
    // Subtracting would go wrong in these three cases: INT32_MAX - (-1) overflows, a difference of
    // 2^63 turns negative when read as signed, and 1 - UINT32_MAX wraps round to 2.
    EXPECT_EQ(compare(QU_VALUE_INT32, slotOf(INT32_MAX), slotOf(int32_t(-1))), 1);
    EXPECT_EQ(compare(QU_VALUE_UINT64, slotOf(uint64_t(1) << 63), slotOf(uint64_t(0))), 1);
    EXPECT_EQ(compare(QU_VALUE_UINT32, slotOf(uint32_t(1)), slotOf(UINT32_MAX)), -1);
    EXPECT_EQ(compare(QU_VALUE_INT8, slotOf(int8_t(-5)), slotOf(int8_t(-5))), 0);
    // Reals that differ by a rounding step count as equal, here 1 and 1 + 2^-52, while a
    // difference of 0.001 is still seen.
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(1.0), slotOf(1.0 + std::ldexp(1.0, -52))), 0);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(1.0), slotOf(1.001)), -1);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(0.0), slotOf(1e-17)), 0);
    EXPECT_EQ(compare(QU_VALUE_FLOAT, slotOf(1.0f), slotOf(1.0f + std::ldexp(1.0f, -23))), 0);
    EXPECT_EQ(compare(QU_VALUE_FLOAT, slotOf(2.0f), slotOf(1.0f)), 1);
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // The difference of two equal infinities is NaN, so a tolerance test alone wouldn't find them
    // equal.
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(inf), slotOf(inf)), 0);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(-inf), slotOf(-inf)), 0);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(inf), slotOf(1e308)), 1);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(1e308), slotOf(inf)), -1);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(-inf), slotOf(inf)), -1);
    EXPECT_EQ(compare(QU_VALUE_FLOAT, slotOf(std::numeric_limits<float>::infinity()), slotOf(3e38f)), 1);
    // With NaN on either side, or on both, the answer is -1. Swapping the operands doesn't flip
    // the sign, so this comparison gives no valid sort order once NaN may occur.
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(nan), slotOf(1.0)), -1);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(1.0), slotOf(nan)), -1);
    EXPECT_EQ(compare(QU_VALUE_DOUBLE, slotOf(nan), slotOf(nan)), -1);
    EXPECT_EQ(compare(QU_VALUE_STRING, slotOf("abc"), slotOf("abd")), -1);
    EXPECT_EQ(compare(QU_VALUE_STRING_REF, slotOf("\xC3"), slotOf("a")), 1);  // unsigned bytes
    EXPECT_EQ(compare(QU_VALUE_STRING, slotOf("x"), slotOf("x")), 0);
    const char* none = nullptr;
    EXPECT_EQ(compare(QU_VALUE_STRING, slotOf(none), slotOf(none)), 0);
    // A null text equals another null text but sorts before every other, even the empty one.
    EXPECT_EQ(compare(QU_VALUE_STRING, slotOf(none), slotOf("")), -1);
    EXPECT_EQ(compare(QU_VALUE_STRING_REF, slotOf("a"), slotOf(none)), 1);
    // BOOL and RAW aren't ordered: different values still answer 0, so for these kinds 0 doesn't
    // mean equal.
    EXPECT_EQ(compare(QU_VALUE_BOOL, slotOf(uint8_t(1)), slotOf(uint8_t(0))), 0);
    EXPECT_EQ(compare(QU_VALUE_RAW, slotOf(uint64_t(1)), slotOf(uint64_t(2))), 0);
}

TEST_F(ValueServiceTest, Printing) {
    EXPECT_EQ(print(QU_VALUE_NULL, {}), "null");
    EXPECT_EQ(print(QU_VALUE_INT8, slotOf(int8_t(-5))), "-5");
    EXPECT_EQ(print(QU_VALUE_INT64, slotOf(INT64_MIN)), "-9223372036854775808");
    EXPECT_EQ(print(QU_VALUE_UINT16, slotOf(uint16_t(65535))), "65535");
    EXPECT_EQ(print(QU_VALUE_UINT64, slotOf(UINT64_MAX)), "18446744073709551615");
    // Reals are expected as the printer's own %g writes them, so both sides go through the same
    // formatting code.
    EXPECT_EQ(print(QU_VALUE_DOUBLE, slotOf(2.5)), format("%g", 2.5));
    EXPECT_EQ(print(QU_VALUE_FLOAT, slotOf(0.5f)), format("%g", 0.5));
    EXPECT_EQ(print(QU_VALUE_BOOL, slotOf(uint8_t(1))), "true");
    EXPECT_EQ(print(QU_VALUE_CHAR, slotOf('z')), "z");
    // Printing a string gives the form that %q writes, unlike a conversion to STRING, which hands
    // over the bare text.
    EXPECT_EQ(print(QU_VALUE_STRING, slotOf("a\"b")), format("%q", "a\"b"));
    EXPECT_EQ(print(QU_VALUE_RAW, slotOf(uint64_t(9))), "");
    // An unknown kind prints nothing, just like RAW, and needs no special handling by the caller.
    EXPECT_EQ(print(0x999999u, slotOf(uint64_t(9))), "");
}

TEST(ValueServiceRegistration, EnginesForCallersKeepItInTheFileCache) {
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(TypeRegistry_getRecord(engine, 228), nullptr);  // a module type, not a core one
    // The core engine doesn't know the type, so this registration has to come before the lookup
    // that creates the service.
    ASSERT_TRUE(Engine_registerModuleTypes(engine));
    EXPECT_NE(TypeRegistry_find(engine, 228), nullptr);
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, 228), &ValueService_functions);
    // The cache word carries an ownership mark beside the pointer, so the pointer must be unpacked
    // before it is used. It leads to an array of pointers whose entry 1 is the service's function
    // table.
    const auto* cache = static_cast<const void* const*>(TaggedWord_pointer(engine->typeCaches[kFileCache]));
    ASSERT_NE(cache, nullptr);
    EXPECT_FALSE(TaggedWord_isOwned(engine->typeCaches[kFileCache]));
    EXPECT_EQ(cache[1], &ValueService_functions);
    EngineCore_destroy(engine);
}

}  // namespace qu::test
