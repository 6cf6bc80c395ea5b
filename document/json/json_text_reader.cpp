// The whole-text road: the grammar of the JSON parser over a cursor, the
// common tokens read in place and the others taken from the JSON lexer
// started at the token, values built straight into the store.
#include "document/json/json_text_reader.h"

#include <array>
#include <cstring>

#include "base/collections/string_set.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/lexer/lexer.h"
#include "document/lexer/table_scanner.h"

namespace qu {
namespace {

// Bytes a string holds as they are; the others close it, start an escape, or
// (CR, LF, the text's 0 byte) are errors the lexer reports.
constexpr auto kPlainStringBytes = [] {
    std::array<bool, 256> plain{};
    for (uint32_t b = 0; b < 256; ++b) plain[b] = b != '"' && b != '\\' && b != '\r' && b != '\n' && b != 0;
    return plain;
}();

// What may follow a keyword read in place; after anything else the lexer decides.
constexpr auto kAfterKeyword = [] {
    std::array<bool, 256> after{};
    for (char b : {'\0', ' ', '\t', '\r', '\n', ',', ':', ']', '}'}) after[uint8_t(b)] = true;
    return after;
}();

int32_t Hex_digit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    uint8_t lower = c | 0x20;
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// The unit of the four hex digits at p, or -1; stops at the first other byte.
int32_t Hex_unit(const uint8_t* p) {
    int32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
        int32_t digit = Hex_digit(p[i]);
        if (digit < 0) return -1;
        unit = unit << 4 | digit;
    }
    return unit;
}

// A code point that is no surrogate, in UTF-8.
uint32_t Utf8_put(uint8_t* out, uint32_t c) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = uint8_t(0xC0 | c >> 6);
        out[1] = uint8_t(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        out[0] = uint8_t(0xE0 | c >> 12);
        out[1] = uint8_t(0x80 | (c >> 6 & 0x3F));
        out[2] = uint8_t(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | c >> 18);
    out[1] = uint8_t(0x80 | (c >> 12 & 0x3F));
    out[2] = uint8_t(0x80 | (c >> 6 & 0x3F));
    out[3] = uint8_t(0x80 | (c & 0x3F));
    return 4;
}

// The bytes of a string as the builder keeps them: up to an escaped zero.
uint32_t Text_cut(const uint8_t* bytes, uint32_t length) {
    const void* zero = std::memchr(bytes, 0, length);
    return zero ? uint32_t(static_cast<const uint8_t*>(zero) - bytes) : length;
}

// A growable byte run of the reader's own.
struct Bytes {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint32_t capacity = 0;

    bool append(EngineCore* engine, const uint8_t* from, uint32_t n) {
        if (uint64_t(length) + n > capacity && !GrowthRule_reserve(engine, bytes, capacity, uint64_t(length) + n))
            return false;
        if (n) std::memcpy(bytes + length, from, n);
        length += n;
        return true;
    }
};

class TextReader {
public:
    TextReader(EngineCore* engine, JsonStore* store, const uint8_t* text, TextPrinter* printer, const char* sourceName)
        : engine_(engine), store_(store), printer_(printer), sourceName_(sourceName), cursor_(text), counted_(text) {
        counter_.line = counter_.column = 1;
        counter_.lineState = 0;
    }
    ~TextReader() {
        CoreServices_free(engine_, scratch_.bytes);
        CoreServices_free(engine_, keys_.bytes);
        CoreServices_free(engine_, items_);
        if (lexer_) TypeRegistry_destroyObject(engine_, lexer_);
    }
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // The one value of the text (no reference yet), or NULL.
    JsonCell* document() {
        if (!next()) return nullptr;
        JsonCell* root = value(0);
        if (!root) return nullptr;
        if (!next() || code_ != QU_JSON_TOKEN_END) {  // a second value fails without a message
            JsonStore_freeValue(engine_, store_, root);
            return nullptr;
        }
        return root;
    }

private:
    // ---- Tokens ----

