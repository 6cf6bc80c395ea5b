// Every allocation of interning, case mapping, variant forms and the copy
// failing in turn: each result is complete or absent, a failure leaves a
// code, and every block comes back.
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Runs alphabet operations round after round, letting a later allocation fail each time, and
// checks the result, the error code and the number of live blocks. A test hands sweep() a step,
// which does its setup, calls arm(), makes the call under test and returns whether that call
// succeeded. sweep() creates and releases the alphabet of the round, while the step frees whatever
// else it creates. refusedSeen carries the outcome of the failing window from disarm() back to
// sweep(), which stops at the first round without a refusal.
class AlphabetAllocationSweepTest : public AlphabetTest {
protected:
    // Positions serve as symbol numbers below: é is 2, with É at 3 and E at 4; U+0628 is 5, with
    // two of its presentation forms at 6 and 7; the empty symbol is 8. The 11 texts fill 0 to 10,
    // so the next symbol added is 11.
    const std::vector<std::string> texts = {"a", "A", "\xC3\xA9", "\xC3\x89", "E", utf8(0x0628), utf8(0xFE91),
                                            utf8(0xFE90), "", utf8(0x03AC), utf8(0x0391)};

    bool refusedSeen = false;
    // Ends the failing window; notes whether an allocation was refused.
    void disarm() {
        // A counter at 0 is taken as a refusal. With k = 0 it starts there, so even a step that
        // allocates nothing gets a second round. The flag is raised but not lowered here, because
        // sweep() calls disarm() once more after steps that already did, when the counter reads
        // -1.
        if (CountingMemory::failAfter.load() == 0) refusedSeen = true;
        CountingMemory::failAfter = -1;
    }

    // Runs the step on a fresh alphabet with the k-th allocation after arm()
    // failing, for k = 0, 1, ... until the step succeeds with nothing refused.
    template <class Step>
    void sweep(const char* name, Step step) {
        for (int64_t k = 0; k < 1000; ++k) {
            SCOPED_TRACE(testing::Message() << name << ", allocation " << k << " fails");
            // Counted before make(), so the blocks of the alphabet itself must come back too.
            int64_t blocksBefore = CountingMemory::liveBlocks.load();
            Alphabet* a = make(texts);
            clearError();
            refusedSeen = false;
            bool ok = step(a, [&] { CountingMemory::failAfter = k; });
            disarm();
            bool refused = refusedSeen;
            // The code is read after any follow-up calls of the step, so a later call that
            // succeeds must leave it standing.
            if (!ok) {
                EXPECT_NE(lastError(), QU_ERR_NONE) << "a failure leaves a code";
            }
            release(a);
            EXPECT_EQ(CountingMemory::liveBlocks.load(), blocksBefore) << "nothing lost";
            // HasFailure() covers the whole test, so after one failed sweep the following ones
            // stop after their first round.
            if (HasFailure()) return;
            // A step may succeed although an allocation was refused, so success alone does not end
            // the sweep.
            if (!refused) {
                EXPECT_TRUE(ok) << "succeeds once every allocation is granted";
                return;
            }
        }
        ADD_FAILURE() << name << " never succeeded";
    }
};

TEST_F(AlphabetAllocationSweepTest, Interning) {
    sweep("intern", [&](Alphabet* a, auto arm) {
        uint16_t count = m(a)->symbolCount(engine, a);
        // The count is taken before arming, so the window holds nothing but the interning.
        arm();
        uint16_t s = intern(a, "\xE4\xB8\x80");
        disarm();
        if (s == kNoSymbol) {
            // A failed interning must leave both the count and the lookup as they were, or a
            // half-added symbol would be visible.
            EXPECT_EQ(m(a)->symbolCount(engine, a), count) << "no symbol without its slot";
            EXPECT_EQ(find(a, "\xE4\xB8\x80"), kNoSymbol);
            return false;
        }
        EXPECT_EQ(s, count);
        EXPECT_EQ(find(a, "\xE4\xB8\x80"), s);
        return true;
    });
    sweep("textToSymbols", [&](Alphabet* a, auto arm) {
        EngineString* s = string("xy\xC3\xA9zx", kCharsetUtf16Le);
        SymbolArray out{};
        arm();
        bool ok = Alphabet_textToSymbols(engine, a, s, true, &out);
        disarm();
        Symbols got(out.items, out.items + out.count);
        if (ok) {
            // x and y are new and become 11 and 12, é is found at 2, z becomes 13, and the second
            // x is found at 11.
            EXPECT_EQ(got, (Symbols{11, 12, 2, 13, 11}));
        }
        for (uint16_t symbol : got) EXPECT_LT(symbol, m(a)->symbolCount(engine, a)) << "only symbols appended";
        // The array is freed on both outcomes, since a failed call can leave the symbols it had
        // already gathered.
        CoreServices_free(engine, out.items);
        TypeRegistry_destroyObject(engine, s);
        return ok;
    });
}

