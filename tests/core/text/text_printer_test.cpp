// Printers over their targets: line ends and indentation, the codec path,
// streams, storages, text writers and callbacks, failed output, and objects
// that print themselves.
#include <cstdio>
#include <string>
#include <vector>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "core/object/in_place.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/stream/stream_base.h"
#include "core/text_printer_test_support.h"
#include "core/text/text_writer.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Goes by the length and not by a NUL, so UTF-16 text comes back whole.
std::string Bytes_of(const ByteBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.bytes), buffer.length);
}

// Makes bytes that cannot be shown readable in a failure: "a\n" becomes "61 0A ". The loop
// variable is unsigned because a signed char 0xE9 would be widened to FFFFFFE9 and cut by the
// small array.
std::string Hex_of(const std::string& bytes) {
    std::string out;
    char two[4];
    for (unsigned char b : bytes) std::snprintf(two, sizeof two, "%02X ", b), out += two;
    return out;
}

// ---- An object that prints itself -----------------------------------------
constexpr uint32_t kPrintableSampleId = 9610;

// Lives on the test's stack and is filled in by hand. Its methods lead to kPrintableSampleRecord,
// and from there the class table leads to the query that offers printing.
struct PrintableSample {
    const MethodTable* methods;
    const char* name;
};

// Writes through the printer it is given. Width and precision of a %p around it apply to
// everything written here as one field, as ObjectsThatPrintThemselves checks.
bool PrintableSample_print(EngineCore* engine, void* object, TextPrinter* printer) {
    TextPrinter_printf(engine, printer, "<%s>", static_cast<PrintableSample*>(object)->name);
    return true;
}
const IPrintableImplementation kPrintable = {PrintableSample_print};
// Answers null for other interfaces, which marks them as not supported.
const void* PrintableSample_query(EngineCore*, uint32_t id) { return id == kIPrintableTypeId ? &kPrintable : nullptr; }
// Nothing to free: the sample is on the stack and its name is a literal.
void PrintableSample_destroy(EngineCore*, void*) {}
// The tables form a ring: the methods name the record, the record names the class and the class
// names the methods. The record is declared ahead to close it, and a const object can only be
// declared without a value as extern.
extern const TypeRecord kPrintableSampleRecord;
const MethodTable kPrintableSampleMethods = {PrintableSample_destroy, &kPrintableSampleRecord};
const ClassTable kPrintableSampleClass = {ClassKit_instanceSize<PrintableSample>, &kPrintableSampleMethods, nullptr,
                                          PrintableSample_query, nullptr, nullptr};
const TypeRecord kPrintableSampleRecord =
    ClassKit_class(kPrintableSampleId, kObjectTypeId, &kPrintableSampleClass);

class TextPrinterTest : public test::PrinterTest {
protected:
    // The printers that TearDown still has to destroy. A test that destroys one itself must take
    // it off this list first, or it would be destroyed twice.
    std::vector<TextPrinter*> printers;
    // The target of overBuffer() and of some tests' own parameters. Setting length to 0 empties it
    // but keeps its memory for the next printer.
    ByteBuffer buffer{};

    // The order matters: the printers may still write into the buffer, and freeing its bytes still
    // needs the engine, so the base class comes last.
    void TearDown() override {
        destroyPrinters();
        CoreServices_free(engine, buffer.bytes);
        test::PrinterTest::TearDown();
    }
    // Printers flush into their targets when destroyed: a test whose target
    // lives on its stack destroys them first.
    void destroyPrinters() {
        for (TextPrinter* p : printers) TypeRegistry_destroyObject(engine, p);
        printers.clear();
    }
    // The size goes to the engine along with the parameters and helps to choose the constructor;
    // one that fits none is refused. A refused printer comes back as null and is not listed, so
    // tests of refusals need no cleanup.
    TextPrinter* create(const void* params, uint64_t size) {
        auto* p = static_cast<TextPrinter*>(
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kTextPrinterTypeId), params, size));
        if (p) printers.push_back(p);
        return p;
    }
    // Without a codec the buffer receives UTF-8. Printers made one after another share the buffer
    // and live until TearDown, so each test flushes before it reads the bytes, and nothing of an
    // older printer is left to mix in.
    TextPrinter* overBuffer(uint32_t lineEnd, const CharsetCodec* codec = nullptr) {
        PrinterParams params{kPrinterToBuffer, &buffer, codec, lineEnd, 0, 0};
        return create(&params, sizeof params);
    }
    const CharsetCodec* codec(int32_t id) { return CharsetRegistry_byId(engine, id); }
    // A charset object named as the registry names it, with a reference.
    ObjectReference* charsetReference(const char* name) {
        void* charset =
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kCharsetTypeId), name, 8);
        EXPECT_NE(charset, nullptr);
        // Null after a failed creation, which the check above has already reported. The caller
        // releases the reference.
        return charset ? ReferenceTable_makeReference(engine, charset, kReferenceExternal) : nullptr;
    }
};

