// The lexer base: input sources and refill, the state stack, token records
// recycled through a free list, and token values.
#include "document/lexer/lexer.h"

#include "core/engine/error_scope.h"

#include "core/text/text_reader.h"

#include <cstring>
#include <initializer_list>

#include "base/charset/charset_registry.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/memory/growth_rule.h"
#include "core/memory/u32_array.h"
#include "core/object/object.h"
#include "core/stream/input_stream.h"
#include "core/stream/storage.h"
#include "core/text/text_printer.h"
#include "core/text/text_reader.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr int32_t kUtf8CharsetId = 5;
// Gives the scanner a valid address when there is no input: for a null range of length 0, and
// after Lexer_detach has dropped the buffer.
const uint8_t kEmptyText[1] = {0};

// Frees the bytes only when ownsBuffer is set, so a range borrowed by Lexer_scanRange stays with
// its caller. It must run before ownsBuffer is changed for the next input, because the flag has to
// describe the old buffer here.
void Lexer_freeOwnedBuffer(EngineCore* engine, Lexer* lexer) {
    if (lexer->ownsBuffer) CoreServices_free(engine, lexer->buffer.bytes);
    lexer->buffer = ByteBuffer{};
}

void Lexer_print(EngineCore* engine, Lexer* lexer, const char* format, uint32_t value) {
    if (lexer->printer) TextPrinter_printf(engine, lexer->printer, format, value);
}

// Reads one byte at a time behind `keep`. A failed read is the end of the
// stream when it records no new code or says the data ended (as memory and
// callback streams do); any other code is a read error.
bool Lexer_readBytes(EngineCore* engine, void* source, ByteBuffer* buffer, uint32_t keep) {
    auto* stream = static_cast<InputStream*>(source);
    uint32_t at = keep;
    uint32_t before = Error_current(engine);
    while (at < buffer->length) {
        if (!InputStream_readByte(engine, stream, buffer->bytes + at)) {
            uint32_t after = Error_current(engine);
            if (after != QU_ERR_NONE && after != before && after != QU_ERR_END_OF_DATA) {
                buffer->length = keep;
                return false;
            }
            break;
        }
        ++at;
    }
    buffer->length = at;
    return true;
}

bool Lexer_readStorage(EngineCore* engine, void* source, ByteBuffer* buffer, uint32_t keep) {
    uint64_t wanted = buffer->length - keep;
    uint64_t got = Storage_read(engine, static_cast<Storage*>(source), buffer->bytes + keep, wanted);
    // Testing `got` before the cast keeps the new length inside the buffer. A short read, even of
    // 0 bytes, is a success with a smaller length.
    if (got == UINT64_MAX || got > wanted) {  // all ones: the storage failed
        buffer->length = keep;
        return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    }
    buffer->length = keep + uint32_t(got);
    return true;
}

// Reports success with only the kept bytes, which TableScanner_refill sees as no new data.
// Lexer_scanStream installs it for object readers, so their whole input is the prefix.
bool Lexer_readNothing(EngineCore*, void*, ByteBuffer* buffer, uint32_t keep) {
    buffer->length = keep;
    return true;
}

