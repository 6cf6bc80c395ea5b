// Text against its peers, one thread, both sides in one run: normalization
// against ICU's unorm2 (16 KB and 1 MB, to show it scales linearly),
// UTF-8 <-> UTF-16 against ICU and iconv, a single-byte charset against
// iconv, case mapping against ICU, shortest digits and parsing against
// std::to_chars/from_chars, printf against snprintf, and callback streams
// against memcpy (memory storages are in storage_bench.cpp). Ratios are
// peer time / our time.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/string/engine_string.h"
#include "base/text/decimal_conversion.h"
#include "base/text/text_utils.h"
#include "base/unicode/normalization.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/reference_table.h"
#include "core/stream/callback_stream.h"
#include "core/stream/output_stream.h"
#include "core/stream/stream_base.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The engine is a function-local static: the first call creates it with the default memory
// functions, and the benchmarks here then share it. Nothing destroys it, so a benchmark has to
// give back its own objects and buffers.
EngineCore* benchEngine() {
    static EngineCore* engine = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
    return engine;
}
// Works without an engine: the registry gets a null one. The registry takes a signed id, hence the
// cast.
const CharsetCodec* codecOf(uint32_t id) { return CharsetRegistry_byId(nullptr, int32_t(id)); }

// ---- Texts -------------------------------------------------------------------
enum TextKind { kLatin, kDecomposed, kHangul, kCjk };

// French-like prose in composed form, the same decomposed, Hangul
// syllables, and CJK ideographs: code points, about `bytes` of UTF-8.
std::vector<uint32_t> makeText(TextKind kind, size_t bytes) {
    // The fixed seed gives the same text on every run. The random draws do not depend on `bytes`,
    // which only ends the loop, so a shorter text is the start of a longer one of the same kind.
    std::mt19937 random(7);
    std::vector<uint32_t> text;
    size_t size = 0;
    // The two tables match index by index: entry 0 is U+00E9 here and 'e' followed by U+0301
    // below. Since both kinds draw the same random numbers, they spell the same prose in two
    // forms. Change the tables together, and with them the modulus 8 below.
    const uint32_t accented[] = {0xE9, 0xE8, 0xE0, 0xE7, 0xEA, 0xF4, 0xFB, 0xEE};
    const uint32_t decomposed[][2] = {{'e', 0x301}, {'e', 0x300}, {'a', 0x300}, {'c', 0x327},
                                      {'e', 0x302}, {'o', 0x302}, {'u', 0x302}, {'i', 0x302}};
    // The size is checked before a code point or pair is added, so the text may run over `bytes`
    // by up to two, when a step of three starts one byte short.
    while (size < bytes) {
        switch (kind) {
            case kLatin:
            case kDecomposed:
                // About one draw in twelve is an accented letter, and one in six of the others is
                // a space.
                if (random() % 12 == 0) {
                    uint32_t k = random() % 8;
                    if (kind == kLatin) {
                        text.push_back(accented[k]);
                        // U+00E0 to U+00FF take two bytes in UTF-8.
                        size += 2;
                    } else {
                        text.push_back(decomposed[k][0]);
                        text.push_back(decomposed[k][1]);
                        // One byte for the ASCII letter and two for the combining mark.
                        size += 3;
                    }
                } else {
                    text.push_back(random() % 6 == 0 ? ' ' : 'a' + random() % 26);
                    size += 1;
                }
                break;
            case kHangul:
                // The 11172 precomposed syllables run from U+AC00 to U+D7A3, so the largest draw,
                // 11171, lands on the last one. Each splits into two or three jamo when
                // decomposed.
                text.push_back(0xAC00 + random() % 11172);
                size += 3;
                break;
            case kCjk:
                // The range ends at U+9DFF, inside the CJK Unified Ideographs block and below the
                // surrogates.
                text.push_back(random() % 8 == 0 ? ' ' : 0x4E00 + random() % 0x5000);
                // A space is counted as three bytes too, which leaves the text at about 2.75/3 of
                // the asked size. Rates are unaffected, as they are computed from the size of the
                // finished text.
                size += 3;
                break;
        }
    }
    return text;
}

// Encodes code points as UTF-16 in the byte order of the host. Input must be valid code points: a
// lone surrogate value would pass through as a unit.
std::vector<uint16_t> utf16Of(const std::vector<uint32_t>& text) {
    std::vector<uint16_t> units;
    for (uint32_t c : text) {
        if (c < 0x10000) {
            units.push_back(uint16_t(c));
        } else {
            // U+1F600 minus 0x10000 is 0xF600, whose upper bits give 0x3D and so the high
            // surrogate 0xD83D.
            units.push_back(uint16_t(0xD800 + ((c - 0x10000) >> 10)));
            // The low ten bits need no subtraction, because 0x10000 is a multiple of 0x400.
            // U+1F600 gives 0x200 and so 0xDC00 + 0x200 = 0xDE00.
            units.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        }
    }
    return units;
}

