// Transcoding and encoding into caller memory on the buffers, against a
// text reader and a text writer over memory streams taking one code point
// at a time (the behaviour the buffer path keeps): every pair of the twelve
// charsets, on well-formed, malformed and cut-off text, of known size and
// ending at its first zero, with target memory too small, exactly right
// and roomy.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/charset/caller_text.h"
#include "base/charset/charset_registry.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/stream/stream_base.h"
#include "core/text/text_reader.h"
#include "core/text/text_writer.h"
#include "tests/base/codec_test_support.h"

namespace qu::test {
namespace {

// What one conversion left behind: result, error, count and all memory.
struct Outcome {
    bool ok;
    uint32_t error;
    std::string message;
    // The target size after the call. It counts the bytes the text needs, not those that fitted,
    // so it may exceed the capacity.
    uint64_t size;
    // The capacity plus four margin bytes, all preset to 0xEE. Comparing the whole block also
    // finds a write past the end and bytes touched behind a short result.
    Bytes memory;
    bool operator==(const Outcome&) const = default;
};

// Prints a few bytes past the reported size as well, so that margin bytes show. The first loop
// bound matters when the size counted on beyond the memory.
std::string describe(const Outcome& o) {
    std::string s = (o.ok ? "ok" : "failed") + std::string(" error ") + std::to_string(o.error) + " '" + o.message +
                    "' size " + std::to_string(o.size) + " memory";
    for (size_t i = 0; i < o.memory.size() && i < o.size + 4; ++i) s += " " + std::to_string(o.memory[i]);
    return s;
}

// Runs one conversion along two paths, by streams and by buffers, each through inMemory so that
// both start from the same state and yield comparable outcomes. The stream side is the expected
// one.
class CallerTextTest : public CodecTest {
protected:
    // Indexed by charset id minus one, since the ids start at 1.
    const CharsetCodec* codecs[kCharsetCount];

    void SetUp() override {
        CodecTest::SetUp();
        for (uint32_t id = 1; id <= kCharsetCount; ++id) codecs[id - 1] = codec(id);
    }

    // Runs a conversion into fresh memory of the capacity (with a margin
    // that must stay untouched) and tells what it left behind.
    template <class Convert>
    Outcome inMemory(uint64_t capacity, Convert convert) {
        // The conversion is told the capacity without the margin. The extra four bytes also give a
        // capacity of 0 a real, non-null pointer.
        Bytes memory(capacity + 4, 0xEE);
        MemoryStreamParams target{memory.data(), capacity};
        // Clears what an earlier run left, because error and message are part of the comparison.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        bool ok = convert(&target);
        const char* message = nullptr;
        uint32_t error = CoreServices_getError(engine, &message);
        // The size is read back from the parameters, which the conversion overwrites: capacity on
        // the way in, count on the way out.
        return {ok, error, message ? message : "", target.size, memory};
    }

    // The stream writer's side: code points written one at a time, counting
    // on once the memory is full.
    struct StreamTarget {
        EngineCore* engine;
        MemoryOutputStream stream;
        TextWriter writer;
        // The guards are declared after the objects they hold, so they are destroyed first, and
        // the writer's goes before the stream's, because the writer works on the stream.
        InPlaceGuard streamGuard{engine};
        InPlaceGuard writerGuard{engine};
        StreamTarget(EngineCore* e, MemoryStreamParams* target, const CharsetCodec* codec, uint32_t replacement)
            : engine(e) {
            // The parameter type is shared with sources and so points to const bytes. The cast is
            // sound because the memory is the writable block made by inMemory.
            EXPECT_TRUE(MemoryOutputStream_init(e, &stream, const_cast<uint8_t*>(target->data), target->size));
            streamGuard.hold(&stream);
            EXPECT_TRUE(TextWriter_init(e, &writer, &stream.base, codec, replacement));
            writerGuard.hold(&writer);
            // Set after the init call, so that the state holds exactly the value given, zero
            // included, whatever init put there.
            writer.streamState.replacement = replacement;
        }
        // A write must succeed even when the memory is full, since the stream only counts from
        // there on.
        void write(uint32_t codePoint) { EXPECT_TRUE(TextWriter_writeCodePoint(engine, &writer, codePoint)); }
        uint64_t count() { return OutputStream_position(engine, &stream.base); }
    };

