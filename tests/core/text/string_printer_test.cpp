// String printers: the collected text, clearing, other charsets, the entry
// points applications print through, and error messages formatted by them.
#include <quillora/quillora.h>

#include <string>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "core/api/printer_entry_points.h"
#include "core/object/reference_table.h"
#include "core/text_printer_test_support.h"

namespace qu {
namespace {

class StringPrinterTest : public test::PrinterTest {
protected:
    // `size` can be set apart from the real struct, so a test can present parameters of a size no
    // constructor takes. Failure gives null with the reason in lastError().
    StringPrinter* createWith(ObjectReference* charset, uint32_t lineEnd, uint64_t size = sizeof(StringPrinterParams)) {
        StringPrinterParams params{charset, lineEnd};
        return static_cast<StringPrinter*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kStringPrinterTypeId), &params, size));
    }
    ObjectReference* charsetReference(const char* name) {
        // The name itself is passed as the parameter block. The 8 is not its length, since the ten
        // characters of "ISO-8859-1" are passed with the same number.
        void* charset = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kCharsetTypeId), name, 8);
        // The charset is handed out as an external reference, which the calling test has to
        // release. Null means that no charset could be made for the name.
        return charset ? ReferenceTable_makeReference(engine, charset, kReferenceExternal) : nullptr;
    }
};

TEST_F(StringPrinterTest, HoldsExactlyWhatWasPrinted) {
    TextPrinter_printf(engine, text(), "%s:%d:%d: ", "source", 12, 7);
    const uint8_t* bytes = StringPrinter_getText(engine, printer);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(bytes), "source:12:7: ");
    // "source" 6, "12" 2, "7" 1, three colons and a space make 13. The terminating zero is not
    // counted.
    EXPECT_EQ(printer->text.length, 13u);
    // The same address: the buffer is the printer's own and not a copy, so later printing or
    // clearing shows in it.
    EXPECT_EQ(StringPrinter_getBuffer(engine, printer), &printer->text);
    EXPECT_TRUE(printer->base.autoFlush);
}

TEST_F(StringPrinterTest, ClearKeepsTheStorageAndTheState) {
    std::string longText(1000, 'x');
    TextPrinter_printf(engine, text(), "%s", longText.c_str());
    TextPrinter_indent(engine, text());
    // Taken after the long text, when the buffer has grown to hold it. Clearing is to keep that
    // storage for reuse.
    uint32_t capacity = printer->text.capacity;
    StringPrinter_clear(engine, printer);
    EXPECT_EQ(printer->text.capacity, capacity);
    EXPECT_EQ(printer->text.length, 0u);
    TextPrinter_printf(engine, text(), "\nnew");
    // The indent set before the clear still holds: the new line starts with one space.
    EXPECT_EQ(contents(), "\n new");
    EXPECT_EQ(printer->text.capacity, capacity);
}

TEST_F(StringPrinterTest, OtherCharsetsAndLineEnds) {
    ObjectReference* utf16 = charsetReference("UTF-16LE");
    ASSERT_NE(utf16, nullptr);
    // With kLineEndCrLf each newline in the text is written as carriage return and line feed, here
    // in two bytes each.
    StringPrinter* wide = createWith(utf16, kLineEndCrLf);
    ASSERT_NE(wide, nullptr);
    TextPrinter_printf(engine, &wide->base, "\u00e9\n%d", 5);
    const uint8_t* bytes = StringPrinter_getText(engine, wide);
    ASSERT_NE(bytes, nullptr);
    // Four characters of two bytes make 8, and the + 2 takes in the terminating zero, which is two
    // bytes wide as well. The expected text is given with its length because it contains zeros,
    // and it is split before the 5 because "\05" would be a single octal escape.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), wide->text.length + 2),
              std::string("\xE9\0\r\0\n\0" "5\0\0\0", 10));
    StringPrinter_clear(engine, wide);
    // After a clear the new text starts at the front again, in the same charset.
    TextPrinter_printf(engine, &wide->base, "a");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(StringPrinter_getText(engine, wide)), 2),
              std::string("a\0", 2));
    TypeRegistry_destroyObject(engine, wide);

    // 3 is not a line end the printer knows, so the value is refused as an argument. The next case
    // differs: with a size of 8 no constructor is found at all.
    EXPECT_EQ(createWith(utf16, 3), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(createWith(utf16, 0, 8), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    EXPECT_EQ(createWith(nullptr, 0), nullptr);  // this engine has no default charset
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);
    // Released last, after the printer made with it is gone; success shows that the failed
    // creations did not use up the reference.
    EXPECT_TRUE(ReferenceTable_release(engine, utf16, true));
}