std::string utf8Of(const std::vector<uint16_t>& units) {
    // A UTF-16 unit needs at most three bytes of UTF-8, and a surrogate pair takes four for its
    // two units, so this size holds any input. It is cut to the length ICU reports.
    std::string out(units.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar*>(units.data()),
                int32_t(units.size()), &status);
    out.resize(size_t(length));
    return out;
}

// An engine string holding the bytes in the charset.
struct BenchString {
    // Owned by this struct and destroyed with it. A copy of the struct would destroy the same
    // string a second time, so keep it as a local and do not pass it by value.
    EngineString* string;
    BenchString(uint32_t id, const void* bytes, size_t size) {
        string = EngineString_new(benchEngine(), codecOf(id));
        // Wraps the caller's memory without copying it, with length and capacity both set to
        // `size`. The const_cast is there because the buffer type has no const form; the append
        // uses it as the source. Sizes must fit in 32 bits.
        ByteBuffer source{static_cast<uint8_t*>(const_cast<void*>(bytes)), uint32_t(size), uint32_t(size)};
        EngineString_appendBytes(benchEngine(), string, &source, nullptr);
    }
    ~BenchString() { TypeRegistry_destroyObject(benchEngine(), string); }
};

// Call it after the timed loop, when iterations() holds the number of passes done. Both sides of a
// pair pass the size of the input, not of the output, so their rates compare directly.
void setBytes(benchmark::State& state, size_t bytes) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

// ---- Normalization -----------------------------------------------------------
void normalizationOurs(benchmark::State& state, TextKind kind, bool compose) {
    std::vector<uint16_t> units = utf16Of(makeText(kind, size_t(state.range(0))));
    // The units go in as raw bytes, two for each unit, and are labelled little-endian, so this
    // relies on a little-endian host.
    BenchString s(kCharsetUtf16Le, units.data(), units.size() * 2);
    // The output buffer is reused, as ICU's is below.
    ByteBuffer out{nullptr, 0, 0};
    for (auto _ : state) {
        // Only the length is reset. The memory from the pass before stays in `out`, so the loop
        // does not pay for a new buffer each time.
        out.length = 0;
        // Composing corresponds to NFC on the ICU side and decomposing to NFD. Source and target
        // use the same codec, so no charset conversion is mixed into the figure.
        bool ok = compose ? EngineString_normalize(benchEngine(), &s.string->buffer, s.string->codec,
                                                   kDecomposeCanonical, &out, s.string->codec)
                          : EngineString_decompose(benchEngine(), &s.string->buffer, s.string->codec,
                                                   kDecomposeCanonical, &out, s.string->codec);
        benchmark::DoNotOptimize(ok);
    }
    // The buffer started out null and was allocated by the engine, so it goes back through the
    // engine's free, after the last pass.
    CoreServices_free(benchEngine(), out.bytes);
    setBytes(state, units.size() * 2);
}

void normalizationIcu(benchmark::State& state, TextKind kind, bool compose) {
    std::vector<uint16_t> units = utf16Of(makeText(kind, size_t(state.range(0))));
    UErrorCode status = U_ZERO_ERROR;
    // Both getters return shared instances that ICU owns, so there is nothing to close at the end.
    const UNormalizer2* form = compose ? unorm2_getNFCInstance(&status) : unorm2_getNFDInstance(&status);
    // Three units for each input unit are enough for these texts: a Hangul syllable becomes at
    // most three jamo, an accented letter two units.
    std::vector<UChar> out(units.size() * 3 + 16);
    for (auto _ : state) {
        // ICU calls return at once when the status passed in already holds a failure, so one
        // failed pass would turn the later ones into empty calls without this reset.
        status = U_ZERO_ERROR;
        int32_t n = unorm2_normalize(form, reinterpret_cast<const UChar*>(units.data()), int32_t(units.size()),
                                     out.data(), int32_t(out.size()), &status);
        benchmark::DoNotOptimize(n);
    }
    setBytes(state, units.size() * 2);
}

