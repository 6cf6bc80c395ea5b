// The printf dialect: conversions built from the input (any flags, widths
// and precisions, given or from '*', any modifier and conversion letter)
// with arguments of the types the dialect takes for them, texts of any bytes
// held in blocks of exactly their size. Printing reads and writes nothing
// outside them, keeps the printer usable and the text around the
// conversion whole; integers print as C's printf prints them.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// Owns one string printer that serves all conversions of an input, so state left behind by one
// conversion would show in the next. The engine must outlive it.
struct Printer {
    EngineCore* engine;
    StringPrinter* printer;
    explicit Printer(EngineCore* e) : engine(e) {
        printer = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
        FUZZ_CHECK(printer != nullptr);
    }
    ~Printer() { TypeRegistry_destroyObject(engine, printer); }
    template <class... A>
    std::string print(const std::string& format, A... arguments) {
        // Without the clear, the text of earlier conversions would still stand before the new one.
        StringPrinter_clear(engine, printer);
        TextPrinter_printf(engine, &printer->base, format.c_str(), arguments...);
        FUZZ_CHECK(TextPrinter_isOk(engine, &printer->base));
        const uint8_t* bytes = StringPrinter_getText(engine, printer);
        // Built from the stored length, not up to a zero, so a zero byte printed by a character
        // conversion stays in the result.
        return std::string(reinterpret_cast<const char*>(bytes), printer->text.length);
    }
};

// The text with its zero bytes replaced and one zero behind it.
Bytes zeroEndedText(Bytes text) {
    // The text is a copy, so the caller's bytes keep their zeros for the counted form.
    for (uint8_t& b : text) b = b ? b : 'z';
    text.push_back(0);
    return text;
}

