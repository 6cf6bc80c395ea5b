// Where a printer's text goes: the target slots by kind, and the two output
// paths (UTF-8 gathered in the printer's buffer, or every code point through
// the codec).
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/engine/core_services.h"
#include "core/engine/engine_charset.h"
#include "core/engine/engine_core.h"
#include "core/stream/output_stream.h"
#include "core/stream/storage.h"
#include "core/text/text_printer_output.h"
#include "core/text/text_writer.h"

namespace qu {
namespace {

// Ends a slot call for a target kind the slot has no case for: Error_fail reports QU_ERR_INTERNAL
// and its result becomes the slot's own.
bool Target_unsupported(EngineCore* engine) {
    return Error_fail(engine, QU_ERR_INTERNAL);
}

// Any kind other than stream or callback is taken for a storage here, so check the kind first, as
// TextPrinter_encodeCodePoint does with Target_isStream. A buffer or text writer target would be
// cast to the wrong type.
OutputStream* Target_stream(TextPrinter* p) {
    if (p->kind == kPrinterToStream || p->kind == kPrinterToCallback) return static_cast<OutputStream*>(p->target);
    return Storage_writer(static_cast<Storage*>(p->target));
}

bool Target_isStream(const TextPrinter* p) {
    return p->kind == kPrinterToStream || p->kind == kPrinterToCallback || p->kind == kPrinterToStorage ||
           p->kind == kPrinterToHeldStorage;
}

// A failed output clears `ok` for good; the target's own error stays.
bool Printer_failed(TextPrinter* p) {
    p->ok = 0;
    return false;
}

// ---- Buffered UTF-8 path ---------------------------------------------------
bool Buffered_flush(EngineCore* engine, TextPrinter* p) {
    if (p->bufferFill == 0) return true;
    uint32_t n = static_cast<uint32_t>(p->bufferFill);
    // Emptied before the write, so bytes of a failed write are not sent a second time by a later
    // flush.
    p->bufferFill = 0;
    if (!TextPrinter_methods(p)->writeBytes(engine, p, p->buffer, n)) return Printer_failed(p);
    return true;
}

// Bytes that are already as the codec writes them.
bool Buffered_putBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n);
bool Buffered_putCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint);

// UTF-8 bytes go out as the codec's decoder and encoder would give them:
// the runs they leave as they are at once, the rest code point by code point.
bool Buffered_putText(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    // For "A", 0xFF, "B" the first pass copies the run "A", hands 0xFF to the decoder and goes on
    // behind the bytes it took. The loop relies on the decoder taking at least one byte and no
    // more than n.
    while (n > 0) {
        uint32_t run = Utf8_unchangedRun(bytes, n, false);
        if (run && !Buffered_putBytes(engine, p, bytes, run)) return false;
        bytes += run, n -= run;
        if (n == 0) break;
        uint32_t taken;
        if (!Buffered_putCodePoint(engine, p, TextPrinter_decodeUtf8(engine, p, bytes, n, &taken))) return false;
        bytes += taken, n -= taken;
    }
    return true;
}

bool Buffered_putBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    // More than a buffer's worth goes to the target directly, behind what
    // waits in the buffer.
    if (n >= kPrinterBufferSize) {
        // A text of exactly kPrinterBufferSize bytes comes this way too, so the loop below sees
        // only shorter ones.
        if (!Buffered_flush(engine, p)) return false;
        if (!TextPrinter_methods(p)->writeBytes(engine, p, bytes, n)) return Printer_failed(p);
        return true;
    }
    // Two passes at most, as n is below the buffer size: with 10 bytes of room and n = 25, 10 are
    // copied, the full buffer is flushed and the other 15 follow. A buffer filled to the brim
    // stays so until the next byte or flush.
    while (n > 0) {
        if (p->bufferFill == static_cast<int32_t>(kPrinterBufferSize) && !Buffered_flush(engine, p)) return false;
        uint32_t room = kPrinterBufferSize - static_cast<uint32_t>(p->bufferFill);
        uint32_t piece = n < room ? n : room;
        std::memcpy(p->buffer + p->bufferFill, bytes, piece);
        p->bufferFill += static_cast<int32_t>(piece);
        bytes += piece;
        n -= piece;
    }
    return true;
}

