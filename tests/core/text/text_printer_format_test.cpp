// The printf dialect: its own cases as one table, and the real conversions
// against the C runtime where the dialect agrees with C.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/text_printer_test_support.h"

namespace qu {
namespace {

// Adds no state of its own. The tests share the fixture's engine and its string printer, reached
// as printer and, for calls on the text printer, as text(). State set through text(), such as the
// indentation, therefore carries over from one format() call to the next within a test.
class FormatTest : public test::PrinterTest {};

// One row of the table. The format field is only the label shown on a failure, so it may carry
// extra words such as "of 0"; the format really used stands in the call that fills actual. Both
// results are std::string because one row has a NUL inside, which a C string comparison would cut
// at "a".
struct Case {
    const char* format;
    std::string expected;
    std::string actual;
};

TEST_F(FormatTest, DialectCases) {
    // %ls reads 16-bit units, so the literal is u"" and not L"", whose units are 32 bits wide on
    // some platforms.
    const char16_t wide[] = u"h\u00e9";
    // The calls run while the list is built, before any comparison. Several rows differ from C on
    // purpose: "%-05d" still fills with zeros, %ld reads 32 bits, a bare %f has 8 decimals where
    // %lf has 6, and %g writes 1e6 and not 1e+06. Narrow modifiers cut the value: %hu of 0x12345
    // keeps 0x2345, which is 9029. With "%#.3o" of 8 the precision already supplies the leading
    // zero, so '#' adds none.
    const std::vector<Case> cases = {
        {"%5d", "   42", format("%5d", 42)},
        {"%-5d", "42   ", format("%-5d", 42)},
        {"%05d", "00042", format("%05d", 42)},
        {"%+d", "+42", format("%+d", 42)},
        {"% d", " 42", format("% d", 42)},
        {"% +d", "+42", format("% +d", 42)},
        {"%-05d", "-0042", format("%-05d", -42)},
        {"%.0d", "", format("%.0d", 0)},
        {"%.3d", "007", format("%.3d", 7)},
        {"%x", "ff", format("%x", 255)},
        {"%#x", "0xff", format("%#x", 255)},
        {"%#X", "0XFF", format("%#X", 255)},
        {"%#x of 0", "0", format("%#x", 0)},
        {"%#o", "010", format("%#o", 8)},
        {"%#.3o", "010", format("%#.3o", 8)},
        {"%#.0o of 0", "0", format("%#.0o", 0)},
        {"%04X", "00E9", format("%04X", 0xE9)},
        {"%#8x", "    0x1f", format("%#8x", 31)},
        {"%#08x", "0x00001f", format("%#08x", 31)},
        {"%u", "4294967295", format("%u", 0xFFFFFFFFu)},
        {"%llu", "18446744073709551615", format("%llu", UINT64_MAX)},
        {"%d of the minimum", "-2147483648", format("%d", INT32_MIN)},
        {"%lld", "-9223372036854775808", format("%lld", INT64_MIN)},
        {"%zd", "-5", format("%zd", int64_t(-5))},
        {"%hhd", "-1", format("%hhd", 0x1FF)},
        {"%hu", "9029", format("%hu", 0x12345)},
        {"%ld takes 32 bits", "-1", format("%ld", int64_t(0xFFFFFFFF))},
        {"%b of 0", "false", format("%b", 0)},
        {"%7b", "   true", format("%7b", 1)},
        {"%-6b|", "true  |", format("%-6b|", 5)},
        {"%.3s", "abc", format("%.3s", "abcdef")},
        {"%-4s|", "ab  |", format("%-4s|", "ab")},
        {"%s of NULL", "null", format("%s", static_cast<const char*>(nullptr))},
        {"%6s of NULL", "  null", format("%6s", static_cast<const char*>(nullptr))},
        {"%3s counts code points", " h\u00e9", format("%3s", "h\u00e9")},
        {"%.1s stops at a code point", "\u00e9", format("%.1s", "\u00e9x")},
        {"%q", "\"a\\\"b\\t\"", format("%q", "a\"b\t")},
        {"%q escapes", "\"\\a\\b\\v\\f\\r\\n\\\\\x01\"", format("%q", "\a\b\v\f\r\n\\\x01")},
        {"%8q", "    \"ab\"", format("%8q", "ab")},
        {"%-6q|", "\"ab\"  |", format("%-6q|", "ab")},
        {"%.1q ignores the precision", "\"ab\"", format("%.1q", "ab")},
        {"%q of NULL", "null", format("%q", static_cast<const char*>(nullptr))},
        {"%jq", "\"\\u0001\"", format("%jq", "\x01")},
        {"%jq escapes", "\"\\\"\\\\\\b\\f\\n\\r\\t\\u001F\\u0007\"", format("%jq", "\"\\\b\f\n\r\t\x1F\x07")},
        {"%zq takes one text", "\"ab\"", format("%zq", "ab")},
        {"%hzs", "zs", format("%hzs")},
        {"%hzs then an argument", "zs7", format("%hzs%d", 7)},
        {"%y is no conversion", "y1", format("%y%d", 1)},
        {"a trailing %", "100", format("100%")},
        {"%5%", "    %", format("%5%")},
        {"%-3%|", "%  |", format("%-3%|")},
        {"%c", "A", format("%c", 'A')},
        {"%3c", "  x", format("%3c", 'x')},
        {"%-3c|", "x  |", format("%-3c|", 'x')},
        {"%c takes the low byte", "\u00e9", format("%c", 0x1E9)},
        {"%lc", "\u20ac", format("%lc", 0x20AC)},
        {"%ls", "h\u00e9", format("%ls", wide)},
        {"%ls of NULL", "[]", format("[%ls]", static_cast<const char16_t*>(nullptr))},
        {"%zs", "abc", format("%zs", "abcdef", 3u)},
        {"%zs with a NUL inside", std::string("a\0b", 3), format("%zs", "a\0b", 3u)},
        {"%!s of an empty text", "[]", format("[%!s]", "", static_cast<const void*>(nullptr))},
        {"%!s", "ab", format("%!s", "ab", static_cast<const void*>(nullptr))},
        {"%*d", "   42", format("%*d", 5, 42)},
        {"%*d negative", "7   |", format("%*d|", -4, 7)},
        {"%.*s", "ab", format("%.*s", 2, "abc")},
        {"%.*d negative", "7", format("%.*d", -1, 7)},
        {"%. d", "0", format("%.d", 0)},
        {"%f", "1.50000000", format("%f", 1.5)},
        {"%lf", "1.500000", format("%lf", 1.5)},
        {"%Lf", "1.500000", format("%Lf", 1.5)},
        {"%.2f", "1.50", format("%.2f", 1.5)},
        {"%g", "0.001", format("%g", 0.001)},
        {"%g", "1e6", format("%g", 1e6)},
        {"%.2g", "1200", format("%.2g", 1234.0)},
        {"%10g ignores the width", "0.5", format("%10g", 0.5)},
        {"%T", "1970-01-01 00:00:00.000000", format("%T", int64_t(0))},
        {"%hhT", "1969-12-31 23:59:59.999999", format("%hhT", -1)},
        {"%T of the largest time", "[]", format("[%T]", INT64_MAX)},
        {"%T of the smallest time", "[]", format("[%T]", INT64_MIN)},
        {"%30T", "    1970-01-01 00:00:01.000000", format("%30T", int64_t(1000000))},
        {"%.10T", "2001-09-09", format("%.10T", int64_t(1000000000) * 1000000)},
        {"%p of NULL", "null", format("%p", static_cast<void*>(nullptr))},
        {"%!p of NULL", "null", format("%!p", static_cast<void*>(nullptr))},
        {"line ends in arguments", "a\nb", format("%s", "a\nb")},
    };
    // EXPECT and not ASSERT, so one wrong row does not hide those after it.
    for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.format;
    // Unknown conversions, a trailing '%', null texts and times out of range must not count as
    // failed output.
    EXPECT_TRUE(TextPrinter_isOk(engine, text()));
}

// %s without width or precision copies the bytes whole where that gives
// what printing code point by code point gives (a precision that cuts
// nothing forces the latter): damaged, overlong and surrogate forms, the
// noncharacters, a leading mark and line ends under indentation.
TEST_F(FormatTest, WholeTextsPrintAsTheirCodePoints) {
    // A \x escape takes as many hex digits as follow it, so each one here is followed by another
    // escape, by a character that is no hex digit, or by the end of the literal. A new text has to
    // keep to this.
    const char* texts[] = {
        "plain ascii that is longer than eight bytes",
        "caf\xc3\xa9 \xe4\xb8\x80 \xf0\x9f\x98\x80 end",
        "bad \x80 lead \xc3 cut \xe4\xb8 x",
        "overlong \xc0\xaf and \xe0\x80\xaf and \xf0\x80\x80\xaf",
        "surrogate \xed\xa0\x80 and \xef\xbf\xbe \xef\xbf\xbf \xef\xbf\xbd",
        "\xef\xbb\xbfmark first",
        "mark \xef\xbb\xbf inside",
        "five \xf8\x88\x80\x80\x80 six \xfc\x84\x80\x80\x80\x80 fe \xfe",
        "lines\nunder\n\nindentation\n",
    };
    // With level 1 below, this puts two spaces before a line that has text.
    text()->indentWidth = 2;
    for (const char* t : texts) {
        text()->indentLevel = 1;
        text()->lineStart = 1;
        std::string whole = format("[%s]", t);
        // The first pass ends in ']', in the middle of a line. Without this reset the second pass
        // would not begin at a line start as the first did, and the two could differ in their
        // leading indentation alone.
        text()->lineStart = 1;
        std::string walked = format("[%.100000s]", t);
        EXPECT_EQ(whole, walked) << t;
    }
}

TEST_F(FormatTest, AnObjectWithoutPrintingPrintsItsAddress) {
    // "0x", 16 digits and the NUL take 19 bytes.
    char expected[32];
    // The address is filled with zeros to 16 digits whatever its size: 0x7f12 gives
    // 0x0000000000007f12. The string printer itself serves as the object that has no printing of
    // its own.
    std::snprintf(expected, sizeof expected, "0x%016llx", static_cast<unsigned long long>(uintptr_t(printer)));
    EXPECT_EQ(format("%p", printer), expected);
}

// The dialect's e, f, E, F and G with 'l' use C's default precision, so they
// must give what the C runtime gives for the same flags, width and precision.
TEST_F(FormatTest, RealConversionsAgreeWithTheCRuntime) {
    // Chosen for signs, limits and carries: 999999.9999 with ".3" gains a digit and becomes
    // 1000000.000, and -1e-5 with ".0" keeps its sign as -0. Infinities and NaN matter with the
    // '0' flag, since C fills those with spaces.
    const double values[] = {0.0,    -0.0,      1.5,     -2.25,   0.1,         1e-300, 1e300,   123456.789,
                             DBL_MAX, 5e-324,   DBL_MIN, 1.0 / 3, 999999.9999, 0.5,    -1e-5,   INFINITY,
                             -INFINITY, NAN};
    // '-' and '0' are not joined here: C then ignores the '0', while the "%-05d" row of
    // DialectCases expects zeros.
    const char* flags[] = {"", "-", "+", " ", "0", "-+", "+0", " 0"};
    const char* widths[] = {"", "1", "12", "80"};
    const char* precisions[] = {"", ".0", ".3", ".17", ".40"};
    // 'g' stays out because the dialect writes its exponent differently, as the "1e6" row of
    // DialectCases shows.
    const char conversions[] = {'e', 'f', 'E', 'F', 'G'};
    int checked = 0;
    for (char conversion : conversions)
        for (const char* flag : flags)
            for (const char* width : widths)
                for (const char* precision : precisions)
                    for (double value : values) {
                        std::string c = std::string("%") + flag + width + precision + conversion;
                        // The 'l' changes nothing for C but selects six default decimals in the
                        // dialect. Flag "+0", width "12", precision ".3" and 'e' give "%+012.3le"
                        // here and "%+012.3e" for C.
                        std::string dialect = std::string("%") + flag + width + precision + "l" + conversion;
                        // The longest result is a negative or signed DBL_MAX under %.40f: a sign,
                        // 309 digits, the point and 40 decimals, 351 characters.
                        char expected[1024];
                        std::snprintf(expected, sizeof expected, c.c_str(), value);
                        // ASSERT stops at the first difference; the loops make 5 * 8 * 4 * 5 * 18
                        // = 14400 comparisons, and one fault could fail thousands of them.
                        ASSERT_EQ(format(dialect.c_str(), value), expected) << c << " of " << value;
                        ++checked;
                    }
    EXPECT_GT(checked, 0);
}

// Neither the number nor the field is cut, however long either is.
TEST_F(FormatTest, LongRealsAndWideFieldsAreWhole) {
    char expected[2048];
    // C needs the explicit ".8" to match the dialect's bare %f.
    std::snprintf(expected, sizeof expected, "%.8f", 1e300);
    EXPECT_EQ(format("%f", 1e300), expected);
    // Makes sure that the case really is long: 301 digits, the point and 8 decimals are 310
    // characters.
    EXPECT_GT(std::string(expected).size(), 300u);
    std::snprintf(expected, sizeof expected, "%.8f", -DBL_MAX);
    EXPECT_EQ(format("%f", -DBL_MAX), expected);
    // The double nearest 1/3 has 54 decimals when written exactly, so the rest of the 600 must
    // come out as zeros.
    std::snprintf(expected, sizeof expected, "%.600f", 1.0 / 3);
    EXPECT_EQ(format("%.600f", 1.0 / 3), expected);
    // The number takes 9 characters, which leaves 191 spaces before it.
    std::snprintf(expected, sizeof expected, "%200.3e", 2.5);
    EXPECT_EQ(format("%200.3e", 2.5), expected);
    std::snprintf(expected, sizeof expected, "%-100.2f|", 2.5);
    EXPECT_EQ(format("%-100.2f|", 2.5), expected);
    // The zeros go between sign and digits: '-', 95 zeros and "2.50" make 100.
    std::snprintf(expected, sizeof expected, "%0100.2f", -2.5);
    EXPECT_EQ(format("%0100.2f", -2.5), expected);
}

TEST_F(FormatTest, DefaultPrecisionComesFromTheParameters) {
    ByteBuffer buffer{};
    // The last field is the default precision, here 3; other tests pass 0 there and get 8
    // decimals. The 0 before it turns automatic flushing off.
    PrinterParams params{kPrinterToBuffer, &buffer, nullptr, kLineEndLf, 0, 3};
    TypeHandle type = TypeRegistry_find(engine, kTextPrinterTypeId);
    auto* p = static_cast<TextPrinter*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
    ASSERT_NE(p, nullptr);
    // The precision counts decimals for %f and %e but significant digits for %g.
    TextPrinter_printf(engine, p, "%f %e %g|", 1.5, 1.5, 1.0 / 3);
    // A negative precision asks for the printer's default, so 2/3 is rounded to 0.667.
    TextPrinter_printDouble(engine, p, 2.0 / 3, -1);
    // The text may still wait in the printer until this call, so the buffer must not be read
    // earlier.
    TextPrinter_flush(engine, p);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.bytes), buffer.length), "1.500 1.500e+00 0.333|0.667");
    // Destroying the printer flushes into its target, so it has to go before the bytes are freed.
    TypeRegistry_destroyObject(engine, p);
    CoreServices_free(engine, buffer.bytes);
}

}  // namespace
}  // namespace qu