TEST_F(TextPrinterTest, LineEndsAndIndentation) {
    struct Mode {
        uint32_t lineEnd;
        int32_t indent;
        const char* expected;
    };
    // Line end 3 is none of the named ones and drops line feeds altogether, giving "abc". In the
    // indented modes the empty line gets no spaces: "b\r\n\r\n  c" and not "b\r\n  \r\n  c".
    const Mode modes[] = {
        {kLineEndLf, 0, "a\nb\n\nc"},         {kLineEndCrLf, 0, "a\r\nb\r\n\r\nc"},
        {kLineEndCr, 0, "a\rb\r\rc"},         {3, 0, "abc"},
        {kLineEndCrLf, 2, "  a\r\n  b\r\n\r\n  c"}, {kLineEndLf, 1, " a\n b\n\n c"},
    };
    for (const Mode& mode : modes) {
        buffer.length = 0;
        TextPrinter* p = overBuffer(mode.lineEnd);
        ASSERT_NE(p, nullptr);
        // Each call adds one level, which is one space in these printers.
        for (int32_t i = 0; i < mode.indent; ++i) TextPrinter_indent(engine, p);
        // The line feeds arrive by different ways, in the format itself and through putChar, and
        // must be translated alike. The one from putChar makes the empty line.
        TextPrinter_printf(engine, p, "a\n%s\n", "b");
        TextPrinter_putChar(engine, p, 10);
        TextPrinter_putCodePoint(engine, p, 'c');
        TextPrinter_flush(engine, p);
        EXPECT_EQ(Bytes_of(buffer), mode.expected) << "line end " << mode.lineEnd << ", indent " << mode.indent;
    }
}

// Text known to pass unchanged skips the check but keeps the line ends and
// the indentation, also across calls and on the codec path.
TEST_F(TextPrinterTest, UncheckedTextComesOutAsWrittenText) {
    // Pieces end before, at and after line feeds, so the printer has to remember between calls
    // whether it stands at a line start. Each piece holds whole, valid UTF-8 characters, which the
    // unchecked call relies on.
    const std::vector<std::string> pieces = {"a\nb\n", "\n", "caf\xC3\xA9", "\n\nc",
                                             std::string(300, 'r') + "\n" + "s"};
    struct Mode {
        uint32_t lineEnd;
        int32_t indent;
        const CharsetCodec* codec;
    };
    const Mode modes[] = {{kLineEndLf, 0, nullptr},   {kLineEndCrLf, 0, nullptr}, {kLineEndLf, 2, nullptr},
                          {kLineEndCr, 1, nullptr},   {kLineEndLf, 0, codec(kCharsetUtf16Le)}};
    for (const Mode& mode : modes) {
        // out[0] comes from the checked write and serves as the expected text for out[1].
        std::string out[2];
        for (int unchecked = 0; unchecked < 2; ++unchecked) {
            buffer.length = 0;
            TextPrinter* p = overBuffer(mode.lineEnd, mode.codec);
            ASSERT_NE(p, nullptr);
            for (int32_t i = 0; i < mode.indent; ++i) TextPrinter_indent(engine, p);
            for (const std::string& piece : pieces) {
                if (unchecked)
                    TextPrinter_writeUnchanged(engine, p, reinterpret_cast<const uint8_t*>(piece.data()),
                                               uint32_t(piece.size()));
                else
                    TextPrinter_write(engine, p, piece.data(), int32_t(piece.size()));
            }
            TextPrinter_flush(engine, p);
            out[unchecked] = Bytes_of(buffer);
        }
        EXPECT_EQ(Hex_of(out[1]), Hex_of(out[0])) << "line end " << mode.lineEnd << ", indent " << mode.indent;
    }
}