// One byte as it is: callers build multi-byte text from bytes.
bool Buffered_putByte(EngineCore* engine, TextPrinter* p, uint8_t byte) { return Buffered_putBytes(engine, p, &byte, 1); }

// The printer's codec, UTF-8 on this path, encodes into a small local
// buffer, which is large enough never to grow.
bool Buffered_putCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint) {
    uint8_t bytes[8];
    ByteBuffer local{bytes, 0, sizeof bytes};
    // Carries the printer's own replacement into the encoder, where the decoding iterators of this
    // file use the default one.
    CodecIterator it{0, QU_BYTE_ORDER_NONE, p->streamState.replacement};
    uint32_t start = 0;
    if (!p->codec->replace(engine, &local, &start, &it, &codePoint, 1)) return false;
    return Buffered_putBytes(engine, p, bytes, local.length);
}

// ---- Codec path ------------------------------------------------------------
bool Codec_flush(EngineCore*, TextPrinter*) { return true; }

// Nothing is gathered on this path: each code point goes to the target slot at once, which is why
// Codec_flush has nothing to do.
bool Codec_putCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint) {
    if (!TextPrinter_methods(p)->encodeCodePoint(engine, p, codePoint)) return Printer_failed(p);
    return true;
}

// The byte counts as the code point of the same number: 0xE9 goes out as U+00E9 in the printer's
// charset, whereas the buffered path would write the raw byte.
bool Codec_putByte(EngineCore* engine, TextPrinter* p, uint8_t byte) { return Codec_putCodePoint(engine, p, byte); }

bool Codec_putBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    // The bytes are UTF-8 whatever the printer's charset.
    const CharsetCodec* utf8 = EngineCharset_codec(engine, QU_CHARSET_UTF8);
    if (!utf8) return Printer_failed(p);
    ByteBuffer view{const_cast<uint8_t*>(bytes), n, n};
    CodecIterator it{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    // The iterator's offset is the only progress, moved on by each decode; the first code point
    // that fails to go out ends the text.
    while (it.offset < n)
        if (!Codec_putCodePoint(engine, p, utf8->next(engine, &view, &it))) return false;
    return true;
}

}  // namespace

bool TextPrinter_encodeCodePoint(EngineCore* engine, TextPrinter* p, uint32_t codePoint) {
    if (p->kind == kPrinterToBuffer) {
        auto* buffer = static_cast<ByteBuffer*>(p->target);
        // `start` is a copy because replace takes it by address, while bufferPosition is passed
        // itself, so what the codec changes there holds for the next code point.
        uint32_t start = p->bufferPosition.offset;
        return p->codec->replace(engine, buffer, &start, &p->bufferPosition, &codePoint, 1);
    }
    if (Target_isStream(p)) {
        OutputStream* stream = Target_stream(p);
        // The codec's state lives in the printer between calls, so an encoding that depends on
        // earlier output can go on where it stopped. A storage is written through its writer
        // stream here.
        return p->codec->write(engine, &p->streamState.state, codePoint, stream->methods->write, stream);
    }
    if (p->kind == kPrinterToTextWriter) {
        const auto* writer = EngineCore_service<TextWriterFunctions>(engine, kSlotTextWriter);
        if (!writer) return Target_unsupported(engine);
        return writer->writeCodePoint(engine, static_cast<TextWriter*>(p->target), codePoint);
    }
    return Target_unsupported(engine);
}

// There is no case for a text writer, so TextPrinter_chooseOutput must keep that kind off the
// buffered path, whose flush ends here.
bool TextPrinter_writeBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    switch (p->kind) {
        case kPrinterToBuffer:
            return ByteBuffer_append(engine, 1, static_cast<ByteBuffer*>(p->target), bytes, n);
        case kPrinterToStream:
        case kPrinterToCallback:
            return OutputStream_write(engine, Target_stream(p), bytes, 1, n);
        case kPrinterToStorage:
        case kPrinterToHeldStorage:
            // A short write counts as a failure.
            return Storage_write(engine, static_cast<Storage*>(p->target), bytes, n) == n;
        default:
            return Target_unsupported(engine);
    }
}