// Defines one function for each side and registers both at 16 KB and 1 MB. The name is pasted into
// the function names, so it must be unique in the namespace. The last BENCHMARK has no semicolon;
// the line that uses the macro supplies it.
#define QU_NORMALIZATION_BENCH(name, kind, compose)                                                   \
    void BM_##name##_Ours(benchmark::State& s) { normalizationOurs(s, kind, compose); }              \
    void BM_##name##_Icu(benchmark::State& s) { normalizationIcu(s, kind, compose); }                \
    BENCHMARK(BM_##name##_Ours)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);         \
    BENCHMARK(BM_##name##_Icu)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond)

// Normalization scales linearly: the cost per byte at 1 MB within 1.3 times
// the cost at 16 KB, both timed here on the same text (the 16 KB text is
// the start of the 1 MB one). The counter "scaling" is that quotient; the
// run is marked as an error above 1.3.
void normalizationScaling(benchmark::State& state, TextKind kind, bool compose) {
    // Returns seconds per input byte for a text of the given size. It times itself with
    // steady_clock, so making the text and the warm-up call stay outside the figure.
    auto perByte = [&](size_t bytes) {
        std::vector<uint16_t> units = utf16Of(makeText(kind, bytes));
        BenchString s(kCharsetUtf16Le, units.data(), units.size() * 2);
        ByteBuffer out{nullptr, 0, 0};
        auto once = [&] {
            out.length = 0;
            return compose ? EngineString_normalize(benchEngine(), &s.string->buffer, s.string->codec,
                                                    kDecomposeCanonical, &out, s.string->codec)
                           : EngineString_decompose(benchEngine(), &s.string->buffer, s.string->codec,
                                                    kDecomposeCanonical, &out, s.string->codec);
        };
        // The first call lets `out` grow to its final size, so the timed rounds reuse that memory
        // at both text sizes.
        once();  // warm
        // Each size works through about 64 MB of UTF-16, so the two timings last about equally
        // long. Latin text of 1 MB in UTF-8 is about 1.94 million bytes of UTF-16 and gets 35
        // rounds; the 16 KB text gets about 2200. The + 1 guarantees at least one round.
        uint32_t rounds = uint32_t((64u << 20) / (units.size() * 2) + 1);
        auto start = std::chrono::steady_clock::now();
        for (uint32_t i = 0; i < rounds; ++i) benchmark::DoNotOptimize(once());
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        CoreServices_free(benchEngine(), out.bytes);
        // Divides by rounds times bytes: the total input of the timed part, without the warm-up
        // call.
        return took.count() / (double(rounds) * double(units.size() * 2));
    };
    double scaling = 0;
    for (auto _ : state) scaling = perByte(1 << 20) / perByte(16 << 10);
    state.counters["scaling"] = scaling;
    if (scaling > 1.3) {
        // Static, so that the text stays valid after this function returns.
        static char message[96];
        std::snprintf(message, sizeof message, "the cost per byte at 1 MB is %.2f times the one at 16 KB (over 1.3)",
                      scaling);
        state.SkipWithError(message);
    }
}

// Both inputs need real rewriting: here accented letters are split, and in the next one letter and
// mark pairs are joined. Text already in the target form would not show how the rewriting scales.
void BM_NfdLatinScaling_Ours(benchmark::State& s) { normalizationScaling(s, kLatin, false); }
void BM_NfcDecomposedScaling_Ours(benchmark::State& s) { normalizationScaling(s, kDecomposed, true); }
// One iteration is enough, as the function repeats the work itself for about 64 MB at each size.
// The time reported for this benchmark includes making the texts; the result to read is the
// counter.
BENCHMARK(BM_NfdLatinScaling_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NfcDecomposedScaling_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

// Text already in NFC, in UTF-8 against ICU's normalizeUTF8 into a reused buffer.
void nfcUtf8Ours(benchmark::State& state) {
    // The text goes through UTF-16 because utf8Of takes units. nfcUtf8Icu builds its input in the
    // same way, so both sides normalize identical bytes.
    std::string text = utf8Of(utf16Of(makeText(kLatin, size_t(state.range(0)))));
    BenchString s(kCharsetUtf8, text.data(), text.size());
    ByteBuffer out{nullptr, 0, 0};
    for (auto _ : state) {
        out.length = 0;
        benchmark::DoNotOptimize(EngineString_normalize(benchEngine(), &s.string->buffer, s.string->codec,
                                                        kDecomposeCanonical, &out, s.string->codec));
    }
    CoreServices_free(benchEngine(), out.bytes);
    setBytes(state, text.size());
}
void nfcUtf8Icu(benchmark::State& state) {
    std::string text = utf8Of(utf16Of(makeText(kLatin, size_t(state.range(0)))));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    std::vector<char> out(text.size() * 3 + 16);
    for (auto _ : state) {
        status = U_ZERO_ERROR;
        // A sink keeps count of what it has taken, so each pass needs a new one to start again at
        // the front of `out`. It does not write past the capacity it is given.
        icu::CheckedArrayByteSink sink(out.data(), int32_t(out.size()));
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), int32_t(text.size())), sink, nullptr, status);
        // The length is read from the sink, since normalizeUTF8 reports only a status.
        benchmark::DoNotOptimize(sink.NumberOfBytesWritten());
    }
    setBytes(state, text.size());
}
void BM_NfcLatinUtf8_Ours(benchmark::State& s) { nfcUtf8Ours(s); }
void BM_NfcLatinUtf8_Icu(benchmark::State& s) { nfcUtf8Icu(s); }
BENCHMARK(BM_NfcLatinUtf8_Ours)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NfcLatinUtf8_Icu)->Arg(16 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The pairs cover both text that is already in the target form (NfcLatin, NfcHangul,
// NfdDecomposed) and text that has to change (NfcDecomposed, NfdLatin, NfdHangul). Compare figures
// within one group, as the work differs between them.
QU_NORMALIZATION_BENCH(NfcLatin, kLatin, true);
QU_NORMALIZATION_BENCH(NfcDecomposed, kDecomposed, true);
QU_NORMALIZATION_BENCH(NfcHangul, kHangul, true);
QU_NORMALIZATION_BENCH(NfdLatin, kLatin, false);
QU_NORMALIZATION_BENCH(NfdDecomposed, kDecomposed, false);
QU_NORMALIZATION_BENCH(NfdHangul, kHangul, false);

// ---- Charsets ----------------------------------------------------------------
// Source bytes of 1 MB of a text in a charset, for transcoding.
struct Transcoding {
    // The source text, already encoded in the charset `from`.
    std::string bytes;
    // Ids for the engine's codecs. The two iconv names below must denote the same pair, or the two
    // sides would do different work.
    uint32_t from, to;
    const char* iconvFrom;
    const char* iconvTo;
};

// `which` picks the direction: 0 is UTF-8 to UTF-16LE, 1 the reverse, 2 windows-1252 to UTF-8, and
// other values UTF-8 to windows-1252. The last two need kLatin, because the units are cut to one
// byte there.
Transcoding transcoding(int which, TextKind kind) {
    std::vector<uint16_t> units = utf16Of(makeText(kind, 1 << 20));
    if (which == 0) return {utf8Of(units), kCharsetUtf8, kCharsetUtf16Le, "UTF-8", "UTF-16LE"};
    if (which == 1)
        return {std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2), kCharsetUtf16Le,
                kCharsetUtf8, "UTF-16LE", "UTF-8"};
    // windows-1252 text: the Latin text holds only what the charset has.
    std::string latin;
    // Keeps the low byte, which is the right code because windows-1252 agrees with Unicode for
    // ASCII and for U+00A0 to U+00FF: U+00E9 becomes the byte 0xE9.
    for (uint16_t u : units) latin.push_back(char(u));
    if (which == 2) return {latin, kCharsetWindows1252, kCharsetUtf8, "CP1252", "UTF-8"};
    std::vector<uint16_t> wide(latin.begin(), latin.end());
    // Where char is signed, the byte 0xE9 is widened to 0xFFE9 by the copy above. The mask brings
    // it back to 0x00E9.
    for (uint16_t& u : wide) u &= 0xFF;
    return {utf8Of(wide), kCharsetUtf8, kCharsetWindows1252, "UTF-8", "CP1252"};
}

void transcodeOurs(benchmark::State& state, int which, TextKind kind) {
    Transcoding t = transcoding(which, kind);
    BenchString source(t.from, t.bytes.data(), t.bytes.size());
    EngineString* target = EngineString_new(benchEngine(), codecOf(t.to));
    for (auto _ : state) {
        // The string object is kept and only its contents are dropped, so the loop does not time
        // the making of a string.
        EngineString_clear(benchEngine(), target);
        // A fresh buffer each time, as the peers write into fresh output.
        CoreServices_free(benchEngine(), target->buffer.bytes);
        // Must follow the free: with the old pointer left in place, the append would write into
        // released memory.
        target->buffer = {nullptr, 0, 0};
        // Passing the codec of the source makes the append convert from that charset to the one of
        // `target`.
        EngineString_appendBytes(benchEngine(), target, &source.string->buffer, source.string->codec);
        benchmark::DoNotOptimize(target->buffer.bytes);
    }
    TypeRegistry_destroyObject(benchEngine(), target);
    setBytes(state, t.bytes.size());
}

void transcodeIconv(benchmark::State& state, int which, TextKind kind) {
    Transcoding t = transcoding(which, kind);
    // iconv_open takes the target charset first and the source second.
    iconv_t cd = iconv_open(t.iconvTo, t.iconvFrom);
    // Three bytes for each input byte cover the four directions: ASCII doubles on the way to
    // UTF-16, and a windows-1252 byte needs at most three bytes of UTF-8.
    std::vector<char> out(t.bytes.size() * 3 + 16);
    for (auto _ : state) {
        // iconv moves both pointers and counts both sizes down as it converts, so the four are set
        // again for each pass. Left alone, the second pass would find no input.
        char* in = t.bytes.data();
        size_t inLeft = t.bytes.size();
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    setBytes(state, t.bytes.size());
}

// Handles only directions 0 and 1; a value other than 0 is read as UTF-16 to UTF-8. Hence the
// single-byte charsets are registered without an ICU side.
void transcodeIcu(benchmark::State& state, int which, TextKind kind) {
    Transcoding t = transcoding(which, kind);
    std::vector<char> out(t.bytes.size() * 3 + 16);
    for (auto _ : state) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = 0;
        // ICU counts UTF-16 in units and UTF-8 in bytes, so the halved size is the capacity in the
        // first call and the input length in the second.
        if (which == 0)
            u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size() / 2), &length, t.bytes.data(),
                          int32_t(t.bytes.size()), &status);
        else
            u_strToUTF8(out.data(), int32_t(out.size()), &length, reinterpret_cast<const UChar*>(t.bytes.data()),
                        int32_t(t.bytes.size() / 2), &status);
        benchmark::DoNotOptimize(length);
    }
    setBytes(state, t.bytes.size());
}