TEST_F(TextPrinterTest, EveryWayOfWritingTranslatesLineFeedsButTheRawOnes) {
    // Both line end and indentation are set, so a call that skips either of them shows in the
    // result.
    TextPrinter* p = overBuffer(kLineEndCrLf);
    TextPrinter_indent(engine, p);
    TextPrinter_write(engine, p, "x\ny", 3);
    TextPrinter_putCodePoint(engine, p, 10);
    // At a line start even a raw character gets the indentation, but its line feed gains no
    // carriage return: " \n".
    TextPrinter_putCharRaw(engine, p, 10);
    // No space comes before the 'z': a raw line feed does not count as the start of a new line.
    // The newLine after it still writes "\r\n".
    TextPrinter_writeRaw(engine, p, reinterpret_cast<const uint8_t*>("z\n"), 2);
    TextPrinter_newLine(engine, p);
    TextPrinter_unindent(engine, p);
    TextPrinter_unindent(engine, p);  // not below 0
    TextPrinter_printf(engine, p, "%c%s", 10, "w");
    // A length of 0 writes nothing, whatever the pointer holds.
    TextPrinter_write(engine, p, "ignored", 0);
    TextPrinter_flush(engine, p);
    EXPECT_EQ(Bytes_of(buffer), " x\r\n y\r\n \nz\n\r\n\r\nw");
    EXPECT_EQ(p->indentLevel, 0);
}

// UTF-8 text written in bulk comes out as the UTF-8 codec decodes and
// writes it code point by code point: a surrogate in three bytes, U+FFFE
// and U+FFFF become the replacement (26), malformed bytes U+FFFD.
TEST_F(TextPrinterTest, EveryFastRoadWritesUtf8AsTheCodecDoes) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"a\xED\xA0\x80" "b", "a\x1A" "b"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\x1A\x1A"},
        {"x\x80y", "x\xEF\xBF\xBDy"},
        {"end \xE2\x82", "end \xEF\xBF\xBD"},
        {"\xE2\n\xED\xBF\xBF.", "\xEF\xBF\xBD\n\x1A."},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
        {std::string(40, 'q') + "\xED\xB0\x80" + std::string(300, 'r'), std::string(40, 'q') + "\x1A" + std::string(300, 'r')},
        // Long texts go in pieces: one ends inside this two-byte form.
        {std::string(16383, 'a') + "\xC3\xA9\xED\xA0\x80", std::string(16383, 'a') + "\xC3\xA9\x1A"},
    };
    const CharsetCodec* utf8 = codec(kCharsetUtf8);
    using Road = void (*)(EngineCore*, TextPrinter*, const std::string&, const CharsetCodec*);
    // Each road prints the same text in another way, and the last one is the reference: it decodes
    // with the codec and puts single code points. The lambdas capture nothing, so they convert to
    // plain function pointers.
    const std::pair<const char*, Road> roads[] = {
        {"write", [](EngineCore* e, TextPrinter* p, const std::string& t, const CharsetCodec*) {
             TextPrinter_write(e, p, t.data(), int32_t(t.size()));
         }},
        {"%s", [](EngineCore* e, TextPrinter* p, const std::string& t, const CharsetCodec*) {
             // Ends at the first NUL, so no case may contain one.
             TextPrinter_printf(e, p, "%s", t.c_str());
         }},
        {"%zs", [](EngineCore* e, TextPrinter* p, const std::string& t, const CharsetCodec*) {
             TextPrinter_printf(e, p, "%zs", t.data(), uint32_t(t.size()));
         }},
        {"literal", [](EngineCore* e, TextPrinter* p, const std::string& t, const CharsetCodec*) {
             // The text is the format itself, which works only as long as no case contains a '%'.
             TextPrinter_printf(e, p, t.c_str());
         }},
        {"code points", [](EngineCore* e, TextPrinter* p, const std::string& t, const CharsetCodec* c) {
             // A view on the string's own bytes, not a copy. The cast drops const because
             // ByteBuffer has no read-only form; the buffer must not be freed or appended to.
             ByteBuffer view{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()),
                             uint32_t(t.size())};
             // Decoding starts at offset 0, and next() moves the offset on until the view is used
             // up.
             CodecIterator it{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
             while (it.offset < view.length) TextPrinter_putCodePoint(e, p, c->next(e, &view, &it));
         }},
    };
    // For "\xE2\n\xED\xBF\xBF." the line feed cuts the three-byte form short, so the E2 alone
    // becomes U+FFFD and the line feed survives; the surrogate after it becomes one 1A and not
    // three.
    for (const Case& c : cases) {
        for (const auto& [name, road] : roads) {
            buffer.length = 0;
            TextPrinter* p = overBuffer(kLineEndLf);
            road(engine, p, c.text, utf8);
            TextPrinter_flush(engine, p);
            EXPECT_EQ(Hex_of(Bytes_of(buffer)), Hex_of(c.expected)) << name << " of " << Hex_of(c.text);
        }
    }
    // Raw bytes keep their line feeds and follow the same rules.
    buffer.length = 0;
    // CRLF is chosen so that a translated line feed would show: the three bytes of U+FFFE become
    // 1A, and the line feed stays alone.
    TextPrinter* p = overBuffer(kLineEndCrLf);
    TextPrinter_writeRaw(engine, p, reinterpret_cast<const uint8_t*>("\xEF\xBF\xBE\n"), 4);
    TextPrinter_flush(engine, p);
    EXPECT_EQ(Bytes_of(buffer), "\x1A\n");
}