    // The next token into code_ and its value; false where the lexer fails.
    bool next() {
        const uint8_t* p = cursor_;
        while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t') ++p;
        start_ = p;
        switch (*p) {
            case 0: return token(QU_JSON_TOKEN_END, p);
            case '{': return token(QU_JSON_TOKEN_OBJECT_OPEN, p + 1);
            case '}': return token(QU_JSON_TOKEN_OBJECT_CLOSE, p + 1);
            case '[': return token(QU_JSON_TOKEN_ARRAY_OPEN, p + 1);
            case ']': return token(QU_JSON_TOKEN_ARRAY_CLOSE, p + 1);
            case ':': return token(QU_JSON_TOKEN_COLON, p + 1);
            case ',': return token(QU_JSON_TOKEN_COMMA, p + 1);
            case '"': return string(p);
            case 't': case 'T': return keyword(p, "true", QU_JSON_TOKEN_BOOL, 1);
            case 'f': case 'F': return keyword(p, "false", QU_JSON_TOKEN_BOOL, 0);
            case 'n': case 'N': return keyword(p, "null", QU_JSON_TOKEN_NULL, 0);
            case '-': case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8':
            case '9': {
                const uint8_t* stop;
                if (!JsonLexer_plainNumber(p, nullptr, &stop, &code_, &kind_, &value_)) return fromLexer();
                cursor_ = stop;
                return true;
            }
            default: return fromLexer();
        }
    }

    bool token(int32_t code, const uint8_t* after) {
        code_ = code;
        cursor_ = after;
        return true;
    }

    bool keyword(const uint8_t* p, const char* word, int32_t code, uint64_t value) {
        size_t n = std::strlen(word);
        for (size_t i = 0; i < n; ++i)
            if ((p[i] | 0x20) != word[i]) return fromLexer();  // stops at the text's 0 byte
        if (!kAfterKeyword[p[n]]) return fromLexer();
        kind_ = QU_VALUE_BOOL;
        value_ = value;
        return token(code, p + n);
    }

    // A string without escapes stays where it is; the common escapes are
    // decoded into the scratch bytes; anything else goes to the lexer.
    bool string(const uint8_t* p) {
        const uint8_t* q = p + 1;
        while (kPlainStringBytes[*q]) ++q;
        if (*q == '"') {
            text_ = p + 1;
            textLength_ = uint32_t(q - text_);
            inInput_ = true;
            return token(QU_JSON_TOKEN_STRING, q + 1);
        }
        scratch_.length = 0;
        const uint8_t* run = p + 1;
        for (;;) {
            if (!scratch_.append(engine_, run, uint32_t(q - run))) return false;
            if (*q == '"') break;
            if (*q != '\\') return fromLexer();
            uint8_t bytes[4];
            uint32_t n = 1;
            switch (q[1]) {
                case '"': case '\\': case '/': bytes[0] = q[1]; q += 2; break;
                case 'a': bytes[0] = 7; q += 2; break;
                case 'b': bytes[0] = 8; q += 2; break;
                case 'f': bytes[0] = 12; q += 2; break;
                case 'n': bytes[0] = 10; q += 2; break;
                case 'r': bytes[0] = 13; q += 2; break;
                case 't': bytes[0] = 9; q += 2; break;
                case 'v': bytes[0] = 11; q += 2; break;
                case 'u': {
                    int32_t unit = Hex_unit(q + 2);
                    if (unit < 0) return fromLexer();
                    q += 6;
                    uint32_t c = uint32_t(unit);
                    if (unit >= 0xD800 && unit <= 0xDFFF) {  // only a whole pair here; the lexer reports the rest
                        if (unit >= 0xDC00 || q[0] != '\\' || q[1] != 'u') return fromLexer();
                        int32_t low = Hex_unit(q + 2);
                        if (low < 0xDC00 || low > 0xDFFF) return fromLexer();
                        c = ((uint32_t(unit & 0x3FF) << 10) | uint32_t(low & 0x3FF)) + 0x10000;
                        q += 6;
                    }
                    n = Utf8_put(bytes, c);
                    break;
                }
                default: return fromLexer();
            }
            if (!scratch_.append(engine_, bytes, n)) return false;
            run = q;
            while (kPlainStringBytes[*q]) ++q;
        }
        text_ = scratch_.bytes;
        textLength_ = Text_cut(scratch_.bytes, scratch_.length);
        inInput_ = false;
        return token(QU_JSON_TOKEN_STRING, q + 1);
    }