TEST_F(StringPrinterTest, TextInACharsetPrintsThroughTheCharsetCodec) {
    ObjectReference* latin = charsetReference("ISO-8859-1");
    // The "!" conversions below take the charset as an argument after the text, as an object and
    // not as a reference, so the reference is resolved first.
    auto* charset = static_cast<Charset*>(ReferenceTable_resolve(engine, latin));
    ASSERT_NE(charset, nullptr);
    // 0xE9 is é in ISO-8859-1 and would be no valid UTF-8 on its own. It comes out as the two
    // bytes of é in UTF-8.
    EXPECT_EQ(format("[%!s]", "caf\xE9", charset), "[caf\u00e9]");
    EXPECT_EQ(format("[%!s]", "", charset), "[]");  // an empty text prints nothing
    EXPECT_TRUE(TextPrinter_isOk(engine, text()));
    EXPECT_EQ(format("%!q", "a\xE9", charset), "\"a\u00e9\"");
    EXPECT_TRUE(ReferenceTable_release(engine, latin, true));
}

TEST_F(StringPrinterTest, EngineStringsPrintInTheirCodec) {
    // In UTF-32 each character takes four bytes, and an "a" contains three zeros, so the string's
    // own length has to be used and not a terminator.
    EngineString* string = EngineString_new(engine, CharsetRegistry_byId(engine, kCharsetUtf32Be));
    ASSERT_NE(string, nullptr);
    // A plain letter, a character beyond 16 bits and a quote that "%vq" has to escape. The casts
    // give the list a single element type.
    for (uint32_t c : {uint32_t('a'), uint32_t(0x1F600), uint32_t('"')})
        ASSERT_TRUE(EngineString_appendCodePoint(engine, string, c));
    // Width and precision count characters, not bytes: "%4.2vs" keeps the first two of three and
    // puts two spaces before them to reach four.
    EXPECT_EQ(format("%vs|%4.2vs|%vq", string, string, string), "a\U0001F600\"|  a\U0001F600|\"a\U0001F600\\\"\"");
    // The cast keeps the argument a pointer of the right type, as a variable argument list needs.
    EXPECT_EQ(format("%vs", static_cast<EngineString*>(nullptr)), "null");
    TypeRegistry_destroyObject(engine, string);
}

// Messages with arguments go through the engine's own dialect.
TEST_F(StringPrinterTest, ErrorMessagesAreFormattedByTheDialect) {
    const char* message = nullptr;
    // Through the public table: the declaration checks formats as C's.
    auto setError = CoreServices_functions.setError;
    // "%b" prints 1 as true and "%q" adds quotes, which C's own formatting would not do.
    setError(engine, QU_ERR_INVALID_ARGUMENT, "%s:%d: %b %q", "file", 3, 1, "x");
    EXPECT_EQ(lastError(&message), QU_ERR_INVALID_ARGUMENT);
    EXPECT_STREQ(message, "file:3: true \"x\"");
    // A conversion that records an error of its own (an unknown reference)
    // does not replace the code being recorded.
    ObjectReference bogus{};
    setError(engine, QU_ERR_IO_FAILURE, "object %!p", &bogus);
    EXPECT_EQ(lastError(&message), QU_ERR_IO_FAILURE);
    EXPECT_STREQ(message, "object null");
    // Long messages are cut at a character boundary.
    std::string euros;
    // The euro sign has three bytes in UTF-8, so the text is 1200 bytes long.
    for (int i = 0; i < 400; ++i) euros += "\u20ac";
    CoreServices_setError(engine, QU_ERR_INTERNAL, "%s", euros.c_str());
    EXPECT_EQ(lastError(&message), QU_ERR_INTERNAL);
    // 1023 / 3 gives 341 whole signs, or 1023 bytes. The other 59 are dropped, and no sign is cut
    // in half.
    EXPECT_EQ(std::string(message), euros.substr(0, 1023 / 3 * 3));
}

