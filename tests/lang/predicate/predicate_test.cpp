// String predicates against a std::unordered_set model under random include,
// exclude and reset runs (both classes, both conversions and the stored form
// agree text by text), exact stored images from a model of the index in both
// byte orders and both versions, evaluateAll for every op over an alphabet,
// the mode edge cases, the member limit and damaged records.
#include <algorithm>
#include <random>
#include <string>
#include <tuple>
#include <unordered_set>

#include "base/charset/utf8_codec.h"
#include "core/stream/memory_stream.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/alphabet/symbol_text.h"
#include "lang/predicate/symbol_predicate.h"
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// An accept of 1 makes members the only accepted texts, and 0 makes them the only rejected ones.
// The defaults, 0 with no members, accept everything.
struct PredicateModel {
    uint8_t accept = 0;
    std::unordered_set<std::string> members;
    bool accepts(const std::string& t) const { return accept ? members.count(t) > 0 : members.count(t) == 0; }
    // Only an accept list with no members can match nothing. A finite list of rejected texts
    // leaves some text that passes.
    bool canMatch() const { return !accept || !members.empty(); }
};

// The mix covers UTF-8 sequences of one to four bytes, texts that are prefixes of others (a, ab,
// abc) and a pair that differs only in case.
const std::vector<std::string> kTexts = {"a", "b", "ab", "abc", "z", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                         "ff", "fi", "q", "Q", "0", "9", "th", "ch", "-", "'", "x", "xy"};

// The stored form of a set of members written out from the format: hash
// slots, blocks and buckets numbered in slot order, texts sorted in each.
Bytes setImage(const PredicateModel& m, bool big, uint16_t version) {
    ByteModel out(big);
    // With no members the record body is a single byte: bit 1 says that no index follows, bit 0
    // keeps the mode. An empty accept list gives 3, an empty reject list 2.
    if (m.members.empty()) {
        out.u8(uint8_t(m.accept | 2));
        return out.record(QU_TYPE_STRING_SET_PREDICATE, version);
    }
    // Each tuple is level-1 slot, level-2 slot, level-3 slot, text, so plain tuple order is the
    // order in which blocks, buckets and texts are numbered.
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t, std::string>> sorted;
    for (const std::string& t : m.members) {
        uint32_t h = 5381;
        // The bytes are taken as unsigned char, because a sign-extended byte above 0x7F would
        // change the hash. For "a", 5381 * 33 = 177573, and xor 97 gives 177604 (0x2B5C4), which
        // lands in slots 2, 23 and 4.
        for (unsigned char c : t) h = (h * 33) ^ c;
        sorted.emplace_back((h >> 16) & 15, (h >> 6) & 31, h & 63, t);
    }
    std::sort(sorted.begin(), sorted.end());
    // 0xFFFF marks an unused slot. Level 1 has a fixed 16 entries, while levels 2 and 3 grow by a
    // block of 32 or 64 for each outer slot in use.
    std::vector<uint16_t> level1(16, 0xFFFF), level2, level3, starts;
    for (size_t i = 0; i < sorted.size(); ++i) {
        auto [a, b, c, t] = sorted[i];
        // A change in an outer slot also forces new inner ones. Without that, two texts with equal
        // level-3 slots under different level-2 slots would wrongly share a bucket.
        bool new1 = !i || std::get<0>(sorted[i - 1]) != a;
        bool new2 = new1 || std::get<1>(sorted[i - 1]) != b;
        bool new3 = new2 || std::get<2>(sorted[i - 1]) != c;
        // The size is read before the block is appended, so the slot stores where its block
        // begins: 0 for the first used slot, 32 for the second.
        if (new1) level1[a] = uint16_t(level2.size()), level2.resize(level2.size() + 32, 0xFFFF);
        if (new2) level2[level1[a] + b] = uint16_t(level3.size()), level3.resize(level3.size() + 64, 0xFFFF);
        // Only the first text of a bucket gets here, so starts records its position. Later texts
        // with the same three slots join that bucket.
        if (new3) level3[level2[level1[a] + b] + c] = uint16_t(starts.size()), starts.push_back(uint16_t(i));
    }
    // The closing entry lets bucket k run from starts[k] to starts[k + 1], the last bucket
    // included.
    starts.push_back(uint16_t(sorted.size()));
    out.u8(m.accept);
    for (uint16_t v : level1) out.u16(v);
    for (uint16_t v : level2) out.u16(v);
    for (uint16_t v : level3) out.u16(v);
    for (uint16_t v : starts) out.u16(v);
    uint32_t at = 0;
    for (auto& s : sorted) {
        // Offsets count from the first text byte. They are 32 bits wide from version 257 on and 16
        // bits before it.
        version >= 257 ? (void)out.u32(at) : (void)out.u16(uint16_t(at));
        at += uint32_t(std::get<3>(s).size());
    }
    // One more offset, the total size, gives the last text its end. Texts "a" and "ab" would have
    // offsets 0, 1 and 3.
    version >= 257 ? (void)out.u32(at) : (void)out.u16(uint16_t(at));
    for (auto& s : sorted) out.text(std::get<3>(s).c_str());
    return out.record(QU_TYPE_STRING_SET_PREDICATE, version);
}