    // The token at start_ as the JSON lexer reads it, with its messages.
    bool fromLexer() {
        if (!lexer_) {
            lexer_ = static_cast<Lexer*>(
                TypeRegistry_createDefault(engine_, TypeRegistry_find(engine_, kJsonLexerTypeId)));
            if (!lexer_) return false;
            lexer_->printer = printer_;
            lexer_->sourceName = sourceName_;
        }
        if (!Lexer_scanString(engine_, lexer_, start_)) return false;
        TableScanner& scanner = reinterpret_cast<LexerSubclass*>(lexer_)->scanner;
        position(start_);
        scanner.line = counter_.line;
        scanner.column = counter_.column;
        scanner.lineState = counter_.lineState;
        int32_t code = Lexer_methods(lexer_)->nextToken(engine_, lexer_);
        if (code < 0) return false;
        const LexerToken* t = lexer_->current;
        kind_ = t->valueKind;
        value_ = t->value;
        if (code == QU_JSON_TOKEN_STRING) {
            text_ = reinterpret_cast<const uint8_t*>(t->value);
            textLength_ = Text_cut(text_, t->valueLength);
            inInput_ = false;
        }
        return token(code, start_ + (scanner.cursor - scanner.start));
    }

    // Line and column of `at`, counted on from the last position asked
    // (positions are asked in text order).
    void position(const uint8_t* at) {
        uint32_t line, column;
        TableScanner_count(counter_, counted_, at, &line, &column);
        counted_ = at;
    }

    bool error(const char* message) {
        if (printer_) {
            position(start_);
            TextPrinter_printf(engine_, printer_, "%s:%d:%d: error: %s\n", sourceName_ ? sourceName_ : "",
                               int(counter_.line), int(counter_.column), message);
        }
        return false;
    }

    // ---- Values ----

    JsonCell* value(uint32_t depth) {
        switch (code_) {
            case QU_JSON_TOKEN_STRING: return JsonStore_createStringN(engine_, store_, text_, textLength_);
            case QU_JSON_TOKEN_BOOL: return JsonStore_createBool(engine_, store_, uint8_t(value_));
            case QU_JSON_TOKEN_INTEGER:
                return kind_ == QU_VALUE_UINT64 ? JsonStore_createUInt64(engine_, store_, value_)
                                                : JsonStore_createInt64(engine_, store_, int64_t(value_));
            case QU_JSON_TOKEN_DOUBLE: {
                double real;
                std::memcpy(&real, &value_, sizeof real);
                return JsonStore_createDouble(engine_, store_, real);
            }
            case QU_JSON_TOKEN_NULL: return JsonStore_createNull(engine_, store_);
            case QU_JSON_TOKEN_OBJECT_OPEN:
            case QU_JSON_TOKEN_ARRAY_OPEN:
                if (depth >= kJsonMaxDepth) {
                    error("nesting too deep");
                    return Error_fail(engine_, QU_ERR_LIMIT_EXCEEDED, static_cast<JsonCell*>(nullptr));
                }
                return code_ == QU_JSON_TOKEN_OBJECT_OPEN ? container(depth + 1, true) : container(depth + 1, false);
            case QU_JSON_TOKEN_END: error("unexpected end of file"); return nullptr;
            default: error("invalid symbol"); return nullptr;
        }
    }

    JsonCell* container(uint32_t depth, bool object) {
        JsonCell* cell = object ? JsonStore_createObject(engine_, store_) : JsonStore_createArray(engine_, store_);
        if (!cell) return nullptr;
        if (!(object ? members(reinterpret_cast<JsonObjectCell*>(cell), depth) : elements(cell, depth))) {
            JsonStore_freeValue(engine_, store_, cell);
            return nullptr;
        }
        return cell;
    }

    void drop(JsonCell* value) {
        if (value->referenceCount == 0) JsonStore_freeValue(engine_, store_, value);
    }

