/*
 * Collects printed text in a byte buffer held inside the printer object. Both constructors end in
 * `StringPrinter_init`, which points the TextPrinter base at that buffer, and the methods in the
 * table here then add code points and bytes to it. `bufferPosition.offset` is where the next
 * output goes and has to follow the buffer's length. The base can hold back bytes of its own, so
 * `getText` and `clear` flush before they touch the buffer.
 */
#include "core/text/string_printer.h"

#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/api/printer_entry_points.h"
#include "core/stream/stream_base.h"
#include "core/text/text_printer_output.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

StringPrinter* self(TextPrinter* printer) { return reinterpret_cast<StringPrinter*>(printer); }

bool StringPrinter_encodeCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint) {
    // A copy, because the codec takes start and position by address. Both name the same offset, so
    // no existing text lies between them.
    uint32_t start = p->bufferPosition.offset;
    return p->codec->replace(engine, &self(p)->text, &start, &p->bufferPosition, &codePoint, 1);
}

bool StringPrinter_writeBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    ByteBuffer* text = &self(p)->text;
    if (!ByteBuffer_append(engine, 1, text, bytes, n)) return false;
    // The append moves the length but not the printer's position; without this the next encoded
    // code point would start at the old offset.
    p->bufferPosition.offset = text->length;
    return true;
}

bool StringPrinter_flushTarget(EngineCore* engine, TextPrinter* p) {
    p->codec->terminate(engine, &self(p)->text);
    return true;
}

bool StringPrinter_init(EngineCore* engine, void* object, const CharsetCodec* codec, uint32_t lineEnd) {
    auto* s = static_cast<StringPrinter*>(object);
    // Must be empty before the base constructor runs, which passes the buffer to the codec's
    // `init` and takes its length as the first write offset.
    s->text = ByteBuffer{};
    // A null codec becomes UTF-8 in the base, and the final 0 keeps the base's default precision.
    PrinterParams params{kPrinterToBuffer, &s->text, codec, lineEnd, 1, 0};
    return TextPrinter_construct(engine, object, &params, sizeof params);
}

const TextPrinterMethods StringPrinter_methodTable = {
    {StringPrinter_destroy, &StringPrinter_typeRecord},
    StringPrinter_encodeCodePoint,
    StringPrinter_writeBytes,
    StringPrinter_flushTarget,
};
const ConstructorTable StringPrinter_constructors = {StringPrinter_constructDefault, nullptr, StringPrinter_construct};

}  // namespace

bool StringPrinter_constructDefault(EngineCore* engine, void* object) {
    return StringPrinter_init(engine, object, nullptr, kLineEndLf);
}

bool StringPrinter_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!params || size != sizeof(StringPrinterParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const StringPrinterParams*>(params);
    if (p->lineEnd > kLineEndCr) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    const Charset* charset = EngineCharset_resolve(engine, p->charset, QU_ERR_INVALID_OBJECT_KIND);
    return charset && StringPrinter_init(engine, object, charset->codec, p->lineEnd);
}

void StringPrinter_destroy(EngineCore* engine, void* object) {
    // The base goes first because its destructor still flushes into `text`; the bytes may be freed
    // only after that.
    TextPrinter_destroy(engine, object);
    auto* s = static_cast<StringPrinter*>(object);
    CoreServices_free(engine, s->text.bytes);
    s->text = ByteBuffer{};
}

void StringPrinter_clear(EngineCore* engine, StringPrinter* printer) {
    if (!printer) return;
    // Bytes still held by the base would otherwise turn up in the buffer after it was emptied. The
    // allocation is kept for the next text.
    TextPrinter_flush(engine, &printer->base);
    printer->text.length = 0;
    printer->base.bufferPosition.offset = 0;
}

const uint8_t* StringPrinter_getText(EngineCore* engine, StringPrinter* printer) {
    if (!printer) return nullptr;
    TextPrinter_flush(engine, &printer->base);
    return printer->base.codec->terminate(engine, &printer->text);
}

// Hands out the live buffer without a flush, so unlike with `getText`, output still held by the
// base may not be in it yet.
ByteBuffer* StringPrinter_getBuffer(EngineCore*, StringPrinter* printer) { return printer ? &printer->text : nullptr; }

const StringPrinterFunctions StringPrinter_functions = {
    StringPrinter_clear,
    StringPrinter_getText,
    StringPrinter_getBuffer,
    TextPrinter_getCodec,
};

const ClassTable StringPrinter_classTable =
    ClassKit_table(ClassKit_instanceSize<StringPrinter>, &StringPrinter_methodTable.header, &StringPrinter_constructors,
                   {.queryInterface = ClassKit_queryOne<kIStringPrinterTypeId, &IStringPrinter_functions>});

const TypeRecord StringPrinter_typeRecord = ClassKit_class(
    kStringPrinterTypeId, kTextPrinterTypeId, &StringPrinter_classTable, {.publicTable = &StringPrinter_functions});

}  // namespace qu