// The helpers go through the predicate's method table, so the same checks run on dictionaries and
// string sets alike.
class PredicateTest : public InkTest {
protected:
    SymbolPredicate* dictionary() { return make<SymbolPredicate>(QU_TYPE_DICTIONARY_PREDICATE); }
    const SymbolPredicateMethods* m(SymbolPredicate* p) { return SymbolPredicate_methods(p); }
    bool test(SymbolPredicate* p, const std::string& t) {
        // The buffer points at the string's own bytes without copying them, so the string has to
        // outlive the call. The const_cast only satisfies the field type.
        ByteBuffer buffer{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()), uint32_t(t.size())};
        SymbolText text = SymbolText_whole(engine, &buffer, &Utf8Codec);
        return m(p)->test(engine, p, &text);
    }
    // The slot is passed by address, so one helper serves both include and exclude.
    bool apply(SymbolPredicate* p, bool (*const* slot)(EngineCore*, SymbolPredicate*, const SymbolText*),
               const std::string& t) {
        ByteBuffer buffer{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()), uint32_t(t.size())};
        SymbolText text = SymbolText_whole(engine, &buffer, &Utf8Codec);
        return (*slot)(engine, p, &text);
    }
    // Returns null when the record is refused; otherwise the caller destroys the object. The
    // stream is torn down first, so whatever is tested afterwards works without it.
    SymbolPredicate* load(const Bytes& bytes) {
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        void* object = ObjectReader_loadObject(engine, &in.base, 0);
        InPlace_destroy(engine, &in);
        return static_cast<SymbolPredicate*>(object);
    }
    uint64_t footprint(SymbolPredicate* p) {
        uint64_t bytes = 0;
        EXPECT_TRUE(Object_getProperty(engine, p, QU_PROP_MEMORY_FOOTPRINT, &bytes, sizeof bytes));
        return bytes;
    }
    void expectModel(SymbolPredicate* p, const PredicateModel& model, const std::vector<std::string>& texts,
                     const std::string& where) {
        // A failed ASSERT leaves only this helper, not the test that called it, which is why
        // callers check for null again before they use or destroy the object.
        ASSERT_NE(p, nullptr) << where;
        EXPECT_EQ(p->accept, model.accept) << where;
        EXPECT_EQ(m(p)->canMatch(engine, p), model.canMatch()) << where;
        for (const std::string& t : texts) ASSERT_EQ(test(p, t), model.accepts(t)) << where << " '" << t << "'";
    }
};