// Decodes code points behind `keep` and stores them in UTF-8, so that the
// scanner reads text of any charset as it reads UTF-8 bytes. The end of the
// text ends the read; a decoding failure fails it.
bool Lexer_readText(EngineCore* engine, void* source, ByteBuffer* buffer, uint32_t keep) {
    auto* reader = static_cast<TextReader*>(source);
    // A code left by earlier work would hide the end of the text (the reader
    // records its end only when nothing is held): read with a clear record
    // and put the caller's code back afterwards.
    ErrorScope scope(engine);
    if (Error_current(engine) != QU_ERR_NONE) CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    uint32_t at = keep;
    while (at + 4 <= buffer->length) {
        uint32_t c;
        if (!TextReader_readCodePoint(engine, reader, &c)) {
            if (Error_current(engine) == QU_ERR_END_OF_DATA) break;
            buffer->length = keep;
            return false;
        }
        uint8_t* out = buffer->bytes + at;
        if (c >= 0x110000 || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
        if (c < 0x80) {
            out[0] = uint8_t(c);
            at += 1;
        } else if (c < 0x800) {
            out[0] = uint8_t(0xC0 | (c >> 6));
            out[1] = uint8_t(0x80 | (c & 0x3F));
            at += 2;
        } else if (c < 0x10000) {
            out[0] = uint8_t(0xE0 | (c >> 12));
            out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (c & 0x3F));
            at += 3;
        } else {
            out[0] = uint8_t(0xF0 | (c >> 18));
            out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
            out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[3] = uint8_t(0x80 | (c & 0x3F));
            at += 4;
        }
    }
    buffer->length = at;
    return scope.succeed(true);
}

bool Lexer_isInstance(EngineCore* engine, void* object, uint32_t typeId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    return type && Object_isInstanceOf(engine, object, type);
}

// Settles a pending high surrogate before other value bytes.
bool Token_settle(EngineCore* engine, LexerToken* token) {
    if (!token->pendingHighSurrogate) return true;
    uint32_t pending = token->pendingHighSurrogate;
    // Cleared before the append because LexerToken_appendCodePoint calls Token_settle first; with
    // the field still set, the two would call each other without end.
    token->pendingHighSurrogate = 0;
    Lexer_print(engine, LexerToken_lexer(token), "missing low surrogate after \\u%04X\n", pending);
    return LexerToken_appendCodePoint(engine, token, 0xFFFD);
}