// Reaches the target only: bytes still staged in the printer are not looked at, so flushBuffer has
// to run first.
bool TextPrinter_flushTarget(EngineCore* engine, TextPrinter* p) {
    switch (p->kind) {
        case kPrinterToBuffer:
            // For a buffer, flushing means having the codec terminate the text; NULL is the
            // failure.
            return p->codec->terminate(engine, static_cast<ByteBuffer*>(p->target)) != nullptr;
        case kPrinterToStream:
        case kPrinterToCallback:
            return OutputStream_flush(engine, Target_stream(p));
        case kPrinterToTextWriter:
            return OutputStream_flush(engine, static_cast<TextWriter*>(p->target)->stream);
        case kPrinterToStorage:
        case kPrinterToHeldStorage:
            return Storage_flush(engine, static_cast<Storage*>(p->target));
        default:
            return Target_unsupported(engine);
    }
}

// Reads codec and kind, so both must be set before the call, and a later change of either needs
// another call. A printer without a codec gets the codec path.
void TextPrinter_chooseOutput(TextPrinter* p) {
    if (p->codec && p->codec->id == QU_CHARSET_UTF8 && p->kind != kPrinterToTextWriter) {
        p->flushBuffer = Buffered_flush;
        p->putCodePoint = Buffered_putCodePoint;
        p->putByte = Buffered_putByte;
        p->putBytes = Buffered_putText;
    } else {
        p->flushBuffer = Codec_flush;
        p->putCodePoint = Codec_putCodePoint;
        p->putByte = Codec_putByte;
        p->putBytes = Codec_putBytes;
    }
}

// The putBytes pointer doubles as the mark of the path; no separate flag is kept, so storing
// another function there turns the staging shortcuts off.
bool TextPrinter_copiesUtf8(const TextPrinter* p) { return p->putBytes == Buffered_putText; }

// Skips the check that putBytes makes, so the caller must know the bytes are well formed, for
// instance from Utf8_unchangedRun. On the codec path they would stay behind, as Codec_flush sends
// nothing.
bool TextPrinter_stageBytes(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n) {
    return Buffered_putBytes(engine, p, bytes, n);
}

uint32_t TextPrinter_decodeUtf8(EngineCore* engine, TextPrinter* p, const uint8_t* bytes, uint32_t n, uint32_t* taken) {
    ByteBuffer view{const_cast<uint8_t*>(bytes), n, n};
    // A fresh iterator for each call starts at 0, so its offset afterwards is the number of bytes
    // taken.
    CodecIterator it{0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    uint32_t c = p->codec->next(engine, &view, &it);
    *taken = it.offset;
    return c;
}

// Answers the length of the longest prefix the codec would leave as it is, always ending between
// code points. Wide steps pass over ASCII and single steps judge the rest; 0 means that the first
// byte already needs the decoder or is a line feed to stop at.
uint32_t Utf8_unchangedRun(const uint8_t* b, uint32_t n, bool stopAtLineFeed) {
    constexpr uint64_t kHigh = 0x8080808080808080ull, kOnes = 0x0101010101010101ull;
    // Where a line feed may be: a zero byte of the word XOR line feeds.
    auto lineFeeds = [&](uint64_t w) {
        // A byte 0x0A becomes 0, and 0 - 1 sets its high bit; 0x41 becomes 0x4B and leaves none. A
        // borrow may mark a byte above a real line feed as well, so the result is good only for a
        // test against zero.
        uint64_t x = w ^ (kOnes * 10);
        return stopAtLineFeed ? (x - kOnes) & ~x & kHigh : 0;
    };
    uint32_t i = 0;
#if defined(__SSE2__)
    // Sixty-four bytes a step while they are ASCII without a line feed.
    const __m128i lineFeed = _mm_set1_epi8(stopAtLineFeed ? 10 : 0);
    const __m128i none = _mm_setzero_si128();
    while (n - i >= 64) {
        const auto* q = reinterpret_cast<const __m128i*>(b + i);
        __m128i a0 = _mm_loadu_si128(q), a1 = _mm_loadu_si128(q + 1), a2 = _mm_loadu_si128(q + 2),
                a3 = _mm_loadu_si128(q + 3);
        __m128i high = _mm_or_si128(_mm_or_si128(a0, a1), _mm_or_si128(a2, a3));
        __m128i feeds = none;
        if (stopAtLineFeed)
            feeds = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(a0, lineFeed), _mm_cmpeq_epi8(a1, lineFeed)),
                                 _mm_or_si128(_mm_cmpeq_epi8(a2, lineFeed), _mm_cmpeq_epi8(a3, lineFeed)));
        // The mask collects the top bit of each byte, set by non-ASCII and by a matched line feed
        // alike. i stays at the start of the block, and the loop below finds the exact place.
        if (_mm_movemask_epi8(_mm_or_si128(high, feeds)) != 0) break;
        i += 64;
    }