TEST_F(TextPrinterTest, PrintDoubleUsesTheDefaultPrecision) {
    TextPrinter* p = overBuffer(kLineEndLf);
    // -1 takes the default, 8 decimals here, and the 2 below overrides it for one call.
    TextPrinter_printDouble(engine, p, 1.0 / 3, -1);
    TextPrinter_putChar(engine, p, ' ');
    TextPrinter_printDouble(engine, p, 1.0 / 3, 2);
    TextPrinter_flush(engine, p);
    EXPECT_EQ(Bytes_of(buffer), "0.33333333 0.33");
}

TEST_F(TextPrinterTest, BufferInAnotherCharsetKeepsItsTextAndTakesCodePoints) {
    // The letter x as one little-endian UTF-16 unit, already in the buffer before the printer is
    // made.
    const uint8_t before[] = {'x', 0};
    ASSERT_TRUE(ByteBuffer_append(engine, 2, &buffer, before, 2));
    TextPrinter* p = overBuffer(kLineEndCrLf, codec(kCharsetUtf16Le));
    ASSERT_NE(p, nullptr);
    // The printer begins at a line start of its own although the buffer already has text, so the
    // space lands after the x.
    TextPrinter_indent(engine, p);
    TextPrinter_printf(engine, p, "\u00e9\u20ac%d\n", 7);
    TextPrinter_flush(engine, p);
    // The length is given because the text is full of NULs: seven units, 14 bytes. The literal is
    // split before the 7, which would otherwise be read as part of the escape \x20.
    const std::string expected("x\0 \0\xE9\0\xAC\x20"
                               "7\0\r\0\n\0",
                               14);
    EXPECT_EQ(Bytes_of(buffer), expected);
    // A whole UTF-16 zero unit, two bytes, follows the text without being counted in the length.
    EXPECT_EQ(buffer.bytes[buffer.length], 0);
    EXPECT_EQ(buffer.bytes[buffer.length + 1], 0);
    EXPECT_EQ(TextPrinter_getCodec(engine, p), codec(kCharsetUtf16Le));
}

