// The four one-byte charsets: US-ASCII, ISO-8859-1, ISO-8859-15 and
// windows-1252. They share init, advance, unitSize and terminate; each has
// its own byte <-> code point mapping.
#include "base/charset/single_byte_codecs.h"

#include <cstring>

#include "base/charset/codec_support.h"

namespace qu {
namespace {

// Pairs a code point with its byte. The same pairs serve both directions, so the order of a table
// decides how it may be searched.
struct CodePointByte {
    uint32_t codePoint;
    uint32_t byte;
};

// ISO-8859-15's eight changes to ISO-8859-1, by byte and by code point.
constexpr CodePointByte kIso8859_15ByByte[] = {
    {0x20AC, 0xA4}, {0x0160, 0xA6}, {0x0161, 0xA8}, {0x017D, 0xB4},
    {0x017E, 0xB8}, {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0178, 0xBE},
};
// Must stay sorted by ascending code point, because findByCodePoint halves the range and could
// miss a pair that is out of order.
constexpr CodePointByte kIso8859_15ByCodePoint[] = {
    {0x0152, 0xBC}, {0x0153, 0xBD}, {0x0160, 0xA6}, {0x0161, 0xA8},
    {0x0178, 0xBE}, {0x017D, 0xB4}, {0x017E, 0xB8}, {0x20AC, 0xA4},
};

// windows-1252 bytes 0x80-0x9F; 0xFFFFFFFF for the five undefined bytes.
constexpr uint32_t kWindows1252High[32] = {
    0x20AC, kNoCodePoint, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, kNoCodePoint, 0x017D, kNoCodePoint,
    kNoCodePoint, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, kNoCodePoint, 0x017E, 0x0178,
};
// The 27 defined pairs, by code point.
constexpr CodePointByte kWindows1252ByCodePoint[] = {
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F}, {0x017D, 0x8E},
    {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98}, {0x2013, 0x96}, {0x2014, 0x97},
    {0x2018, 0x91}, {0x2019, 0x92}, {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84},
    {0x2020, 0x86}, {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};
// The 32 bytes from 0x80 to 0x9F less the 5 undefined ones leave 27. This catches a dropped or
// extra pair, but not a wrong value or order.
static_assert(sizeof(kWindows1252ByCodePoint) / sizeof(CodePointByte) == 27, "27 defined bytes");

// Halving over the pairs by code point; constexpr, as the byte tables are
// built from it at compile time.
template <size_t N>
constexpr const CodePointByte* findByCodePoint(const CodePointByte (&table)[N], uint32_t codePoint) {
    // Narrows to the first entry not below codePoint. For 0x0178 in the eight ISO-8859-15 pairs,
    // [0, 8) becomes [0, 4), then [3, 4), then lo = hi = 4, whose entry holds byte 0xBE.
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (table[mid].codePoint < codePoint)
            lo = mid + 1;
        else
            hi = mid;
    }
    // lo equals N when every entry is smaller, so the bound has to be tested before the entry is
    // read.
    return lo < N && table[lo].codePoint == codePoint ? &table[lo] : nullptr;
}
// Scans from the front, so the table needs no particular order; a byte without a pair gives null.
template <size_t N>
constexpr const CodePointByte* findByByte(const CodePointByte (&table)[N], uint32_t byte) {
    for (const CodePointByte& e : table)
        if (e.byte == byte) return &e;
    return nullptr;
}

// ---- per charset: decode a byte, encode a code point (-1: cannot) ----

uint32_t asciiDecode(uint8_t b, uint32_t replacement) { return b < 0x80 ? b : replacement; }
int asciiEncode(uint32_t c) { return c < 0x80 ? int(c) : -1; }

uint32_t latin1Decode(uint8_t b, uint32_t) { return b; }
int latin1Encode(uint32_t c) { return c <= 0xFF ? int(c) : -1; }

constexpr uint32_t iso8859_15DecodeBySearch(uint8_t b) {
    const CodePointByte* e = findByByte(kIso8859_15ByByte, b);
    return e ? e->codePoint : b;
}
constexpr int iso8859_15EncodeBySearch(uint32_t c) {
    const CodePointByte* e = findByCodePoint(kIso8859_15ByCodePoint, c);
    if (e) return int(e->byte);
    // A byte that was given a new meaning no longer stands for its ISO-8859-1 code point: 0x20AC
    // encodes to 0xA4, so code point 0xA4 itself has no byte and gives -1, while 0xA5 still maps
    // to 0xA5.
    if (c > 0xFF || findByByte(kIso8859_15ByByte, c)) return -1;
    return int(c);
}

// The unsigned subtraction makes one comparison cover both ends: 0x41 - 0x80u wraps to a huge
// number and the byte stands for itself, while 0x80 gives index 0 and so 0x20AC.
constexpr uint32_t windows1252DecodeBySearch(uint8_t b) { return b - 0x80u < 32 ? kWindows1252High[b - 0x80] : b; }
constexpr int windows1252EncodeBySearch(uint32_t c) {
    // Code points 0x80 to 0x9F are left to the search, which has no pair for them, so they give
    // -1. That includes 0x81, whose byte is undefined.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
    const CodePointByte* e = findByCodePoint(kWindows1252ByCodePoint, c);
    return e ? int(e->byte) : -1;
}

// Every byte's code point, and every code point below 256 as a byte (-1:
// none), worked out once at compile time from the searches above.
struct ByteTables {
    uint32_t decode[256];
    // Signed and wider than a byte, since it must hold 0 to 255 as well as -1.
    int16_t encodeLow[256];
};
// The two functions are template arguments, so the loops can call them in a constant expression;
// both must therefore be constexpr and depend on nothing but their one argument.
template <uint32_t (*Decode)(uint8_t), int (*Encode)(uint32_t)>
constexpr ByteTables makeByteTables() {
    ByteTables t{};
    for (uint32_t b = 0; b < 256; ++b) t.decode[b] = Decode(uint8_t(b));
    for (uint32_t c = 0; c < 256; ++c) t.encodeLow[c] = int16_t(Encode(c));
    return t;
}
constexpr ByteTables kIso8859_15Tables = makeByteTables<iso8859_15DecodeBySearch, iso8859_15EncodeBySearch>();
constexpr ByteTables kWindows1252Tables = makeByteTables<windows1252DecodeBySearch, windows1252EncodeBySearch>();
constexpr uint32_t latin1DecodeByte(uint8_t b) { return b; }
constexpr int latin1EncodeCodePoint(uint32_t c) { return c <= 0xFF ? int(c) : -1; }
constexpr ByteTables kLatin1Tables = makeByteTables<latin1DecodeByte, latin1EncodeCodePoint>();
constexpr uint32_t asciiDecodeByte(uint8_t b) { return b; }
constexpr int asciiEncodeCodePoint(uint32_t c) { return c < 0x80 ? int(c) : -1; }
constexpr ByteTables kAsciiTables = makeByteTables<asciiDecodeByte, asciiEncodeCodePoint>();

uint32_t iso8859_15Decode(uint8_t b, uint32_t) { return kIso8859_15Tables.decode[b]; }
int iso8859_15Encode(uint32_t c) {
    // Only code points below 256 are in the table. Larger ones, such as 0x0152 or 0x20AC, still go
    // through the halving search.
    return c < 256 ? kIso8859_15Tables.encodeLow[c] : iso8859_15EncodeBySearch(c);
}
// The replacement is not consulted: an undefined byte such as 0x81 comes out as kNoCodePoint, so
// callers must be ready for that value.
uint32_t windows1252Decode(uint8_t b, uint32_t) { return kWindows1252Tables.decode[b]; }
int windows1252Encode(uint32_t c) {
    return c < 256 ? kWindows1252Tables.encodeLow[c] : windows1252EncodeBySearch(c);
}

// ---- shared slots ----

bool initBytes(EngineCore*, const ByteBuffer*, CodecIterator* it) {
    *it = {0, kByteOrderNone, kDefaultReplacement};
    // Cannot fail: the buffer is not looked at, because one-byte text has no byte order to learn
    // from its start.
    return true;
}
uint32_t unitSizeBytes() { return 1; }

template <uint32_t (*Decode)(uint8_t, uint32_t)>
uint32_t nextByte(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    // There is no bounds check, so the caller must have it->offset below the length. The offset
    // moves by one even when the byte decodes to the replacement.
    return Decode(buffer->bytes[it->offset++], it->replacement);
}
template <uint32_t (*Decode)(uint8_t, uint32_t)>
uint32_t previousByte(EngineCore*, const ByteBuffer* buffer, CodecIterator* it) {
    // Steps back before reading, so the offset must be above 0 and ends on the byte just decoded.
    return Decode(buffer->bytes[--it->offset], it->replacement);
}

// What a code point the charset lacks is written as: the replacement's own
// byte, or (a replacement the charset lacks too) its low byte as always.
template <int (*Encode)(uint32_t)>
uint8_t encodeOr(uint32_t codePoint, uint32_t replacement) {
    int b = Encode(codePoint);
    if (b >= 0) return uint8_t(b);
    // With ISO-8859-1, a replacement of 0x3F is written as 0x3F. A replacement of 0x20AC has no
    // byte there either, so its low byte 0xAC is written. Some byte is always produced, which
    // keeps the output at one byte per code point.
    b = Encode(replacement);
    return b >= 0 ? uint8_t(b) : uint8_t(replacement);
}

// ASCII is the same in all four charsets: runs of it are copied eight
// code points at a time.
template <int (*Encode)(uint32_t)>
void encodeRun(const uint32_t* codePoints, int32_t n, uint32_t replacement, uint8_t* out) {
    int32_t i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            // A bit at or above 0x80 in any of the eight survives the OR, so a result below 0x80
            // proves that all eight are ASCII.
            uint32_t any = 0;
            for (int k = 0; k < 8; ++k) any |= codePoints[i + k];
            if (any < 0x80) {
                for (int k = 0; k < 8; ++k) out[i + k] = uint8_t(codePoints[i + k]);
                i += 8;
                continue;
            }
        }
        // Handles one code point and then tries a block again from the next position, so a single
        // non-ASCII code point does not end the fast path for the rest of the run.
        uint32_t c = codePoints[i];
        out[i++] = c < 0x80 ? uint8_t(c) : encodeOr<Encode>(c, replacement);
    }
}