TEST_F(AlphabetAllocationSweepTest, CaseMappingAndVariantForms) {
    sweep("mapCase", [&](Alphabet* a, auto arm) {
        CaseTriple t{};
        arm();
        bool ok = m(a)->mapCase(engine, a, 2, 0, &t);
        if (ok) {
            // The texts already hold all three answers: é itself, É at 3 and the unaccented E at
            // 4.
            EXPECT_TRUE(t.lower == 2 && t.upper == 3 && t.upperPlain == 4);
        }
        return ok;
    });
    sweep("mapCase of a Greek accent", [&](Alphabet* a, auto arm) {
        CaseTriple t{};
        arm();
        bool ok = m(a)->mapCase(engine, a, 9, 0, &t);
        if (ok) {
            // The accented Greek letter at 9 has the plain capital at 10 for both upper forms.
            EXPECT_TRUE(t.lower == 9 && t.upper == 10 && t.upperPlain == 10);
        }
        return ok;
    });
    sweep("getVariantForms", [&](Alphabet* a, auto arm) {
        VariantForms f{};
        arm();
        bool ok = m(a)->getVariantForms(engine, a, 5, &f);
        // Disarmed before the retry below, which has to run with allocations granted.
        disarm();
        // A failed build keeps nothing: the next call builds afresh.
        if (!ok) {
            EXPECT_TRUE(m(a)->getVariantForms(engine, a, 5, &f));
        }
        // U+FE91 at 6 is the initial form and U+FE90 at 7 the final one; the medial form is not
        // among the texts, hence kNoSymbol.
        EXPECT_TRUE(f.isolated == 5 && f.initial == 6 && f.medial == kNoSymbol && f.final == 7);
        return ok;
    });
    sweep("symbol flags", [&](Alphabet* a, auto arm) {
        a->specialSymbol4 = 0;
        arm();
        int32_t flag = m(a)->testSymbolFlag(engine, a, 2);
        // A negative flag reports failure, so 0 and 1 both count as answers.
        if (flag >= 0) {
            EXPECT_EQ(flag, 1);
        }
        return flag >= 0;
    });
}

TEST_F(AlphabetAllocationSweepTest, Copy) {
    sweep("copy", [&](Alphabet* a, auto arm) {
        arm();
        Alphabet* copy = copyOf(a);
        disarm();
        if (!copy) return false;
        EXPECT_TRUE(Alphabet_equals(engine, copy, a));
        for (uint16_t s = 0; s < texts.size(); ++s) EXPECT_EQ(text(copy, s), texts[s]);
        release(copy);
        return true;
    });
}

// Built, copied, loaded from its object form and read from its compact form:
// each compiled alphabet answers every slot as a whole build does.
TEST_F(AlphabetAllocationSweepTest, CompiledAlphabets) {
    // Built outside the sweeps and tracked, so its blocks are in the count before and after each
    // round and it lasts until TearDown().
    Alphabet* reference = track(DynamicAlphabet_compile(engine, make(texts), 1));
    ASSERT_NE(reference, nullptr);
    auto expectWhole = [&](Alphabet* c) {
        EXPECT_TRUE(Alphabet_equals(engine, c, reference));
        for (uint16_t s = 0; s < texts.size(); ++s) {
            EXPECT_EQ(text(c, s), texts[s]);
            EXPECT_EQ(m(c)->nextAccentVariant(engine, c, s), m(reference)->nextAccentVariant(engine, reference, s));
        }
    };
    sweep("build", [&](Alphabet* a, auto arm) {
        arm();
        Alphabet* c = DynamicAlphabet_compile(engine, a, 1);
        disarm();
        if (!c) return false;
        expectWhole(c);
        // The compiled alphabet is not tracked, so the step destroys it itself before the blocks
        // are compared.
        TypeRegistry_destroyObject(engine, c);
        return true;
    });
    sweep("copy", [&](Alphabet*, auto arm) {
        arm();
        auto* c = static_cast<Alphabet*>(Object_clone(engine, reference));
        disarm();
        if (!c) return false;
        expectWhole(c);
        TypeRegistry_destroyObject(engine, c);
        return true;
    });
    Bytes object(1 << 16), compact(1 << 16);
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, object.data(), object.size()));
    ASSERT_TRUE(ObjectWriter_storeObject(engine, &out.base, reference, 0));
    // Cut to the bytes written, so that the loading stream below ends where the object does.
    object.resize(out.position);
    // The same stream variable is set up again on the next line, so its first use is ended here.
    InPlace_destroy(engine, &out);
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, compact.data(), compact.size()));
    ObjectWriter writer;
    ObjectWriterParams writerParams{&out.base, 0};
    ASSERT_TRUE(InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &writerParams,
                                      sizeof writerParams));
    ASSERT_TRUE(CompiledAlphabet_writeCompact(engine, reference, &writer));
    compact.resize(out.position);
    // The writer was given the address of the stream, so it goes first.
    InPlace_destroy(engine, &writer);
    InPlace_destroy(engine, &out);
    sweep("load", [&](Alphabet*, auto arm) {
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, object.data(), object.size()));
        arm();
        auto* c = static_cast<Alphabet*>(ObjectReader_loadObject(engine, &in.base, 0));
        disarm();
        // Destroyed ahead of the early return, so a failed load gives back the stream as well.
        InPlace_destroy(engine, &in);
        if (!c) return false;
        expectWhole(c);
        TypeRegistry_destroyObject(engine, c);
        return true;
    });
    sweep("readCompact", [&](Alphabet*, auto arm) {
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, compact.data(), compact.size()));
        ObjectReader reader;
        ObjectReaderParams params{&in.base, 0};
        EXPECT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
        // Stream and reader are set up before arming, so a refusal can hit only the reading
        // itself.
        arm();
        Alphabet* c = CompiledAlphabet_readCompact(engine, &reader);
        disarm();
        InPlace_destroy(engine, &reader);
        InPlace_destroy(engine, &in);
        if (!c) return false;
        expectWhole(c);
        TypeRegistry_destroyObject(engine, c);
        return true;
    });
}

}  // namespace
}  // namespace qu::test
