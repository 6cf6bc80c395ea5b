// Edit distances: of byte strings with unit costs, and of the code points
// of engine strings with weights, after optional lowering and stripping of
// diacritics. Both run the same two-row dynamic program.
#include "base/text/edit_distance.h"

#include <cstring>
#include <utility>

#include "base/text/text_utils.h"
#include "base/unicode/case_mapping.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The dynamic program over two rows of columns + 1 cells, columns being the
// shorter sequence: rows walks the other sequence once, newColumns() gives
// a fresh walk over the shorter one for every row.
template <typename Cell, typename Walk, typename NewColumns>
Cell twoRowDistance(Cell* cells, uint32_t columns, Walk rows, NewColumns newColumns, Cell rowCost, Cell columnCost,
                    Cell substitution) {
    Cell* previous = cells;
    Cell* current = cells + columns + 1;
    for (uint32_t j = 0; j <= columns; ++j) previous[j] = Cell(j) * columnCost;
    uint32_t r;
    for (Cell i = 1; rows.next(&r); ++i) {
        current[0] = i * rowCost;
        auto cols = newColumns();
        uint32_t c;
        for (uint32_t j = 1; j <= columns && cols.next(&c); ++j) {
            Cell best = previous[j] + rowCost;
            if (current[j - 1] + columnCost < best) best = current[j - 1] + columnCost;
            Cell diagonal = previous[j - 1] + (r == c ? 0 : substitution);
            if (diagonal < best) best = diagonal;
            current[j] = best;
        }
        std::swap(previous, current);
    }
    return previous[columns];
}

// The bytes of a byte string.
struct ByteWalk {
    const uint8_t* at;
    const uint8_t* end;

    bool next(uint32_t* byte) {
        if (at == end) return false;
        *byte = *at++;
        return true;
    }
};

bool isWhiteSpace(uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

// Code points of a string, white space skipped when asked.
struct CodePointWalk {
    EngineCore* engine;
    StringIterator it;
    bool skipWhiteSpace;

    CodePointWalk(EngineCore* e, const EngineString* s, bool skip)
        : engine(e), it(EngineString_begin(e, s)), skipWhiteSpace(skip) {}

    bool next(uint32_t* codePoint) {
        while (StringIterator_hasNext(&it)) {
            uint32_t c = StringIterator_next(engine, &it);
            if (skipWhiteSpace && isWhiteSpace(c)) continue;
            *codePoint = c;
            return true;
        }
        return false;
    }
};

uint32_t countCodePoints(EngineCore* engine, const EngineString* s, bool ignoreWhiteSpace) {
    if (!ignoreWhiteSpace) return EngineString_codePointCount(engine, s);
    CodePointWalk walk(engine, s, true);
    uint32_t count = 0, c;
    while (walk.next(&c)) ++count;
    return count;
}

// A lowered or stripped copy that replaces the string being measured; the
// copies made on the way are destroyed with the scope.
struct ScratchString {
    EngineCore* engine;
    EngineString* owned = nullptr;
    ~ScratchString() { TypeRegistry_destroyObject(engine, owned); }
    const EngineString* take(EngineString* replacement) {
        TypeRegistry_destroyObject(engine, owned);
        owned = replacement;
        return replacement;
    }
};

}  // namespace

uint32_t EngineString_weightedDistance(EngineCore* engine, const EngineString* a, const EngineString* b,
                                       bool ignoreWhiteSpace, uint32_t insertCost, uint32_t deleteCost,
                                       uint32_t substituteCost) {
    uint32_t n = countCodePoints(engine, a, ignoreWhiteSpace);
    uint32_t m = countCodePoints(engine, b, ignoreWhiteSpace);
    if (n == 0) return m * insertCost;
    if (m == 0) return n * deleteCost;
    if (!ignoreWhiteSpace && n == m && EngineString_equals(engine, a, b)) return 0;

    // Rows run over the longer string (a when both are as long).
    bool rowsOverA = n >= m;
    const EngineString* rowString = rowsOverA ? a : b;
    const EngineString* columnString = rowsOverA ? b : a;
    uint32_t columns = rowsOverA ? m : n;
    int32_t rowCost = int32_t(rowsOverA ? deleteCost : insertCost);
    int32_t columnCost = int32_t(rowsOverA ? insertCost : deleteCost);
    int32_t substitution = int32_t(substituteCost);

    auto* cells = static_cast<int32_t*>(CoreServices_allocate(engine, sizeof(int32_t), 2 * (uint64_t(columns) + 1)));
    if (!cells) return kNoDistance;
    int32_t distance = twoRowDistance(
        cells, columns, CodePointWalk(engine, rowString, ignoreWhiteSpace),
        [&] { return CodePointWalk(engine, columnString, ignoreWhiteSpace); }, rowCost, columnCost, substitution);
    CoreServices_free(engine, cells);
    return uint32_t(distance);
}

uint32_t EngineString_editDistance(EngineCore* engine, const EngineString* a, const EngineString* b,
                                   uint8_t ignoreWhiteSpace, uint8_t ignoreCase, uint8_t ignoreDiacritics,
                                   uint32_t insertCost, uint32_t deleteCost, uint32_t substituteCost,
                                   uint32_t language) {
    ScratchString scratchA{engine}, scratchB{engine};
    if (ignoreCase) {
        a = scratchA.take(EngineString_mapCase(engine, a, language, kCaseLower));
        b = scratchB.take(EngineString_mapCase(engine, b, language, kCaseLower));
        if (!a || !b) return kNoDistance;
    }
    if (ignoreDiacritics) {
        a = scratchA.take(EngineString_removeDiacritics(engine, a));
        b = scratchB.take(EngineString_removeDiacritics(engine, b));
        if (!a || !b) return kNoDistance;
    }
    return EngineString_weightedDistance(engine, a, b, ignoreWhiteSpace != 0, insertCost, deleteCost,
                                         substituteCost);
}

int32_t TextUtils_editDistance(EngineCore* engine, const uint8_t* a, uint32_t lengthA, const uint8_t* b,
                               uint32_t lengthB) {
    if (lengthA == 0) return static_cast<int32_t>(lengthB);
    if (lengthB == 0) return static_cast<int32_t>(lengthA);
    if (lengthA == lengthB && std::memcmp(a, b, lengthA) == 0) return 0;
    if (lengthA > lengthB) {
        std::swap(a, b);
        std::swap(lengthA, lengthB);
    }
    // a is the shorter string: the two rows are sized by it.
    auto* rows = static_cast<uint32_t*>(CoreServices_allocateZeroed(engine, sizeof(uint32_t), 2 * (lengthA + 1ull)));
    if (!rows) return -1;
    uint32_t distance = twoRowDistance(
        rows, lengthA, ByteWalk{b, b + lengthB}, [&] { return ByteWalk{a, a + lengthA}; }, 1u, 1u, 1u);
    CoreServices_free(engine, rows);
    return static_cast<int32_t>(distance);
}

}  // namespace qu
