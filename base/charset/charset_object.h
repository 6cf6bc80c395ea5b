// Charset objects (Charset, type 101): one codec with the replacement
// character written for what the charset cannot encode. Callers hand text
// in and out as MemoryStreamParams in a charset; the engine keeps one
// default charset (UTF-8 once the engine is made).
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "base/charset/codec_support.h"
#include "base/string/engine_string.h"
#include "core/engine/engine_charset.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kCharsetVersion = ClassKit_version(2, 0);
constexpr uint32_t kICharsetTypeId = QU_TYPE_ICHARSET;
constexpr uint32_t kICharsetVersion = ClassKit_version(2, 0, 1);
constexpr uint64_t kTextUnknownSize = ~uint64_t(0);  // text that ends at its first zero code unit

using ::Charset;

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
inline Charset* Charset_resolve(EngineCore* engine, ObjectReference* reference, uint32_t notCharsetError) {
    return EngineCharset_resolve(engine, reference, notCharsetError);
}
inline bool Charset_isCharset(EngineCore*, const void* object) { return EngineCharset_isCharset(object); }

using ::CharsetFunctions;

// ICharset: entry points for applications, the engine handle first.
// ICharsetFunctions: the interface's entry points, in the public header.

extern const CharsetFunctions Charset_functions;
extern const TypeRecord Charset_typeRecord;
extern const ICharsetFunctions ICharset_functions;
extern const TypeRecord ICharset_typeRecord;

}  // namespace qu