// Builds one conversion between angle brackets and then passes arguments whose number and types
// fit it. Variadic calls are not type-checked here, so the switch below must stay in step with the
// format built above it.
void convertOnce(Printer& out, Choices& choices) {
    static const char* const kFlags[] = {"", "-", "+", " ", "0", "#", "-0", "+ ", "#0", "-+ 0#"};
    static const char* const kModifiers[] = {"", "", "hh", "h", "l", "ll", "L", "j", "t", "z", "v", "!"};
    static const char kConversions[] = "%cdiuoxXbTgeEfFGpsqkn";
    std::string spec = "%";
    spec += kFlags[choices.below(10)];
    // Holds the values for '*' in the order printf takes them, the width before the precision.
    int stars[2];
    int starCount = 0;
    // Stays true only while literal widths and precisions are below 80, which keeps C's output
    // well inside the 512-byte buffer used for the comparison.
    bool smallNumbers = true;
    switch (choices.below(4)) {
        case 1: spec += std::to_string(choices.below(80)); break;
        case 2: spec += std::to_string(choices.u32() % 3000), smallNumbers = false; break;
        // The range is -128 to 127, so negative widths are tried as well.
        case 3: spec += '*', stars[starCount++] = int(choices.byte()) - 128; break;
        default: break;
    }
    switch (choices.below(5)) {
        case 1: spec += "." + std::to_string(choices.below(80)); break;
        case 2: spec += '.'; break;
        case 3: spec += ".*", stars[starCount++] = int(choices.byte()) - 128; break;
        case 4: spec += "." + std::to_string(choices.u32() % 3000), smallNumbers = false; break;
        default: break;
    }
    std::string modifier = kModifiers[choices.below(12)];
    // The size less one leaves out the terminating zero, which would otherwise cut the format
    // short.
    char conversion = kConversions[choices.below(sizeof kConversions - 1)];
    std::string format = "<" + spec + modifier + conversion + ">";

    uint64_t raw = uint64_t(choices.u32()) << 32 | choices.u32();
    Bytes text = choices.take(choices.below(24));
    // The same text in two forms: counted may contain zeros and has no terminator, while zeroEnded
    // has one zero, at its end.
    HeapCopy counted(text), zeroEnded(zeroEndedText(text));
    // One to eight units, the last of them always zero, so even the shortest is a valid empty
    // text.
    std::vector<char16_t> units(choices.below(8) + 1);
    for (char16_t& u : units) u = char16_t(choices.byte() << 8 | choices.byte());
    units.back() = 0;
    // One choice in six gives a null text.
    const char* utf8 = choices.below(6) ? zeroEnded.start() : nullptr;

    // The star values go in front of the converted argument, since printf consumes width and
    // precision first.
    auto withStars = [&](auto&&... arguments) {
        if (starCount == 2) return out.print(format, stars[0], stars[1], arguments...);
        if (starCount == 1) return out.print(format, stars[0], arguments...);
        return out.print(format, arguments...);
    };
    // These modifiers take a 64-bit integer. A plain 'l' is not among them and gets an int, unlike
    // in C on platforms where long has 64 bits.
    bool wide64 = modifier == "ll" || modifier == "L" || modifier == "j" || modifier == "t" || modifier == "z";
    std::string printed;
    switch (conversion) {
        case 'c':
            printed = modifier == "l" || modifier == "L" ? withStars(uint32_t(raw)) : withStars(int(raw));
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            printed = wide64 ? withStars(int64_t(raw)) : withStars(int(raw));
            // Plain and long long conversions print as in C, except that in
            // this dialect zero padding wins over the '-' flag and over a
            // precision, and a '.' without digits gives no precision.
            std::string flags = spec.substr(1, spec.find_first_not_of("-+ 0#", 1) - 1);
            // For "%-08.3" the flags are "-0", so zero padding meets both '-' and a precision and
            // the comparison with C is skipped.
            bool zeroPadded = flags.find('0') != std::string::npos &&
                               (flags.find('-') != std::string::npos || spec.find('.') != std::string::npos);
            bool bareDot = spec.back() == '.';
            // Specs with '*' are left out because the call to C's printf below passes only the
            // converted value.
            if ((modifier.empty() || modifier == "ll") && smallNumbers && spec.find('*') == std::string::npos &&
                !zeroPadded && !bareDot) {
                char expected[512];
                std::string cFormat = "<" + spec + modifier + conversion + ">";
                if (modifier == "ll")
                    std::snprintf(expected, sizeof expected, cFormat.c_str(), (long long)int64_t(raw));
                else
                    std::snprintf(expected, sizeof expected, cFormat.c_str(), int(raw));
                if (printed != expected)
                    std::fprintf(stderr, "%s: \"%s\" against C's \"%s\"\n", format.c_str(), printed.c_str(), expected);
                FUZZ_CHECK(printed == expected);
            }
            break;
        }
        // Gives 0, 1 or 2, so a value that is neither 0 nor 1 is tried too.
        case 'b': printed = withStars(int(raw % 3)); break;
        case 'T':
            // Without a modifier this conversion takes 64 bits, the reverse of the integer
            // conversions above.
            printed = modifier == "hh" || modifier == "h" || modifier == "l" ? withStars(int(raw)) : withStars(int64_t(raw));
            break;
        case 'g':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'G': {
            double value;
            // Copying the raw bits reaches infinities, NaNs and subnormal numbers, which
            // converting an integer would not.
            std::memcpy(&value, &raw, sizeof value);
            printed = withStars(value);
            break;
        }
        case 'p':
            // The non-null case passes the printer itself, an object known to be alive during the
            // call.
            printed = modifier == "!" ? withStars(static_cast<void*>(nullptr))
                                      : withStars(raw & 1 ? static_cast<void*>(out.printer) : nullptr);
            break;
        case 's':
        case 'q':
            // The modifier decides the argument list: '!' takes a text and a second pointer, 'v'
            // one pointer, 'z' with 's' a pointer and a 32-bit length. 'q' with 'z' falls through
            // to the plain zero-ended text.
            if (modifier == "!")
                printed = withStars(utf8, static_cast<const void*>(nullptr));
            else if (modifier == "v")
                printed = withStars(static_cast<const void*>(nullptr));
            else if (modifier == "z" && conversion == 's')
                printed = withStars(text.empty() ? nullptr : counted.bytes(), uint32_t(text.size()));
            else if (modifier == "l" || modifier == "L")
                printed = withStars(units.data());
            else
                printed = withStars(utf8);
            break;
        default: printed = withStars(); break;  // no conversion: printed as text
    }
    // Holds for every conversion, even one that prints nothing, which leaves just "<>".
    FUZZ_CHECK(printed.size() >= 2 && printed.front() == '<' && printed.back() == '>');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    {
        // The inner block ends the printer's life before the live bytes are compared; otherwise
        // its own memory would count as lost.
        Printer out(engine);
        Choices choices(data, size);
        // At most eight conversions run per input, and fewer when the choices are used up. An
        // empty input only creates and destroys the printer.
        for (int n = 0; n < 8 && !choices.empty(); ++n) convertOnce(out, choices);
    }
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
