// Seeded random conversions of the printf dialect: any flags, widths and
// precisions (given, taken from '*', negative, large), any modifier and
// conversion, each with arguments of the types the dialect takes for it, and
// texts of damaged UTF-8 held in blocks of exactly their size. Printing must
// never read or write outside them, and must keep the printer usable.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/fuzz_settings.h"
#include "core/text_printer_test_support.h"

namespace qu {
namespace {

class PrinterFuzzTest : public test::PrinterTest {
protected:
    // The engine's sequence is fixed by the C++ standard, so a failing run can be repeated by
    // setting the same seed and round count.
    std::mt19937 random{test::Fuzz_setting("FUZZ_SEED", 1226)};

    // Gives 0 to n - 1; n must not be 0. A plain remainder is used since the results of the
    // standard distributions differ between libraries.
    uint32_t pick(uint32_t n) { return uint32_t(random() % n); }

    // About half the bytes come from the list of quotes, escapes, control characters and UTF-8
    // lead and continuation bytes, where faults are likelier than in evenly spread noise. The rest
    // are 1 to 255, so no byte is 0 and a text does not end early.
    std::vector<uint8_t> noise(size_t n) {
        static const uint8_t telling[] = {'a', '\n', '"', '\\', 0x01, 0x1F, 0x7F, 0x80, 0xBF, 0xC3, 0xE2, 0xF0, 0xFE, 0xFF};
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = pick(2) ? telling[pick(sizeof telling)] : uint8_t(1 + pick(255));
        return bytes;
    }

    // A large number lies between 4000 and 5999. Callers ask for one in about one of eight cases,
    // which keeps the total output small.
    std::string numberText(bool large) {
        static const int32_t small[] = {0, 1, 2, 5, 17, 40, 63, 64, 65};
        return std::to_string(large ? 4000 + pick(2000) : small[pick(sizeof small / sizeof small[0])]);
    }

