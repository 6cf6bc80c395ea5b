#include "document/xml/xml_writer.h"

#include <array>
#include <cstring>
#include <vector>

#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/text/text_printer.h"
#include "document/lexer/short_copy.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

bool Blank(uint8_t c) { return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' '; }
bool NameStart(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool NameByte(uint8_t c) { return NameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-'; }

// The output of a tree walk gathers here and reaches the printer in large
// pieces (a line feed in it becomes the printer's line end there); other
// writes go straight to the printer.
struct Pending {
    XmlWriterContext* owner;
    uint32_t length;
    // Set when bytes of unknown form wait: the printer checks them then.
    // Otherwise all are what its UTF-8 codec leaves unchanged.
    bool unchecked;
    char bytes[16384];
    // The lengths of the names written in this walk, by their interned
    // text: a tree has few distinct names and writes each often.
    const char* names[64];
    uint32_t nameLengths[64];
    bool nameUnchecked[64];
};

uint32_t Name_slot(const void* name) { return uint32_t(reinterpret_cast<uintptr_t>(name) >> 3) & 63; }
thread_local Pending tPending;

void Pending_flush(EngineCore* engine) {
    if (tPending.length && tPending.unchecked)
        TextPrinter_write(engine, tPending.owner->output, tPending.bytes, int32_t(tPending.length));
    else if (tPending.length)
        TextPrinter_writeUnchanged(engine, tPending.owner->output, reinterpret_cast<const uint8_t*>(tPending.bytes),
                                   tPending.length);
    tPending.length = 0;
    tPending.unchecked = false;
}

[[gnu::noinline]] void PutBytes_slow(EngineCore* engine, XmlWriterContext* c, const uint8_t* bytes, uint32_t n) {
    if (tPending.owner != c) {
        TextPrinter_write(engine, c->output, reinterpret_cast<const char*>(bytes), int32_t(n));
        return;
    }
    Pending_flush(engine);
    if (n > sizeof tPending.bytes) {
        TextPrinter_write(engine, c->output, reinterpret_cast<const char*>(bytes), int32_t(n));
        return;
    }
    ShortCopy_bytes(reinterpret_cast<uint8_t*>(tPending.bytes), bytes, n);
    tPending.length = n;
}

inline void PutBytes(EngineCore* engine, XmlWriterContext* c, const uint8_t* bytes, uint32_t n) {
    if (!n) return;
    Pending& pending = tPending;
    if (pending.owner == c && pending.length + n <= sizeof pending.bytes) {
        ShortCopy_bytes(reinterpret_cast<uint8_t*>(pending.bytes) + pending.length, bytes, n);
        pending.length += n;
        return;
    }
    PutBytes_slow(engine, c, bytes, n);
}
// Bytes not known to be what the printer's codec leaves unchanged. The mark
// follows the copy: a flush on the way clears it.
inline void PutUnchecked(EngineCore* engine, XmlWriterContext* c, const uint8_t* bytes, uint32_t n) {
    PutBytes(engine, c, bytes, n);
    tPending.unchecked = true;
}
inline void PutAs(bool checked, EngineCore* engine, XmlWriterContext* c, const uint8_t* bytes, uint32_t n) {
    if (checked) PutBytes(engine, c, bytes, n);
    else PutUnchecked(engine, c, bytes, n);
}
// Literal pieces: their length is known at compile time.
template <size_t N>
void PutLiteral(EngineCore* engine, XmlWriterContext* c, const char (&text)[N]) {
    PutBytes(engine, c, reinterpret_cast<const uint8_t*>(text), uint32_t(N - 1));
}
// Entities and other ASCII of our own.
void Put(EngineCore* engine, XmlWriterContext* c, const char* text) {
    PutBytes(engine, c, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
}
void PutUnchecked(EngineCore* engine, XmlWriterContext* c, const char* text) {
    PutUnchecked(engine, c, reinterpret_cast<const uint8_t*>(text), uint32_t(std::strlen(text)));
}
void NewLine(EngineCore* engine, XmlWriterContext* c) {
    if (tPending.owner == c) PutBytes(engine, c, reinterpret_cast<const uint8_t*>("\n"), 1);
    else TextPrinter_newLine(engine, c->output);
}
void Indent(EngineCore* engine, XmlWriterContext* c) {
    static const char kSpaces[] = "                                                                ";
    for (int32_t left = c->depth * 2; left > 0; left -= 64)
        PutBytes(engine, c, reinterpret_cast<const uint8_t*>(kSpaces), uint32_t(left < 64 ? left : 64));
}

// Gathers the output of one walk.
struct PendingScope {
    EngineCore* engine;
    bool owns;
    PendingScope(EngineCore* e, XmlWriterContext* c) : engine(e), owns(!tPending.owner) {
        if (owns) {
            tPending.owner = c, tPending.length = 0, tPending.unchecked = false;
            std::memset(tPending.names, 0, sizeof tPending.names);
        }
    }
    ~PendingScope() { finish(); }
    void finish() {
        if (!owns) return;
        Pending_flush(engine);
        tPending.owner = nullptr;
        owns = false;
    }
};

DomNodeRecord* Next_written(DomNodeRecord* node) {
    while (node && node->kind == QU_DOM_NAMESPACE) node = node->next;
    return node;
}
DomNodeRecord* First_written(DomNodeRecord* parent) { return Next_written(Dom_firstChild(parent)); }

const char* Name(DomNodeRecord* node) {
    const uint8_t* name = node->kind == QU_DOM_ELEMENT ? Dom_element(node)->name : Dom_attribute(node)->name;
    return name ? reinterpret_cast<const char*>(name) : "";
}

void PutName(EngineCore* engine, XmlWriterContext* c, DomNodeRecord* node) {
    const char* name = Name(node);
    if (tPending.owner != c) return PutUnchecked(engine, c, name);
    uint32_t slot = Name_slot(name);
    if (tPending.names[slot] != name) {
        uint32_t length = uint32_t(std::strlen(name));
        tPending.names[slot] = name;
        tPending.nameLengths[slot] = length;
        tPending.nameUnchecked[slot] =
            Utf8_unchangedRun(reinterpret_cast<const uint8_t*>(name), length, false) != length;
    }
    PutAs(!tPending.nameUnchecked[slot], engine, c, reinterpret_cast<const uint8_t*>(name), tPending.nameLengths[slot]);
}

// Decimal digits of an integer, as the engine's formatters write them,
// ending at `end`; answers the first.
char* Integer_digits(uint64_t magnitude, bool negative, char* end) {
    do {
        *--end = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative) *--end = '-';
    return end;
}

// Numbers and booleans are ASCII with nothing to escape: written as they are,
// in double quotes as the attribute escape would choose.
bool Number_write(EngineCore* engine, DomNodeRecord* node, XmlWriterContext* c, bool attribute) {
    char buffer[kDocTextBuffer + 2];
    const TypedValue* value = Dom_value(node);
    char* end = buffer + sizeof buffer - 1;
    char* first;
    switch (node->valueType) {
        case kDocInt64:
        case kDocInt32: {
            int64_t signedValue = node->valueType == kDocInt64 ? value->i64 : value->i32;
            uint64_t magnitude = signedValue < 0 ? 0 - uint64_t(signedValue) : uint64_t(signedValue);
            first = Integer_digits(magnitude, signedValue < 0, end);
            break;
        }
        case kDocUInt32: first = Integer_digits(value->u32, false, end); break;
        case kDocUInt64: first = Integer_digits(value->u64, false, end); break;
        default: {
            uint32_t length = 0;
            first = buffer + 1;
            if (!TypedValue_toText(engine, value, node->valueType, &length, first) || length >= kDocTextBuffer)
                length = 0;
            end = first + length;
            break;
        }
    }
    if (attribute) *--first = '"', *end++ = '"';
    PutBytes(engine, c, reinterpret_cast<const uint8_t*>(first), uint32_t(end - first));
    return TextPrinter_isOk(engine, c->output);
}

bool Value_write(EngineCore* engine, DomNodeRecord* node, XmlWriterContext* c, bool attribute) {
    uint32_t type = node->valueType;
    if (DocType_isInteger(type) || DocType_isReal(type) || type == kDocBool)
        return Number_write(engine, node, c, attribute);
    char buffer[kDocTextBuffer];
    uint32_t length = 0;
    const uint8_t* text = TypedValue_toText(engine, Dom_value(node), node->valueType, &length, buffer);
    if (!text) text = reinterpret_cast<const uint8_t*>(""), length = 0;
    return attribute ? XmlWriter_escapeAttribute(engine, text, length, c) : XmlWriter_escapeText(engine, text, length, c);
}

// The reader takes a quoted value that is wholly a boolean or a number as a
// typed literal, which a namespace declaration refuses.
bool Text_readsAsTypedLiteral(const uint8_t* text, uint32_t length) {
    auto is = [&](const char* word) {
        if (std::strlen(word) != length) return false;
        for (uint32_t i = 0; i < length; ++i)
            if ((text[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (is("true") || is("false")) return true;
    auto digits = [&](uint32_t& i) {
        uint32_t start = i;
        while (i < length && text[i] >= '0' && text[i] <= '9') ++i;
        return i - start;
    };
    uint32_t i = 0;
    if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
    uint32_t whole = digits(i);
    if (i < length && text[i] == '.') {
        ++i;
        if (!digits(i)) return false;
    } else if (!whole) {
        return false;
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits(i)) return false;
    }
    return i == length;
}

bool Namespace_write(EngineCore* engine, const uint8_t* prefix, const uint8_t* uri, void* user) {
    auto* c = static_cast<XmlWriterContext*>(user);
    if (prefix && *prefix) {
        PutLiteral(engine, c, " xmlns:");
        PutUnchecked(engine, c, reinterpret_cast<const char*>(prefix));
        PutLiteral(engine, c, "=");
    } else {
        PutLiteral(engine, c, " xmlns=");
    }
    const uint8_t* text = uri ? uri : reinterpret_cast<const uint8_t*>("");
    uint32_t length = uint32_t(std::strlen(reinterpret_cast<const char*>(text)));
    if (!Text_readsAsTypedLiteral(text, length))
        return XmlWriter_escapeAttribute(engine, text, length, c);
    // Written by character references the same URI reads back as text.
    static const char kHex[] = "0123456789ABCDEF";
    Put(engine, c, "\"");
    for (uint32_t i = 0; i < length; ++i) {
        char reference[7] = {'&', '#', 'x', kHex[text[i] >> 4], kHex[text[i] & 15], ';', 0};
        Put(engine, c, reference);
    }
    Put(engine, c, "\"");
    return TextPrinter_isOk(engine, c->output);
}

bool Namespace_check(EngineCore*, const uint8_t* prefix, const uint8_t*, void* user) {
    if (!prefix || !*prefix) return true;
    bool readable = NameStart(*prefix);
    for (const uint8_t* p = prefix + 1; readable && *p; ++p) readable = NameByte(*p);
    if (!readable) *static_cast<const char**>(user) = reinterpret_cast<const char*>(prefix);
    return readable;
}

// Writes the start tag; true when the element has children to write.
bool Element_open(EngineCore* engine, DomNodeRecord* element, XmlWriterContext* c) {
    if (!c->compact && c->depth >= 1) Indent(engine, c);
    PutLiteral(engine, c, "<");
    PutName(engine, c, element);
    DomTree_forEachNamespaceDeclaration(engine, c->tree, element, Namespace_write, c);
    for (DomAttributeRecord* a = Dom_element(element)->firstAttribute; a; a = a->next) {
        auto* node = reinterpret_cast<DomNodeRecord*>(a);
        PutLiteral(engine, c, " ");
        PutName(engine, c, node);
        PutLiteral(engine, c, "=");
        // An attribute without a value is written empty: the reader needs a value.
        if (node->valueType == QU_DOC_VALUE_NONE) PutLiteral(engine, c, "\"\"");
        else Value_write(engine, node, c, true);
    }
    if (!First_written(element)) {
        PutLiteral(engine, c, " />");
        return false;
    }
    PutLiteral(engine, c, ">");
    return true;
}

void Element_close(EngineCore* engine, DomNodeRecord* element, XmlWriterContext* c) {
    if (!c->compact) Indent(engine, c);
    PutLiteral(engine, c, "</");
    PutName(engine, c, element);
    PutLiteral(engine, c, ">");
}

bool Has_textChild(DomNodeRecord* element) {
    for (DomNodeRecord* n = First_written(element); n; n = Next_written(n->next))
        if (n->kind == QU_DOM_TEXT) return true;
    return false;
}

struct Frame {
    DomNodeRecord* element;
    DomNodeRecord* next;  // the child to write next
    uint8_t savedCompact;
};

// Elements below `root` with an explicit stack: trees of any depth.
bool Element_writeTree(EngineCore* engine, DomNodeRecord* root, XmlWriterContext* c) {
    PendingScope pending(engine, c);
    std::vector<Frame, EngineAllocator<Frame>> stack{EngineAllocator<Frame>(engine)};
    auto enter = [&](DomNodeRecord* element) {
        uint8_t saved = c->compact;
        if (!Element_open(engine, element, c)) return;
        if (!c->compact && Has_textChild(element)) c->compact = 1;
        if (!c->compact) NewLine(engine, c);
        ++c->depth;
        stack.push_back({element, First_written(element), saved});
    };
    enter(root);
    while (!stack.empty()) {
        Frame& f = stack.back();
        DomNodeRecord* child = f.next;
        if (!child) {
            --c->depth;
            DomNodeRecord* element = f.element;
            uint8_t saved = f.savedCompact;
            Element_close(engine, element, c);
            c->compact = saved;
            stack.pop_back();
            if (!stack.empty() && !c->compact) NewLine(engine, c);
            continue;
        }
        f.next = Next_written(child->next);
        if (child->kind == QU_DOM_ELEMENT) {
            size_t before = stack.size();
            enter(child);
            if (stack.size() == before && !c->compact) NewLine(engine, c);
        } else {
            if (child->kind == QU_DOM_TEXT) Value_write(engine, child, c, false);
            if (!c->compact) NewLine(engine, c);
        }
    }
    pending.finish();
    return TextPrinter_isOk(engine, c->output);
}

bool Check_fail(EngineCore* engine, XmlWriterContext* c, const char* format, const char* name = "") {
    if (c->diagnostics) {
        TextPrinter_printf(engine, c->diagnostics, "error: ");
        TextPrinter_printf(engine, c->diagnostics, format, name);
    }
    return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
}

}  // namespace

bool XmlWriter_isReadableName(const uint8_t* name) {
    const uint8_t* p = name;
    if (!p || !NameStart(*p)) return false;
    for (++p; NameByte(*p); ++p) {}
    if (!*p) return true;
    if (*p != ':' || !NameStart(p[1])) return false;
    for (p += 2; NameByte(*p); ++p) {}
    return *p == 0;
}

bool XmlWriter_check(EngineCore* engine, XmlWriterContext* c) {
    DomNodeRecord* document = &DomTree_getDocument(engine, c->tree)->node;
    DomNodeRecord* root = nullptr;
    for (DomNodeRecord* n = First_written(document); n; n = Next_written(n->next)) {
        if (n->kind != QU_DOM_ELEMENT || root)
            return Check_fail(engine, c, "the document does not hold exactly one root element\n");
        root = n;
    }
    if (!root) return Check_fail(engine, c, "the document does not hold exactly one root element\n");
    // Walk by the parent links: every name readable, the nesting within the reader's bound.
    uint32_t depth = 1;
    DomNodeRecord* node = root;
    // Names found readable, by their interned text: each is checked once.
    const uint8_t* readable[64] = {};
    auto isReadable = [&](const uint8_t* name) {
        uint32_t slot = Name_slot(name);
        if (name && readable[slot] == name) return true;
        if (!XmlWriter_isReadableName(name)) return false;
        readable[slot] = name;
        return true;
    };
    while (node) {
        if (!isReadable(Dom_element(node)->name))
            return Check_fail(engine, c, "element name \"%s\" cannot be read back\n", Name(node));
        for (DomAttributeRecord* a = Dom_element(node)->firstAttribute; a; a = a->next)
            if (!isReadable(a->name))
                return Check_fail(engine, c, "attribute name \"%s\" cannot be read back\n",
                                  Name(reinterpret_cast<DomNodeRecord*>(a)));
        const char* badPrefix = nullptr;
        if (!DomTree_forEachNamespaceDeclaration(engine, c->tree, node, Namespace_check, &badPrefix) && badPrefix)
            return Check_fail(engine, c, "namespace prefix \"%s\" cannot be read back\n", badPrefix);
        if (depth > QU_XML_MAX_DEPTH) return Check_fail(engine, c, "elements nested deeper than 1024\n");
        DomNodeRecord* child = First_written(node);
        while (child && child->kind != QU_DOM_ELEMENT) child = Next_written(child->next);
        if (child) {
            node = child;
            ++depth;
            continue;
        }
        // The next element after this one, climbing as far as needed.
        for (;;) {
            if (node == root) return true;
            DomNodeRecord* sibling = Next_written(node->next);
            while (sibling && sibling->kind != QU_DOM_ELEMENT) sibling = Next_written(sibling->next);
            if (sibling) {
                node = sibling;
                break;
            }
            node = node->parent;
            --depth;
        }
    }
    return true;
}

// The printer decodes what it is given, and the codec reads an overlong form
// as its value: C0 BE would come out as a raw '>', C0 A0 as a blank the
// checks below did not see. Such forms are folded to their ASCII byte first,
// so that escaping sees what the printer will write.
namespace {
struct OverlongFold {
    EngineVector<uint8_t> bytes;
    OverlongFold(EngineCore* engine, const uint8_t*& text, uint32_t& length, bool checked)
        : bytes(EngineAllocator<uint8_t>(engine)) {
        if (checked || !Utf8_mayHoldOverlongAscii(text, length)) return;
        bytes.reserve(length);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t taken = 1;
            uint32_t value = text[i] >= 0xC0 ? Utf8_formValue(text + i, length - i, &taken) : 0x80;
            if (value < 0x80) bytes.push_back(uint8_t(value));
            else bytes.insert(bytes.end(), text + i, text + i + taken);
            i += taken - 1;
        }
        text = bytes.data();
        length = uint32_t(bytes.size());
    }
};

// Bytes that escaping or the printer's decoding must look at: the quotes,
// "&", "<", ">" and every byte that is not ASCII.
constexpr auto kNotPlain = [] {
    std::array<bool, 256> table{};
    for (uint8_t c : {'"', '&', '\'', '<', '>'}) table[c] = true;
    for (int c = 0x80; c < 256; ++c) table[c] = true;
    return table;
}();

// The length of the start of the text that is plain ASCII, eight bytes a
// step while they are: the lowest byte a mask flags is a true one.
inline uint32_t Plain_run(const uint8_t* text, uint32_t length) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    auto equal = [](uint64_t w, uint8_t c) {
        uint64_t x = w ^ (kOnes * c);
        return (x - kOnes) & ~x & kHigh;
    };
    uint32_t i = 0;
    for (; length - i >= 8; i += 8) {
        uint64_t w;
        std::memcpy(&w, text + i, 8);
        uint64_t found = (w & kHigh) | equal(w, '"') | equal(w, '&') | equal(w, '\'') | equal(w, '<') | equal(w, '>');
        if (found) return i + uint32_t(__builtin_ctzll(found) >> 3);
    }
    while (i < length && !kNotPlain[text[i]]) ++i;
    return i;
}

// Whether the codec leaves the text unchanged, which also rules out the
// overlong forms the fold looks for.
bool Text_isUnchanged(const uint8_t* text, uint32_t length, uint32_t from) {
    return Utf8_unchangedRun(text + from, length - from, false) == length - from;
}
}  // namespace

bool XmlWriter_escapeText(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* c) {
    if (!length) return true;
    uint32_t plain = Plain_run(text, length);
    if (plain == length && !Blank(text[0])) {
        PutBytes(engine, c, text, length);
        return TextPrinter_isOk(engine, c->output);
    }
    bool checked = Text_isUnchanged(text, length, plain);
    OverlongFold fold(engine, text, length, checked);
    uint32_t blanks = 0;
    while (blanks < length && Blank(text[blanks])) ++blanks;
    if (blanks == length) {
        // A lone blank keeps its character (written as nothing it would be
        // lost, and the element around it laid out differently when read
        // back); longer runs of blanks collapse to one space.
        static const char* const kLone[] = {"&#x9;", "&#xA;", "&#xB;", "&#xC;", "&#xD;"};
        if (length == 1) Put(engine, c, text[0] == ' ' ? "&#x20;" : kLone[text[0] - '\t']);
        else PutLiteral(engine, c, "&#x20;");
        return TextPrinter_isOk(engine, c->output);
    }
    // The bytes before `plain` are ASCII, which the fold leaves alone.
    uint32_t run = 0;
    for (uint32_t i = plain; i < length; i += 1 + Plain_run(text + i + 1, length - i - 1)) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '"': entity = "&quot;"; break;
            case '&': entity = "&amp;"; break;
            case '\'': entity = "&apos;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: continue;
        }
        PutAs(checked, engine, c, text + run, i - run);
        Put(engine, c, entity);
        run = i + 1;
    }
    PutAs(checked, engine, c, text + run, length - run);
    return TextPrinter_isOk(engine, c->output);
}

bool XmlWriter_escapeAttribute(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* c) {
    uint32_t plain = Plain_run(text, length);
    if (plain == length) {
        PutLiteral(engine, c, "\"");
        PutBytes(engine, c, text, length);
        PutLiteral(engine, c, "\"");
        return TextPrinter_isOk(engine, c->output);
    }
    bool checked = Text_isUnchanged(text, length, plain);
    OverlongFold fold(engine, text, length, checked);
    uint32_t singles = 0, doubles = 0;
    for (uint32_t i = plain; i < length; ++i) {
        singles += text[i] == '\'';
        doubles += text[i] == '"';
    }
    bool doubleQuoted = singles >= doubles;
    const uint8_t quote = doubleQuoted ? '"' : '\'';
    PutBytes(engine, c, &quote, 1);
    // The bytes before `plain` are ASCII, which the fold leaves alone.
    uint32_t run = 0;
    for (uint32_t i = plain; i < length; i += 1 + Plain_run(text + i + 1, length - i - 1)) {
        const char* entity = nullptr;
        switch (text[i]) {
            case '"': entity = doubleQuoted ? "&quot;" : nullptr; break;
            case '\'': entity = doubleQuoted ? nullptr : "&apos;"; break;
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            default: break;
        }
        if (!entity) continue;
        PutAs(checked, engine, c, text + run, i - run);
        Put(engine, c, entity);
        run = i + 1;
    }
    PutAs(checked, engine, c, text + run, length - run);
    PutBytes(engine, c, &quote, 1);
    return TextPrinter_isOk(engine, c->output);
}

bool XmlWriter_writeElement(EngineCore* engine, DomNodeRecord* node, XmlWriterContext* c) {
    if (!node || !c) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    switch (node->kind) {
        case QU_DOM_DOCUMENT:
            for (DomNodeRecord* n = First_written(node); n; n = Next_written(n->next))
                if (!XmlWriter_writeElement(engine, n, c)) return false;
            return true;
        case QU_DOM_ELEMENT: return Element_writeTree(engine, node, c);
        case QU_DOM_ATTRIBUTE:
            PutLiteral(engine, c, " ");
            PutUnchecked(engine, c, Name(node));
            PutLiteral(engine, c, "=");
            if (node->valueType == QU_DOC_VALUE_NONE) {
                PutLiteral(engine, c, "\"\"");
                return TextPrinter_isOk(engine, c->output);
            }
            return Value_write(engine, node, c, true);
        case QU_DOM_TEXT: return Value_write(engine, node, c, false);
        default: return true;
    }
}

bool XmlWriter_writeDocument(EngineCore* engine, XmlWriterContext* c) {
    if (!c || !c->tree || !c->output) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!XmlWriter_check(engine, c)) return false;
    const CharsetCodec* codec = TextPrinter_getCodec(engine, c->output);
    TextPrinter_printf(engine, c->output, "<?xml version=\"1.0\" encoding=\"%s\" standalone=\"yes\"?>\n",
                       codec && codec->name ? codec->name : "UTF-8");
    return XmlWriter_writeElement(engine, &DomTree_getDocument(engine, c->tree)->node, c);
}

const XmlWriterFunctions XmlWriter_functions = {XmlWriter_escapeText, XmlWriter_escapeAttribute,
                                                XmlWriter_writeElement, XmlWriter_writeDocument};

}  // namespace qu
