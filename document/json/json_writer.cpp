// JSON text and the byte image of a cell, written by one iterative walk.
#include "document/json/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <new>

#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/memory/engine_allocator.h"
#include "core/text/text_printer.h"
#include "core/text/text_printer_output.h"
#include "document/json/json_store.h"

namespace qu {
namespace {

// A container being written and the place reached in it.
struct WalkFrame {
    JsonCell* container;
    JsonMember* member;  // objects
    uint32_t index;      // arrays
};

bool Cell_isOpenContainer(const JsonCell* cell) {
    if (!cell) return false;
    if (cell->kind == QU_JSON_OBJECT) return reinterpret_cast<const JsonObjectCell*>(cell)->first != nullptr;
    if (cell->kind == QU_JSON_ARRAY) return reinterpret_cast<const JsonArrayCell*>(cell)->count != 0;
    return false;
}

// Visits the tree in document order. The visitor sees leaf(cell) for every
// value that is not a non-empty container (cell may be NULL: an empty
// slot), open/close around non-empty containers, member(key, first) before
// each member's value and element(index) before each element.
template <class Visitor>
bool Json_walk(EngineCore* engine, JsonCell* root, Visitor& visitor) {
    try {
        EngineVector<WalkFrame> stack{EngineAllocator<WalkFrame>(engine)};
        stack.reserve(32);
        JsonCell* cell = root;
        for (;;) {
            if (Cell_isOpenContainer(cell)) {
                visitor.open(cell);
                if (cell->kind == QU_JSON_OBJECT) {
                    JsonMember* first = reinterpret_cast<JsonObjectCell*>(cell)->first;
                    stack.push_back({cell, first, 0});
                    visitor.member(first->key, true);
                    cell = first->value;
                } else {
                    stack.push_back({cell, nullptr, 0});
                    visitor.element(0);
                    cell = reinterpret_cast<JsonArrayCell*>(cell)->items[0];
                }
                continue;
            }
            visitor.leaf(cell);
            bool descended = false;
            while (!stack.empty() && !descended) {
                WalkFrame& top = stack.back();
                if (top.container->kind == QU_JSON_OBJECT) {
                    top.member = top.member->next;
                    if (top.member) {
                        visitor.member(top.member->key, false);
                        cell = top.member->value;
                        descended = true;
                        continue;
                    }
                } else {
                    auto* array = reinterpret_cast<JsonArrayCell*>(top.container);
                    if (++top.index < array->count) {
                        visitor.element(top.index);
                        cell = array->items[top.index];
                        descended = true;
                        continue;
                    }
                }
                visitor.close(top.container);
                stack.pop_back();
            }
            if (!descended) return true;
            if (!visitor.ok()) return false;
        }
    } catch (const std::bad_alloc&) {
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

// ---- Text ---------------------------------------------------------------------

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighs = 0x8080808080808080ull;

// Whether a byte of the word is below 0x20, a quote or a backslash (bytes
// of 0x80 and above never are).
inline bool Word_needsEscape(uint64_t w) {
    auto zeroByte = [](uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    uint64_t control = (w - kOnes * 0x20) & ~w & kHighs;
    return (control | zeroByte(w ^ (kOnes * '"')) | zeroByte(w ^ (kOnes * '\\'))) != 0;
}

// Whether UTF-8 text passes any UTF-8 codec unchanged: well formed, in its
// shortest forms, with no surrogate and neither U+FFFE nor U+FFFF.
bool Utf8_passesUnchanged(const uint8_t* p, const uint8_t* end) {
    while (p < end) {
        uint8_t c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        uint32_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        if (n == 0 || c > 0xF4 || uint64_t(end - p) < n) return false;
        for (uint32_t i = 1; i < n; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        if (n == 3) {
            if (c == 0xE0 && p[1] < 0xA0) return false;                       // overlong
            if (c == 0xED && p[1] >= 0xA0) return false;                      // a surrogate
            if (c == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return false;  // U+FFFE, U+FFFF
        } else if (n == 4) {
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90)) return false;
        }
        p += n;
    }
    return true;
}

// Text goes out through a local buffer in large writes. The nesting is
// indented here, as the printer's indent and unindent would do it (indent
// width blanks a level); the printer adds its own indentation at the start
// of each line it is given. A printer into a byte buffer that copies UTF-8
// as it comes, ends lines with LF and indents nothing of its own would only
// copy the blocks again and look for their line feeds: such a printer's
// buffer takes each block in one append, and texts a codec might change
// still go through the printer.
class TextVisitor {
public:
    TextVisitor(EngineCore* engine, TextPrinter* printer)
        : engine_(engine), printer_(printer), width_(printer->indentWidth) {
        if (printer->kind == kPrinterToBuffer && printer->ok && TextPrinter_copiesUtf8(printer) &&
            printer->lineEnd == kLineEndLf && printer->indentLevel <= 0)
            direct_ = static_cast<ByteBuffer*>(printer->target);
    }
    ~TextVisitor() { flush(); }
    TextVisitor(const TextVisitor&) = delete;
    TextVisitor& operator=(const TextVisitor&) = delete;

    bool ok() const { return printer_->ok; }

    void leaf(JsonCell* cell) {
        if (!cell) return write("null", 4);  // an empty slot reads back as null
        switch (cell->kind) {
            case QU_JSON_NULL: return write("null", 4);
            case QU_JSON_BOOL: return cell->subtype ? write("true", 4) : write("false", 5);
            case QU_JSON_STRING: {
                uint32_t length;
                const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
                return quoted(bytes, length);
            }
            case QU_JSON_NUMBER: return number(reinterpret_cast<JsonNumberCell*>(cell));
            case QU_JSON_OBJECT: return write("{ }", 3);
            case QU_JSON_ARRAY: return write("[  ]", 4);
            default: return write("null", 4);
        }
    }
    void open(JsonCell* cell) {
        ++depth_;
        if (cell->kind == QU_JSON_OBJECT) {
            write("{", 1);
            newLine();
        } else {
            write("[ ", 2);
        }
    }
    void close(JsonCell* cell) {
        --depth_;
        if (cell->kind == QU_JSON_OBJECT) {
            newLine();
            write("}", 1);
        } else {
            write(" ]", 2);
        }
    }
    void member(const uint8_t* key, bool first) {
        if (!first) {
            write(",", 1);
            newLine();
        }
        quoted(key, uint32_t(std::strlen(reinterpret_cast<const char*>(key))));
        write(": ", 2);
    }
    void element(uint32_t index) {
        if (index == 0) return;
        if (index % 8 == 0) {  // after elements 7, 15, 23, ...
            write(",", 1);
            newLine();
        } else {
            write(", ", 2);
        }
    }

private:
    static constexpr uint32_t kBufferSize = 8192;

    void flush() {
        if (!used_) return;
        if (!direct_ || viaPrinter_) {
            TextPrinter_write(engine_, printer_, buffer_, int32_t(used_));
        } else if (printer_->ok) {
            // What waits in the printer goes first; the printer ends where the block ends.
            if (printer_->bufferFill && !printer_->flushBuffer(engine_, printer_)) printer_->ok = 0;
            else if (!ByteBuffer_append(engine_, 1, direct_, reinterpret_cast<const uint8_t*>(buffer_), used_))
                printer_->ok = 0;
            else printer_->lineStart = buffer_[used_ - 1] == '\n';
        }
        used_ = 0;
    }
    void newLine() {
        write("\n", 1);
        static const char kSpaces[] = "                                ";
        for (uint64_t spaces = uint64_t(depth_) * width_; spaces > 0 && printer_->ok;) {
            uint32_t piece = spaces < 32 ? uint32_t(spaces) : 32;
            write(kSpaces, piece);
            spaces -= piece;
        }
    }
    void write(const char* text, uint32_t n) {
        if (used_ + n > kBufferSize) {
            flush();
            if (n > kBufferSize) {
                if (!direct_ || viaPrinter_) return TextPrinter_write(engine_, printer_, text, int32_t(n));
                while (n) {  // block by block, as the printer would take it
                    uint32_t piece = n < kBufferSize ? n : kBufferSize;
                    write(text, piece);
                    flush();
                    text += piece;
                    n -= piece;
                }
                return;
            }
        }
        char* to = buffer_ + used_;
        if (n <= 8) {  // most pieces are punctuation, numbers and short keys: no call for them
            for (uint32_t i = 0; i < n; ++i) to[i] = text[i];
        } else {
            std::memcpy(to, text, n);
        }
        used_ += n;
    }

    void number(const JsonNumberCell* n) {
        char buffer[32];
        char* end = buffer;
        switch (n->header.subtype) {
            case QU_JSON_INT64: end = std::to_chars(buffer, buffer + sizeof buffer, n->value.i64).ptr; break;
            case QU_JSON_UINT64: end = std::to_chars(buffer, buffer + sizeof buffer, n->value.u64).ptr; break;
            case QU_JSON_INT32: end = std::to_chars(buffer, buffer + sizeof buffer, n->value.i32).ptr; break;
            case QU_JSON_UINT32: end = std::to_chars(buffer, buffer + sizeof buffer, n->value.u32).ptr; break;
            case QU_JSON_FLOAT: {
                // The float's own shortest digits: they read back as the
                // double nearest to them, which narrows to the same float.
                float f = n->value.f32;
                if (!std::isfinite(f)) return write("null", 4);
                end = std::to_chars(buffer, buffer + sizeof buffer - 2, f).ptr;
                if (!std::memchr(buffer, '.', size_t(end - buffer)) && !std::memchr(buffer, 'e', size_t(end - buffer)))
                    *end++ = '.', *end++ = '0';
                break;
            }
            default: end = buffer + JsonWriter_formatDouble(n->value.f64, buffer); break;
        }
        write(buffer, uint32_t(end - buffer));
    }

    // JSON quoting; runs of bytes that need no escape go out in one write.
    void quoted(const uint8_t* bytes, uint32_t length) {
        if (direct_ && !viaPrinter_ && !Text_isAscii(bytes, length) && !Utf8_passesUnchanged(bytes, bytes + length)) {
            flush();
            viaPrinter_ = true;
            quoted(bytes, length);
            flush();
            viaPrinter_ = false;
            return;
        }
        write("\"", 1);
        // The UTF-8 codec reads overlong forms as their value (C0 8A is a line
        // feed, C0 A2 a quote): written through a printer they would come out
        // as raw controls, quotes or backslashes inside the string. A string
        // with a lead byte that can start such a form is walked byte by byte.
        bool mayHideAscii = Utf8_mayHoldOverlongAscii(bytes, length);
        uint32_t start = 0;
        for (uint32_t i = 0; i < length; ++i) {
            // Eight bytes at a time while none needs an escape.
            while (!mayHideAscii && length - i >= 8) {
                uint64_t w;
                std::memcpy(&w, bytes + i, 8);
                if (Word_needsEscape(w)) break;
                i += 8;
            }
            if (i >= length) break;
            uint32_t c = bytes[i];
            uint32_t taken = 1;
            if (c >= 0xC0 && mayHideAscii) {
                uint32_t value = Utf8_formValue(bytes + i, length - i, &taken);
                if (value >= 0x80) continue;
                c = value;
            }
            if (c >= 0x20 && c != '"' && c != '\\') {
                i += taken - 1;  // a printable overlong form stays: the codec writes its value
                continue;
            }
            if (i > start) write(reinterpret_cast<const char*>(bytes + start), i - start);
            start = i + taken;
            i += taken - 1;
            char escape[8] = {'\\', 0};
            uint32_t n = 2;
            switch (c) {
                case '"': escape[1] = '"'; break;
                case '\\': escape[1] = '\\'; break;
                case '\b': escape[1] = 'b'; break;
                case '\t': escape[1] = 't'; break;
                case '\n': escape[1] = 'n'; break;
                case '\f': escape[1] = 'f'; break;
                case '\r': escape[1] = 'r'; break;
                default: {
                    static const char kHex[] = "0123456789ABCDEF";
                    std::memcpy(escape + 1, "u00", 3);
                    escape[4] = kHex[c >> 4];
                    escape[5] = kHex[c & 15];
                    n = 6;
                }
            }
            write(escape, n);
        }
        if (length > start) write(reinterpret_cast<const char*>(bytes + start), length - start);
        write("\"", 1);
    }

    static bool Text_isAscii(const uint8_t* bytes, uint32_t length) {
        uint32_t i = 0;
        for (; length - i >= 8; i += 8) {
            uint64_t w;
            std::memcpy(&w, bytes + i, 8);
            if (w & kHighs) return false;
        }
        for (; i < length; ++i)
            if (bytes[i] & 0x80) return false;
        return true;
    }

    EngineCore* engine_;
    TextPrinter* printer_;
    ByteBuffer* direct_ = nullptr;  // the printer's buffer, when blocks go straight into it
    bool viaPrinter_ = false;       // a text on its way through the printer
    uint32_t width_;
    uint32_t depth_ = 0;
    uint32_t used_ = 0;
    char buffer_[kBufferSize];
};

// ---- Byte image ------------------------------------------------------------------

class BinaryVisitor {
public:
    BinaryVisitor(EngineCore* engine, const HashAlgorithm* sink, void* target)
        : engine_(engine), sink_(sink), target_(target) {}

    bool ok() const { return true; }

    void leaf(JsonCell* cell) {
        uint8_t kind = cell ? cell->kind : uint8_t(QU_JSON_NULL);  // an empty slot counts as null
        feed(&kind, 1);
        if (!cell) return;
        switch (cell->kind) {
            case QU_JSON_STRING: {
                uint32_t length;
                const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
                return feed(bytes, length);
            }
            case QU_JSON_NUMBER: {
                auto* n = reinterpret_cast<const JsonNumberCell*>(cell);
                uint8_t image[9] = {cell->subtype};
                uint32_t size = 0;
                switch (cell->subtype) {
                    case QU_JSON_INT64:
                    case QU_JSON_DOUBLE:
                    case QU_JSON_UINT64: size = 8; break;
                    case QU_JSON_INT32:
                    case QU_JSON_UINT32:
                    case QU_JSON_FLOAT: size = 4; break;
                }
                std::memcpy(image + 1, &n->value, size);
                return feed(image, 1 + size);
            }
            case QU_JSON_BOOL: return feed(&cell->subtype, 1);
            default: return;
        }
    }
    void open(JsonCell* cell) { feed(&cell->kind, 1); }
    void close(JsonCell*) {}
    void member(const uint8_t* key, bool) { feed(key, uint32_t(std::strlen(reinterpret_cast<const char*>(key)))); }
    void element(uint32_t) {}

private:
    void feed(const void* bytes, uint32_t n) {
        if (n) sink_->update(engine_, target_, bytes, n);
    }

    EngineCore* engine_;
    const HashAlgorithm* sink_;
    void* target_;
};

}  // namespace

uint32_t JsonWriter_formatDouble(double value, char* buffer) {
    if (!std::isfinite(value)) {
        std::memcpy(buffer, "null", 4);
        return 4;
    }
    char* end = std::to_chars(buffer, buffer + 30, value).ptr;
    bool integral = true;  // digits alone would read back as an integer
    for (const char* p = buffer; p < end; ++p)
        if (*p == '.' || *p == 'e') integral = false;
    if (integral) *end++ = '.', *end++ = '0';
    return uint32_t(end - buffer);
}

void JsonStore_writeText(EngineCore* engine, JsonCell* cell, TextPrinter* printer) {
    if (!printer) return;
    TextVisitor visitor(engine, printer);
    Json_walk(engine, cell, visitor);
}

void JsonStore_writeBinary(EngineCore* engine, JsonCell* cell, const HashAlgorithm* sink, void* target) {
    if (!sink || !sink->update) return;
    BinaryVisitor visitor(engine, sink, target);
    Json_walk(engine, cell, visitor);
}

const JsonStoreWriters JsonStore_writers = {JsonStore_writeBinary, JsonStore_writeText};

}  // namespace qu
