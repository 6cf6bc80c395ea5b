// Lexer (type 221, abstract): the common base of the table-driven
// tokenizers. It owns the input (text, borrowed range or stream with
// refill), the start-condition stack and a pool of reference-counted token
// records, and builds token values.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kLexerTypeId = QU_TYPE_LEXER;
constexpr uint32_t kLexerMinimumBuffer = 512;  // plus the 0 byte
constexpr uint32_t kLexerGrowth = 128;         // at least, when a token does not fit
constexpr uint32_t kLexerBadCodePoint = 26;    // what the codec writes for what UTF-8 cannot hold

using ::Lexer;
using ::LexerFunctions;
using ::LexerMethods;
using ::LexerToken;
using ::TokenOwner;

bool Lexer_create(EngineCore* engine, void* object);
void Lexer_destroy(EngineCore* engine, void* object);

bool Lexer_scanStream(EngineCore* engine, Lexer* lexer, void* source, const uint8_t* prefix, uint32_t prefixLength);
bool Lexer_scanString(EngineCore* engine, Lexer* lexer, const uint8_t* text);
bool Lexer_scanRange(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length);
bool Lexer_fill(EngineCore* engine, Lexer* lexer, uint32_t keep);
void Lexer_resetStates(EngineCore* engine, Lexer* lexer, uint32_t state);
uint32_t Lexer_currentState(EngineCore* engine, Lexer* lexer);
bool Lexer_pushState(EngineCore* engine, Lexer* lexer, uint32_t state);
bool Lexer_popState(EngineCore* engine, Lexer* lexer);
LexerToken* Lexer_newToken(EngineCore* engine, Lexer* lexer);
void LexerToken_clearValue(EngineCore* engine, LexerToken* token);
bool LexerToken_appendBytes(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
bool LexerToken_appendCodePoint(EngineCore* engine, LexerToken* token, uint32_t codePoint);
bool LexerToken_appendUtf16Unit(EngineCore* engine, LexerToken* token, uint32_t unit);
const uint8_t* LexerToken_valueText(EngineCore* engine, LexerToken* token);
uint32_t LexerToken_valueLength(EngineCore* engine, LexerToken* token);
bool LexerToken_setText(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
bool LexerToken_setValue(EngineCore* engine, LexerToken* token, uint32_t kind, const void* value);
bool LexerToken_setStringValue(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
bool Lexer_detach(EngineCore* engine, Lexer* lexer);

LexerToken* LexerToken_retain(EngineCore* engine, void* context, LexerToken* token);
void LexerToken_release(EngineCore* engine, void* context, LexerToken* token);

// The lexer that made a token.
inline Lexer* LexerToken_lexer(const LexerToken* token) { return static_cast<Lexer*>(token->owner->context); }

inline const LexerMethods* Lexer_methods(const Lexer* lexer) {
    return reinterpret_cast<const LexerMethods*>(lexer->methods);
}

extern const LexerFunctions Lexer_functions;
extern const TypeRecord Lexer_typeRecord;

}  // namespace qu
