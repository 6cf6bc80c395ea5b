// Lexer (type 221, abstract): the common base of the table-driven
// tokenizers. It owns the input (text, borrowed range or stream with
// refill), the start-condition stack and a pool of reference-counted token
// records, and builds token values.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>
#include <cstring>

#include "core/engine/core_services.h"
#include "document/lexer/short_copy.h"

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
LexerToken* Lexer_newToken(EngineCore* engine, Lexer* lexer);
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

// Lexer_newToken's body, inlined into the token loops: a recycled record
// (or a new one) at the head of the active list, reset.
inline LexerToken* Lexer_takeToken(EngineCore* engine, Lexer* lexer) {
    LexerToken* token = lexer->freeTokens;
    if (token) {
        lexer->freeTokens = token->next;
    } else {
        token = static_cast<LexerToken*>(CoreServices_allocateZeroed(engine, sizeof(LexerToken), 1));
        if (!token) return nullptr;
        token->owner = &lexer->owner;
    }
    token->previous = nullptr;
    token->next = lexer->active;
    if (lexer->active) lexer->active->previous = token;
    lexer->active = token;
    token->code = -1;
    token->startLine = token->startColumn = token->endLine = token->endColumn = 0;
    token->text = nullptr;
    token->textLength = 0;
    token->valueKind = 0;
    token->value = 0;
    token->valueLength = 0;
    token->referenceCount = 1;
    token->textBuffer.length = 0;
    token->valueBuffer.length = 0;
    token->pendingHighSurrogate = 0;
    return token;
}

// LexerToken_release's body: the last release moves the record to the free list.
inline void LexerToken_drop(Lexer* lexer, LexerToken* token) {
    if (!token || --token->referenceCount >= 1) return;
    if (lexer->current == token) lexer->current = nullptr;
    (token->previous ? token->previous->next : lexer->active) = token->next;
    if (token->next) token->next->previous = token->previous;
    token->previous = nullptr;
    token->next = lexer->freeTokens;
    lexer->freeTokens = token;
}

// Grows the state stack by one entry holding `state`.
bool Lexer_growStates(EngineCore* engine, Lexer* lexer, uint32_t state);

// The state-stack operations run once or twice a token: inline.
inline bool Lexer_pushState(EngineCore* engine, Lexer* lexer, uint32_t state) {
    U32Array& states = lexer->states;
    if (states.count < states.capacity) {
        states.items[states.count++] = state;
        return true;
    }
    return Lexer_growStates(engine, lexer, state);
}

inline bool Lexer_popState(EngineCore*, Lexer* lexer) {
    if (lexer->states.count == 0) return false;
    --lexer->states.count;
    return true;
}

inline void LexerToken_clearValue(EngineCore*, LexerToken* token) {
    token->valueBuffer.length = 0;
    token->valueLength = 0;
    token->pendingHighSurrogate = 0;
}

// A value of one of the eight-byte kinds (integers, reals, bool, char).
inline void LexerToken_setScalar(LexerToken* token, uint32_t kind, const void* value) {
    token->valueKind = kind;
    std::memcpy(&token->value, value, 8);
}

inline uint32_t Lexer_topState(const Lexer* lexer) { return lexer->states.items[lexer->states.count - 1]; }

// LexerToken_setText with the copy inlined when the record's buffer holds it.
inline bool LexerToken_copyText(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length) {
    ByteBuffer& buffer = token->textBuffer;
    if (buffer.bytes && length < buffer.capacity) {
        ShortCopy_bytes(buffer.bytes, bytes, length);
        buffer.bytes[length] = 0;
        buffer.length = length;
        token->text = buffer.bytes;
        token->textLength = length;
        return true;
    }
    return LexerToken_setText(engine, token, bytes, length);
}

inline const LexerMethods* Lexer_methods(const Lexer* lexer) {
    return reinterpret_cast<const LexerMethods*>(lexer->methods);
}

extern const LexerFunctions Lexer_functions;
extern const TypeRecord Lexer_typeRecord;

}  // namespace qu
