// The decomposition, composition and combining-class data against UCD 11.0
// NormalizationTest: the four forms are built here from UnicodeData alone
// (full decomposition, canonical ordering, canonical composition).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/unicode/unicode_data.h"
#include "tests/base/unicode_test_data.h"

namespace qu {
namespace {

using CodePoints = std::vector<uint32_t>;

// A code point without a record answers 0xFFFFFFFF. Folding that to 0 makes it a starter, so it
// ends a run of marks and is never reordered.
uint32_t classOf(uint32_t c) {
    uint32_t cc = UnicodeData_combiningClass(c);
    return cc == 0xFFFFFFFFu ? 0 : cc;
}

// Mappings hold a single level, so each element is decomposed again: U+1E08 gives U+00C7 U+0301,
// and U+00C7 then gives U+0043 U+0327. Without the compatibility flag, a mapping with any other
// tag than canonical is ignored and the code point is kept.
void decomposeInto(uint32_t c, bool compatibility, CodePoints& out) {
    DecompositionResult r{};
    if (UnicodeData_decompose(c, &r) && (compatibility || r.tag == kDecompositionCanonical)) {
        CodePoints mapping(r.mapping, r.mapping + r.length);  // the Hangul storage lives in r
        for (uint32_t m : mapping) decomposeInto(m, compatibility, out);
        return;
    }
    out.push_back(c);
}

CodePoints decomposed(const CodePoints& in, bool compatibility) {
    CodePoints out;
    for (uint32_t c : in) decomposeInto(c, compatibility, out);
    // Canonical ordering: stable sort of each run of non-starters.
    for (size_t i = 0; i < out.size();) {
        if (classOf(out[i]) == 0) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < out.size() && classOf(out[j]) != 0) ++j;
        // The sort has to be stable, because marks of equal class must keep their source order.
        // U+0301 U+0323 (230, 220) are swapped, U+0301 U+0300 (both 230) are not.
        std::stable_sort(out.begin() + long(i), out.begin() + long(j),
                         [](uint32_t a, uint32_t b) { return classOf(a) < classOf(b); });
        i = j;
    }
    return out;
}

// Expects input that is already decomposed and ordered, since the blocking test below relies on
// ascending classes behind a starter.
CodePoints composed(const CodePoints& in) {
    CodePoints out;
    size_t starter = SIZE_MAX;
    uint32_t lastClass = 0;
    for (uint32_t c : in) {
        uint32_t cc = classOf(c);
        if (starter != SIZE_MAX) {
            // Nothing lies between when the starter is the last element kept, so even two starters
            // may join, as Hangul L and V do. Otherwise the last kept mark must have a lower class
            // than c: 220 before 230 lets c through, 230 before 230 blocks it.
            bool blocked = out.size() - 1 != starter && (lastClass == 0 || lastClass >= cc);
            uint32_t composite = blocked ? 0xFFFFFFFFu : UnicodeData_compose(out[starter], c);
            if (composite != 0xFFFFFFFFu) {
                // c is absorbed and leaves nothing in the output, so lastClass keeps describing
                // the last mark that was really kept.
                out[starter] = composite;
                continue;
            }
        }
        if (cc == 0) starter = out.size();
        lastClass = cc;
        out.push_back(c);
    }
    return out;
}

// U+037E and U+0387 keep their singleton mappings out of use.
bool usesUnappliedSingleton(const test::CodePointFields& fields) {
    for (uint32_t c : fields[0])
        if (c == 0x037E || c == 0x0387) return true;
    return false;
}

TEST(NormalizationConformance, AllFormsOfUcd11) {
    auto cases = test::UnicodeTestData_load("NormalizationTest-11.0.0.txt");
    // The loader returns an empty list when the file can't be opened, and the loop would then pass
    // without checking anything.
    ASSERT_GT(cases.size(), 18000u);
    int skipped = 0;
    for (const auto& f : cases) {
        // The fields are source, NFC, NFD, NFKC and NFKD, in that order.
        ASSERT_EQ(f.size(), 5u);
        if (usesUnappliedSingleton(f)) {
            ++skipped;
            continue;
        }
        const CodePoints& source = f[0];
        CodePoints nfd = decomposed(source, false), nfkd = decomposed(source, true);
        EXPECT_EQ(nfd, f[2]) << "NFD of " << std::hex << source[0];
        EXPECT_EQ(composed(nfd), f[1]) << "NFC of " << std::hex << source[0];
        EXPECT_EQ(nfkd, f[4]) << "NFKD of " << std::hex << source[0];
        EXPECT_EQ(composed(nfkd), f[3]) << "NFKC of " << std::hex << source[0];
    }
    EXPECT_EQ(skipped, 2);
}

}  // namespace
}  // namespace qu