// After each step the dictionary and a set freshly converted from it must both agree with the
// model. The fixed seed makes a failing step repeatable.
TEST_F(PredicateTest, BothFormsFollowTheModel) {
    std::mt19937 random(122);
    SymbolPredicate* d = dictionary();
    PredicateModel model;
    std::vector<std::string> probes = kTexts;
    // This text is never included or excluded, so it shows the answer for a text the predicate has
    // not met.
    probes.push_back("absent");
    for (int step = 0; step < 200; ++step) {
        const std::string& t = kTexts[random() % kTexts.size()];
        switch (random() % 10) {
            case 0:
                ASSERT_TRUE(m(d)->resetToAll(engine, d));
                model = {0, {}};
                break;
            case 1:
                ASSERT_TRUE(m(d)->resetToNone(engine, d));
                model = {1, {}};
                break;
            case 2: case 3: case 4: case 5:
                apply(d, &m(d)->include, t);
                // Include adds a member to an accept list but removes one from a reject list.
                // Exclude below is the mirror image.
                model.accept ? (void)model.members.insert(t) : (void)model.members.erase(t);
                break;
            default:
                apply(d, &m(d)->exclude, t);
                model.accept ? (void)model.members.erase(t) : (void)model.members.insert(t);
                break;
        }
        std::string where = "step " + std::to_string(step);
        expectModel(d, model, probes, where);
        SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
        expectModel(set, model, probes, where + " set");
        if (!set) continue;
        // Storing and loading are checked at steps 0, 10, 20 and so on, to keep the run short.
        if (step % 10 == 0) {
            for (bool big : {false, true}) {
                Bytes stored = store(set, big ? kObjectWriterBigEndian : 0);
                EXPECT_EQ(stored, setImage(model, big, 257)) << where;
                SymbolPredicate* loaded = load(stored);
                expectModel(loaded, model, probes, where + " loaded");
                if (loaded) destroy(loaded);
                loaded = load(setImage(model, big, 256));
                expectModel(loaded, model, probes, where + " version 256");
                if (loaded) {
                    // Whatever version and byte order a set was loaded from, storing it without
                    // flags gives the little-endian version 257 image.
                    EXPECT_EQ(store(loaded), setImage(model, false, 257));
                    destroy(loaded);
                }
            }
            SymbolPredicate* back = StringSetPredicate_toDictionary(engine, set);
            expectModel(back, model, probes, where + " back");
            if (back) destroy(back);
        }
        destroy(set);
    }
    destroy(d);
}

TEST_F(PredicateTest, ModesWithoutMembers) {
    SymbolPredicate* d = dictionary();
    EXPECT_TRUE(m(d)->canMatch(engine, d));
    EXPECT_TRUE(test(d, "anything"));
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    EXPECT_FALSE(m(d)->canMatch(engine, d));
    EXPECT_FALSE(test(d, "a"));
    // The order matters: the dictionary is already reset to none for the first pass, and the
    // second pass switches it to all.
    for (uint8_t accept : {1, 0}) {
        if (accept == 0) m(d)->resetToAll(engine, d);
        // Members added and all removed again: still no index.
        apply(d, accept ? &m(d)->include : &m(d)->exclude, "a");
        // The opposite call takes the member out again, which leaves the mode as it was and the
        // list empty.
        apply(d, accept ? &m(d)->exclude : &m(d)->include, "a");
        SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(m(set)->canMatch(engine, set), accept == 0);
        EXPECT_EQ(test(set, "a"), accept == 0);
        // This is the size with no index at all; the same 64 is the last term of the sum further
        // down.
        EXPECT_EQ(footprint(set), 64u);
        EXPECT_EQ(store(set), ByteModel(false).u8(uint8_t(accept | 2)).record(QU_TYPE_STRING_SET_PREDICATE, 257));
        // The set is read-only.
        EXPECT_FALSE(m(set)->resetToAll(engine, set));
        EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
        EXPECT_FALSE(apply(set, &m(set)->include, "a"));
        EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
        destroy(set);
    }
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    apply(d, &m(d)->include, "ab");
    EXPECT_TRUE(test(d, "ab"));
    // Matching is on the whole text: neither a prefix of a member nor a longer text that begins
    // with one is accepted.
    EXPECT_FALSE(test(d, "a"));
    EXPECT_FALSE(test(d, "abc"));
    // The expected footprint adds up to 302 bytes: 238 for the index and its text, and 64 for the
    // set itself. The single bucket needs two starts because of the closing one.
    SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
    // One member: 16 level-1, 32 level-2 and 64 level-3 slots, one bucket,
    // two offsets and two bytes.
    EXPECT_EQ(footprint(set), uint64_t(32 + 2 * 32 + 2 * 64 + 2 * 2 + 4 * 2 + 2 + 64));
    destroy(set);
    destroy(d);
}