bool Token_appendUtf8(EngineCore* engine, LexerToken* token, uint32_t c) {
    uint8_t bytes[4];
    uint32_t n;
    // A surrogate becomes the single byte 26 here, as does a value from 0x110000 up in the last
    // branch, whereas Lexer_readText writes U+FFFD for both.
    if (c >= 0xD800 && c <= 0xDFFF) c = kLexerBadCodePoint;
    if (c < 0x80) {
        bytes[0] = uint8_t(c);
        n = 1;
    } else if (c < 0x800) {
        bytes[0] = uint8_t(0xC0 | c >> 6);
        bytes[1] = uint8_t(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        // Shifts bind tighter than the masks and ors, so U+20AC gives 0xE0 | 2, 0x80 | 0x02 and
        // 0x80 | 0x2C, the bytes E2 82 AC.
        bytes[0] = uint8_t(0xE0 | c >> 12);
        bytes[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
        bytes[2] = uint8_t(0x80 | (c & 0x3F));
        n = 3;
    } else if (c < 0x110000) {
        bytes[0] = uint8_t(0xF0 | c >> 18);
        bytes[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
        bytes[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
        bytes[3] = uint8_t(0x80 | (c & 0x3F));
        n = 4;
    } else {
        bytes[0] = uint8_t(kLexerBadCodePoint);
        n = 1;
    }
    return ByteBuffer_append(engine, 1, &token->valueBuffer, bytes, n);
}

const ConstructorTable Lexer_constructors = {Lexer_create, nullptr, nullptr};
// The base supplies only its destructor and type record. The scan functions and Lexer_detach call
// the reset methods without a null check, so a concrete lexer must provide them.
const LexerMethods Lexer_baseMethods = {{Lexer_destroy, &Lexer_typeRecord}, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr};
const ClassTable Lexer_classTable =
    ClassKit_table(ClassKit_instanceSize<Lexer>, &Lexer_baseMethods.header, &Lexer_constructors);

}  // namespace

bool Lexer_create(EngineCore* engine, void* object) {
    auto* lexer = static_cast<Lexer*>(object);
    if (!Object_construct(engine, lexer)) return false;
    lexer->functions = static_cast<const LexerFunctions*>(TypeRegistry_getFunctionTable(engine, kLexerTypeId));
    lexer->utf8 = CharsetRegistry_byId(engine, kUtf8CharsetId);
    lexer->states = U32Array{};
    uint32_t zero = 0;
    // Appending state 0 also allocates the storage that Lexer_resetStates later writes without a
    // capacity check. On failure the base object built above is torn down again.
    if (!U32Array_append(engine, &lexer->states, &zero, 1)) {
        Object_destroy(engine, lexer);
        return false;
    }
    lexer->current = nullptr;
    lexer->source = nullptr;
    lexer->buffer = ByteBuffer{};
    lexer->skipBom = 1;
    lexer->ownsBuffer = 1;
    lexer->reader = nullptr;
    lexer->printer = nullptr;
    lexer->sourceName = "<>";
    // Tokens store the address of this record, and LexerToken_lexer follows its context back here,
    // so the lexer must not move while its tokens are in use.
    lexer->owner = TokenOwner{lexer, LexerToken_retain, LexerToken_release};
    lexer->active = nullptr;
    lexer->freeTokens = nullptr;
    return true;
}

void Lexer_destroy(EngineCore* engine, void* object) {
    auto* lexer = static_cast<Lexer*>(object);
    CoreServices_free(engine, lexer->states.items);
    lexer->states = U32Array{};
    // The release edits the active and free lists, so it comes before the loop that walks and
    // frees them.
    if (lexer->current) LexerToken_release(engine, lexer, lexer->current);
    Lexer_freeOwnedBuffer(engine, lexer);
    // Both lists are freed whatever the reference counts say: a token that a caller still retains
    // dies with its lexer.
    for (LexerToken* list : {lexer->active, lexer->freeTokens}) {
        for (LexerToken* token = list; token;) {
            LexerToken* next = token->next;
            CoreServices_free(engine, token->textBuffer.bytes);
            CoreServices_free(engine, token->valueBuffer.bytes);
            CoreServices_free(engine, token);
            token = next;
        }
    }
    lexer->active = lexer->freeTokens = nullptr;
    Object_destroy(engine, lexer);
}

// Starts a scan whose first input is the prefix and whose later bytes come from a reader chosen by
// the type of the source. The source pointer is stored for Lexer_fill and no reference is taken
// here, so the source has to outlive the scan. A null source or an unsupported kind fails with
// source and reader both cleared.
bool Lexer_scanStream(EngineCore* engine, Lexer* lexer, void* source, const uint8_t* prefix, uint32_t prefixLength) {
    Lexer_freeOwnedBuffer(engine, lexer);
    lexer->skipBom = lexer->ownsBuffer = 1;
    lexer->reader = nullptr;
    lexer->source = source;
    if (!source) {
        lexer->source = nullptr;
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    }
    if (Lexer_isInstance(engine, source, QU_TYPE_INPUT_STREAM)) lexer->reader = Lexer_readBytes;
    else if (Lexer_isInstance(engine, source, QU_TYPE_STORAGE)) lexer->reader = Lexer_readStorage;
    else if (Lexer_isInstance(engine, source, QU_TYPE_TEXT_READER)) lexer->reader = Lexer_readText;
    else if (Lexer_isInstance(engine, source, QU_TYPE_OBJECT_READER)) lexer->reader = Lexer_readNothing;
    else {
        lexer->source = nullptr;
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    }
    if (prefixLength && !prefix) {
        lexer->source = nullptr;
        lexer->reader = nullptr;
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    }
    // Computed in 64 bits so that the byte for the terminating 0 cannot wrap: no prefix asks for
    // 513 bytes, 1000 bytes ask for 1001, and UINT32_MAX bytes exceed the limit and fail.
    uint64_t needed = uint64_t(prefixLength > kLexerMinimumBuffer ? prefixLength : kLexerMinimumBuffer) + 1;
    if (needed > UINT32_MAX ||
        !GrowthRule_reserve(engine, lexer->buffer.bytes, lexer->buffer.capacity, needed)) {
        lexer->source = nullptr;
        lexer->reader = nullptr;
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    if (prefixLength) std::memcpy(lexer->buffer.bytes, prefix, prefixLength);
    lexer->buffer.length = prefixLength;
    lexer->buffer.bytes[prefixLength] = 0;
    // Comes last because LexerSubclass_resetToSource takes its start and end from the buffer's
    // address and length.
    return Lexer_methods(lexer)->resetToSource(engine, lexer);
}

// Scans the text in place: LexerSubclass_resetAt keeps the pointer without a copy, so the text
// must stay alive during the scan. With no reader set, Lexer_fill returns false.
bool Lexer_scanString(EngineCore* engine, Lexer* lexer, const uint8_t* text) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    Lexer_freeOwnedBuffer(engine, lexer);
    lexer->source = nullptr;
    lexer->reader = nullptr;
    lexer->skipBom = lexer->ownsBuffer = 1;
    return Lexer_methods(lexer)->resetAt(engine, lexer, text);
}

bool Lexer_scanRange(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length) {
    if (!bytes && length) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    Lexer_freeOwnedBuffer(engine, lexer);
    // The record now describes the caller's bytes; ownsBuffer goes to 0 so that they are neither
    // freed nor refilled.
    lexer->buffer = ByteBuffer{const_cast<uint8_t*>(bytes ? bytes : kEmptyText), length, length};
    lexer->skipBom = 1;
    lexer->ownsBuffer = 0;
    lexer->source = nullptr;
    lexer->reader = nullptr;
    return Lexer_methods(lexer)->resetToRange(engine, lexer, lexer->buffer.bytes, length);
}

// Refills the buffer behind its first `keep` bytes, which the caller has already moved to the
// front. True does not mean that data arrived: at the end of the input the length just equals
// `keep`. The buffer may move when it grows, so pointers into it must be rebuilt afterwards.
bool Lexer_fill(EngineCore* engine, Lexer* lexer, uint32_t keep) {
    if (!lexer->reader || !lexer->ownsBuffer || lexer->buffer.capacity == 0) return false;
    ByteBuffer* buffer = &lexer->buffer;
    buffer->length = buffer->capacity - 1;
    // The kept bytes fill the buffer, so a read could add nothing. With capacity 513, one byte is
    // set aside for the 0, and a keep of 512 reserves 640.
    if (keep >= buffer->length) {
        if (!ByteBuffer_reserve(engine, 1, buffer, buffer->length + kLexerGrowth)) {
            if (lexer->printer) TextPrinter_printf(engine, lexer->printer, "out of memory\n");
            return false;
        }
        buffer->length = buffer->capacity - 1;
    }
    if (!lexer->reader(engine, lexer->source, buffer, keep)) {
        buffer->bytes[buffer->length] = 0;
        return false;
    }
    // Looks for a byte order mark after the first successful read only. The flag is cleared even
    // if none was found, so a later EF BB BF is ordinary text.
    if (lexer->skipBom) {
        if (buffer->length >= 3 && buffer->bytes[0] == 0xEF && buffer->bytes[1] == 0xBB && buffer->bytes[2] == 0xBF) {
            std::memmove(buffer->bytes, buffer->bytes + 3, buffer->length - 3);
            buffer->length -= 3;
        }
        lexer->skipBom = 0;
    }
    buffer->bytes[buffer->length] = 0;
    return true;
}

void Lexer_resetStates(EngineCore*, Lexer* lexer, uint32_t state) {
    // The stack always keeps room for one entry (construction reserved it).
    lexer->states.items[0] = state;
    lexer->states.count = 1;
}

// Needs at least one entry on the stack; Lexer_create and Lexer_resetStates each leave exactly
// one.
uint32_t Lexer_currentState(EngineCore*, Lexer* lexer) { return lexer->states.items[lexer->states.count - 1]; }

bool Lexer_growStates(EngineCore* engine, Lexer* lexer, uint32_t state) {
    return U32Array_append(engine, &lexer->states, &state, 1);
}

LexerToken* Lexer_newToken(EngineCore* engine, Lexer* lexer) { return Lexer_takeToken(engine, lexer); }

LexerToken* LexerToken_retain(EngineCore*, void*, LexerToken* token) {
    if (token) ++token->referenceCount;
    return token;
}

// The context is the lexer that Lexer_create put in the owner record. The last release recycles
// the token instead of freeing it, so its two buffers serve a later token.
void LexerToken_release(EngineCore*, void* context, LexerToken* token) {
    LexerToken_drop(static_cast<Lexer*>(context), token);
}

bool LexerToken_appendBytes(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length) {
    // Runs even for length 0, so an empty append still turns a waiting high surrogate into U+FFFD.
    if (!Token_settle(engine, token)) return false;
    return length == 0 || ByteBuffer_append(engine, 1, &token->valueBuffer, bytes, length);
}

bool LexerToken_appendCodePoint(EngineCore* engine, LexerToken* token, uint32_t codePoint) {
    return Token_settle(engine, token) && Token_appendUtf8(engine, token, codePoint);
}

// Joins UTF-16 units across calls: a high surrogate waits in the token until the next unit shows
// whether it has a partner, while a low one without a partner becomes U+FFFD at once.
bool LexerToken_appendUtf16Unit(EngineCore* engine, LexerToken* token, uint32_t unit) {
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (!token->pendingHighSurrogate) {
        if (unit >= 0xD800 && unit < 0xDC00) {
            token->pendingHighSurrogate = uint16_t(unit);
            return true;
        }
        if (low) {
            Lexer_print(engine, LexerToken_lexer(token), "missing high surrogate before \\u%04X\n", unit);
            return Token_appendUtf8(engine, token, 0xFFFD);
        }
        return Token_appendUtf8(engine, token, unit);
    }
    if (low) {
        uint32_t pending = token->pendingHighSurrogate;
        token->pendingHighSurrogate = 0;
        // Each half gives ten bits: D83D and DE00 leave 0x3D and 0x200, which join to 0xF600, and
        // adding 0x10000 gives U+1F600.
        return Token_appendUtf8(engine, token, (((pending & 0x3FF) << 10) | (unit & 0x3FF)) + 0x10000);
    }
    // No partner came, so U+FFFD is written and the unit handled afresh. The recursion is one
    // level deep because the field is now 0: D83D then 0041 gives U+FFFD and A.
    return Token_settle(engine, token) && LexerToken_appendUtf16Unit(engine, token, unit);
}

// The 0 is not counted in the length, so later appends overwrite it. The pointer holds only until
// the buffer grows or the token is recycled.
const uint8_t* LexerToken_valueText(EngineCore* engine, LexerToken* token) {
    ByteBuffer* value = &token->valueBuffer;
    if (!ByteBuffer_reserve(engine, 1, value, value->length)) return nullptr;
    value->bytes[value->length] = 0;
    return value->bytes;
}

uint32_t LexerToken_valueLength(EngineCore*, LexerToken* token) { return token->valueBuffer.length; }

// Copies the text into the token's own buffer, because TableScanner_refill moves and overwrites
// the input bytes.
bool LexerToken_setText(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length) {
    token->textBuffer.length = 0;
    if (!ByteBuffer_append(engine, 1, &token->textBuffer, bytes, length)) {
        if (!ByteBuffer_reserve(engine, 1, &token->textBuffer, 0)) return false;
    }
    token->textBuffer.bytes[token->textBuffer.length] = 0;
    token->text = token->textBuffer.bytes;
    token->textLength = length;
    return true;
}

bool LexerToken_setValue(EngineCore* engine, LexerToken* token, uint32_t kind, const void* value) {
    switch (kind) {
        case QU_VALUE_INT8: case QU_VALUE_INT16: case QU_VALUE_INT32: case QU_VALUE_INT64:
        case QU_VALUE_UINT8: case QU_VALUE_UINT16: case QU_VALUE_UINT32: case QU_VALUE_UINT64:
        case QU_VALUE_FLOAT: case QU_VALUE_DOUBLE: case QU_VALUE_BOOL: case QU_VALUE_CHAR:
            if (!value) return Error_fail(engine, QU_ERR_INVALID_POINTER);
            // Eight bytes are copied whatever the kind, so even an 8-bit value must be passed in
            // storage eight bytes wide.
            LexerToken_setScalar(token, kind, value);
            return true;
        case QU_VALUE_STRING: case QU_VALUE_STRING_REF: {
            // For strings, `value` is the address of a pointer to the text, not the text itself.
            const uint8_t* text = value ? *static_cast<const uint8_t* const*>(value) : nullptr;
            if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER);
            // Text already built in valueBuffer stays in place; its length then comes from the
            // buffer instead of strlen, so zeros inside it survive.
            if (text != token->valueBuffer.bytes) {
                size_t length = std::strlen(reinterpret_cast<const char*>(text));
                if (length >= UINT32_MAX) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
                token->valueBuffer.length = 0;
                if (!ByteBuffer_append(engine, 1, &token->valueBuffer, text, uint32_t(length))) return false;
            }
            const uint8_t* terminated = LexerToken_valueText(engine, token);
            if (!terminated) return false;
            token->valueKind = QU_VALUE_STRING;
            // Takes the returned pointer because reserving room for the 0 may have moved the
            // buffer.
            token->value = reinterpret_cast<uint64_t>(terminated);
            token->valueLength = token->valueBuffer.length;
            return true;
        }
        default: return false;
    }
}

bool LexerToken_setStringValue(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length) {
    // Skips the copy when the caller passes the whole value buffer. The explicit length keeps
    // inner zeros: the bytes a, 0, b stay three bytes.
    if (bytes != token->valueBuffer.bytes || length != token->valueBuffer.length) {
        token->valueBuffer.length = 0;
        if (!ByteBuffer_append(engine, 1, &token->valueBuffer, bytes, length)) return false;
    }
    const uint8_t* terminated = LexerToken_valueText(engine, token);
    if (!terminated) return false;
    token->valueKind = QU_VALUE_STRING;
    token->value = reinterpret_cast<uint64_t>(terminated);
    token->valueLength = length;
    return true;
}

bool Lexer_detach(EngineCore* engine, Lexer* lexer) {
    Lexer_resetStates(engine, lexer, 0);
    if (lexer->current) LexerToken_release(engine, lexer, lexer->current);
    // The release clears this field only with the last reference, so it is cleared here for a
    // token that others still hold.
    lexer->current = nullptr;
    Lexer_freeOwnedBuffer(engine, lexer);
    lexer->source = nullptr;
    lexer->reader = nullptr;
    lexer->skipBom = lexer->ownsBuffer = 1;
    // Moves the scanner to static text, since its old pointers may lead into the buffer just
    // freed.
    return Lexer_methods(lexer)->resetAt(engine, lexer, kEmptyText);
}

const LexerFunctions Lexer_functions = {
    Lexer_scanStream,         Lexer_scanString,          Lexer_scanRange,
    Lexer_fill,               Lexer_resetStates,         Lexer_currentState,
    Lexer_pushState,          Lexer_popState,            Lexer_newToken,
    LexerToken_clearValue,    LexerToken_appendBytes,    LexerToken_appendCodePoint,
    LexerToken_appendUtf16Unit, LexerToken_valueText,    LexerToken_valueLength,
    LexerToken_setText,       LexerToken_setValue,       LexerToken_setStringValue,
    Lexer_detach,
};

const TypeRecord Lexer_typeRecord = ClassKit_abstractClass(kLexerTypeId, kObjectTypeId, &Lexer_classTable,
                                                           {.publicTable = &Lexer_functions});

}  // namespace qu