TEST_F(TextPrinterTest, StreamTargetGetsLongTextWholeAndInOrder) {
    std::string expected;
    // Makes 1090 bytes: 10 numbers of one digit, 90 of two and 200 of three, each with a comma.
    for (int i = 0; i < 300; ++i) expected += std::to_string(i) + ",";
    std::vector<uint8_t> memory(expected.size() + 8);
    MemoryOutputStream stream;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &stream, memory.data(), memory.size()));
    // The 1 turns automatic flushing on, so the memory can be compared below without a call to
    // flush.
    PrinterParams params{kPrinterToStream, &stream, nullptr, kLineEndLf, 1, 0};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 300; ++i) TextPrinter_printf(engine, p, "%d,", i);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.data()), stream.position), expected);
    EXPECT_TRUE(TextPrinter_isOk(engine, p));
    // The stream is on this test's stack and would be gone by TearDown, while a printer flushes
    // into its target when destroyed.
    destroyPrinters();
    InPlace_destroy(engine, &stream);
}

TEST_F(TextPrinterTest, AFailedOutputStopsThePrinterForGood) {
    uint8_t memory[4];
    MemoryOutputStream stream;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &stream, memory, sizeof memory));
    PrinterParams params{kPrinterToStream, &stream, nullptr, kLineEndLf, 0, 0};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    TextPrinter_printf(engine, p, "%s", "too long for four bytes");
    EXPECT_TRUE(TextPrinter_isOk(engine, p));  // still in the printer's buffer
    // Only now do the 23 bytes meet the 4 bytes of memory, so the failure shows here and not at
    // the printf.
    TextPrinter_flush(engine, p);
    EXPECT_FALSE(TextPrinter_isOk(engine, p));
    EXPECT_NE(lastError(), QU_ERR_NONE);  // the stream's own code stays
    // With the code cleared, the check after the next printf can show that a stopped printer
    // reports nothing new.
    clearError();
    uint64_t position = stream.position;
    TextPrinter_printf(engine, p, "more");
    TextPrinter_flush(engine, p);
    EXPECT_EQ(stream.position, position);
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    // A null printer counts as not ok, and printing to it does nothing.
    EXPECT_FALSE(TextPrinter_isOk(engine, nullptr));
    TextPrinter_printf(engine, nullptr, "nothing");
    destroyPrinters();
    InPlace_destroy(engine, &stream);
}

TEST_F(TextPrinterTest, StorageTargets) {
    auto* storage = static_cast<Storage*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId)));
    ASSERT_NE(storage, nullptr);
    PrinterParams params{kPrinterToStorage, storage, nullptr, kLineEndCrLf, 0, 0};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    TextPrinter_printf(engine, p, "a\nb");
    TextPrinter_flush(engine, p);

    // A held storage in UTF-16BE: the printer keeps the storage alive.
    ObjectReference* storageRef = ReferenceTable_makeReference(engine, storage, kReferenceExternal);
    ObjectReference* charsetRef = charsetReference("UTF-16BE");
    ASSERT_NE(storageRef, nullptr);
    PrinterStorageParams held{storageRef, charsetRef, kLineEndLf};
    TextPrinter* q = create(&held, sizeof held);
    ASSERT_NE(q, nullptr);
    // The one internal count belongs to q. The first printer, made from the plain pointer, holds
    // none, so the test itself must keep the storage alive for it.
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, storage)), 1u);
    EXPECT_EQ(q->autoFlush, 0);
    TextPrinter_printf(engine, q, "\u00e9\n");
    TextPrinter_flush(engine, q);

    char bytes[16] = {};
    // Writing left the position at the end, and the read starts from the position.
    ASSERT_TRUE(Storage_seek(engine, storage, 0, kSeekFromStart));
    uint64_t n = Storage_read(engine, storage, bytes, sizeof bytes);
    // Eight bytes: four of UTF-8 from p, then the two UTF-16BE units 00 E9 and 00 0A from q, which
    // went on where p had stopped.
    EXPECT_EQ(std::string(bytes, n), std::string("a\r\nb\0\xE9\0\n", 8));
    // q was created last, so it is the last entry. It leaves the list because it is destroyed by
    // hand on the next line.
    printers.erase(printers.end() - 1);
    TypeRegistry_destroyObject(engine, q);
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, storage)), 0u);
    EXPECT_TRUE(ReferenceTable_release(engine, charsetRef, true));
    // p also has to go before the storage, into which it flushes; the storage's reference is
    // released after that.
    printers.clear();
    TypeRegistry_destroyObject(engine, p);
    EXPECT_TRUE(ReferenceTable_release(engine, storageRef, true));
}