    // Reads code points until the reader stops, passing each to the writer. Source and target have
    // their own replacement: the first for what cannot be read, the second for what cannot be
    // written.
    Outcome transcodeByStreams(const CharsetCodec* from, uint32_t fromReplacement, const MemoryStreamParams& source,
                               const CharsetCodec* to, uint32_t toReplacement, uint64_t capacity) {
        return inMemory(capacity, [&](MemoryStreamParams* target) {
            MemoryInputStream stream;
            // On this early return the target size still holds the capacity, so the buffer path
            // must leave it alone too when it refuses a source.
            if (!MemoryInputStream_init(engine, &stream, source.data, source.size)) return false;
            InPlaceGuard streamGuard(engine, &stream);
            TextReader reader;
            EXPECT_TRUE(TextReader_init(engine, &reader, &stream.base, from, fromReplacement));
            InPlaceGuard readerGuard(engine, &reader);
            reader.streamState.replacement = fromReplacement;
            // Declared last, so the writer and its stream are torn down before the reader.
            StreamTarget out(engine, target, to, toReplacement);
            uint32_t codePoint;
            while (TextReader_readCodePoint(engine, &reader, &codePoint)) out.write(codePoint);
            // The reader returns false both at the end of the text and on malformed input. Only
            // the error code tells them apart, so it has to be looked at before anything else can
            // change it.
            bool ended = Error_current(engine) == QU_ERR_END_OF_DATA;
            // Reaching the end is the normal outcome and must leave no error, while any other
            // error stays for the comparison.
            if (ended) CoreServices_setError(engine, QU_ERR_NONE, nullptr);
            // Set on failure too: the count then covers what was written before the bad input.
            target->size = out.count();
            return ended;
        });
    }

    Outcome transcodeByBuffers(const CharsetCodec* from, uint32_t fromReplacement, const MemoryStreamParams& source,
                               const CharsetCodec* to, uint32_t toReplacement, uint64_t capacity) {
        return inMemory(capacity, [&](MemoryStreamParams* target) {
            // Sets the target size itself, so nothing is copied back here as the stream side has
            // to do.
            return CallerText_transcode(engine, from, fromReplacement, &source, to, toReplacement, target);
        });
    }

    // Encoding starts from a buffer of known length, so the codec's iterator takes the reader's
    // place and the offset alone ends the loop.
    Outcome encodeByStreams(const ByteBuffer& source, const CharsetCodec* from, const CharsetCodec* to,
                            uint32_t replacement, uint64_t capacity) {
        return inMemory(capacity, [&](MemoryStreamParams* target) {
            StreamTarget out(engine, target, to, replacement);
            CodecIterator it;
            from->init(engine, &source, &it);
            while (it.offset < source.length) out.write(from->next(engine, &source, &it));
            target->size = out.count();
            // There is no failing path here: the codec yields a code point for malformed bytes as
            // well. The buffer path must therefore succeed on the same input.
            return true;
        });
    }

    Outcome encodeByBuffers(const ByteBuffer& source, const CharsetCodec* from, const CharsetCodec* to,
                            uint32_t replacement, uint64_t capacity) {
        return inMemory(capacity, [&](MemoryStreamParams* target) {
            return CallerText_encode(engine, &source, from, to, replacement, target);
        });
    }

    // Capacities around the whole length, which the roomy run tells.
    template <class Run>
    void forCapacities(Run run) {
        // The size of a run is the full length whatever the capacity, so one run is enough to
        // learn it. A length of 5 then gives the capacities 0, 1, 3, 4, 5 and 10.
        uint64_t needed = run(4096).size;
        // One byte less than needed forces a cut at the very end, and the guard keeps an empty
        // result from wrapping around to a huge capacity.
        for (uint64_t capacity : {uint64_t(0), uint64_t(1), uint64_t(3), needed > 0 ? needed - 1 : 0, needed,
                                  needed + 5})
            run(capacity);
    }

