// Symbol flags, case mapping and Arabic variant forms of the dynamic
// alphabet: worked examples, and ICU's case mappings, normalization and
// decomposition types as the oracle.
#include "tests/lang/alphabet/alphabet_test_support.h"

#ifdef QU_HAVE_ICU
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#endif

#include <map>

namespace qu::test {
namespace {

// Adds to the shared fixture one lookup that treats a missing symbol as a test failure, so
// expected ids can be written as texts.
class AlphabetCaseTest : public AlphabetTest {
protected:
    // Reports a text that is no symbol. Without the check, a mistyped example would yield
    // kNoSymbol and could match a mapping that found nothing. The test goes on after a failure,
    // because an ASSERT cannot be used in a function that returns a value.
    uint16_t id(Alphabet* a, const std::string& t) {
        uint16_t s = find(a, t);
        EXPECT_NE(s, kNoSymbol) << t;
        return s;
    }
};

TEST_F(AlphabetCaseTest, SymbolFlagsNeedTheFourthSpecialSymbol) {
    const std::string texts[] = {"\xC3\xA9", "i", "t", "j", "a", "x", "e\xCC\x81", "\xCC\x81", "\xC3\x98", ""};
    // Indexed by symbol id, in the order of the texts above. The bare U+0301 gets 0 although its
    // class is 230, because the rule wants a base character first; "e" followed by the same mark
    // gets 1.
    const int32_t flags[] = {1, 1, 1, 1, 0, 0, 1, 0, 0, 0};  // Ø has no decomposition
    Alphabet* a = make(std::vector<std::string>(std::begin(texts), std::end(texts)));
    for (uint16_t s = 0; s < std::size(texts); ++s) EXPECT_EQ(m(a)->testSymbolFlag(engine, a, s), 0) << s;
    EXPECT_EQ(m(a)->hasSymbolFlags(engine, a), 0);
    // Flags read 0 until this field is set. Here it takes id 9, the empty symbol at the end of the
    // list, and the same queries then give the table's values.
    a->specialSymbol4 = 9;
    for (uint16_t s = 0; s < std::size(texts); ++s) EXPECT_EQ(m(a)->testSymbolFlag(engine, a, s), flags[s]) << s;
    EXPECT_EQ(m(a)->hasSymbolFlags(engine, a), 1);
    Alphabet* plain = make({"a", "x"});
    plain->specialSymbol4 = 0;
    EXPECT_EQ(m(plain)->hasSymbolFlags(engine, plain), 0);
}

TEST_F(AlphabetCaseTest, CasednessExcludesGeorgianAndTheMicroSign) {
    // The digit with an acute shows that a combining mark does not make a cluster cased, and the
    // last entry covers the empty symbol.
    Alphabet* a = make({"a", "1", utf8(0x10D0), utf8(0x10A0), utf8(0x00B5), utf8({0x0031, 0x0301}), ""});
    const int32_t cased[] = {1, 0, 0, 0, 0, 0, 0};
    for (uint16_t s = 0; s < std::size(cased); ++s) EXPECT_EQ(m(a)->isCasedSymbol(engine, a, s), cased[s]) << s;
    EXPECT_EQ(Alphabet_isCased(engine, a, 0), 1);
    EXPECT_EQ(m(a)->hasCaseMappings(engine, a), 1);
    // An id past the last symbol, here 99 of 7, answers -1 and so differs from the 0 of a symbol
    // that exists but is uncased.
    EXPECT_EQ(m(a)->isCasedSymbol(engine, a, 99), -1);
    Alphabet* uncased = make({"1", utf8(0x10D0), utf8(0x00B5)});
    EXPECT_EQ(m(uncased)->hasCaseMappings(engine, uncased), 0);
    // The lower field is the telling one: a cased lower-case letter answers itself, as "a" does in
    // the examples below, while the micro sign answers nothing.
    CaseTriple t = mapCase(uncased, 2);
    EXPECT_EQ(t.lower, kNoSymbol);
    EXPECT_EQ(t.upper, kNoSymbol);
    EXPECT_EQ(t.upperPlain, kNoSymbol);
}

// The worked examples; "-" marks QU_NO_SYMBOL.
TEST_F(AlphabetCaseTest, MapCaseOnWorkedExamples) {
    struct Case {
        const char* what;
        std::vector<std::string> texts;
        uint32_t language;
        CaseKind kind;
        std::string symbol, lower, upper, upperPlain;
    };
    const std::string a = "a", A = "A", eAcute = "\xC3\xA9", EAcute = "\xC3\x89", E = "E";
    const std::string alpha = utf8(0x03B1), Alpha = utf8(0x0391), alphaTonos = utf8(0x03AC),
                      AlphaTonos = utf8(0x0386), sigma = utf8(0x03C3), Sigma = utf8(0x03A3),
                      finalSigma = utf8(0x03C2);
    const std::string i = "i", I = "I", dotlessI = utf8(0x0131), dottedI = utf8(0x0130);
    // Kind 0 drops the accent of the Greek letters, kind 1 keeps it, and kind 2 picks the
    // word-final lower case. The mapped text is composed before it is looked up: decomposed é
    // becomes U+00C9, which is absent from its alphabet although "E" U+0301 is there, so only the
    // plain E is found. In Turkish, "i" gives U+0130, and removing the dot from its decomposition
    // leaves "I" as upperPlain.
    const Case cases[] = {
        {"a", {a, A}, 0, 0, a, a, A, A},
        {"A", {a, A}, 0, 0, A, a, A, A},
        {"é", {eAcute, EAcute, E}, 0, 0, eAcute, eAcute, EAcute, E},
        {"é given decomposed", {"e\xCC\x81", "E\xCC\x81", E}, 0, 0, "e\xCC\x81", "-", "-", E},
        {"ß: SS is two clusters", {"\xC3\x9F", "S"}, 0, 0, "\xC3\x9F", "\xC3\x9F", "-", "-"},
        {"i in Turkish", {i, I, dottedI}, kCasingLanguageTurkish, 0, i, i, dottedI, I},
        {"i without a language", {i, I, dottedI}, 0, 0, i, i, I, I},
        {"I in Turkish", {i, I, dotlessI}, kCasingLanguageTurkish, 0, I, dotlessI, I, I},
        {"ά drops its accent", {alphaTonos, AlphaTonos, Alpha}, 0, 0, alphaTonos, alphaTonos, Alpha, Alpha},
        {"ά keeps it in kind 1", {alphaTonos, AlphaTonos, Alpha}, 0, 1, alphaTonos, alphaTonos, AlphaTonos, Alpha},
        {"ΐ drops both marks", {utf8(0x0390), utf8(0x0399), utf8(0x03AA)}, 0, 0, utf8(0x0390), utf8(0x0390),
         utf8(0x0399), utf8(0x0399)},
        {"ΐ in kind 1 is three code points", {utf8(0x0390), utf8(0x0399)}, 0, 1, utf8(0x0390), utf8(0x0390), "-",
         utf8(0x0399)},
        {"Σ", {sigma, Sigma, finalSigma}, 0, 0, Sigma, sigma, Sigma, Sigma},
        {"Σ at the end of a word", {sigma, Sigma, finalSigma}, 0, 2, Sigma, finalSigma, Sigma, Sigma},
        {"an absent partner", {a}, 0, 0, a, a, "-", "-"},
        {"an uncased symbol", {"1"}, 0, 0, "1", "-", "-", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Alphabet* alphabet = make(c.texts);
        head(alphabet)->language = c.language;
        // A named partner has to exist in the alphabet, since id() fails otherwise; a partner that
        // is meant to be absent must be written as "-".
        auto expected = [&](const std::string& t) { return t == "-" ? kNoSymbol : id(alphabet, t); };
        CaseTriple t = mapCase(alphabet, id(alphabet, c.symbol), c.kind);
        EXPECT_EQ(t.lower, expected(c.lower));
        EXPECT_EQ(t.upper, expected(c.upper));
        EXPECT_EQ(t.upperPlain, expected(c.upperPlain));
        release(alphabet);
    }
}

// A language's rows whose conditions fail leave the neutral mapping, as
// Unicode (and ICU) lower-case "I" in Lithuanian and "I" U+0307 in Turkish.
TEST_F(AlphabetCaseTest, ALanguageFallsBackToTheNeutralRows) {
    const std::string I = "I", i = "i", IDot = "I\xCC\x87", iDot = "i\xCC\x87";
    struct Case {
        uint32_t language;
        std::string symbol, lower;
    };
    // In Lithuanian a lone "I" meets no condition and gives "i", but with U+0301 after it the
    // lower case gains U+0307. In Turkish "I" with U+0307 gives a plain "i", because the dot is
    // taken into the letter, not the dotless form that "I" alone would give.
    const Case cases[] = {
        {kCasingLanguageLithuanian, I, i},       {kCasingLanguageTurkish, IDot, i},
        {kCasingLanguageAzerbaijani, IDot, i},   {kCasingLanguageLithuanian, "J", "j"},
        {kCasingLanguageLithuanian, "I\xCC\x81", "i\xCC\x87\xCC\x81"},  // More_Above holds: the dot is kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        // The list repeats texts; in the first case "I" and "i" both occur twice. Ids therefore do
        // not follow list positions and are looked up by text below.
        Alphabet* a = make({c.symbol, c.lower, I, i, IDot, iDot, "J", "j"});
        head(a)->language = c.language;
        EXPECT_EQ(mapCase(a, id(a, c.symbol)).lower, id(a, c.lower));
        release(a);
    }
}

TEST_F(AlphabetCaseTest, VariantFormsLinkABaseLetterAndItsPresentationForms) {
    // BEH and its isolated, final, initial and medial forms, and ALEF with
    // fathatan against the final form of ALEF followed by fathatan.
    Alphabet* a = make({utf8(0x0628), utf8(0xFE8F), utf8(0xFE90), utf8(0xFE91), utf8(0xFE92), "x",
                        utf8({0x0627, 0x064B}), utf8({0xFE8E, 0x064B}), utf8(0xFE8E)});
    // The base names itself as isolated. The other three ids follow the order of the list above,
    // where the final form comes second and so has id 2, ahead of initial and medial.
    VariantForms base = forms(a, 0);
    EXPECT_EQ(base.isolated, 0);
    EXPECT_EQ(base.initial, 3);
    EXPECT_EQ(base.medial, 4);
    EXPECT_EQ(base.final, 2);
    // A final, initial or medial form gives the same three links as its base but leaves isolated
    // empty, so a caller cannot get from a form back to the base through that field.
    for (uint16_t form : {2, 3, 4}) {
        VariantForms f = forms(a, form);
        EXPECT_EQ(f.isolated, kNoSymbol);
        EXPECT_EQ(f.initial, 3);
        EXPECT_EQ(f.medial, 4);
        EXPECT_EQ(f.final, 2);
    }
    VariantForms isolatedForm = forms(a, 1);  // an isolated form links nothing
    EXPECT_EQ(isolatedForm.isolated, kNoSymbol);
    EXPECT_EQ(isolatedForm.initial, kNoSymbol);
    // A base can be a cluster of several code points. U+FE8E with fathatan maps to ALEF with
    // fathatan, which is symbol 6, so the two are linked as whole texts.
    VariantForms withFathatan = forms(a, 6);
    EXPECT_EQ(withFathatan.isolated, 6);
    EXPECT_EQ(withFathatan.final, 7);
    VariantForms bareAlefForm = forms(a, 8);  // its base, ALEF alone, is no symbol
    EXPECT_EQ(bareAlefForm.final, kNoSymbol);
    EXPECT_EQ(m(a)->hasVariantForms(engine, a), 1);
    // Adding a symbol drops the cache: the new final form joins.
    EXPECT_EQ(intern(a, utf8(0x0627)), 9);
    EXPECT_EQ(forms(a, 9).final, 8);
    Alphabet* latin = make({"a"});
    EXPECT_EQ(m(latin)->hasVariantForms(engine, latin), 0);
    // A letter without forms does not even name itself as isolated; that field is filled only for
    // a base to which some form is linked.
    VariantForms none = forms(latin, 0);
    EXPECT_EQ(none.isolated, kNoSymbol);
}

#ifdef QU_HAVE_ICU
// Limits the oracle to characters of Unicode 11.0 and earlier, since the installed ICU may know
// later ones. The type check is needed because an unassigned code point has age 0.0, which would
// pass the comparison of versions.
bool assignedBy11(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    return u_charType(c) != U_UNASSIGNED && (age[0] < 11 || (age[0] == 11 && age[1] == 0));
}

std::string toUtf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// ICU owns this shared instance, and callers must not delete it.
const icu::Normalizer2& nfc() {
    UErrorCode error = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(error);
}
const icu::Normalizer2& nfd() {
    UErrorCode error = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFDInstance(error);
}

// Counts grapheme clusters by stepping over the boundaries after position 0: "SS" gives 2, "E"
// with U+0301 gives 1, an empty string 0. The iterator reads the buffer of the string without
// owning it, so it is closed before the function returns.
uint32_t clusters(const icu::UnicodeString& s) {
    UErrorCode error = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", s.getBuffer(), s.length(), &error);
    uint32_t n = 0;
    while (ubrk_next(it) != UBRK_DONE) ++n;
    ubrk_close(it);
    return n;
}

// Decomposes, drops the marks of classes 200 to 234 and composes what is left. U+1F8C, which is
// ALPHA with two marks of class 230 and an iota subscript of class 240, keeps the subscript and
// becomes U+1FBC.
icu::UnicodeString withoutAccents(const icu::UnicodeString& s) {
    UErrorCode error = U_ZERO_ERROR;
    icu::UnicodeString d = nfd().normalize(s, error), kept;
    // Steps by whole code points, one or two UTF-16 units, so that a letter outside the BMP is not
    // split into surrogates.
    for (int32_t k = 0; k < d.length();) {
        UChar32 c = d.char32At(k);
        uint8_t combiningClass = u_getCombiningClass(c);
        if (combiningClass < 200 || combiningClass > 234) kept.append(c);
        k += U16_LENGTH(c);
    }
    return nfc().normalize(kept, error);
}
#endif

// Every cased code point in the root, Lithuanian, Turkish and Azerbaijani
// locales and the three kinds: the triple names the symbols of ICU's
// mappings (composed, upperPlain without classes 200 to 234) wherever they
// are one cluster.
TEST_F(AlphabetCaseTest, MapCaseAgreesWithIcu) {
#ifndef QU_HAVE_ICU
    GTEST_SKIP() << "ICU (libicu-dev) is not installed";
#else
    std::vector<UChar32> cased;
    // Covers the first two planes. A letter is left out when either of its partners is too new:
    // U+0282 is old, but its upper case U+A7C5 came with Unicode 12. The micro sign and Georgian
    // are skipped because the engine treats them as uncased.
    for (UChar32 c = 0; c <= 0x1FFFF; ++c) {
        // Partners of later versions are no mappings in the engine's data.
        if (!assignedBy11(c) || c == 0x00B5 || !assignedBy11(u_tolower(c)) || !assignedBy11(u_toupper(c)))
            continue;
        UErrorCode error = U_ZERO_ERROR;
        if (uscript_getScript(c, &error) == USCRIPT_GEORGIAN) continue;
        // U+0307 does not change by itself, so the property misses it. It is added by hand because
        // the Lithuanian and Turkish rules mention it.
        if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED) || c == 0x0307) cased.push_back(c);
    }
    // Guards against a filter that lets almost nothing through, with which the loops below would
    // pass without testing much.
    ASSERT_GT(cased.size(), 2000u);
    // The eleven Greek letters whose accent the default kind drops: the
    // upper-case of their base letter.
    auto dropsAccent = [](UChar32 c) {
        return c == 0x0390 || (c >= 0x03AC && c <= 0x03AF) || c == 0x03B0 || (c >= 0x03CA && c <= 0x03CE);
    };
    struct Locale {
        const char* name;
        uint32_t language;
    };
    const Locale locales[] = {{"", kCasingLanguageAny},
                              {"lt", kCasingLanguageLithuanian},
                              {"tr", kCasingLanguageTurkish},
                              {"az", kCasingLanguageAzerbaijani}};
    for (const Locale& locale : locales) {
        SCOPED_TRACE(*locale.name ? locale.name : "root");
        // What each code point and kind must answer, as texts ("" for none).
        struct Expected {
            UChar32 c;
            CaseKind kind;
            std::string lower, upper, upperPlain;
        };
        // The answers are gathered before the alphabet is filled, because their texts have to
        // become symbols first.
        std::vector<Expected> expected;
        // Gives the composed text, or "" when the mapping is not a single cluster and no symbol
        // can stand for it, as with ß and "SS". The count is repeated after composing, since the
        // composed text is the one that is looked up.
        auto oneCluster = [](const icu::UnicodeString& s) {
            UErrorCode error = U_ZERO_ERROR;
            if (clusters(s) != 1) return std::string();
            icu::UnicodeString composed = nfc().normalize(s, error);
            return clusters(composed) == 1 ? toUtf8(composed) : std::string();
        };
        for (UChar32 c : cased) {
            // Lower-casing the letter behind an "a" puts it at the end of a word, so U+03A3 turns
            // into U+03C2. The "a" takes one UTF-16 unit and is cut off again below.
            icu::UnicodeString one(c), afterLetter = icu::UnicodeString("a") + one;
            icu::UnicodeString lower = icu::UnicodeString(one).toLower(icu::Locale(locale.name));
            afterLetter.toLower(icu::Locale(locale.name));
            icu::UnicodeString finalLower(afterLetter, 1);
            icu::UnicodeString upper = icu::UnicodeString(one).toUpper(icu::Locale(locale.name));
            UErrorCode error = U_ZERO_ERROR;
            // For U+03AC the decomposition starts with U+03B1, whose upper case is U+0391. Letters
            // outside the list keep ICU's full upper case.
            icu::UnicodeString plainUpper =
                dropsAccent(c) ? icu::UnicodeString(nfd().normalize(one, error).char32At(0)).toUpper(icu::Locale::getRoot()) : upper;
            // Kind 1 differs from the others in its upper case and kind 2 in its lower case. For
            // U+0390, kind 1 expects U+03AA with U+0301 while kinds 0 and 2 expect U+0399;
            // upperPlain is U+0399 in all three.
            for (CaseKind kind : {0u, 1u, 2u}) {
                const icu::UnicodeString& u = kind == 1 ? upper : plainUpper;
                std::string plain = clusters(withoutAccents(u)) == 1 ? toUtf8(withoutAccents(u)) : std::string();
                expected.push_back({c, kind, oneCluster(kind == 2 ? finalLower : lower), oneCluster(u), plain});
            }
        }
        Alphabet* a = make();
        head(a)->language = locale.language;
        // Makes the expected texts symbols before any mapping is asked for. If a partner were
        // absent, model and engine would both answer kNoSymbol and the comparison would prove
        // nothing.
        for (const Expected& e : expected)
            for (const std::string* t : {&e.lower, &e.upper, &e.upperPlain}) {
                if (!t->empty()) {
                    ASSERT_NE(intern(a, *t), kNoSymbol);
                }
            }
        // The letters themselves are added uncomposed. U+212B, for example, composes to U+00C5, so
        // the loop above may not have added it, yet it is looked up by its own text below.
        for (UChar32 c : cased) ASSERT_NE(intern(a, utf8(uint32_t(c))), kNoSymbol);
        for (const Expected& e : expected) {
            SCOPED_TRACE(testing::Message() << std::hex << "U+" << e.c << " kind " << e.kind);
            uint16_t s = find(a, utf8(uint32_t(e.c)));
            CaseTriple t{};
            ASSERT_TRUE(m(a)->mapCase(engine, a, s, e.kind, &t));
            auto symbolOf = [&](const std::string& text) { return text.empty() ? kNoSymbol : find(a, text); };
            EXPECT_EQ(t.lower, symbolOf(e.lower));
            EXPECT_EQ(t.upper, symbolOf(e.upper));
            EXPECT_EQ(t.upperPlain, symbolOf(e.upperPlain));
            // Stops at the first code point that disagrees; one wrong rule could otherwise fail
            // for thousands of letters, kinds and locales.
            if (HasFailure()) return;
        }
        release(a);
    }
#endif
}

// The flag of every letter of the Latin, Greek and Cyrillic blocks: ICU's
// decomposition and combining classes in the rule of the flag.
TEST_F(AlphabetCaseTest, SymbolFlagsAgreeWithIcuDecompositions) {
#ifndef QU_HAVE_ICU
    GTEST_SKIP() << "ICU (libicu-dev) is not installed";
#else
    Alphabet* a = make();
    // Switches the flags on; while the field is unset they all read 0. Id 0 goes to the space, the
    // first character interned below.
    a->specialSymbol4 = 0;
    std::map<uint16_t, int32_t> expected;
    for (UChar32 c = 0x20; c <= 0x1FFF; ++c) {
        if (!assignedBy11(c) || (c >= 0x0530 && c < 0x1D00)) continue;
        UErrorCode error = U_ZERO_ERROR;
        icu::UnicodeString d = nfd().normalize(icu::UnicodeString(c), error);
        UChar32 first = d.char32At(0);
        int32_t flag = 0;
        // A lone mark starts with a nonzero class and keeps flag 0. Otherwise a first letter i, j
        // or t is enough, or a later mark of class 10 to 234: U+0123 is "g" with a mark of class
        // 202 and gets 1, while U+1FB3 has only a mark of class 240 and gets 0.
        if (u_getCombiningClass(first) == 0) {
            flag = first == 'i' || first == 'j' || first == 't';
            for (int32_t k = U16_LENGTH(first); k < d.length() && !flag; k += U16_LENGTH(d.char32At(k))) {
                uint8_t combiningClass = u_getCombiningClass(d.char32At(k));
                flag = combiningClass >= 10 && combiningClass <= 234;
            }
        }
        uint16_t s = intern(a, utf8(uint32_t(c)));
        ASSERT_NE(s, kNoSymbol);
        expected[s] = flag;
    }
    for (const auto& [s, flag] : expected) {
        ASSERT_EQ(m(a)->testSymbolFlag(engine, a, s), flag) << text(a, s);
    }
#endif
}

// Every Arabic letter and presentation form: a model of the two passes over
// ICU's decomposition types and mappings.
TEST_F(AlphabetCaseTest, VariantFormsAgreeWithIcuDecompositionTypes) {
#ifndef QU_HAVE_ICU
    GTEST_SKIP() << "ICU (libicu-dev) is not installed";
#else
    std::vector<UChar32> codePoints;
    for (UChar32 c = 0x0600; c <= 0x06FF; ++c)
        if (assignedBy11(c)) codePoints.push_back(c);
    for (UChar32 c = 0xFB50; c <= 0xFEFF; ++c)
        if (assignedBy11(c)) codePoints.push_back(c);
    Alphabet* a = make();
    // The code points are distinct and ids are given in creation order, so an id is also an index
    // into codePoints. The tables below depend on this.
    for (UChar32 c : codePoints) ASSERT_NE(intern(a, utf8(uint32_t(c))), kNoSymbol);
    uint32_t n = uint32_t(codePoints.size());
    std::vector<uint16_t> isolated(n, kNoSymbol), initial(n, kNoSymbol), medial(n, kNoSymbol), final(n, kNoSymbol);
    UErrorCode error = U_ZERO_ERROR;
    // NFKC is needed here because the presentation forms have compatibility mappings, which the
    // NFC instance does not report.
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(error);
    // First pass: enters each form under its base. U+FE90 is a final form that maps to U+0628, so
    // final[BEH] becomes its id. Isolated forms have no table and are passed over.
    for (uint16_t t = 0; t < n; ++t) {
        int32_t type = u_getIntPropertyValue(codePoints[t], UCHAR_DECOMPOSITION_TYPE);
        std::vector<uint16_t>* table = type == U_DT_INITIAL ? &initial
                                       : type == U_DT_MEDIAL ? &medial
                                       : type == U_DT_FINAL  ? &final
                                                             : nullptr;
        icu::UnicodeString mapping;
        if (!table || !nfkc->getRawDecomposition(codePoints[t], mapping)) continue;
        uint16_t b = find(a, toUtf8(mapping));
        // The mapping may be a text that is no symbol. The final ligature U+FEFC maps to LAM and
        // ALEF, two clusters, and links nothing.
        if (b == kNoSymbol) continue;
        isolated[b] = b;
        (*table)[b] = t;
    }
    // Second pass: copies the three links of a base to its forms, so that the medial form of BEH
    // also knows the initial and final ones. It has to follow the first pass, which completes the
    // sets. The forms' isolated entry is left alone.
    for (uint16_t b = 0; b < n; ++b) {
        if (isolated[b] == kNoSymbol) continue;
        uint16_t set[3] = {initial[b], medial[b], final[b]};
        for (uint16_t x : set)
            if (x != kNoSymbol) std::tie(initial[x], medial[x], final[x]) = std::tie(set[0], set[1], set[2]);
    }
    // Counts the bases found, so that the test cannot pass by comparing empty answers with empty
    // answers.
    uint32_t linked = 0;
    for (uint16_t s = 0; s < n; ++s) {
        VariantForms f = forms(a, s);
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << codePoints[s]);
        EXPECT_EQ(f.isolated, isolated[s]);
        EXPECT_EQ(f.initial, initial[s]);
        EXPECT_EQ(f.medial, medial[s]);
        EXPECT_EQ(f.final, final[s]);
        linked += f.isolated != kNoSymbol;
        if (HasFailure()) return;
    }
    EXPECT_GT(linked, 30u);
#endif
}

}  // namespace
}  // namespace qu::test