// ---- Entry points, through an engine made for a caller ----------------------
class PrinterEntryPointTest : public ::testing::Test {
protected:
    // The tests below work as an application does: through this handle, references and the public
    // function tables, without touching engine objects.
    ObjectReference* handle = nullptr;
    const ITextPrinterFunctions* textPrinter = nullptr;
    const IStringPrinterFunctions* stringPrinter = nullptr;

    void SetUp() override {
        handle = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        // Tables are asked for by interface id. Both are checked before a test body runs, since a
        // fatal failure in SetUp() skips the body.
        textPrinter = static_cast<const ITextPrinterFunctions*>(quGetInterface(handle, kITextPrinterTypeId));
        stringPrinter = static_cast<const IStringPrinterFunctions*>(quGetInterface(handle, kIStringPrinterTypeId));
        ASSERT_NE(textPrinter, nullptr);
        ASSERT_NE(stringPrinter, nullptr);
    }
    void TearDown() override { quDestroyEngine(handle); }
};

TEST_F(PrinterEntryPointTest, PrintAndReadBack) {
    ObjectReference* printer = quCreateObject(handle, kStringPrinterTypeId);
    ASSERT_NE(printer, nullptr);
    EXPECT_TRUE(textPrinter->printf(handle, printer, "%s:%d:%d: ", "name", 1, 2));
    EXPECT_TRUE(textPrinter->flush(handle, printer));
    EXPECT_TRUE(textPrinter->isOk(handle, printer));
    EXPECT_STREQ(static_cast<const char*>(stringPrinter->getText(handle, printer)), "name:1:2: ");
    EXPECT_TRUE(stringPrinter->clear(handle, printer));
    // A cleared printer gives an empty text and not null, which is kept for failures.
    EXPECT_STREQ(static_cast<const char*>(stringPrinter->getText(handle, printer)), "");

    // The engine's default charset serves a string printer made with NULL.
    StringPrinterParams params{nullptr, kLineEndCr};
    // A null charset is accepted here because an engine made by quCreateEngine has a default one.
    // kLineEndCr turns the newline below into a single carriage return.
    ObjectReference* other = quCreateObjectEx(handle, kStringPrinterTypeId, &params, sizeof params);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(textPrinter->printf(handle, other, "a\nb"));
    EXPECT_STREQ(static_cast<const char*>(stringPrinter->getText(handle, other)), "a\rb");
    EXPECT_TRUE(quReleaseObject(handle, other));
    EXPECT_TRUE(quReleaseObject(handle, printer));
}

