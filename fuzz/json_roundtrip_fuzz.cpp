// JSON text read into a value, printed and read again: an accepted text
// must print to text the reader accepts, giving the same tree (kinds,
// number subtypes and bits, keys in order) and the same digest; printing
// the second tree gives the same text. Strings and keys that the printer's
// UTF-8 codec changes (malformed or overlong bytes, surrogates, U+FFFE and
// U+FFFF) do not survive printing: such a tree must reach a fixed point
// after one more round instead.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/engine/engine_core.h"
#include "fuzz/fuzz_support.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "document/json/json_writer.h"

namespace {

// Walks both trees in step and stops at the first difference. A missing cell and a cell of kind
// QU_JSON_NULL count as the same value, so null pointers are settled here before either cell is
// read.
bool Same(const JsonCell* a, const JsonCell* b) {
    bool aNull = !a || a->kind == QU_JSON_NULL, bNull = !b || b->kind == QU_JSON_NULL;
    if (aNull || bNull) return aNull && bNull;
    if (a->kind != b->kind) return false;
    switch (a->kind) {
        case QU_JSON_BOOL: return a->subtype == b->subtype;
        case QU_JSON_NUMBER:
            // Numbers are compared by their 64 bits and not as floating point: 0.0 and -0.0
            // differ, and equal numbers of different subtypes differ too.
            return a->subtype == b->subtype && reinterpret_cast<const JsonNumberCell*>(a)->value.u64 ==
                                                   reinterpret_cast<const JsonNumberCell*>(b)->value.u64;
        case QU_JSON_STRING: {
            uint32_t m, n;
            const uint8_t* s = qu::JsonStore_stringBytes(a, &m);
            const uint8_t* t = qu::JsonStore_stringBytes(b, &n);
            // The lengths are compared first, so memcmp stays within both strings.
            return m == n && std::memcmp(s, t, m) == 0;
        }
        case QU_JSON_OBJECT: {
            const JsonMember* p = reinterpret_cast<const JsonObjectCell*>(a)->first;
            const JsonMember* q = reinterpret_cast<const JsonObjectCell*>(b)->first;
            // Members are paired by position, so the same keys in another order make the objects
            // differ.
            for (; p && q; p = p->next, q = q->next)
                if (std::strcmp(reinterpret_cast<const char*>(p->key), reinterpret_cast<const char*>(q->key)) != 0 ||
                    !Same(p->value, q->value))
                    return false;
            // Both lists must end together: {"a":1} against {"a":1,"b":2} leaves q on the second
            // member and gives false.
            return !p && !q;
        }
        // The other kinds are handled above, so a cell that arrives here is read as an array.
        default: {
            auto* x = reinterpret_cast<const JsonArrayCell*>(a);
            auto* y = reinterpret_cast<const JsonArrayCell*>(b);
            if (x->count != y->count) return false;
            for (uint32_t i = 0; i < x->count; ++i)
                if (!Same(x->items[i], y->items[i])) return false;
            return true;
        }
    }
}

// Whether UTF-8 bytes pass the codec unchanged: well formed, shortest forms,
// no surrogate, neither U+FFFE nor U+FFFF.
bool PassesUnchanged(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n;) {
        uint8_t c = p[i];
        // The lead byte gives the sequence length. A continuation byte (0x80 to 0xBF) or a byte
        // from 0xF8 up gives 0 and is refused on the next line.
        uint32_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        // Since i < n, the unsigned subtraction cannot wrap, and a sequence cut off by the end is
        // refused before its bytes are read.
        if (!len || n - i < len) return false;
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3
        // and 4. For C3 A9 this gives 3, and the loop then makes (3 << 6) | 0x29 = 0xE9.
        uint32_t cp = len == 1 ? c : c & (0x7F >> len);
        for (uint32_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Smallest code point for each length, indexed by len. C0 80 decodes to 0, which is below
        // 0x80, so this overlong form is refused.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF)
            return false;
        i += len;
    }
    return true;
}

// Decides which of the two checks a tree gets. One string or key that the codec would change, at
// any depth, is enough to make the whole tree fail.
bool TextsPassUnchanged(const JsonCell* cell) {
    if (!cell) return true;
    switch (cell->kind) {
        case QU_JSON_STRING: {
            uint32_t n;
            const uint8_t* s = qu::JsonStore_stringBytes(cell, &n);
            return PassesUnchanged(s, n);
        }
        case QU_JSON_OBJECT:
            for (const JsonMember* m = reinterpret_cast<const JsonObjectCell*>(cell)->first; m; m = m->next)
                if (!PassesUnchanged(m->key, uint32_t(std::strlen(reinterpret_cast<const char*>(m->key)))) ||
                    !TextsPassUnchanged(m->value))
                    return false;
            return true;
        case QU_JSON_ARRAY: {
            auto* array = reinterpret_cast<const JsonArrayCell*>(cell);
            for (uint32_t i = 0; i < array->count; ++i)
                if (!TextsPassUnchanged(array->items[i])) return false;
            return true;
        }
        default: return true;
    }
}

// Clears the printer first, so one printer can serve several trees in a row. The result is a copy
// and stays valid after the next call.
std::string Print(EngineCore* engine, ::StringPrinter* printer, JsonCell* cell) {
    qu::StringPrinter_clear(engine, printer);
    auto* p = reinterpret_cast<TextPrinter*>(printer);
    qu::JsonStore_writeText(engine, cell, p);
    qu::TextPrinter_flush(engine, p);
    // Asked after the flush, so that a failure while flushing is noticed as well.
    if (!qu::TextPrinter_isOk(engine, p)) std::abort();
    const uint8_t* text = qu::StringPrinter_getText(engine, printer);
    return text ? reinterpret_cast<const char*>(text) : "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    EngineCore* engine = fuzz::Fuzz_engine();
    if (size > (1u << 18)) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);  // read up to a first zero
    JsonValue* value = JsonValue_read(engine, text.c_str(), nullptr);
    // A refused text has nothing to print, so there is no property to check.
    if (!value) return 0;
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    if (!printer) std::abort();
    std::string printed = Print(engine, printer, value->value);
    JsonValue* again = JsonValue_read(engine, printed.c_str(), nullptr);
    if (!again) std::abort();                       // printed text is always read back
    // The test looks at the first tree, before printing could have changed its strings. If it
    // passes, one round must already give back the same tree, hash and text.
    if (TextsPassUnchanged(value->value)) {
        if (!Same(value->value, again->value)) std::abort();
        if (JsonValue_hash(engine, value) != JsonValue_hash(engine, again)) std::abort();
        if (Print(engine, printer, again->value) != printed) std::abort();
    } else {
        // The first round may have altered strings or keys, so value and again are not compared.
        // From again onwards nothing may change: third must equal again, and its text must equal
        // second.
        std::string second = Print(engine, printer, again->value);
        JsonValue* third = JsonValue_read(engine, second.c_str(), nullptr);
        if (!third) std::abort();
        if (!Same(again->value, third->value)) std::abort();
        if (Print(engine, printer, third->value) != second) std::abort();
        TypeRegistry_destroyObject(engine, third);
    }
    TypeRegistry_destroyObject(engine, again);
    TypeRegistry_destroyObject(engine, value);
    TypeRegistry_destroyObject(engine, printer);
    return 0;
}