// Bucket starts are 16-bit: the set holds at most 65535 members.
TEST_F(PredicateTest, TheMemberLimitIsRefusedNotWrapped) {
    SymbolPredicate* d = dictionary();
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    // This adds m0 to m65534. The closing bucket start equals the member count, and 65535 is the
    // largest value 16 bits can hold.
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_TRUE(apply(d, &m(d)->include, "m" + std::to_string(i)));
    SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
    ASSERT_NE(set, nullptr);
    for (uint32_t i = 0; i < 65535; i += 4099) EXPECT_TRUE(test(set, "m" + std::to_string(i))) << i;
    EXPECT_FALSE(test(set, "m65535"));
    destroy(set);
    // The dictionary itself takes the 65536th member. Only the conversion has to refuse, since
    // that count would wrap to 0 in 16 bits.
    ASSERT_TRUE(apply(d, &m(d)->include, "m65535"));
    EXPECT_EQ(DictionaryPredicate_toStringSet(engine, d), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    destroy(d);
}

TEST_F(PredicateTest, DamagedSetsAreRefused) {
    PredicateModel model{1, {"a", "b", "ab", "\xE2\x82\xAC"}};
    Bytes good = setImage(model, false, 257);
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Bytes bytes(good.begin(), good.begin() + long(cut));
        // Bytes 4 to 7 hold the length of what follows byte 8. Setting it to match the cut, 12 for
        // a cut at 20, means the loader must find the shortage in the body and not merely in the
        // length.
        if (cut >= 8) {
            uint32_t length = uint32_t(cut - 8);
            std::memcpy(bytes.data() + 4, &length, 4);
        }
        SymbolPredicate* p = load(bytes);
        EXPECT_EQ(p, nullptr) << cut;
        if (p) destroy(p);
    }
    // Every level entry, start and offset made bad in turn: a base off its
    // block or past the sizes, a bucket past the count, starts or offsets
    // falling.
    size_t firstWord = 16 + 1;
    // The walk starts after the 16-byte header and the mode byte, and goes on through the text
    // bytes. A 32-bit offset is hit one half at a time.
    for (size_t at = firstWord; at + 1 < good.size(); at += 2) {
        for (uint16_t bad : {uint16_t(1), uint16_t(0x7FFE), uint16_t(0xFFFE)}) {
            Bytes bytes = good;
            bytes[at] = uint8_t(bad), bytes[at + 1] = uint8_t(bad >> 8);
            SymbolPredicate* p = load(bytes);
            // Refusal is not demanded for each change, because some, such as altered text bytes,
            // can still leave a well-formed record.
            if (!p) continue;
            // What loads answers every probe without reading outside itself.
            for (const std::string& t : kTexts) test(p, t);
            destroy(p);
        }
    }
}

class EvaluateTest : public PredicateTest {};