// The application holds references, never engine objects: "%p" takes one
// as "%!p" does, and what is no live reference fails the call before
// anything is printed.
TEST_F(PrinterEntryPointTest, PercentPTakesAReferenceAndRefusesWhatIsNotLive) {
    ObjectReference* printer = quCreateObject(handle, kStringPrinterTypeId);
    ObjectReference* other = quCreateObject(handle, kStringPrinterTypeId);
    ASSERT_NE(printer, nullptr);
    ASSERT_NE(other, nullptr);
    // Copies the text, so the result does not depend on the printer's storage once it is cleared
    // or printed to again.
    auto text = [&] { return std::string(static_cast<const char*>(stringPrinter->getText(handle, printer))); };
    for (const char* format : {"[%p]", "[%!p]"}) {
        EXPECT_TRUE(textPrinter->printf(handle, printer, format, other)) << format;
        // an object that does not print itself shows its address
        const std::string printed = text();
        // Two brackets, "0x" and 16 hexadecimal digits: 2 + 2 + 16 = 20.
        EXPECT_EQ(printed.size(), 20u) << printed;
        EXPECT_EQ(printed.substr(0, 3), "[0x") << printed;
        // The printer collects, so without this the second format would find the first one's text
        // still in front.
        EXPECT_TRUE(stringPrinter->clear(handle, printer));
    }
    ObjectReference* released = quCreateObject(handle, kStringPrinterTypeId);
    // After the release the pointer is kept on purpose, as a reference that was valid once.
    ASSERT_TRUE(quReleaseObject(handle, released));
    // The address of an int is a pointer that never was a reference.
    int notAReference = 7;
    for (void* bad : {static_cast<void*>(released), static_cast<void*>(&notAReference)}) {
        // The third call has valid arguments in front of the bad one. The whole list is checked
        // before output begins, so neither "before " nor "1 two " may appear.
        const bool printed[] = {
            textPrinter->printf(handle, printer, "before %p after", bad),
            textPrinter->printf(handle, printer, "before %!p after", bad),
            textPrinter->printf(handle, printer, "%d %s %p", 1, "two", bad),
        };
        for (bool ok : printed) EXPECT_FALSE(ok);
        EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_OBJECT);
        // One look covers the three calls, since text from any of them would have stayed in the
        // printer.
        EXPECT_EQ(text(), "");
    }
    EXPECT_TRUE(quReleaseObject(handle, other));
    EXPECT_TRUE(quReleaseObject(handle, printer));
}

TEST_F(PrinterEntryPointTest, Refusals) {
    ObjectReference* printer = quCreateObject(handle, kStringPrinterTypeId);
    ASSERT_NE(printer, nullptr);
    EXPECT_FALSE(textPrinter->printf(handle, printer, nullptr));
    EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_ARGUMENT);
    // An empty reference the engine never handed out. It is refused as an invalid object, while a
    // live reference of the wrong type gives QU_ERR_NOT_SUPPORTED further down.
    ObjectReference unknown{};
    EXPECT_FALSE(textPrinter->flush(handle, &unknown));
    EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_OBJECT);
    // Without an engine there is no handle to keep the error in, and asking with null still has to
    // report a failure.
    EXPECT_FALSE(stringPrinter->clear(nullptr, printer));
    EXPECT_NE(quGetError(nullptr), QU_ERR_NONE);

    // A plain text printer is no string printer; a charset is no printer.
    ObjectReference* charset = quCreateObjectEx(handle, kCharsetTypeId, nullptr, 8);
    ASSERT_NE(charset, nullptr);
    EXPECT_FALSE(textPrinter->isOk(handle, charset));
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    // Has to outlive the plain printer, whose callback appends to it through the user pointer.
    std::string collected;
    // Returns the number of bytes taken. Returning n says that all were accepted.
    auto write = [](const void* bytes, uint64_t n, void* user) -> uint64_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(bytes), n);
        return n;
    };
    PrinterCallbackParams params{write, &collected, charset, kLineEndLf};
    // Printing works through the same textPrinter table as for a string printer, but the output
    // goes to the callback and is not collected in the printer.
    ObjectReference* plain = quCreateObjectEx(handle, kTextPrinterTypeId, &params, sizeof params);
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(textPrinter->printf(handle, plain, "%d", 42));
    EXPECT_EQ(collected, "42");
    // The failure shows as null together with an error code. An empty text would be "" and no
    // error.
    EXPECT_EQ(stringPrinter->getText(handle, plain), nullptr);
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    // The printer goes before the charset it was made with.
    EXPECT_TRUE(quReleaseObject(handle, plain));
    EXPECT_TRUE(quReleaseObject(handle, charset));
    EXPECT_TRUE(quReleaseObject(handle, printer));
}

}  // namespace
}  // namespace qu