#define QU_TRANSCODING_BENCH(name, which, kind)                                        \
    void BM_##name##_Ours(benchmark::State& s) { transcodeOurs(s, which, kind); }      \
    void BM_##name##_Iconv(benchmark::State& s) { transcodeIconv(s, which, kind); }    \
    BENCHMARK(BM_##name##_Ours)->Unit(benchmark::kMicrosecond);                        \
    BENCHMARK(BM_##name##_Iconv)->Unit(benchmark::kMicrosecond)
// Adds an ICU side to the pair above. Use it only with `which` 0 or 1, the directions transcodeIcu
// knows.
#define QU_ICU_TRANSCODING_BENCH(name, which, kind)                                    \
    QU_TRANSCODING_BENCH(name, which, kind);                                           \
    void BM_##name##_Icu(benchmark::State& s) { transcodeIcu(s, which, kind); }        \
    BENCHMARK(BM_##name##_Icu)->Unit(benchmark::kMicrosecond)

QU_ICU_TRANSCODING_BENCH(Utf8ToUtf16Latin, 0, kLatin);
QU_ICU_TRANSCODING_BENCH(Utf8ToUtf16Cjk, 0, kCjk);
QU_ICU_TRANSCODING_BENCH(Utf16ToUtf8Latin, 1, kLatin);
QU_ICU_TRANSCODING_BENCH(Utf16ToUtf8Cjk, 1, kCjk);
QU_TRANSCODING_BENCH(Windows1252ToUtf8, 2, kLatin);
QU_TRANSCODING_BENCH(Utf8ToWindows1252, 3, kLatin);

// The same through charset objects, from caller memory into caller memory.
void charsetTranscodeOurs(benchmark::State& state, int which, TextKind kind) {
    Transcoding t = transcoding(which, kind);
    TypeHandle type = TypeRegistry_find(benchEngine(), kCharsetTypeId);
    // The charset is chosen by name, taken from the codec, so the objects stand for the same
    // charsets as the ids in `t`. They are made once, outside the timed loop.
    auto* from = static_cast<Charset*>(TypeRegistry_createWithParams(benchEngine(), type, codecOf(t.from)->name, 8));
    auto* to = static_cast<Charset*>(TypeRegistry_createWithParams(benchEngine(), type, codecOf(t.to)->name, 8));
    std::vector<uint8_t> out(t.bytes.size() * 3 + 16);
    for (auto _ : state) {
        // Both parameter blocks are filled in again for each pass, so that it starts with the
        // whole source and the full output capacity, whatever the call before left in them.
        MemoryStreamParams source{reinterpret_cast<const uint8_t*>(t.bytes.data()), t.bytes.size()};
        MemoryStreamParams target{out.data(), out.size()};
        Charset_transcode(benchEngine(), from, &source, to, &target);
        benchmark::DoNotOptimize(target.size);
    }
    TypeRegistry_destroyObject(benchEngine(), from);
    TypeRegistry_destroyObject(benchEngine(), to);
    setBytes(state, t.bytes.size());
}

// The iconv side is the same function as in QU_TRANSCODING_BENCH, registered again under a Charset
// name so that each pair stands together in the results.
#define QU_CHARSET_TRANSCODING_BENCH(name, which, kind)                                            \
    void BM_Charset##name##_Ours(benchmark::State& s) { charsetTranscodeOurs(s, which, kind); }   \
    void BM_Charset##name##_Iconv(benchmark::State& s) { transcodeIconv(s, which, kind); }        \
    BENCHMARK(BM_Charset##name##_Ours)->Unit(benchmark::kMicrosecond);                           \
    BENCHMARK(BM_Charset##name##_Iconv)->Unit(benchmark::kMicrosecond)

QU_CHARSET_TRANSCODING_BENCH(Utf8ToUtf16Latin, 0, kLatin);
QU_CHARSET_TRANSCODING_BENCH(Utf16ToUtf8Cjk, 1, kCjk);
QU_CHARSET_TRANSCODING_BENCH(Windows1252ToUtf8, 2, kLatin);

// ---- Case mapping ------------------------------------------------------------
// Prose as users write it: sentences that start with a capital, names,
// punctuation and line ends, now and then a Greek or Cyrillic word and an
// emoji. About `bytes` of UTF-8.
std::vector<uint32_t> mixedText(size_t bytes) {
    static const char* const kWords[] = {"the", "stroke", "group", "was", "accepted", "after", "second",
                                         "pass", "and", "résumé", "café", "naïve", "Zürich", "Paris"};
    static const char32_t* const kForeign[] = {U"Σοφία", U"λόγος", U"Москва", U"привет", U"😀", U"👍🏽"};
    // A fixed seed again, so both sides of a case pair work on the same text. The moduli 6 and 14
    // below are the lengths of the two word tables and must change with them.
    std::mt19937 random(5);
    std::vector<uint32_t> text;
    auto append = [&](std::u32string_view word) { text.insert(text.end(), word.begin(), word.end()); };
    size_t size = 0;
    bool sentenceStart = true;
    while (size < bytes) {
        // Marks where this round's word and separator begin, for the size count at the end of the
        // loop.
        size_t before = text.size();
        if (random() % 10 == 0) {
            append(kForeign[random() % 6]);
        } else {
            std::string word = kWords[random() % 14];
            std::vector<uint32_t> cps;
            for (size_t i = 0; i < word.size(); ++i) {  // the words are Latin-1 in UTF-8
                uint8_t b = uint8_t(word[i]);
                if (b < 0x80) {
                    cps.push_back(b);
                } else {
                    // Joins a two-byte sequence: 0xC3 0xA9 gives 3 << 6 = 0xC0, plus 0x29, which
                    // is U+00E9. Longer sequences are not handled, so words for this table must
                    // stay within two-byte characters.
                    cps.push_back(uint32_t(b & 0x1F) << 6 | (uint8_t(word[i + 1]) & 0x3F));
                    // Steps over the continuation byte just used.
                    ++i;
                }
            }
            // Clearing bit 0x20 turns 't' (0x74) into 'T' (0x54) and leaves a letter that is
            // already a capital as it is, as in "Paris". An accented first letter would instead be
            // lowered by 0x20, as U+00E9 to U+00C9.
            if (sentenceStart || random() % 8 == 0) cps[0] = cps[0] < 0x80 ? cps[0] & ~0x20u : cps[0] - 0x20;
            text.insert(text.end(), cps.begin(), cps.end());
        }
        // Cleared after a foreign word too, so the word that follows one at the start of a
        // sentence gets a capital only by the one in eight chance.
        sentenceStart = false;
        // Of sixteen draws, one ends the line, one adds a comma, one ends the sentence on the same
        // line, and thirteen give a plain space.
        uint32_t r = random() % 16;
        if (r == 0) {
            append(U".\n");
            sentenceStart = true;
        } else if (r == 1) {
            append(U", ");
        } else if (r == 2) {
            append(U". ");
            sentenceStart = true;
        } else {
            append(U" ");
        }
        // Adds the UTF-8 length of what this round appended, separator included: one byte below
        // 0x80, two below 0x800, three below 0x10000, else four. A Greek letter counts two and an
        // emoji code point four.
        for (size_t i = before; i < text.size(); ++i)
            size += text[i] < 0x80 ? 1 : text[i] < 0x800 ? 2 : text[i] < 0x10000 ? 3 : 4;
    }
    return text;
}

enum CaseText { kCaseMixed, kCaseLowerLatin };

std::vector<uint16_t> caseText(CaseText kind) {
    return utf16Of(kind == kCaseMixed ? mixedText(1 << 20) : makeText(kLatin, 1 << 20));
}

// Both sides write into a fresh result each time: ours is a new string.
void caseOurs(benchmark::State& state, CaseText kind, bool upper) {
    std::vector<uint16_t> units = caseText(kind);
    BenchString s(kCharsetUtf16Le, units.data(), units.size() * 2);
    for (auto _ : state) {
        // The call returns a new string, which this loop owns. It is destroyed inside the loop, so
        // allocating and freeing are part of the time.
        EngineString* out = upper ? EngineString_toUpper(benchEngine(), s.string)
                                  : EngineString_toLower(benchEngine(), s.string);
        benchmark::DoNotOptimize(out);
        TypeRegistry_destroyObject(benchEngine(), out);
    }
    setBytes(state, units.size() * 2);
}

void caseIcu(benchmark::State& state, CaseText kind, bool upper) {
    std::vector<uint16_t> units = caseText(kind);
    for (auto _ : state) {
        // Allocated inside the loop to match the new string on our side; the vector also zeroes
        // its elements. The extra quarter leaves room for mappings that lengthen the text.
        std::vector<UChar> out(units.size() + units.size() / 4 + 16);
        UErrorCode status = U_ZERO_ERROR;
        const UChar* in = reinterpret_cast<const UChar*>(units.data());
        int32_t n = upper ? u_strToUpper(out.data(), int32_t(out.size()), in, int32_t(units.size()), "", &status)
                          : u_strToLower(out.data(), int32_t(out.size()), in, int32_t(units.size()), "", &status);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    setBytes(state, units.size() * 2);
}

// The public road in UTF-8: caller text through a charset object into the
// caller's buffer, against ICU's ucasemap into a reused buffer of the same size.
void caseUtf8Ours(benchmark::State& state, bool upper) {
    std::string text = utf8Of(caseText(kCaseMixed));
    TypeHandle type = TypeRegistry_find(benchEngine(), kCharsetTypeId);
    auto* utf8 = TypeRegistry_createWithParams(benchEngine(), type, "UTF-8", 8);
    // The case calls take the charset as a reference, not as an object pointer, so the object is
    // wrapped once before the loop.
    ObjectReference* charset = ReferenceTable_makeReference(benchEngine(), utf8, kReferenceExternal);
    std::vector<uint8_t> out(text.size() * 2 + 16);
    for (auto _ : state) {
        MemoryStreamParams source{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
        MemoryStreamParams target{out.data(), out.size()};
        bool ok = upper ? Charset_toUpper(benchEngine(), charset, nullptr, &source, &target)
                        : Charset_toLower(benchEngine(), charset, nullptr, &source, &target);
        benchmark::DoNotOptimize(ok);
    }
    // The object is given up through its reference, in place of the TypeRegistry_destroyObject
    // call that charsetTranscodeOurs uses.
    ReferenceTable_release(benchEngine(), charset, true);
    setBytes(state, text.size());
}

void caseUtf8Icu(benchmark::State& state, bool upper) {
    std::string text = utf8Of(caseText(kCaseMixed));
    UErrorCode status = U_ZERO_ERROR;
    // The case map is opened once, so its set-up cost stays out of the loop, as that of the
    // charset object does on our side.
    UCaseMap* map = ucasemap_open("", 0, &status);
    std::vector<char> out(text.size() * 2 + 16);
    for (auto _ : state) {
        status = U_ZERO_ERROR;
        int32_t n = upper ? ucasemap_utf8ToUpper(map, out.data(), int32_t(out.size()), text.data(),
                                                 int32_t(text.size()), &status)
                          : ucasemap_utf8ToLower(map, out.data(), int32_t(out.size()), text.data(),
                                                 int32_t(text.size()), &status);
        benchmark::DoNotOptimize(n);
    }
    ucasemap_close(map);
    setBytes(state, text.size());
}

// `upper` selects the direction for both sides, and `kind` the text from caseText, so a pair
// cannot end up with different inputs.
#define QU_CASE_BENCH(name, kind, upper)                                          \
    void BM_##name##_Ours(benchmark::State& s) { caseOurs(s, kind, upper); }      \
    void BM_##name##_Icu(benchmark::State& s) { caseIcu(s, kind, upper); }        \
    BENCHMARK(BM_##name##_Ours)->Unit(benchmark::kMicrosecond);                   \
    BENCHMARK(BM_##name##_Icu)->Unit(benchmark::kMicrosecond)

QU_CASE_BENCH(UpperMixed, kCaseMixed, true);
QU_CASE_BENCH(LowerMixed, kCaseMixed, false);
// Lower-case text that lower case leaves as it is.
QU_CASE_BENCH(LowerUnchanged, kCaseLowerLatin, false);

// Written out by hand because these functions take no text kind: both directions use the mixed
// text.
void BM_Utf8UpperMixed_Ours(benchmark::State& s) { caseUtf8Ours(s, true); }
void BM_Utf8UpperMixed_Icu(benchmark::State& s) { caseUtf8Icu(s, true); }
void BM_Utf8LowerMixed_Ours(benchmark::State& s) { caseUtf8Ours(s, false); }
void BM_Utf8LowerMixed_Icu(benchmark::State& s) { caseUtf8Icu(s, false); }
BENCHMARK(BM_Utf8UpperMixed_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8UpperMixed_Icu)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8LowerMixed_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8LowerMixed_Icu)->Unit(benchmark::kMicrosecond);

// ---- Doubles -----------------------------------------------------------------
std::vector<double> randomDoubles() {
    // Random bit patterns spread the values over the whole range of exponents, with both signs and
    // now and then a subnormal. The fixed seed gives the digit and the parsing benchmarks the same
    // 4096 values.
    std::mt19937_64 random(3);
    std::vector<double> values;
    while (values.size() < 4096) {
        uint64_t bits = random();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        // Drops infinities and NaNs, whose exponent bits are all ones, about one pattern in 2048.
        if (std::isfinite(d)) values.push_back(d);
    }
    return values;
}

void BM_ShortestDigits_Ours(benchmark::State& state) {
    std::vector<double> values = randomDoubles();
    char buffer[kDtoaBufferSize];
    // The position of the decimal point and the sign come back apart from the digits, so this side
    // does not lay out a finished number as to_chars does.
    int32_t dp, sign;
    for (auto _ : state)
        for (double v : values) benchmark::DoNotOptimize(Dtoa_convert(v, 0, 0, &dp, &sign, buffer, sizeof buffer));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
void BM_ShortestDigits_ToChars(benchmark::State& state) {
    std::vector<double> values = randomDoubles();
    // Enough for scientific form, whose longest result has 24 characters, as in
    // -1.7976931348623157e+308. Fixed form could need more than 300.
    char buffer[64];
    for (auto _ : state)
        for (double v : values)
            benchmark::DoNotOptimize(std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::scientific));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_ShortestDigits_Ours);
BENCHMARK(BM_ShortestDigits_ToChars);

std::vector<std::string> printedDoubles() {
    std::vector<std::string> texts;
    for (double v : randomDoubles()) {
        char text[40];
        // Seventeen significant digits are enough to get any double back exactly, and they give
        // the parsers long input. The longest text has 24 characters and its terminator, within
        // the 40 here.
        std::snprintf(text, sizeof text, "%.17g", v);
        texts.push_back(text);
    }
    return texts;
}

void BM_ParseDouble_Ours(benchmark::State& state) {
    std::vector<std::string> texts = printedDoubles();
    double v;
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(TextUtils_parseDouble(nullptr, t.data(), t.data() + t.size(), 0, &v));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
// from_chars accepts fixed and exponent notation by default, and %g prints either. It would refuse
// a leading plus sign, which %g does not print.
void BM_ParseDouble_FromChars(benchmark::State& state) {
    std::vector<std::string> texts = printedDoubles();
    double v;
    for (auto _ : state)
        for (const std::string& t : texts) benchmark::DoNotOptimize(std::from_chars(t.data(), t.data() + t.size(), v));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(texts.size()));
}
BENCHMARK(BM_ParseDouble_Ours);
BENCHMARK(BM_ParseDouble_FromChars);

// ---- printf ------------------------------------------------------------------
// A mixed line: a name, numbers in decimal and hexadecimal, and a message.
constexpr const char* kLineFormat = "%s: item %d of %d at 0x%x: %s\n";
const char* kName = "recognizer.segmenter";
const char* kMessage = "stroke group accepted after the second pass";
const std::string kLongText(1 << 20, 'q');

void BM_PrintfLine_Ours(benchmark::State& state) {
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(benchEngine(), TypeRegistry_find(benchEngine(), kStringPrinterTypeId)));
    int i = 0;
    for (auto _ : state) {
        // Empties the printer, so that each pass formats one line and does not append to those
        // before it.
        StringPrinter_clear(benchEngine(), printer);
        // `i` changes with each pass, so the numbers are not constant. The arguments are those of
        // the snprintf side, and the first line reads "item 0 of 1000 at 0xbeef".
        TextPrinter_printf(benchEngine(), &printer->base, kLineFormat, kName, i, 1000, 0xBEEF + i, kMessage);
        benchmark::DoNotOptimize(printer->text.bytes);
        ++i;
    }
    TypeRegistry_destroyObject(benchEngine(), printer);
}
void BM_PrintfLine_Snprintf(benchmark::State& state) {
    // The line is 92 characters long with its line end when `i` is 0, so it fits even after `i`
    // has grown to ten digits.
    char line[256];
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::snprintf(line, sizeof line, kLineFormat, kName, i, 1000, 0xBEEF + i, kMessage));
        ++i;
    }
}
void BM_PrintfString_Ours(benchmark::State& state) {
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(benchEngine(), TypeRegistry_find(benchEngine(), kStringPrinterTypeId)));
    for (auto _ : state) {
        StringPrinter_clear(benchEngine(), printer);
        // One conversion with a 1 MB argument: the time goes to finding the length and moving the
        // bytes, not to parsing the format.
        TextPrinter_printf(benchEngine(), &printer->base, "%s", kLongText.c_str());
        benchmark::DoNotOptimize(printer->text.bytes);
    }
    TypeRegistry_destroyObject(benchEngine(), printer);
    setBytes(state, kLongText.size());
}
void BM_PrintfString_Snprintf(benchmark::State& state) {
    // The slack holds the terminator, so snprintf writes the whole text and does not cut it.
    std::vector<char> out(kLongText.size() + 16);
    for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(out.data(), out.size(), "%s", kLongText.c_str()));
    setBytes(state, kLongText.size());
}
BENCHMARK(BM_PrintfLine_Ours);
BENCHMARK(BM_PrintfLine_Snprintf);
BENCHMARK(BM_PrintfString_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintfString_Snprintf)->Unit(benchmark::kMicrosecond);

// ---- Callback streams --------------------------------------------------------
const std::vector<uint8_t> kMegabyte(1 << 20, 0x5A);

// The callback copies into its own memory, as a caller's sink would.
struct BenchSink {
    // Twice what one pass writes. The callback does not compare `at` with this size, so `at` must
    // go back to 0 before each pass.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(2 << 20);
    size_t at = 0;
    static uint64_t write(const void* data, uint64_t n, void* context) {
        auto* sink = static_cast<BenchSink*>(context);
        std::memcpy(sink->bytes.data() + sink->at, data, n);
        sink->at += n;
        // Reports the whole block as taken.
        return n;
    }
};
void BM_CallbackWrite_Ours(benchmark::State& state) {
    BenchSink sink;
    for (auto _ : state) {
        sink.at = 0;
        // The callback travels as an untyped pointer, so its signature must match what the stream
        // calls. The second value comes back as `context`, and `sink` has to outlive the stream.
        StreamCallbackParams params = {reinterpret_cast<void*>(&BenchSink::write), &sink};
        // The stream is created and destroyed in the loop, so the figure covers its whole life and
        // not only the write.
        auto* out = static_cast<OutputStream*>(
            Stream_create(benchEngine(), kCallbackOutputStreamTypeId, &params, sizeof params));
        OutputStream_write(benchEngine(), out, kMegabyte.data(), 1, kMegabyte.size());
        TypeRegistry_destroyObject(benchEngine(), out);
    }
    setBytes(state, kMegabyte.size());
}
// Does the one copy that the callback has to do anyway, so the gap between the two figures is the
// cost of the stream around it.
void BM_CallbackWrite_Memcpy(benchmark::State& state) {
    BenchSink sink;
    for (auto _ : state) {
        std::memcpy(sink.bytes.data(), kMegabyte.data(), kMegabyte.size());
        benchmark::DoNotOptimize(sink.bytes.data());
    }
    setBytes(state, kMegabyte.size());
}
BENCHMARK(BM_CallbackWrite_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CallbackWrite_Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qu
