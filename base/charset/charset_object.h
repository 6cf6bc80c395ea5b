// Charset objects (Charset, type 101): one codec with the replacement
// character written for what the charset cannot encode. Callers hand text
// in and out as MemoryStreamParams in a charset; the engine keeps one
// default charset (UTF-8 once the engine is made).
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "base/charset/charset_codec.h"
#include "base/string/engine_string.h"
#include "core/engine/engine_charset.h"
#include "core/object/ref_counted_object.h"

namespace qu {

constexpr uint32_t kCharsetVersion = 0x02000000u;
constexpr uint32_t kICharsetTypeId = 151;
constexpr uint32_t kICharsetVersion = 0x02000001u;
constexpr uint64_t kTextUnknownSize = ~uint64_t(0);  // text that ends at its first zero code unit

struct Charset {
    RefCountedObject base;
    uint32_t replacement;
    const CharsetCodec* codec;
};
static_assert(offsetof(Charset, replacement) == 16 && offsetof(Charset, codec) == 24, "Charset layout");
static_assert(sizeof(Charset) == 32, "Charset layout");

// Charset_decode flags.
enum CharsetDecodeFlags : uint32_t {
    kDecodeAllowEmpty = 1,
    kDecodeReplaceUndecodable = 2,
    kDecodeCompose = 4,
    kDecodeCopySameCodec = 8,
};

// Language tags as SpecialCasingLanguage values; 0xFFFFFFFF when the tag
// cannot be decoded (the error is recorded).
constexpr uint32_t kNoLanguage = 0xFFFFFFFFu;

// Constructors and destructor.
bool Charset_createDefault(EngineCore* engine, void* charset);
// params is the charset name itself (NUL-terminated; NULL gives UTF-8) and
// size must be 8.
bool Charset_create(EngineCore* engine, void* charset, const void* params, uint64_t size);
void Charset_destroy(EngineCore* engine, void* charset);

// ---- Public functions (ServiceDispatch slot 14) -----------------------------
uint32_t Charset_getReplacementCharacter(EngineCore* engine, const Charset* charset);
bool Charset_setReplacementCharacter(EngineCore* engine, Charset* charset, uint32_t codePoint);
bool Charset_transcode(EngineCore* engine, const Charset* from, const MemoryStreamParams* source, const Charset* to,
                       MemoryStreamParams* target);
Charset* Charset_getDefault(EngineCore* engine, uint8_t required);
void Charset_setDefault(EngineCore* engine, Charset* charset);
uint32_t Charset_splitGraphemes(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text,
                                uint32_t* ends, int32_t maximum);
bool Charset_toUpper(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* language,
                     const MemoryStreamParams* text, MemoryStreamParams* target);
bool Charset_toLower(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* language,
                     const MemoryStreamParams* text, MemoryStreamParams* target);
EngineString* Charset_newString(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text);
bool Charset_encode(EngineCore* engine, const EngineString* string, ObjectReference* charset,
                    MemoryStreamParams* target);
bool Charset_decode(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text, ByteBuffer* target,
                    const CharsetCodec* targetCodec, uint32_t flags);
bool Charset_encodeCodec(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                         ObjectReference* charset, MemoryStreamParams* target);

// ---- Internal operations ----------------------------------------------------
bool Charset_decodeInto(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text,
                        ByteBuffer* target, const CharsetCodec* targetCodec, uint32_t flags);
bool Charset_encodeInto(EngineCore* engine, const ByteBuffer* source, const CharsetCodec* sourceCodec,
                        const Charset* charset, MemoryStreamParams* target);
// Byte length of text up to its first zero code unit of the codec's unit
// size (1, 2 or 4; 0 for any other).
uint64_t Charset_unitLength(const CharsetCodec* codec, const uint8_t* text);
uint32_t Charset_parseLanguage(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* tag);

// The charset behind a reference (NULL: the engine's default, which must
// exist: QU_ERR_INVALID_OBJECT). An object of another class records
// notCharsetError. NULL on failure.
Charset* Charset_resolve(EngineCore* engine, ObjectReference* reference, uint32_t notCharsetError);
bool Charset_isCharset(EngineCore* engine, const void* object);

// Public table, in slot order.
struct CharsetFunctions {
    uint32_t (*getReplacementCharacter)(EngineCore*, const Charset*);
    bool (*setReplacementCharacter)(EngineCore*, Charset*, uint32_t);
    bool (*transcode)(EngineCore*, const Charset*, const MemoryStreamParams*, const Charset*, MemoryStreamParams*);
    Charset* (*getDefault)(EngineCore*, uint8_t);
    void (*setDefault)(EngineCore*, Charset*);
    uint32_t (*splitGraphemes)(EngineCore*, const Charset*, const MemoryStreamParams*, uint32_t*, int32_t);
    bool (*toUpper)(EngineCore*, ObjectReference*, const MemoryStreamParams*, const MemoryStreamParams*,
                    MemoryStreamParams*);
    bool (*toLower)(EngineCore*, ObjectReference*, const MemoryStreamParams*, const MemoryStreamParams*,
                    MemoryStreamParams*);
    EngineString* (*newString)(EngineCore*, ObjectReference*, const MemoryStreamParams*);
    bool (*encode)(EngineCore*, const EngineString*, ObjectReference*, MemoryStreamParams*);
    bool (*decode)(EngineCore*, ObjectReference*, const MemoryStreamParams*, ByteBuffer*, const CharsetCodec*,
                   uint32_t);
    bool (*encodeCodec)(EngineCore*, const ByteBuffer*, const CharsetCodec*, ObjectReference*, MemoryStreamParams*);
};
static_assert(sizeof(CharsetFunctions) == 12 * sizeof(void*), "12 slots");

// ICharset: entry points for applications, the engine handle first.
// ICharsetFunctions: the interface's entry points, in the public header.

extern const CharsetFunctions Charset_functions;
extern const TypeRecord Charset_typeRecord;
extern const ICharsetFunctions ICharset_functions;
extern const TypeRecord ICharset_typeRecord;

}  // namespace qu