// Collects what the printer hands to its callback. The printer gets a pointer to it as the
// callback's last argument, so it has to outlive the writing.
struct Collected {
    std::string text;
    bool refuse = false;
    // Returns how many bytes were taken. Taking all of them is success; 0 for a text that is not
    // empty makes the printer fail.
    static uint64_t write(const void* bytes, uint64_t n, void* self) {
        auto* c = static_cast<Collected*>(self);
        if (c->refuse) return 0;
        c->text.append(static_cast<const char*>(bytes), n);
        return n;
    }
};

TEST_F(TextPrinterTest, CallbackTargetFlushesAfterEveryPrintf) {
    Collected collected;
    ObjectReference* charsetRef = charsetReference("ISO-8859-1");
    PrinterCallbackParams params{Collected::write, &collected, charsetRef, kLineEndLf};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    TextPrinter_printf(engine, p, "caf\u00e9 %d", 1);
    // The text is there without a call to flush, and the é is one byte, so it was encoded before
    // the callback saw it.
    EXPECT_EQ(collected.text, "caf\xE9 1");
    collected.refuse = true;
    TextPrinter_printf(engine, p, "x");
    EXPECT_FALSE(TextPrinter_isOk(engine, p));
    EXPECT_TRUE(ReferenceTable_release(engine, charsetRef, true));
}

// The write callback is the caller's: a missing one is refused when the
// printer is made, and one that throws is stopped where the engine calls it.
TEST_F(TextPrinterTest, CallbackTargetGuardsTheCallersCallback) {
    ObjectReference* charsetRef = charsetReference("UTF-8");
    PrinterCallbackParams missing{nullptr, nullptr, charsetRef, kLineEndLf};
    EXPECT_EQ(create(&missing, sizeof missing), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_CALLBACK);

    auto throwing = [](const void*, uint64_t, void*) -> uint64_t { throw 42; };
    PrinterCallbackParams params{throwing, nullptr, charsetRef, kLineEndLf};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    // Removes the code of the refused creation above. It is the same code that the throwing
    // callback has to set, so otherwise the last check could pass without it.
    clearError();
    EXPECT_NO_THROW(TextPrinter_printf(engine, p, "text %d", 1));
    EXPECT_FALSE(TextPrinter_isOk(engine, p));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_CALLBACK);
    EXPECT_TRUE(ReferenceTable_release(engine, charsetRef, true));
}

TEST_F(TextPrinterTest, TextWriterTarget) {
    uint8_t memory[16] = {};
    MemoryOutputStream stream;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &stream, memory, sizeof memory));
    TextWriter writer;
    // The writer does the encoding, so the printer gets no codec of its own; the line ends remain
    // the printer's work.
    ASSERT_TRUE(TextWriter_init(engine, &writer, &stream.base, codec(kCharsetIso8859_1), 0));
    PrinterParams params{kPrinterToTextWriter, &writer, nullptr, kLineEndCrLf, 1, 0};
    TextPrinter* p = create(&params, sizeof params);
    ASSERT_NE(p, nullptr);
    TextPrinter_printf(engine, p, "\u00e9\n%s", "b");
    // No flush is needed because of the 1 in the parameters, which carries the text through the
    // writer to the stream.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory), stream.position), "\xE9\r\nb");
    EXPECT_TRUE(TextPrinter_isOk(engine, p));
    // Printer, writer and stream are taken down in this order, since each writes into the next.
    printers.clear();
    TypeRegistry_destroyObject(engine, p);
    InPlace_destroy(engine, &writer);
    destroyPrinters();
    InPlace_destroy(engine, &stream);
}