    bool members(JsonObjectCell* object, uint32_t depth) {
        if (!next()) return false;
        if (code_ == QU_JSON_TOKEN_OBJECT_CLOSE) return true;
        if (code_ == QU_JSON_TOKEN_COMMA) return error("unexpected ','");
        for (;;) {
            if (code_ != QU_JSON_TOKEN_STRING) return error("expected a string");
            // The key is interned once its value is read, as the builder
            // does; a key outside the input waits on the key stack meanwhile.
            uint32_t mark = keys_.length;
            const uint8_t* key = text_;
            uint32_t keyLength = textLength_;
            bool stacked = !inInput_ && keyLength;
            if (!keyLength) key = reinterpret_cast<const uint8_t*>("");
            if (stacked && !keys_.append(engine_, text_, textLength_)) return false;
            if (!next()) return false;
            if (code_ != QU_JSON_TOKEN_COLON) return error("expected a ':'");
            if (!next()) return false;
            JsonCell* member = value(depth);
            if (!member) return false;
            if (stacked) key = keys_.bytes + mark;
            const uint8_t* interned = reinterpret_cast<const StringSetMethods*>(store_->keys->base.methods)
                                          ->intern(engine_, store_->keys, key, key + keyLength, nullptr);
            if (!interned || !JsonStore_setMember(engine_, store_, object, interned, member, nullptr)) {
                drop(member);
                return Error_failUnlessHeld(engine_, QU_ERR_OUT_OF_MEMORY);
            }
            keys_.length = mark;
            if (!next()) return false;
            if (code_ == QU_JSON_TOKEN_OBJECT_CLOSE) return true;
            if (code_ != QU_JSON_TOKEN_COMMA) return error("expected a '}'");
            if (!next()) return false;
        }
    }

    // Elements wait on the item stack and join their array at its end, in one append.
    bool elements(JsonCell* array, uint32_t depth) {
        uint32_t base = itemCount_;
        bool ok = elementsOnStack(depth);
        uint32_t n = itemCount_ - base;
        if (ok && n)
            ok = JsonStore_arrayReserve(engine_, store_, array, n) &&
                 JsonStore_arrayAppend(engine_, store_, array, items_ + base, n);
        if (!ok)
            for (uint32_t i = base; i < itemCount_; ++i) drop(items_[i]);
        itemCount_ = base;
        return ok;
    }

    bool elementsOnStack(uint32_t depth) {
        if (!next()) return false;
        if (code_ == QU_JSON_TOKEN_ARRAY_CLOSE) return true;
        if (code_ == QU_JSON_TOKEN_COMMA) return error("unexpected ','");
        for (;;) {
            JsonCell* element = value(depth);
            if (!element) return false;
            if (itemCount_ == itemCapacity_ &&
                !GrowthRule_reserve(engine_, items_, itemCapacity_, uint64_t(itemCount_) + 1)) {
                drop(element);
                return false;
            }
            items_[itemCount_++] = element;
            if (!next()) return false;
            if (code_ == QU_JSON_TOKEN_ARRAY_CLOSE) return true;
            if (code_ != QU_JSON_TOKEN_COMMA) return error("expected a ']' or ','");
            if (!next()) return false;
        }
    }

    EngineCore* engine_;
    JsonStore* store_;
    TextPrinter* printer_;
    const char* sourceName_;
    const uint8_t* cursor_;
    // The current token: its first byte, code and value.
    const uint8_t* start_ = nullptr;
    int32_t code_ = QU_JSON_TOKEN_END;
    uint32_t kind_ = 0;
    uint64_t value_ = 0;
    const uint8_t* text_ = nullptr;  // a string's bytes, cut at an escaped zero
    uint32_t textLength_ = 0;
    bool inInput_ = false;  // text_ lies in the input (else it lasts until the next token)
    Bytes scratch_;         // decoded strings
    Bytes keys_;            // keys waiting for their values
    JsonCell** items_ = nullptr;
    uint32_t itemCount_ = 0;
    uint32_t itemCapacity_ = 0;
    TableScanner counter_{};
    const uint8_t* counted_;
    Lexer* lexer_ = nullptr;  // made for the first token read by the tables
};

}  // namespace

JsonValue* JsonTextReader_read(EngineCore* engine, const char* text, TextPrinter* printer, const char* sourceName) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<JsonValue*>(nullptr));
    auto* store = static_cast<JsonStore*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonStoreTypeId)));
    if (!store) return nullptr;
    if (!RefCountedObject_retain(engine, store)) {
        TypeRegistry_destroyObject(engine, store);
        return nullptr;
    }
    JsonValue* result = nullptr;
    {
        TextReader reader(engine, store, reinterpret_cast<const uint8_t*>(text), printer, sourceName);
        if (JsonCell* root = reader.document()) {
            JsonValueParams params{store, root};
            result = static_cast<JsonValue*>(
                TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonValueTypeId), &params, sizeof params));
            if (!result && root->referenceCount == 0) JsonStore_freeValue(engine, store, root);
        }
    }
    RefCountedObject_release(engine, store);
    return result;
}

}  // namespace qu