template <int (*Encode)(uint32_t)>
bool replaceBytes(EngineCore* engine, ByteBuffer* buffer, const uint32_t* start, CodecIterator* it,
                  const uint32_t* codePoints, int32_t n) {
    if (!Codec_checkReplace(engine, buffer, start, it, codePoints, n)) return false;
    uint32_t from = *start;
    // Each code point becomes exactly one byte, so n is the final size and the gap is opened once.
    // With n = 0 this simply deletes the range.
    uint8_t* out = Codec_openGap(engine, buffer, from, it->offset, uint32_t(n), 1);
    if (!out) return false;
    encodeRun<Encode>(codePoints, n, it->replacement, out);
    // Set only after success, so a failed replace leaves the iterator where it was. Replacing [2,
    // 5) with one code point ends at offset 3.
    it->offset = from + uint32_t(n);
    return true;
}

template <uint32_t (*Decode)(uint8_t, uint32_t)>
bool readByte(EngineCore* engine, CodecStreamState* state, uint32_t* codePoint, StreamReadFunction read,
              InputStream* stream) {
    uint8_t b;
    // A failed read leaves *codePoint untouched. One byte always completes a code point, so the
    // state's pushed-back bytes are not used.
    if (!Codec_readByte(engine, read, stream, &b)) return false;
    *codePoint = Decode(b, CodecStream_replacement(state));
    return true;
}

