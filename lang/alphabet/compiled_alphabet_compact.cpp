// The compact transfer form of a compiled alphabet: the symbol texts alone,
// in the shortest of UTF-8, UTF-16LE and windows-1252, with per-symbol
// code-point counts; reading it builds the alphabet anew.
#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/type/type_registry.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"

namespace qu {
namespace {

// Writing makes one planning pass over the symbol texts, then emits in fixed order: format byte,
// four special symbols, symbol count, longest code-point count, per-symbol counts, charset, text
// length, texts and the build flag. Reading takes the same fields in the same order, fills a
// temporary dynamic alphabet symbol by symbol and compiles it. The size computation, the writer
// and the reader each choose the layout of the counts from the longest count, so their thresholds
// of 2 and 8 must stay equal.
constexpr uint8_t kCompactFormat = 1;
constexpr uint32_t kMaxCompactCodePoints = 0xFFFF;  // counts are stored as u16

// What one pass over the texts tells: the counts and the encoding.
struct CompactPlan {
    uint32_t emptyCount = 0;
    // Selects the layout of the counts: below 2 only the ids of empty symbols, below 8 a byte per
    // symbol, otherwise two bytes.
    uint32_t maxCodePoints = 0;
    // Stays as set here when no symbol has a text; the text length is then 0.
    uint32_t charset = kCharsetUtf16Le;
    uint64_t textBytes = 0;
};

// Tests a round trip: the code point must encode to exactly one byte and decode back to itself, so
// one that the codec replaces by another character does not count as held. An encoding that moved
// the buffer off the stack array is turned down too.
bool survivesWindows1252(EngineCore* engine, const CharsetCodec* codec, uint32_t codePoint) {
    uint8_t room[8];
    ByteBuffer b{room, 0, sizeof room};
    CodecIterator at{0, QU_BYTE_ORDER_NONE, kDefaultReplacement};
    if (!CodecWriter_insert(engine, &b, codec, &at, &codePoint, 1) || b.bytes != room) return false;
    CodecIterator read{0, QU_BYTE_ORDER_NONE, kDefaultReplacement};
    return b.length == 1 && codec->next(engine, &b, &read) == codePoint;
}

// Sums the cost of the texts in all three encodings at once. The counts are added to what the plan
// holds, so it must be passed in fresh.
bool plan(EngineCore* engine, const CompiledAlphabet* c, CompactPlan* out) {
    const CharsetCodec* windows = CharsetRegistry_byId(engine, kCharsetWindows1252);
    uint64_t u8 = 0, u16 = 0, w = 0;
    bool windowsHolds = true, anyText = false;
    CodePointList text(engine);
    for (uint32_t s = 0; s < c->symbolCount; ++s) {
        const uint8_t* bytes;
        uint32_t length;
        if (!CompiledAlphabet_text(c, s, &bytes, &length)) {
            ++out->emptyCount;
            continue;
        }
        anyText = true;
        if (!text.decode(bytes, length)) return false;
        // Counts are stored in 16 bits: a longer cluster has no compact form.
        if (text.size() > kMaxCompactCodePoints) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        if (text.size() > out->maxCodePoints) out->maxCodePoints = text.size();
        uint8_t encoded[4];
        for (uint32_t i = 0; i < text.size(); ++i) {
            u8 += Utf8_encode(text[i], encoded);
            u16 += text[i] >= 0x10000 ? 4 : 2;
            w += 1;
            // Once one code point fails, the codec is no longer asked for the rest.
            windowsHolds = windowsHolds && survivesWindows1252(engine, windows, text[i]);
        }
    }
    if (!anyText) return true;
    // The single-byte form must be strictly shorter to win, and a tie of UTF-8 and UTF-16LE goes
    // to the latter. "abc" costs 3, 6 and 3 bytes and stays UTF-8; "é" costs 2, 2 and 1 and
    // becomes windows-1252; "中" costs 3 and 2 and becomes UTF-16LE.
    if (u8 < u16) {
        out->charset = windowsHolds && w < u8 ? kCharsetWindows1252 : kCharsetUtf8;
        out->textBytes = out->charset == kCharsetUtf8 ? u8 : w;
    } else {
        out->charset = windowsHolds && w < u16 ? kCharsetWindows1252 : kCharsetUtf16Le;
        out->textBytes = out->charset == kCharsetUtf16Le ? u16 : w;
    }
    // The length is stored as u32, so a larger sum would be cut off when written.
    if (out->textBytes > 0xFFFFFFFFu) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    return true;
}

// The 13 bytes are the format byte and six u16 fields; the 9 are charset, text length and build
// flag. With 100 symbols, one empty and the others one ASCII letter each, the size is 13 + 4 + 99
// + 9 = 125.
uint64_t sizeOf(const CompiledAlphabet* c, const CompactPlan& p) {
    uint64_t counts = p.maxCodePoints < 2 ? 2 * (uint64_t(p.emptyCount) + 1)
                      : p.maxCodePoints < 8 ? c->symbolCount
                                            : 2 * uint64_t(c->symbolCount);
    return 13 + counts + p.textBytes + 9;
}

// Must come before CompiledAlphabet_of, which is a bare cast. A null alphabet gives false, so the
// callers report it as not supported.
bool isCompiled(EngineCore* engine, Alphabet* alphabet) {
    return alphabet && Object_isInstanceOf(engine, alphabet, TypeRegistry_find(engine, kCompiledAlphabetTypeId));
}

// The type of the value fixes its width in the stream, which is why callers cast to the exact
// field type.
template <class T>
bool put(EngineCore* engine, OutputStream* out, T value) {
    return OutputStream_write(engine, out, &value, sizeof value, 1);
}
template <class T>
bool get(EngineCore* engine, InputStream* in, T* value) {
    return InputStream_read(engine, in, value, sizeof *value, 1);
}

// The texts in the codec, read in steps so that a stated length larger
// than the stream holds allocates no more than what arrives.
bool readTexts(EngineCore* engine, InputStream* in, uint32_t length, ByteBuffer* out) {
    // A length of 150000 is read as 65536, 65536 and 18928 bytes.
    constexpr uint32_t kStep = 1 << 16;
    for (uint32_t done = 0; done < length;) {
        uint32_t n = length - done < kStep ? length - done : kStep;
        if (!ByteBuffer_append(engine, 4, out, nullptr, n)) return false;
        // The address is taken from the buffer anew in each round, as growing it may move the
        // bytes. Writing at done relies on the buffer being empty at the start.
        if (!InputStream_read(engine, in, out->bytes + done, 1, n)) return false;
        done += n;
    }
    return true;
}

// Fills the empty dynamic alphabet and returns the one compiled from it, or null. The caller keeps
// ownership of d in both cases.
Alphabet* readInto(EngineCore* engine, InputStream* in, Alphabet* d) {
    const AlphabetMethods* methods = Alphabet_methods(d);
    uint16_t specials[4], count = 0, maxCodePoints = 0;
    if (!InputStream_read(engine, in, specials, 2, 4) || !get(engine, in, &count) || !get(engine, in, &maxCodePoints))
        return nullptr;
    d->specialSymbol1 = specials[0];
    d->specialSymbol2 = specials[1];
    d->specialSymbol3 = specials[2];
    d->specialSymbol4 = specials[3];
    ScopedByteBuffer countBlock(engine);
    if (!ByteBuffer_append(engine, 0, &countBlock.buffer, nullptr, 2 * uint32_t(count))) return nullptr;
    auto* counts = reinterpret_cast<uint16_t*>(countBlock.buffer.bytes);
    if (maxCodePoints < 2) {
        uint16_t emptyCount = 0;
        if (!get(engine, in, &emptyCount)) return nullptr;
        // Every symbol is taken to hold one code point until the list of empty ids says otherwise;
        // an alphabet of empty symbols alone lists every id.
        for (uint32_t s = 0; s < count; ++s) counts[s] = 1;
        for (uint32_t k = 0, previous = 0; k < emptyCount; ++k) {
            uint16_t id = 0;
            if (!get(engine, in, &id)) return nullptr;
            // Ascending ids of this alphabet, each once.
            if (id >= count || (k > 0 && id <= previous)) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
            counts[id] = 0;
            previous = id;
        }
    } else {
        for (uint32_t s = 0; s < count; ++s) {
            uint8_t small = 0;
            if (maxCodePoints < 8 ? !get(engine, in, &small) : !get(engine, in, &counts[s])) return nullptr;
            if (maxCodePoints < 8) counts[s] = small;
        }
    }
    uint32_t charset = 0, textBytes = 0;
    if (!get(engine, in, &charset) || !get(engine, in, &textBytes)) return nullptr;
    // The id comes from the stream, so its range is checked before the lookup. Any registered
    // charset is accepted, not just the three the writer picks.
    const CharsetCodec* codec = charset >= 1 && charset <= kCharsetCount ? CharsetRegistry_byId(engine, int32_t(charset)) : nullptr;
    if (!codec) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
    ScopedByteBuffer texts(engine);
    if (!readTexts(engine, in, textBytes, &texts.buffer)) return nullptr;
    ScopedByteBuffer symbol(engine);
    // One iterator runs through all the texts. Nothing separates them in the stream, so the counts
    // alone tell where a symbol ends.
    CodecIterator at{0, QU_BYTE_ORDER_NONE, kDefaultReplacement};
    for (uint32_t s = 0; s < count; ++s) {
        uint16_t id;
        if (counts[s] == 0) {
            // An empty symbol has no text to intern, yet it must take up its number to keep the
            // later ones in place.
            id = methods->appendSymbol(engine, d);
        } else {
            symbol.buffer.length = 0;
            for (uint32_t k = 0; k < counts[s]; ++k) {
                // Checked before each code point, so counts that ask for more than the texts hold
                // end in an error.
                if (at.offset >= texts.buffer.length) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
                if (!Utf8_append(engine, &symbol.buffer, codec->next(engine, &texts.buffer, &at))) return nullptr;
            }
            SymbolText text = SymbolText_whole(engine, &symbol.buffer, CharsetRegistry_byId(engine, kCharsetUtf8));
            id = methods->internSymbol(engine, d, &text);
        }
        if (id == kNoSymbol) return nullptr;
        // A repeated text would renumber every later symbol.
        if (id != s) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
    }
    // Bytes left over mean that the counts and the texts disagree.
    if (at.offset != texts.buffer.length) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
    uint8_t full = 0;
    if (!get(engine, in, &full)) return nullptr;
    return DynamicAlphabet_compile(engine, d, full);
}

}  // namespace

// Adds to the value in size instead of setting it, so the caller must initialize it and can total
// several objects.
bool CompiledAlphabet_compactSize(EngineCore* engine, Alphabet* alphabet, const void*, uint64_t* size) {
    if (!size) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!isCompiled(engine, alphabet)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    const CompiledAlphabet* c = CompiledAlphabet_of(alphabet);
    CompactPlan p;
    if (!plan(engine, c, &p)) return false;
    *size += sizeOf(c, p);
    return true;
}

// The plan is complete before the first byte goes out, so a text over the limits fails with
// nothing written.
bool CompiledAlphabet_writeCompact(EngineCore* engine, Alphabet* alphabet, ObjectWriter* writer) {
    if (!writer) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!isCompiled(engine, alphabet)) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    const CompiledAlphabet* c = CompiledAlphabet_of(alphabet);
    CompactPlan p;
    if (!plan(engine, c, &p)) return false;
    OutputStream* out = writer->currentStream;
    const uint16_t head[] = {c->base.specialSymbol1, c->base.specialSymbol2, c->base.specialSymbol3,
                             c->base.specialSymbol4, uint16_t(c->symbolCount), uint16_t(p.maxCodePoints)};
    if (!put(engine, out, kCompactFormat) || !OutputStream_write(engine, out, head, 2, 6)) return false;
    CodePointList text(engine);
    if (p.maxCodePoints < 2) {
        // The reader takes exactly this many ids, so the symbols counted as empty by the plan must
        // be those without an entry in symbolEntries.
        if (!put(engine, out, uint16_t(p.emptyCount))) return false;
        for (uint32_t s = 0; s < c->symbolCount; ++s)
            if (c->symbolEntries[s] == kNoSymbol && !put(engine, out, uint16_t(s))) return false;
    } else {
        for (uint32_t s = 0; s < c->symbolCount; ++s) {
            // An empty symbol keeps null and zero here, since the result of the call is ignored;
            // its count of 0 tells the reader to append an empty symbol.
            const uint8_t* bytes = nullptr;
            uint32_t length = 0;
            CompiledAlphabet_text(c, s, &bytes, &length);
            if (!text.decode(bytes, length)) return false;
            bool ok = p.maxCodePoints < 8 ? put(engine, out, uint8_t(text.size())) : put(engine, out, uint16_t(text.size()));
            if (!ok) return false;
        }
    }
    if (!put(engine, out, p.charset) || !put(engine, out, uint32_t(p.textBytes))) return false;
    const CharsetCodec* windows = CharsetRegistry_byId(engine, kCharsetWindows1252);
    ScopedByteBuffer encoded(engine);
    for (uint32_t s = 0; s < c->symbolCount; ++s) {
        const uint8_t* bytes;
        uint32_t length;
        if (!CompiledAlphabet_text(c, s, &bytes, &length)) continue;
        // The text block is UTF-8 already, so its bytes are copied without decoding.
        if (p.charset == kCharsetUtf8) {
            if (!OutputStream_write(engine, out, bytes, 1, length)) return false;
            continue;
        }
        if (!text.decode(bytes, length)) return false;
        // The buffer is reused for each symbol; resetting the length keeps its memory.
        encoded.buffer.length = 0;
        bool ok = true;
        for (uint32_t i = 0; i < text.size() && ok; ++i) {
            uint32_t cp = text[i];
            if (p.charset == kCharsetWindows1252) {
                // A single-byte charset: no byte-order mark.
                CodecIterator at{encoded.buffer.length, QU_BYTE_ORDER_NONE, kDefaultReplacement};
                ok = CodecWriter_insert(engine, &encoded.buffer, windows, &at, &cp, 1);
            } else {
                uint16_t units[2] = {uint16_t(cp), 0};
                uint32_t n = 1;
                // Above the BMP a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, giving
                // 0xD83D and 0xDE00, stored as 3D D8 00 DE.
                if (cp >= 0x10000) {
                    units[0] = uint16_t(0xD800 + ((cp - 0x10000) >> 10));
                    units[1] = uint16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                    n = 2;
                }
                // The bytes are split by hand, so the order is little-endian on every machine.
                uint8_t le[4] = {uint8_t(units[0]), uint8_t(units[0] >> 8), uint8_t(units[1]), uint8_t(units[1] >> 8)};
                ok = ByteBuffer_append(engine, 0, &encoded.buffer, le, 2 * n);
            }
        }
        if (!ok || !OutputStream_write(engine, out, encoded.buffer.bytes, 1, encoded.buffer.length)) return false;
    }
    // The flag of the build, so that a read builds the same tables.
    return put(engine, out, uint8_t(c->full ? 1 : 0));
}

Alphabet* CompiledAlphabet_readCompact(EngineCore* engine, ObjectReader* reader) {
    if (!reader) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    InputStream* in = reader->currentStream;
    uint8_t format = 0;
    if (!get(engine, in, &format)) return nullptr;
    // A later format is refused before an alphabet is created.
    if (format > kCompactFormat) return Error_fail(engine, QU_ERR_IO_FAILURE, nullptr);
    auto* d = static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId)));
    if (!d) return nullptr;
    Alphabet* compiled = readInto(engine, in, d);
    // The dynamic alphabet serves only to build the result and is destroyed whether or not reading
    // succeeded.
    TypeRegistry_destroyObject(engine, d);
    return compiled;
}

}  // namespace qu