    // Arguments go by value and keep the type the caller gave them. That type has to match what
    // the conversion reads, hence the casts at the calls below.
    template <class... A>
    void print(const std::string& format, A... arguments) {
        TextPrinter_printf(engine, text(), format.c_str(), arguments...);
    }
};

TEST_F(PrinterFuzzTest, RandomConversionsStayInsideTheirTexts) {
    static const char* const flags[] = {"", "-", "+", " ", "0", "#", "-0", "+ ", "#0", "-+ 0#"};
    // The empty modifier stands twice, so that it is drawn in 2 of 12 rounds.
    static const char* const modifiers[] = {"", "", "hh", "h", "l", "ll", "L", "j", "t", "z", "v", "!"};
    // '%', 'k' and 'n' take no argument and end in the default branch of the switch below.
    static const char conversions[] = "%cdiuoxXbTgeEfFGpsqkn";
    // INT32_MIN as a width would ask for 2^31 - 1 spaces: a valid request,
    // but too large for a quick test.
    static const int32_t starValues[] = {-1, -5, 0, 3, 70, -70};
    const uint32_t rounds = test::Fuzz_setting("FUZZ_ROUNDS", 4000);
    for (uint32_t round = 0; round < rounds; ++round) {
        std::string format = "<%";
        format += flags[pick(sizeof flags / sizeof flags[0])];
        // Values for '*' in the order the format uses them: width first, then precision.
        std::vector<int> stars;
        // Results 0 and 3 add no width, so half the rounds have none.
        switch (pick(4)) {
            case 1: format += numberText(pick(8) == 0); break;
            case 2:
                format += '*';
                stars.push_back(starValues[pick(sizeof starValues / sizeof starValues[0])]);
                break;
            default: break;
        }
        // Results 0 and 4 leave the precision out. A lone '.' is a case of its own: it means 0.
        switch (pick(5)) {
            case 1: format += "." + numberText(pick(8) == 0); break;
            case 2: format += '.'; break;
            case 3:
                format += ".*";
                stars.push_back(starValues[pick(sizeof starValues / sizeof starValues[0])]);
                break;
            default: break;
        }
        std::string modifier = modifiers[pick(sizeof modifiers / sizeof modifiers[0])];
        // The - 1 leaves out the literal's closing NUL, which would end the format before its '>'.
        char conversion = conversions[pick(sizeof conversions - 1)];
        format += modifier;
        format += conversion;
        format += '>';
        // Names the format of this round in a failure message; without it a random failure says
        // little.
        SCOPED_TRACE(format);

        // These modifiers make the integer conversions read 64 bits. "l" is missing because %ld
        // takes 32 bits in this dialect; passing the wrong size would make the printer misread its
        // arguments.
        bool wide64 = modifier == "ll" || modifier == "L" || modifier == "j" || modifier == "t" || modifier == "z";
        std::vector<uint8_t> bytes = noise(pick(12));
        // %s and %q need a closing zero, while %zs gets bytes without one and must stop at the
        // given length.
        std::vector<uint8_t> zeroEnded = bytes;
        for (uint8_t& b : zeroEnded) b = b ? b : 'z';
        zeroEnded.push_back(0);
        // Up to five units before the closing zero. Any value from 1 to 0xFFFF may occur, lone
        // surrogates included.
        std::vector<char16_t> units(pick(6) + 1);
        for (char16_t& u : units) u = char16_t(1 + random() % 0xFFFF);
        units.back() = 0;
        const char* utf8 = pick(6) ? reinterpret_cast<const char*>(zeroEnded.data()) : nullptr;

        // Clears the last round's text, so that the '<' and '>' checked below belong to this one.
        StringPrinter_clear(engine, printer);
        // The number of '*' is known only at run time but an argument list is fixed when compiled,
        // so each count has its own call. The star values come before the value to convert.
        auto withStars = [&](auto&&... arguments) {
            if (stars.size() == 2)
                print(format, stars[0], stars[1], arguments...);
            else if (stars.size() == 1)
                print(format, stars[0], arguments...);
            else
                print(format, arguments...);
        };
        switch (conversion) {
            case 'c':
                if (modifier == "l" || modifier == "L")
                    withStars(uint32_t(random()));
                else
                    withStars(int(random()));
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
                if (wide64)
                    withStars(int64_t(uint64_t(random()) << 32 | random()));
                else
                    withStars(int(random()));
                break;
            case 'b': withStars(int(pick(3))); break;
            case 'T':
                // Times are the other way round from integers: without a modifier %T reads 64
                // bits, and only these three read 32.
                if (modifier == "hh" || modifier == "h" || modifier == "l")
                    withStars(int(random()));
                else
                    withStars(int64_t(uint64_t(random()) << 32 | random()));
                break;
            case 'g':
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'G': {
                static const double values[] = {0.0, -0.0, 1.5, -2.25e-300, 1.7976931348623157e308, 5e-324,
                                                1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, 123456789.125};
                withStars(values[pick(sizeof values / sizeof values[0])]);
                break;
            }
            case 'p':
                if (modifier == "!")
                    withStars(static_cast<void*>(nullptr));
                else
                    withStars(pick(2) ? static_cast<void*>(printer) : nullptr);
                break;
            case 's':
            case 'q':
                // The modifier changes the number of arguments as well as their type: '!' takes a
                // text and a second pointer, 'v' a single pointer. "z" means a pointer with a
                // length for %s only, since %zq takes one text.
                if (modifier == "!")
                    withStars(utf8, static_cast<const void*>(nullptr));
                else if (modifier == "v")
                    withStars(static_cast<const void*>(nullptr));
                else if (modifier == "z" && conversion == 's')
                    withStars(bytes.empty() ? nullptr : bytes.data(), uint32_t(bytes.size()));
                else if (modifier == "l" || modifier == "L")
                    withStars(units.data());
                else
                    withStars(utf8);
                break;
            default: withStars(); break;  // no conversion: printed as text
        }
        ASSERT_TRUE(TextPrinter_isOk(engine, text())) << std::hex << lastError();
        std::string out = contents();
        // With one character front() and back() would be the same, and on an empty string they are
        // undefined.
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out.front(), '<');
        // What the conversion prints is left open. The closing '>' shows that the printer found
        // the end of the conversion and went on with the format.
        EXPECT_EQ(out.back(), '>');
    }
}

}  // namespace
}  // namespace qu
