// The dynamic alphabet: interning and lookup in any charset against a model,
// its constructors, the symbol limit and the growth of its arrays.
#include <malloc.h>

#include <random>
#include <unordered_map>

#include "core/object/object.h"
#include "core/scripted_memory.h"
#include "tests/lang/alphabet/alphabet_test_support.h"

namespace qu::test {
namespace {

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class DynamicAlphabetTest : public AlphabetTest {};

TEST_F(DynamicAlphabetTest, InterningNumbersTextsInCreationOrder) {
    Alphabet* a = make();
    EXPECT_EQ(intern(a, "b"), 0);
    EXPECT_EQ(intern(a, "a"), 1);
    EXPECT_EQ(intern(a, "b"), 0) << "the same text twice";
    // Appending takes the next number without a text, so it leaves a gap that no lookup by text
    // can reach.
    EXPECT_EQ(m(a)->appendSymbol(engine, a), 2);
    EXPECT_EQ(intern(a, "\n"), 3);
    EXPECT_EQ(a->lineFeedSymbol, 3);
    EXPECT_EQ(intern(a, " "), 4);
    EXPECT_EQ(intern(a, "\xC2\xA0"), 5);
    EXPECT_EQ(intern(a, " \xCC\x81"), 6) << "a space with a mark is no space";
    EXPECT_EQ(a->spaceSymbol, 4);
    EXPECT_EQ(a->noBreakSpaceSymbol, 5);
    EXPECT_EQ(m(a)->symbolCount(engine, a), 7);
    EXPECT_TRUE(m(a)->isEmptySymbol(engine, a, 2));
    EXPECT_FALSE(m(a)->isEmptySymbol(engine, a, 1));
    EXPECT_EQ(text(a, 2), "");
    EXPECT_EQ(text(a, 6), " \xCC\x81");
    EXPECT_EQ(find(a, "a"), 1);
    EXPECT_EQ(find(a, "c"), kNoSymbol);
    EXPECT_EQ(m(a)->symbolCount(engine, a), 7) << "finding adds nothing";
    // A text is a cluster: the empty text is refused.
    EXPECT_EQ(intern(a, ""), kNoSymbol);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(find(a, ""), kNoSymbol);
}

TEST_F(DynamicAlphabetTest, TextsInEveryCharsetAreComparedAsUtf8) {
    Alphabet* a = make({"\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80"});  // é 一 😀
    struct Case {
        uint32_t charset;
        std::string text;
        Symbols symbols;
    };
    // The texts are written in UTF-8 here and handed over in the named charset. An unknown cluster
    // yields kNoSymbol in its place and does not end the conversion. The literal before "e" is
    // split in two because the hex escape would otherwise swallow that letter as a digit.
    const Case cases[] = {
        {kCharsetUtf16Le, "\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80x", {0, 1, 2, kNoSymbol}},
        {kCharsetUtf16Be, "\xF0\x9F\x98\x80\xC3\xA9", {2, 0}},
        {kCharsetUtf32Le, "\xE4\xB8\x80", {1}},
        {kCharsetIso8859_1, "\xC3\xA9" "e", {0, kNoSymbol}},
        {kCharsetWindows1252, "\xC3\xA9", {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(toSymbols(a, c.text, false, c.charset), c.symbols);
    }
    // With interning switched on, the unknown cluster becomes symbol 3, the next free id.
    EXPECT_EQ(toSymbols(a, "e\xCC\x81", true, kCharsetUtf16Le), Symbols{3});
    EXPECT_EQ(text(a, 3), "e\xCC\x81") << "interned as UTF-8";
}

TEST_F(DynamicAlphabetTest, InternOnFindCreatesUnknownTexts) {
    Alphabet* a = make({"a"});
    // With this field set, a lookup that misses adds the text and returns its new id: "b" becomes
    // 1, while the known "a" keeps 0.
    DynamicAlphabet_of(a)->internOnFind = 1;
    EXPECT_EQ(find(a, "b"), 1);
    EXPECT_EQ(find(a, "a"), 0);
    EXPECT_EQ(m(a)->symbolCount(engine, a), 2);
}

TEST_F(DynamicAlphabetTest, CopiesKeepEveryIdAndEveryField) {
    // Two empty symbols, at ids 2 and 5, show that a copy has to append them one by one: dropping
    // or merging them would shift the ids behind them.
    Alphabet* source = make({"a", "\n", "", "b", " ", ""});
    source->specialSymbol1 = 3;
    source->specialSymbol4 = 0;
    head(source)->language = kCasingLanguageTurkish;
    // The copy is made in two ways, through a parameter block and through the generic clone, and
    // both must give the same result.
    Alphabet* viaBlock = copyOf(source);
    Alphabet* viaClone = track(static_cast<Alphabet*>(Object_clone(engine, source)));
    for (Alphabet* copy : {viaBlock, viaClone}) {
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(m(copy)->symbolCount(engine, copy), 6);
        for (uint16_t s = 0; s < 6; ++s) {
            EXPECT_EQ(m(copy)->isEmptySymbol(engine, copy, s), m(source)->isEmptySymbol(engine, source, s));
            EXPECT_EQ(text(copy, s), text(source, s));
        }
        EXPECT_EQ(copy->specialSymbol1, 3);
        EXPECT_EQ(copy->specialSymbol4, 0);
        EXPECT_EQ(copy->lineFeedSymbol, 1);
        EXPECT_EQ(copy->spaceSymbol, 4);
        EXPECT_EQ(head(copy)->language, 0u) << "the language is not copied";
        // Equality does not take the language into account: the source is set to Turkish and the
        // copies are not.
        EXPECT_TRUE(Alphabet_equals(engine, copy, source));
    }
    Alphabet* empty = make();
    Alphabet* copyOfEmpty = copyOf(empty);
    ASSERT_NE(copyOfEmpty, nullptr);
    EXPECT_EQ(m(copyOfEmpty)->symbolCount(engine, copyOfEmpty), 0);
}

TEST_F(DynamicAlphabetTest, ParameterBlocksOfAnotherSizeAreRefused) {
    Alphabet* source = make({"a"});
    TypeHandle type = TypeRegistry_find(engine, kDynamicAlphabetTypeId);
    // The constructor is chosen by the size of its block. One pointer is expected, so a block with
    // an extra field matches no constructor, although its first member is a valid source.
    struct {
        Alphabet* a;
        uint64_t extra;
    } wide{source, 0};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &wide, sizeof wide), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    // The size is right this time, so the constructor is found and it is the null source that is
    // refused, with a different error.
    Alphabet* none = nullptr;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &none, sizeof none), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
}

// An alphabet of another class whose slot 6 gives symbols 0 and 1 one text.
uint16_t twoSymbols(EngineCore*, Alphabet*) { return 2; }
bool noneEmpty(EngineCore*, Alphabet*, uint16_t) { return false; }
// Ignores the symbol it is asked for, so symbols 0 and 1 both read "x".
bool sameText(EngineCore* engine, Alphabet*, uint16_t, ByteBuffer* out) {
    return ByteBuffer_append(engine, 1, out, reinterpret_cast<const uint8_t*>("x"), 1);
}

// A copy interns the texts in order. The second "x" would get id 0 again instead of 1, and ids
// held for the source would point at the wrong symbols, so the constructor fails.
TEST_F(DynamicAlphabetTest, ACopyThatWouldRenumberFails) {
    // Only the three methods that copying uses are filled in; the rest of the table stays null,
    // and a constructor that called another one would crash here.
    AlphabetMethods methods{};
    methods.symbolCount = twoSymbols;
    methods.isEmptySymbol = noneEmpty;
    methods.appendSymbolText = sameText;
    // The special symbols are set to 0xFFFF, which is no id because the last possible one is
    // 65534.
    Alphabet forged{&methods.header, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    Alphabet* source = &forged;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDynamicAlphabetTypeId), &source,
                                            sizeof source),
              nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(DynamicAlphabetTest, CompileNeedsTheCompiledClass) {
    Alphabet* a = make({"a"});
    const auto* functions =
        static_cast<const DynamicAlphabetFunctions*>(TypeRegistry_getFunctionTable(engine, kDynamicAlphabetTypeId));
    ASSERT_NE(functions, nullptr);
    // The first check applies only where the compiled class is not registered; with it, the call
    // could succeed.
    if (!TypeRegistry_find(engine, kCompiledAlphabetTypeId)) {
        EXPECT_EQ(functions->compile(engine, a, 1), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_TYPE);
    }
    // A source with the method table of the base class is no dynamic alphabet. It is refused with
    // its own error, whether or not the compiled class is registered.
    Alphabet forged{};
    forged.methods = TypeRegistry_getMethodTable(engine, kAlphabetTypeId);
    EXPECT_EQ(functions->compile(engine, &forged, 1), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
}

// ---- The symbol limit --------------------------------------------------------------

TEST_F(DynamicAlphabetTest, TheLastSixteenIdsWorkAndThe65536thSymbolIsRefused) {
    Alphabet* a = make();
    // Fills ids 0 to 65518 with empty symbols, which need no text, so that the sixteen texts below
    // land on 65519 to 65534.
    for (uint32_t i = 0; i < 65519; ++i) ASSERT_EQ(m(a)->appendSymbol(engine, a), i);
    for (uint32_t i = 0; i < 16; ++i) {
        std::string t = utf8(0x4E00 + i);
        ASSERT_EQ(intern(a, t), 65519 + i) << i;
    }
    EXPECT_EQ(m(a)->symbolCount(engine, a), 65535);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(find(a, utf8(0x4E00 + i)), 65519 + i);
        EXPECT_EQ(text(a, uint16_t(65519 + i)), utf8(0x4E00 + i));
    }
    // With 65535 symbols the alphabet is full. The lookup that follows shows that a refused text
    // leaves no entry behind, which would point to a symbol that does not exist.
    EXPECT_EQ(intern(a, "z"), kNoSymbol);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(find(a, "z"), kNoSymbol) << "nothing entered the dictionary";
    EXPECT_EQ(m(a)->appendSymbol(engine, a), kNoSymbol);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // U+4E05 was the sixth text, hence 65519 + 5. The search for a known text comes before the
    // limit check.
    EXPECT_EQ(intern(a, utf8(0x4E05)), 65524) << "a known text is still found";
    EXPECT_EQ(m(a)->symbolCount(engine, a), 65535);
    Alphabet* copy = copyOf(a);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m(copy)->symbolCount(engine, copy), 65535);
    EXPECT_EQ(find(copy, utf8(0x4E0F)), 65534);
}

// ---- Growth of the symbol array and the slots -------------------------------------------

// Counts the bytes that reallocations copy.
struct CopyCountingMemory {
    // Shared by all engines that use these functions, so a test sets it to zero right before the
    // part it measures.
    static inline uint64_t copied = 0;
    // Adds the size of the old block, as if it were moved each time; a block that grows in place
    // is counted too, so the sum is an upper bound. The size is read first because the old pointer
    // is invalid after the call, and a null block has nothing to copy.
    static void* reallocate(void* block, uint64_t size) {
        if (block) copied += malloc_usable_size(block);
        return ScriptedMemory::reallocate(block, size);
    }
    // The entries are positional. Only the reallocation is replaced; the others come straight from
    // the existing memory helpers.
    static inline const MemoryFunctions functions = {1, 0, CountingMemory::allocateZeroed, ScriptedMemory::free,
                                                      ScriptedMemory::allocate, reallocate, ScriptedMemory::blockSize};
};

class AlphabetGrowthTest : public AlphabetTest {
protected:
    // Replaces the inherited SetUp without calling it, because the engine has to be created with
    // the counting functions. The live block count must be zero at this point, or blocks left by
    // an earlier test would be mixed up with those of this one.
    void SetUp() override {
        CountingMemory::failAfter = -1;
        ASSERT_EQ(CountingMemory::liveBlocks.load(), 0);
        engine = EngineCore_create(&CopyCountingMemory::functions, nullptr, nullptr);
        ASSERT_NE(engine, nullptr);
    }
};

TEST_F(AlphabetGrowthTest, ArraysGrowGeometrically) {
    Alphabet* a = make({"a", "b"});
    std::string text;
    for (uint32_t i = 0; i < 100000; ++i) text += i % 3 ? "a" : "b";
    CopyCountingMemory::copied = 0;
    Symbols symbols = toSymbols(a, text, false);
    ASSERT_EQ(symbols.size(), 100000u);
    // Growing by half the capacity copies a few times the final 200 kB;
    // growing by 16 entries would copy about 600 MB.
    EXPECT_LT(CopyCountingMemory::copied, 4 * 200000u);
    CopyCountingMemory::copied = 0;
    Alphabet* big = make();
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_NE(m(big)->appendSymbol(engine, big), kNoSymbol);
    EXPECT_LT(CopyCountingMemory::copied, 4 * 65536u * sizeof(void*));
    // The slots end at exactly 65536, one more than the 65535 symbols, and not at a further step
    // of growth beyond the range of the ids.
    EXPECT_EQ(DynamicAlphabet_of(big)->slotCapacity, 65536u);
}

// ---- Against a model -------------------------------------------------------------------

TEST_F(DynamicAlphabetTest, RandomOperationsAgreeWithAModel) {
    // Clusters of one to three code points; Latin-1 ones also go through
    // ISO-8859-1.
    const std::vector<std::string> pool = {
        "a", "b", "Z", "\xC3\xA9", "\xC3\xBF", "e\xCC\x81", "e\xCC\x81\xCC\xA3", "\xE4\xB8\x80", "\xE4\xBA\x8C",
        "\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xD8\xA8\xD9\x8E", "\xE0\xA4\x95\xE0\xA4\xBF",
        "\r\n", "1", " ", "\xC2\xA0", "\x7F"};
    // Accepts texts that ISO-8859-1 can hold. U+0080 to U+00FF start with C2 or C3 in UTF-8, and
    // the byte after that is skipped; "e" with U+0301 contains CC and is refused.
    auto latin1 = [](const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i) {
            unsigned char c = s[i];
            if (c >= 0x80 && !(c == 0xC2 || c == 0xC3)) return false;
            if (c == 0xC2 || c == 0xC3) ++i;
        }
        return true;
    };
    // A fixed seed repeats the same operations in each run, so a failure can be reproduced.
    std::mt19937 random(36);
    Alphabet* a = make();
    // The model: ids maps a text to its symbol, and texts lists them by id. Empty symbols appear
    // only in texts, as they cannot be found by text.
    std::unordered_map<std::string, uint16_t> ids;
    std::vector<std::string> texts;  // "" for an empty symbol
    for (int step = 0; step < 3000; ++step) {
        // Out of ten operations, three intern, one appends an empty symbol, two look up, three
        // convert a sentence and one copies the alphabet.
        uint32_t op = random() % 10;
        const std::string& t = pool[random() % pool.size()];
        if (op < 3) {
            auto known = ids.find(t);
            uint16_t expected = known != ids.end() ? known->second : uint16_t(texts.size());
            ASSERT_EQ(intern(a, t), expected);
            if (known == ids.end()) {
                ids[t] = expected;
                texts.push_back(t);
            }
        } else if (op < 4) {
            ASSERT_EQ(m(a)->appendSymbol(engine, a), texts.size());
            texts.push_back("");
        } else if (op < 6) {
            auto known = ids.find(t);
            ASSERT_EQ(find(a, t), known != ids.end() ? known->second : kNoSymbol);
        } else if (op < 9) {
            std::string sentence;
            Symbols expected;
            // Joins zero to five pieces. No piece starts with a combining mark, so neighbours do
            // not merge and one symbol per piece is expected.
            for (uint32_t k = random() % 6; k-- > 0;) {
                const std::string& piece = pool[random() % pool.size()];
                sentence += piece;
                auto known = ids.find(piece);
                expected.push_back(known != ids.end() ? known->second : kNoSymbol);
            }
            for (uint32_t charset : {kCharsetUtf8, kCharsetUtf16Le, kCharsetIso8859_1}) {
                if (charset == kCharsetIso8859_1 && !latin1(sentence)) continue;
                ASSERT_EQ(toSymbols(a, sentence, false, charset), expected) << sentence;
            }
            // Only a sentence without unknown pieces can be turned back into text, since kNoSymbol
            // stands for no particular text.
            if (std::find(expected.begin(), expected.end(), kNoSymbol) == expected.end()) {
                ASSERT_EQ(toText(a, expected), sentence);
            }
        } else {
            Alphabet* copy = copyOf(a);
            ASSERT_NE(copy, nullptr);
            ASSERT_EQ(m(copy)->symbolCount(engine, copy), texts.size());
            for (uint16_t s = 0; s < texts.size(); ++s) {
                ASSERT_EQ(text(copy, s), texts[s]);
                // Empty symbols are compared by position only; looking up the empty text gives
                // kNoSymbol.
                if (!texts[s].empty()) {
                    ASSERT_EQ(find(copy, texts[s]), s);
                }
            }
            release(copy);
        }
    }
    // The pool can supply at most 18 symbols, so a larger count shows that empty ones were mixed
    // in between the texts.
    EXPECT_GT(texts.size(), pool.size());
}

}  // namespace
}  // namespace qu::test