template <int (*Encode)(uint32_t)>
bool writeByte(EngineCore* engine, CodecStreamState* state, uint32_t codePoint, StreamWriteFunction write,
               OutputStream* stream) {
    // Uses the replacement held by the stream state, where replaceBytes uses the one in the
    // iterator.
    uint8_t b = encodeOr<Encode>(codePoint, CodecStream_replacement(state));
    return Codec_writeBytes(engine, write, stream, &b, 1);
}

template <uint32_t (*Decode)(uint8_t, uint32_t), int (*Encode)(uint32_t)>
constexpr CharsetCodec singleByteCodec(uint64_t id, const char* name) {
    // The values are matched to the record's slots by position, so their order must follow the
    // declaration of CharsetCodec.
    return {id,
            name,
            initBytes,
            nextByte<Decode>,
            previousByte<Decode>,
            replaceBytes<Encode>,
            CharsetCodec_advanceBytes,
            unitSizeBytes,
            CharsetCodec_terminateBytes,
            readByte<Decode>,
            writeByte<Encode>};
}

// Decodes [*offset, end) into out, up to max code points; ASCII eight
// bytes at a time.
template <uint32_t (*Decode)(uint8_t, uint32_t)>
uint32_t decodeRun(const uint8_t* bytes, uint32_t* offset, uint32_t end, uint32_t replacement, uint32_t* out,
                   uint32_t max) {
    uint32_t at = *offset, n = 0;
    while (at < end && n < max) {
        // The loop condition has already shown at < end and n < max, so neither subtraction can
        // wrap. Both the input and the output need room for eight.
        if (end - at >= 8 && max - n >= 8) {
            uint64_t word;
            // Copying into a word avoids an unaligned read. The mask tests the top bit of all
            // eight bytes, so the result does not depend on the machine's byte order.
            std::memcpy(&word, bytes + at, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                for (int k = 0; k < 8; ++k) out[n + k] = bytes[at + k];
                at += 8, n += 8;
                continue;
            }
        }
        out[n++] = Decode(bytes[at++], replacement);
    }
    *offset = at;
    // One byte gives one code point, so the offset has moved by exactly n. An empty range or a max
    // of 0 gives 0.
    return n;
}

}  // namespace

