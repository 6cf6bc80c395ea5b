// The engine's string (EngineString, type 34): encoded bytes together with
// the codec they are encoded in. Strings carry no reference count; they live
// on the caller's stack, in caller structures, or are made through the type
// registry and destroyed by whoever made them.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "base/charset/codec_support.h"
#include "base/unicode/unicode_data.h"
#include "core/memory/byte_buffer.h"
#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kEngineStringTypeId = QU_TYPE_ENGINE_STRING;
constexpr uint32_t kEngineStringVersion = ClassKit_version(1, 2);

using ::EngineString;

using ::StringIterator;

inline bool StringIterator_hasNext(const StringIterator* it) { return it->position.offset < it->buffer->length; }
inline uint32_t StringIterator_next(EngineCore* engine, StringIterator* it) {
    return it->codec->next(engine, it->buffer, &it->position);
}

// Constructors (the class's constructor table) and destructor.
bool EngineString_construct(EngineCore* engine, void* string);
bool EngineString_copy(EngineCore* engine, void* target, const void* source);
// The parameter block is exactly one `const CharsetCodec*`.
bool EngineString_createWithCharset(EngineCore* engine, void* string, const void* params, uint64_t size);
void EngineString_destroy(EngineCore* engine, void* string);

// A string made through the type registry in the codec; NULL with the error
// recorded. The caller destroys it with TypeRegistry_destroyObject.
EngineString* EngineString_new(EngineCore* engine, const CharsetCodec* codec);

// ---- Public functions, slots 0 to 11 ---------------------------------------
const uint8_t* EngineString_cString(EngineCore* engine, EngineString* string);
void EngineString_clear(EngineCore* engine, EngineString* string);
bool EngineString_appendBytes(EngineCore* engine, EngineString* string, const ByteBuffer* source,
                              const CharsetCodec* sourceCodec);
bool EngineString_appendCodePoint(EngineCore* engine, EngineString* string, uint32_t codePoint);
bool EngineString_encodeInto(EngineCore* engine, const EngineString* string, ByteBuffer* target,
                             const CharsetCodec* targetCodec);
bool EngineString_equals(EngineCore* engine, const EngineString* a, const EngineString* b);
StringIterator EngineString_begin(EngineCore* engine, const EngineString* string);
StringIterator EngineString_beginWithReplacement(EngineCore* engine, const EngineString* string);
uint32_t EngineString_codePointCount(EngineCore* engine, const EngineString* string);
GraphemeIterator EngineString_beginGraphemes(EngineCore* engine, const EngineString* string);
uint32_t EngineString_graphemeCount(EngineCore* engine, const EngineString* string);

// ---- Public functions, slots 12 to 24 (normalization, case, distance) ------
bool EngineString_decompose(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec);
bool EngineString_normalize(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                            uint32_t tagMask, ByteBuffer* target, const CharsetCodec* targetCodec);
EngineString* EngineString_newDecomposed(EngineCore* engine, const EngineString* string, uint32_t tagMask);
EngineString* EngineString_newNormalized(EngineCore* engine, const EngineString* string, uint32_t tagMask);
EngineString* EngineString_toUpper(EngineCore* engine, const EngineString* string);
EngineString* EngineString_toLower(EngineCore* engine, const EngineString* string);
EngineString* EngineString_toTitle(EngineCore* engine, const EngineString* string);
EngineString* EngineString_reserved(EngineCore* engine, const EngineString* string);
EngineString* EngineString_toUpperForLanguage(EngineCore* engine, const EngineString* string, uint32_t language);
EngineString* EngineString_toLowerForLanguage(EngineCore* engine, const EngineString* string, uint32_t language);
EngineString* EngineString_toTitleForLanguage(EngineCore* engine, const EngineString* string, uint32_t language);
uint32_t EngineString_editDistance(EngineCore* engine, const EngineString* a, const EngineString* b,
                                   uint8_t ignoreWhiteSpace, uint8_t ignoreCase, uint8_t ignoreDiacritics,
                                   uint32_t insertCost, uint32_t deleteCost, uint32_t substituteCost,
                                   uint32_t language);
EngineString* EngineString_removeDiacritics(EngineCore* engine, const EngineString* string);

using ::EngineStringFunctions;

extern const EngineStringFunctions EngineString_functions;
extern const TypeRecord EngineString_typeRecord;

}  // namespace qu