    // The parameter is the charset the texts are written in. The tests pass the source charset of
    // the pair.
    std::vector<Bytes> sampleTexts(const CharsetCodec* to);
};

// Texts in every charset: code points (well-formed, marks first, noncharacters,
// surrogates, values past U+10FFFF) written by the stream writer of the
// charset, their cut-off prefixes, and random bytes from an alphabet of
// leads, continuations, marks and surrogate halves.
std::vector<Bytes> CallerTextTest::sampleTexts(const CharsetCodec* to) {
    const std::vector<std::vector<uint32_t>> samples = {
        {'H', 'i', ' ', 0xE9, 0x20AC, 0x4E2D, 0x1F600, '!'},
        {0xFEFF, 'a', 0xFEFF, 'b'},
        {0xFFFE, 'a', 'b'},
        {0xD800, 'x', 0xDC00, 0xDBFF, 0xDFFF},
        {0x110000, 0x7FFFFFFF, 0xFFFF, 0x80, 0xA4, 0x8A, 0x9F},
        {0xFEFF, 0xFEFF},
        {'a', 0, 'b'},
    };
    std::vector<Bytes> texts;
    for (const std::vector<uint32_t>& sample : samples) {
        // Lays each code point out as four bytes, lowest first: 0x20AC becomes AC 20 00 00.
        Bytes units;
        for (uint32_t c : sample)
            for (int k = 0; k < 4; ++k) units.push_back(uint8_t(c >> (8 * k)));
        ByteBuffer source{units.data(), uint32_t(units.size()), uint32_t(units.size())};
        // UTF-32LE decodes every value unchanged.
        Outcome made = encodeByStreams(source, codec(kCharsetUtf32Le), to, 26, 256);
        // The slice relies on the size staying within the memory. It does, as a sample has at most
        // eight code points and 256 bytes are given.
        Bytes encoded(made.memory.begin(), made.memory.begin() + long(made.size));
        // The bound is inclusive, so the empty text and the whole text are both among the cuts: E2
        // 82 AC gives four texts, namely none, E2, E2 82 and all three bytes.
        for (size_t cut = 0; cut <= encoded.size(); ++cut) texts.emplace_back(encoded.begin(), encoded.begin() + long(cut));
    }
    const uint8_t alphabet[] = {0x41, 0x00, 0x80, 0xBF, 0xC3, 0xA9, 0xC0, 0xE2, 0x82, 0xAC, 0xEF, 0xBB,
                                0xFF, 0xFE, 0xD8, 0xDC, 0xF0, 0x9F, 0xFC, 0xFD, 0x81, 0x9D, 0x20, 0x7F};
    // A fixed seed makes each run and each charset see the same random bytes, so a failure can be
    // repeated.
    std::mt19937 random(25);
    for (int i = 0; i < 60; ++i) {
        // Lengths run from 0 to 19, so empty texts and odd lengths, which break the wider units,
        // both occur.
        Bytes bytes(random() % 20);
        for (uint8_t& b : bytes) b = alphabet[random() % sizeof alphabet];
        texts.push_back(bytes);
    }
    // A marked start then random units; a mark against the order.
    for (const Bytes& start : {Bytes{0xFF, 0xFE}, Bytes{0xFE, 0xFF}, Bytes{0xFF, 0xFE, 0, 0}, Bytes{0, 0, 0xFE, 0xFF},
                               Bytes{0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 0x41}, Bytes{0xC0, 0x80, 0x41}})
        for (int i = 0; i < 6; ++i) {
            Bytes bytes = start;
            // Adds 0 to 11 bytes behind the start, so some texts consist of the bare mark.
            for (int k = random() % 12; k > 0; --k) bytes.push_back(alphabet[random() % sizeof alphabet]);
            texts.push_back(bytes);
        }
    return texts;
}

TEST_F(CallerTextTest, TranscodingMatchesTheStreamsForEveryPair) {
    for (const CharsetCodec* from : codecs) {
        std::vector<Bytes> texts = sampleTexts(from);
        for (const CharsetCodec* to : codecs) {
            for (const Bytes& text : texts) {
                for (bool nulEnds : {false, true}) {
                    // Each text is tried with its size given and with its size left open. A
                    // three-byte cut of UTF-32 shows why the zeros must be many: the first
                    // completes the broken unit and the next four form the end.
                    Bytes terminated = text;
                    terminated.insert(terminated.end(), 8, 0);  // a whole zero unit whatever the length
                    // With a known size the appended zeros lie outside the text and must not be
                    // read as part of it.
                    MemoryStreamParams source{terminated.data(), nulEnds ? kMemoryStreamUnknownSize : text.size()};
                    for (uint32_t replacement : {26u, 0x3Fu, 0u, 0xFFFDu}) {
                        // The other replacements run only on texts of known size and at most six
                        // bytes, which keeps the number of combinations down.
                        if (replacement != 26 && (nulEnds || text.size() > 6)) continue;  // a few are enough
                        forCapacities([&](uint64_t capacity) {
                            Outcome expected = transcodeByStreams(from, replacement, source, to, replacement, capacity);
                            Outcome got = transcodeByBuffers(from, replacement, source, to, replacement, capacity);
                            EXPECT_EQ(got, expected) << from->name << " -> " << to->name << " capacity " << capacity
                                                     << "\n got      " << describe(got) << "\n expected "
                                                     << describe(expected);
                            // Hands the stream side's outcome back to forCapacities, so the
                            // capacities follow from the expected length and not from the result
                            // under test.
                            return expected;
                        });
                    }
                }
            }
        }
    }
}

TEST_F(CallerTextTest, EncodingMatchesTheWriterForEveryPair) {
    for (const CharsetCodec* from : codecs) {
        std::vector<Bytes> texts = sampleTexts(from);
        for (const CharsetCodec* to : codecs) {
            for (const Bytes& text : texts) {
                // The buffer takes a pointer to writable bytes, while the sample is const.
                Bytes copy = text;
                ByteBuffer source{copy.data(), uint32_t(copy.size()), uint32_t(copy.size())};
                for (uint32_t replacement : {26u, 0x3Fu}) {
                    forCapacities([&](uint64_t capacity) {
                        Outcome expected = encodeByStreams(source, from, to, replacement, capacity);
                        Outcome got = encodeByBuffers(source, from, to, replacement, capacity);
                        EXPECT_EQ(got, expected) << from->name << " -> " << to->name << " capacity " << capacity
                                                 << "\n got      " << describe(got) << "\n expected "
                                                 << describe(expected);
                        return expected;
                    });
                }
            }
        }
    }
}

// Long text crosses the scratch block many times: marks, pairs and
// sequences cut by a block edge come out whole.
TEST_F(CallerTextTest, LongTextMatchesTheStreams) {
    std::mt19937 random(5);
    // The lone surrogate and the noncharacter are there so that special cases also fall at
    // arbitrary places deep inside the text, not just near its start.
    const uint32_t pool[] = {'a', ' ', 0xE9, 0x20AC, 0x4E2D, 0x1F600, 0xD800, 0xFFFF};
    Bytes units;
    for (int i = 0; i < 40000; ++i) {
        uint32_t c = pool[random() % 8];
        for (int k = 0; k < 4; ++k) units.push_back(uint8_t(c >> (8 * k)));
    }
    ByteBuffer wide{units.data(), uint32_t(units.size()), uint32_t(units.size())};
    for (const CharsetCodec* from : codecs) {
        // Eight bytes of room for each of the 40000 code points, so that the slice taken below
        // stays inside the memory.
        Outcome made = encodeByStreams(wide, codec(kCharsetUtf32Le), from, 26, units.size() * 2);
        Bytes encoded(made.memory.begin(), made.memory.begin() + long(made.size));
        MemoryStreamParams source{encoded.data(), encoded.size()};
        for (const CharsetCodec* to : codecs) {
            // Three target bytes per source byte do not suffice for every pair. 40000 one-byte
            // characters need 160000 bytes in UTF-32 but get 120000, so long text that overruns
            // its target is covered as well.
            uint64_t capacity = encoded.size() * 3;
            Outcome expected = transcodeByStreams(from, 26, source, to, 26, capacity);
            Outcome got = transcodeByBuffers(from, 26, source, to, 26, capacity);
            // Only the position of the first difference is reported, as printing the whole memory
            // would flood the output. Both blocks have the same length, so one bound serves for
            // both.
            size_t differs = 0;
            while (differs < got.memory.size() && got.memory[differs] == expected.memory[differs]) ++differs;
            EXPECT_TRUE(got == expected) << from->name << " -> " << to->name << ": sizes " << got.size << " and "
                                         << expected.size << ", first different byte " << differs;
        }
    }
}

TEST_F(CallerTextTest, ScratchThatCannotBeHadFailsCleanly) {
    const Bytes text{0x41, 0xC3, 0xA9};
    MemoryStreamParams source{text.data(), text.size()};
    uint8_t memory[8];
    MemoryStreamParams target{memory, sizeof memory};
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(CallerText_transcode(engine, codec(kCharsetUtf8), 26, &source, codec(kCharsetUtf16), 26, &target));
    // Put back straight after the call, since the setting is shared and would make later
    // allocations fail too. EXPECT_FALSE does not leave the test on failure, so this line is
    // reached either way.
    CountingMemory::failAfter = -1;
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
}

}  // namespace
}  // namespace qu::test
