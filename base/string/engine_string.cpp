// Engine strings: construction, appending across charsets, comparison and
// iteration by code point and by grapheme cluster; the public table and the
// type record.
#include "base/string/engine_string.h"

#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_runs.h"
#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

EngineString* String_of(void* string) { return static_cast<EngineString*>(string); }

uint32_t String_unitSize(const EngineString* string) { return string->codec->unitSize(); }

void String_setEmpty(EngineString* string, const CharsetCodec* codec) {
    string->buffer = ByteBuffer{nullptr, 0, 0};
    string->codec = codec;
}

const MethodTable EngineString_methods = {EngineString_destroy, &EngineString_typeRecord};
const ConstructorTable EngineString_constructors = {EngineString_construct, EngineString_copy,
                                                    EngineString_createWithCharset};
const ClassTable EngineString_classTable =
    ClassKit_table(ClassKit_instanceSize<EngineString>, &EngineString_methods, &EngineString_constructors);

}  // namespace

bool EngineString_construct(EngineCore* engine, void* string) {
    if (!Object_construct(engine, string)) return false;
    String_setEmpty(String_of(string), CharsetRegistry_byId(engine, kCharsetUtf8));
    return true;
}

bool EngineString_copy(EngineCore* engine, void* target, const void* source) {
    const EngineString* from = static_cast<const EngineString*>(source);
    EngineString* to = String_of(target);
    if (!EngineString_construct(engine, target)) return false;
    if (!ByteBuffer_append(engine, String_unitSize(from), &to->buffer, from->buffer.bytes, from->buffer.length))
        return false;
    to->codec = from->codec;
    return true;
}

bool EngineString_createWithCharset(EngineCore* engine, void* string, const void* params, uint64_t size) {
    if (!params || size != sizeof(const CharsetCodec*)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const CharsetCodec* codec = *static_cast<const CharsetCodec* const*>(params);
    if (!codec) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!Object_construct(engine, string)) return false;
    String_setEmpty(String_of(string), codec);
    return true;
}

void EngineString_destroy(EngineCore* engine, void* string) {
    EngineString* s = String_of(string);
    CoreServices_free(engine, s->buffer.bytes);
    s->buffer = ByteBuffer{nullptr, 0, 0};
    Object_destroy(engine, string);
}

EngineString* EngineString_new(EngineCore* engine, const CharsetCodec* codec) {
    TypeHandle type = TypeRegistry_find(engine, kEngineStringTypeId);
    if (!type) return nullptr;
    return static_cast<EngineString*>(TypeRegistry_createWithParams(engine, type, &codec, sizeof codec));
}

const uint8_t* EngineString_cString(EngineCore* engine, EngineString* string) {
    return string->codec->terminate(engine, &string->buffer);
}

void EngineString_clear(EngineCore*, EngineString* string) { string->buffer.length = 0; }

bool EngineString_appendBytes(EngineCore* engine, EngineString* string, const ByteBuffer* source,
                              const CharsetCodec* sourceCodec) {
    if (!sourceCodec || sourceCodec->id == string->codec->id)
        return ByteBuffer_append(engine, String_unitSize(string), &string->buffer, source->bytes, source->length);
    CodecIterator from;
    sourceCodec->init(engine, source, &from);
    CodecIterator to = CodecWriter_atEnd(engine, &string->buffer, string->codec);
    // Taken once: a source that is this string's own buffer must not chase
    // the text it grows.
    const uint32_t end = source->length;
    return CodecRun_transcode(engine, source, sourceCodec, &from, end, &string->buffer, string->codec, &to);
}

bool EngineString_appendCodePoint(EngineCore* engine, EngineString* string, uint32_t codePoint) {
    CodecIterator to = CodecWriter_atEnd(engine, &string->buffer, string->codec);
    return CodecWriter_insert(engine, &string->buffer, string->codec, &to, &codePoint, 1);
}

bool EngineString_encodeInto(EngineCore* engine, const EngineString* string, ByteBuffer* target,
                             const CharsetCodec* targetCodec) {
    target->length = 0;
    CodecIterator to = CodecWriter_atEnd(engine, target, targetCodec);
    StringIterator from = EngineString_begin(engine, string);
    return CodecRun_transcode(engine, from.buffer, from.codec, &from.position, from.buffer->length, target,
                              targetCodec, &to);
}

bool EngineString_equals(EngineCore* engine, const EngineString* a, const EngineString* b) {
    if (a->codec->id == b->codec->id && a->codec->id != kCharsetUtf8)
        return a->buffer.length == b->buffer.length &&
               (a->buffer.length == 0 || std::memcmp(a->buffer.bytes, b->buffer.bytes, a->buffer.length) == 0);
    StringIterator x = EngineString_begin(engine, a);
    StringIterator y = EngineString_begin(engine, b);
    while (StringIterator_hasNext(&x) && StringIterator_hasNext(&y))
        if (StringIterator_next(engine, &x) != StringIterator_next(engine, &y)) return false;
    return !StringIterator_hasNext(&x) && !StringIterator_hasNext(&y);
}

StringIterator EngineString_begin(EngineCore* engine, const EngineString* string) {
    StringIterator it{&string->buffer, string->codec, {}};
    string->codec->init(engine, &string->buffer, &it.position);
    return it;
}

StringIterator EngineString_beginWithReplacement(EngineCore* engine, const EngineString* string) {
    StringIterator it{&string->buffer, string->codec, {0, kByteOrderNone, kTextReplacement}};
    string->codec->init(engine, &string->buffer, &it.position);
    return it;
}

uint32_t EngineString_codePointCount(EngineCore* engine, const EngineString* string) {
    StringIterator it = EngineString_begin(engine, string);
    return string->codec->advance(engine, &string->buffer, &it.position, 0xFFFFFFFFu);
}

GraphemeIterator EngineString_beginGraphemes(EngineCore* engine, const EngineString* string) {
    GraphemeIterator it;
    UnicodeData_graphemesBegin(engine, &it, &string->buffer, string->codec);
    return it;
}

uint32_t EngineString_graphemeCount(EngineCore* engine, const EngineString* string) {
    GraphemeIterator it = EngineString_beginGraphemes(engine, string);
    uint32_t count = 0;
    while (UnicodeData_graphemesHasNext(engine, &it)) {
        UnicodeData_graphemesNext(engine, &it, nullptr, 0);
        if (count < 0xFFFFFFFFu) ++count;
    }
    return count;
}

EngineString* EngineString_reserved(EngineCore*, const EngineString*) { return nullptr; }

const EngineStringFunctions EngineString_functions = {
    EngineString_cString,
    EngineString_clear,
    EngineString_appendBytes,
    EngineString_appendCodePoint,
    EngineString_encodeInto,
    EngineString_equals,
    EngineString_begin,
    EngineString_beginWithReplacement,
    EngineString_codePointCount,
    EngineString_beginGraphemes,
    EngineString_beginGraphemes,
    EngineString_graphemeCount,
    EngineString_decompose,
    EngineString_normalize,
    EngineString_newDecomposed,
    EngineString_newNormalized,
    EngineString_toUpper,
    EngineString_toLower,
    EngineString_toTitle,
    EngineString_reserved,
    EngineString_toUpperForLanguage,
    EngineString_toLowerForLanguage,
    EngineString_toTitleForLanguage,
    EngineString_editDistance,
    EngineString_removeDiacritics,
};

const TypeRecord EngineString_typeRecord =
    ClassKit_class(kEngineStringTypeId, kObjectTypeId, &EngineString_classTable,
                   {.publicTable = &EngineString_functions, .version = kEngineStringVersion});

}  // namespace qu