TEST_F(TextPrinterTest, ConstructionRefusals) {
    PrinterParams params{kPrinterToBuffer, &buffer, nullptr, kLineEndLf, 0, 0};
    // No constructor takes parameters of 12 bytes, so the fields are not what is refused here.
    EXPECT_EQ(create(&params, 12), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    // The size now fits, but a held storage needs PrinterStorageParams, so this kind is refused
    // here.
    params.kind = kPrinterToHeldStorage;
    EXPECT_EQ(create(&params, sizeof params), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);

    ObjectReference* charsetRef = charsetReference("UTF-8");
    auto* storage = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId));
    ObjectReference* storageRef = ReferenceTable_makeReference(engine, storage, kReferenceExternal);
    // A live reference of the wrong type: the charset stands where a storage is expected.
    PrinterStorageParams notStorage{charsetRef, nullptr, kLineEndLf};
    EXPECT_EQ(create(&notStorage, sizeof notStorage), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    // The storage is accepted before the charset is found to be wrong, so the failed construction
    // has to give back what it already held. The count of 0 below checks that.
    PrinterStorageParams notCharset{storageRef, storageRef, kLineEndLf};
    EXPECT_EQ(create(&notCharset, sizeof notCharset), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, storage)), 0u);  // given back
    // This engine has no default charset.
    PrinterStorageParams noDefault{storageRef, nullptr, kLineEndLf};
    EXPECT_EQ(create(&noDefault, sizeof noDefault), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);
    Collected collected;
    PrinterCallbackParams callback{Collected::write, &collected, storageRef, kLineEndLf};
    EXPECT_EQ(create(&callback, sizeof callback), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_TRUE(ReferenceTable_release(engine, storageRef, true));
    EXPECT_TRUE(ReferenceTable_release(engine, charsetRef, true));
}

TEST_F(TextPrinterTest, ObjectsThatPrintThemselves) {
    // The engine has to know the type before a sample can be printed as an object, and it is taken
    // out again at the end, after the reference is gone.
    ASSERT_TRUE(TypeRegistry_register(engine, &kPrintableSampleRecord));
    PrintableSample sample{&kPrintableSampleMethods, "name"};
    EXPECT_EQ(format("[%p]", &sample), "[<name>]");
    // The width counts the whole output of the object: "<name>" has 6 characters, so 2 spaces come
    // first.
    EXPECT_EQ(format("[%8p]", &sample), "[  <name>]");
    // The precision cuts that output to "<na", and the field is then filled with 5 spaces on the
    // right.
    EXPECT_EQ(format("[%-8.3p]", &sample), "[<na     ]");
    ObjectReference* reference = ReferenceTable_makeReference(engine, &sample, kReferenceBorrowed);
    ASSERT_NE(reference, nullptr);
    // %!p takes the reference where %p takes the object itself, and both print alike.
    EXPECT_EQ(format("[%!p]", reference), "[<name>]");

    const uint8_t before[] = {'x'};
    ASSERT_TRUE(ByteBuffer_append(engine, 1, &buffer, before, 1));
    // Appends to what the buffer already holds and returns the text from its beginning, closed by
    // a NUL.
    const char* text = TextPrinter_printObject(engine, nullptr, &sample, &buffer);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "x<name>");
    // Unlike %p, which falls back to the address, this call refuses an object that cannot print
    // itself.
    EXPECT_EQ(TextPrinter_printObject(engine, nullptr, printer, &buffer), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    EXPECT_TRUE(ReferenceTable_release(engine, reference, false));  // borrowed: only the engine drops it
    TypeRegistry_unregister(engine, &kPrintableSampleRecord);
}

TEST_F(TextPrinterTest, NoMemoryForTheTextClearsOkForGood) {
    // From here on the test's allocator refuses requests, until -1 turns that off again.
    test::CountingMemory::failAfter = 0;
    // 400 bytes in all, printed in small steps so that the text has to grow and the refusal is
    // met.
    for (int i = 0; i < 40; ++i) TextPrinter_printf(engine, text(), "%s", "0123456789");
    test::CountingMemory::failAfter = -1;
    EXPECT_FALSE(TextPrinter_isOk(engine, text()));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    // Clearing empties the text but does not make the printer usable again: the "x" below must not
    // appear, although there is memory once more.
    StringPrinter_clear(engine, printer);
    TextPrinter_printf(engine, text(), "x");
    EXPECT_FALSE(TextPrinter_isOk(engine, text()));
    EXPECT_EQ(printer->text.length, 0u);
}

}  // namespace
}  // namespace qu