#endif
    // The wide steps are tried again after every single code point, so ASCII behind an accented
    // letter is fast again. With 12 ASCII bytes left, one step takes 8 and four take one each.
    while (i < n) {
        if (n - i >= 32) {
            uint64_t w[4];
            std::memcpy(w, b + i, 32);
            if ((((w[0] | w[1] | w[2] | w[3]) & kHigh) | lineFeeds(w[0]) | lineFeeds(w[1]) | lineFeeds(w[2]) |
                 lineFeeds(w[3])) == 0) {
                i += 32;
                continue;
            }
        }
        if (n - i >= 8) {
            uint64_t w;
            std::memcpy(&w, b + i, 8);
            if (((w & kHigh) | lineFeeds(w)) == 0) {
                i += 8;
                continue;
            }
        }
        uint8_t c = b[i];
        // Whether k continuation bytes follow within n. It is tested before b[i + 1] and b[i + 2]
        // are read, and a sequence cut off by the end of the input ends the run in front of it.
        auto tail = [&](uint32_t k) {
            if (n - i <= k) return false;
            for (uint32_t j = 1; j <= k; ++j)
                if ((b[i + j] & 0xC0) != 0x80) return false;
            return true;
        };
        // Lead bytes 0xC0 and 0xC1 match no branch, since they could only begin overlong forms of
        // ASCII; stray continuation bytes stop the run too.
        if (c < 0x80) {
            if (c == 10 && stopAtLineFeed) break;
            ++i;
        } else if (c >= 0xC2 && c <= 0xDF && tail(1)) {
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF && tail(2) && !(c == 0xE0 && b[i + 1] < 0xA0) &&
                   !(c == 0xED && b[i + 1] >= 0xA0) && !(c == 0xEF && b[i + 1] == 0xBF && b[i + 2] >= 0xBE)) {
            // Ruled out above: overlong forms (0xE0 before a byte under 0xA0), surrogates (0xED
            // before 0xA0 and up), and U+FFFE and U+FFFF (0xEF 0xBF 0xBE and 0xBF).
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF7 && tail(3) && !(c == 0xF0 && b[i + 1] < 0x90)) {
            // 0xF0 before a byte under 0x90 is overlong, as its value would fit in three bytes.
            i += 4;
        } else {
            break;
        }
    }
    return i;
}

void TextPrinter_indentIfDue(EngineCore* engine, TextPrinter* p) {
    if (!p->lineStart) return;
    // Cleared even when the level gives no spaces, so the indentation is settled once for each
    // line start.
    p->lineStart = 0;
    static const uint8_t kSpaces[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                        ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    // Widened before multiplying, so a large level times the width does not wrap in 32 bits; a
    // level of zero or less gives no spaces.
    uint64_t spaces = p->indentLevel > 0 ? uint64_t(p->indentLevel) * p->indentWidth : 0;
    while (spaces > 0 && p->ok) {
        uint32_t piece = spaces < sizeof kSpaces ? uint32_t(spaces) : uint32_t(sizeof kSpaces);
        // Through the slot, so that the codec path encodes the spaces in the printer's charset. 80
        // spaces go out as 32, 32 and 16; the result is not needed, as the loop watches `ok`.
        p->putBytes(engine, p, kSpaces, piece);
        spaces -= piece;
    }
}

}  // namespace qu