TEST_F(EvaluateTest, EveryOpAgainstTheModel) {
    auto* a = static_cast<Alphabet*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_DYNAMIC_ALPHABET)));
    // The order fixes the symbol numbers the model relies on: the empty text is 2, space 3, line
    // feed 4, no-break space 5. Ten symbols make the result spill into a second byte.
    std::vector<std::string> texts = {"a", "b", "", " ", "\n", "\xC2\xA0", "ab", "z", "q", "x"};
    for (const std::string& t : texts) {
        uint16_t s;
        // The empty text gets its symbol by appending, while the others are interned by their
        // text.
        if (t.empty()) {
            s = Alphabet_methods(a)->appendSymbol(engine, a);
        } else {
            ByteBuffer buffer{reinterpret_cast<uint8_t*>(const_cast<char*>(t.data())), uint32_t(t.size()),
                              uint32_t(t.size())};
            SymbolText text = SymbolText_whole(engine, &buffer, &Utf8Codec);
            s = Alphabet_methods(a)->internSymbol(engine, a, &text);
        }
        ASSERT_NE(s, QU_NO_SYMBOL);
        if (t == " ") a->spaceSymbol = s;
        if (t == "\n") a->lineFeedSymbol = s;
        if (t == "\xC2\xA0") a->noBreakSpaceSymbol = s;
    }
    SymbolPredicate* d = dictionary();
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    for (const char* t : {"a", "z", " ", "x"}) apply(d, &m(d)->include, t);
    SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
    // Accepted: a, z, x; the empty, space, line-feed and no-break-space
    // symbols count as accepted; bits past the last symbol are 0.
    uint16_t v0 = 0, v1 = 0;
    // Symbols 0, 2, 3, 4, 5 and 7 give v0 = 0xBD, and symbol 9 ("x") gives v1 = 0x02.
    for (size_t s = 0; s < texts.size(); ++s) {
        bool on = texts[s] == "a" || texts[s] == "z" || texts[s] == "x" || (s >= 2 && s <= 5);
        (s < 8 ? v0 : v1) |= uint16_t(on << (s % 8));
    }
    for (SymbolPredicate* p : {d, set}) {
        for (uint32_t op = 0; op <= 5; ++op) {
            // The bits start out mixed so that each op shows how it combines old and new. Ten
            // symbols need two bytes; the third is a guard.
            uint8_t bits[3] = {0x5A, 0xC3, 0x77};
            ASSERT_TRUE(SymbolPredicate_evaluateAll(engine, p, a, op, bits));
            // The op also applies to the unused bits of the last byte, where v is 0: op 3 inverts
            // them and op 1 clears them. Op 5 changes nothing and still succeeds.
            auto expect = [&](uint8_t v, uint8_t b) -> uint8_t {
                switch (op) {
                    case 0: return uint8_t(v | b);
                    case 1: return uint8_t(v & b);
                    case 2: return uint8_t(v ^ b);
                    case 3: return uint8_t(~(v | b));
                    case 4: return uint8_t(~(v & b));
                    default: return b;
                }
            };
            EXPECT_EQ(bits[0], expect(uint8_t(v0), 0x5A)) << op;
            EXPECT_EQ(bits[1], expect(uint8_t(v1), 0xC3)) << op;
            EXPECT_EQ(bits[2], 0x77) << "the caller's further bytes are untouched";
        }
        EXPECT_EQ(SymbolPredicate_anySymbol(engine, p, a), 1);
        EXPECT_EQ(SymbolPredicate_anySymbol(engine, p, nullptr), 1);
    }
    // Only the skipped symbols' texts: none is reported.
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    for (const char* t : {" ", "\n", "\xC2\xA0", ""}) apply(d, &m(d)->include, t);
    // These symbols count as accepted in evaluateAll, yet anySymbol passes over them, so the
    // answer here is 0.
    EXPECT_EQ(SymbolPredicate_anySymbol(engine, d, a), 0);
    // An object of the wrong kind gives -1, which keeps a failed call apart from a plain "no
    // symbol".
    EXPECT_EQ(SymbolPredicate_anySymbol(engine, d, reinterpret_cast<Alphabet*>(set)), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    destroy(set);
    destroy(d);
    TypeRegistry_destroyObject(engine, a);
}

TEST_F(PredicateTest, AllocationFailuresLoseNothing) {
    SymbolPredicate* d = dictionary();
    ASSERT_TRUE(m(d)->resetToNone(engine, d));
    for (const std::string& t : kTexts) apply(d, &m(d)->include, t);
    Bytes stored;
    // The budget grows by one until the conversion succeeds, so each allocation along the way gets
    // its turn to fail. The same dictionary serves all attempts and must survive them.
    for (int64_t budget = 0;; ++budget) {
        CountingMemory::failAfter = budget;
        SymbolPredicate* set = DictionaryPredicate_toStringSet(engine, d);
        // Failures are switched off at once, so that storing the set and the test's own work can
        // allocate.
        CountingMemory::failAfter = -1;
        if (set) {
            stored = store(set);
            destroy(set);
            break;
        }
        // The bound ends the test if the conversion keeps failing for some other reason.
        ASSERT_LT(budget, 1000);
    }
    // Loading gets the same treatment, using the record stored by the successful conversion above.
    for (int64_t budget = 0;; ++budget) {
        CountingMemory::failAfter = budget;
        SymbolPredicate* set = load(stored);
        CountingMemory::failAfter = -1;
        if (set) {
            EXPECT_TRUE(test(set, "abc"));
            destroy(set);
            break;
        }
        ASSERT_LT(budget, 1000);
    }
    destroy(d);
}

}  // namespace
}  // namespace qu::test