const uint8_t* CharsetCodec_terminateBytes(EngineCore* engine, ByteBuffer* buffer) {
    return Codec_terminate(engine, buffer, 1);
}

uint32_t CharsetCodec_advanceBytes(EngineCore*, const ByteBuffer* buffer, CodecIterator* it, uint32_t n) {
    // An offset at or past the end counts as nothing left, which keeps the subtraction from
    // wrapping. With length 10, offset 7 and n = 5, the step is 3.
    uint32_t left = it->offset < buffer->length ? buffer->length - it->offset : 0;
    uint32_t step = n < left ? n : left;
    it->offset += step;
    return step;
}

uint32_t SingleByteCodec_decodeRun(const CharsetCodec* codec, const ByteBuffer* buffer, CodecIterator* it,
                                   uint32_t end, uint32_t* out, uint32_t max) {
    // Codecs are recognised by address, not by id, so a copy of one of these records would not
    // match. Each branch picks a loop compiled for its own decoder, which saves an indirect call
    // per byte.
    auto run = codec == &UsAsciiCodec       ? decodeRun<asciiDecode>
               : codec == &Iso8859_1Codec   ? decodeRun<latin1Decode>
               : codec == &Iso8859_15Codec  ? decodeRun<iso8859_15Decode>
               : codec == &Windows1252Codec ? decodeRun<windows1252Decode>
                                            : nullptr;
    // kNoCodePoint marks a foreign codec because 0 is already a valid count; the iterator is then
    // left alone. The run does not look at the buffer's length, so end must not exceed it.
    return run ? run(buffer->bytes, &it->offset, end, it->replacement, out, max) : kNoCodePoint;
}

const uint32_t* SingleByteCodec_decodeTable(const CharsetCodec* codec) {
    if (codec == &Iso8859_1Codec) return kLatin1Tables.decode;
    if (codec == &Iso8859_15Codec) return kIso8859_15Tables.decode;
    if (codec == &Windows1252Codec) return kWindows1252Tables.decode;
    // US-ASCII also ends up here: its bytes from 0x80 up decode to the iterator's replacement,
    // which a fixed table cannot hold.
    return nullptr;
}

const int16_t* SingleByteCodec_encodeTable(const CharsetCodec* codec) {
    // US-ASCII can have an encode table, as the -1 entries from 0x80 up leave the choice of
    // replacement to the caller.
    if (codec == &UsAsciiCodec) return kAsciiTables.encodeLow;
    if (codec == &Iso8859_1Codec) return kLatin1Tables.encodeLow;
    if (codec == &Iso8859_15Codec) return kIso8859_15Tables.encodeLow;
    if (codec == &Windows1252Codec) return kWindows1252Tables.encodeLow;
    return nullptr;
}

uint8_t Iso8859_15Codec_fromCodePoint(uint32_t codePoint, uint8_t replacement) {
    // The replacement is already a byte and is returned as it is, without being encoded, unlike in
    // encodeOr.
    int b = iso8859_15Encode(codePoint);
    return b >= 0 ? uint8_t(b) : replacement;
}

// The address of each of these four objects is its identity for the lookups above, so a new
// one-byte codec has to be added to them as well.
const CharsetCodec UsAsciiCodec = singleByteCodec<asciiDecode, asciiEncode>(kCharsetUsAscii, "US-ASCII");
const CharsetCodec Iso8859_1Codec = singleByteCodec<latin1Decode, latin1Encode>(kCharsetIso8859_1, "ISO-8859-1");
const CharsetCodec Iso8859_15Codec =
    singleByteCodec<iso8859_15Decode, iso8859_15Encode>(kCharsetIso8859_15, "ISO-8859-15");
const CharsetCodec Windows1252Codec =
    singleByteCodec<windows1252Decode, windows1252Encode>(kCharsetWindows1252, "windows-1252");

}  // namespace qu
