/*
 * Feeds the units of structured ink into another ink object, in a sample type the target has an
 * interface for. StructuredInk_convert first announces a summary of the range, then walks the same
 * range and opens, fills and closes units in the target. The InkPosition cursor is the state that
 * lasts between calls: it names the unit and item to resume at, so an open unit can be continued
 * item by item. StructuredInk_convertUnit uses neither cursor nor summary and passes on the
 * content of one unit.
 */
#include "ink/structured/structured_convert.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "ink/kernels/ink_convert.h"
#include "ink/model/ink_sample.h"

namespace qu {
namespace {

// Names the sample type a target's interface table takes. The general template stays undefined, so
// a table without a specialization fails to compile.
template <class Table>
struct StructuredTarget;
template <>
struct StructuredTarget<IStructuredInkFloat> {
    using Sample = float;
};
template <>
struct StructuredTarget<IStructuredInkInt32> {
    using Sample = int32_t;
};
template <>
struct StructuredTarget<IStructuredInkInt16> {
    using Sample = int16_t;
};

// A range test, so it depends on the numeric order of the kinds: word and text line must stay
// between these two ends.
bool isLeaf(uint32_t kind) { return kind >= QU_INK_UNIT_CHARACTER && kind <= QU_INK_UNIT_TEXT_BLOCK; }
bool isLeafOrImplicit(uint32_t kind) { return isLeaf(kind) || kind == QU_INK_UNIT_IMPLICIT; }

// The scaled reference length: f32 as it is, integers rounded, i16 the low
// bits of the rounded 32-bit value.
template <class T>
T referenceLengthFor(double v) {
    // The unsigned casts keep the low 16 bits instead of clamping: 70000 becomes 70000 - 65536 =
    // 4464.
    if constexpr (std::is_same_v<T, int16_t>)
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(InkSample<int32_t>::fromReferenceLength(v))));
    else
        return InkSample<T>::fromReferenceLength(v);
}

// A missing cursor and an all-zero one both mean a first feed, when unitsTo sends the reference
// length ahead of the units.
bool isUnfed(const InkPosition* from) { return !from || (from->unit == 0 && from->item == 0 && from->third == 0); }

// A cursor from a caller may hold anything: a negative unit starts at 0.
int32_t firstUnitOf(const InkPosition* from) { return from && from->unit > 0 ? from->unit : 0; }

// The items of unit u the range covers.
struct ItemRange {
    int32_t first;
    int32_t last;
};
ItemRange itemsOf(uint32_t itemCount, int32_t u, int32_t first, int32_t last, const InkPosition* from,
                  const InkPosition* to) {
    ItemRange r;
    // The cursor's item counts only in the first unit, the limit's only in the last. With from {2,
    // 3} and to {4, -1}, unit 2 starts at item 3, while units 3 and 4 are covered whole. Both ends
    // are inclusive, so an empty unit gives 0 to -1.
    r.first = from && u == first ? from->item : 0;
    r.last = to && u == last && to->item != -1 ? to->item : int32_t(static_cast<int16_t>(itemCount)) - 1;
    return r;
}

template <class S>
StructuredInkOf<S>* structured(void* ink) {
    return static_cast<StructuredInkOf<S>*>(ink);
}

}  // namespace

// An open word with 3 strokes and a cursor at {0, 0} gives beginUnit, items 0 to 2 and no endUnit,
// and the cursor becomes {0, 3}. Two strokes later the next call feeds items 3 to 4 without
// another beginUnit and leaves {0, 5}. Once the word is closed, a further call sends endUnit and
// moves on to {1, 0}.
template <class S, class Table>
bool StructuredInk_unitsTo(EngineCore* engine, void* object, void* target, const Table* table, InkPosition* from,
                           InkPosition* to) {
    using T = typename StructuredTarget<Table>::Sample;
    StructuredInkOf<S>* ink = structured<S>(object);
    const InkGeometry* geometry = &ink->base.input.geometry;
    // The length goes out scaled: 100 at scale 0.5 is sent as 50. A length of 0 counts as not set,
    // and a table without the slot skips this step.
    if (isUnfed(from) && table->setReferenceLength && geometry->referenceLength != 0 &&
        !table->setReferenceLength(engine, target, referenceLengthFor<T>(geometry->referenceLength * geometry->scale)))
        return false;
    const int32_t unitCount = int32_t(ink->unitCount);
    const int32_t first = firstUnitOf(from);
    const int32_t last = !to || to->unit == -1 ? unitCount - 1 : to->unit;
    const bool open = ink->base.unitOpen;
    InkPosition next{};
    bool reachedLast = false;
    for (int32_t u = first; u <= last && u < unitCount; ++u) {
        const InkUnitOf<S>& unit = ink->units[u];
        // An open unit is begun in the target only once it has ink.
        if (u == unitCount - 1 && open && unit.content.count == 0) {
            // The units before this one have been fed, so the cursor moves up to it. Item 0 makes
            // the next call begin it.
            if (from) *from = InkPosition{int16_t(u), 0, from->third};
            return true;
        }
        if (unit.kind == QU_INK_UNIT_GROUP_BEGIN) {
            if (table->beginUnit && !table->beginUnit(engine, target, QU_INK_UNIT_GROUP_BEGIN, -1)) return false;
            next = {int16_t(u + 1), 0, 0};
        } else if (unit.kind == QU_INK_UNIT_GROUP_END) {
            // Closing a group names its begin kind.
            if (table->endUnit && !table->endUnit(engine, target, QU_INK_UNIT_GROUP_BEGIN)) return false;
            next = {int16_t(u + 1), 0, 0};
        } else if (isLeafOrImplicit(unit.kind)) {
            const ItemRange items = itemsOf(unit.content.count, u, first, last, from, to);
            // A start above item 0 means an earlier call has already begun this unit in the
            // target.
            if (items.first == 0 && table->beginUnit && !table->beginUnit(engine, target, unit.kind, -1)) return false;
            if (!InkConvert_feed(engine, &unit.content, target, table, geometry, items.first, items.last)) return false;
            // While the source's unit is open, the last unit of the walk stays open in the target
            // too, so that later items join it.
            if (!(u == last && open) && table->endUnit && !table->endUnit(engine, target, unit.kind)) return false;
            next = open ? InkPosition{int16_t(u), int16_t(items.last + 1), 0} : InkPosition{int16_t(u + 1), 0, 0};
        } else {
            continue;
        }
        reachedLast = u == last;
    }
    // The third field goes back as the caller set it. A walk with no unit to visit leaves the
    // cursor alone, as when it stands at {1, 0} in ink with one closed unit.
    if (from && reachedLast) *from = InkPosition{next.unit, next.item, from->third};
    return true;
}

// Gathers what the range holds into one mask for the target. A word with two strokes and a boxed
// character gives 0x020 | 0x100 | 0x004 = 0x124. Preparing is optional: a target without a
// provider counts as prepared.
template <class S>
bool StructuredInk_prepareTarget(EngineCore* engine, void* object, void* target, InkPosition* from, InkPosition* to) {
    const auto* provider =
        static_cast<const IInkTargetProvider*>(Object_queryInterface(engine, target, kIInkTargetProviderTypeId));
    if (!provider || !provider->prepare) return true;
    StructuredInkOf<S>* ink = structured<S>(object);
    const int32_t unitCount = int32_t(ink->unitCount);
    const int32_t first = firstUnitOf(from);
    const int32_t last = !to || to->unit == -1 || to->unit >= unitCount ? unitCount - 1 : to->unit;
    uint32_t mask = 0;
    for (int32_t u = first; u <= last; ++u) {
        const InkUnitOf<S>& unit = ink->units[u];
        if (unit.kind == QU_INK_UNIT_GROUP_BEGIN) mask |= kInkMaskGroupBegin;
        if (!isLeafOrImplicit(unit.kind)) continue;
        const ItemRange items = itemsOf(unit.content.count, u, first, last, from, to);
        // The loop below indexes the items directly, so the range is cut to those that exist. A
        // cursor past the end leaves lo above hi and nothing is read.
        const int32_t lo = items.first < 0 ? 0 : items.first;
        const int32_t hi = items.last >= int32_t(unit.content.count) ? int32_t(unit.content.count) - 1 : items.last;
        constexpr uint32_t kItemBits = kInkMaskStroke | kInkMaskText | kInkMaskCharacterWithoutBox | kInkMaskCharacterWithBox;
        uint32_t seen = 0;
        // Once all four item bits are seen, further items cannot change the mask.
        for (int32_t i = lo; i <= hi && seen != kItemBits; ++i) {
            const InkItemOf<S>& item = unit.content.items[i];
            if (item.kind == QU_INK_ITEM_STROKE)
                seen |= kInkMaskStroke;
            else if (item.kind == QU_INK_ITEM_TEXT)
                seen |= kInkMaskText;
            else if (item.kind == QU_INK_ITEM_CHARACTER)
                seen |= item.boxX == 0 && item.boxY == 0 && item.boxWidth == 0 && item.boxHeight == 0
                            ? kInkMaskCharacterWithoutBox
                            : kInkMaskCharacterWithBox;
        }
        mask |= seen;
        if (seen & kInkMaskStroke) {
            switch (unit.kind) {
            case QU_INK_UNIT_CHARACTER: mask |= kInkMaskCharacterStrokes; break;
            case QU_INK_UNIT_WORD: mask |= kInkMaskWordStrokes; break;
            case QU_INK_UNIT_TEXT_LINE: mask |= kInkMaskTextLineStrokes; break;
            case QU_INK_UNIT_TEXT_BLOCK: mask |= kInkMaskTextBlockStrokes; break;
            default: mask |= kInkMaskImplicitStrokes; break;
            }
        }
    }
    return provider->prepare(engine, target, mask);
}

namespace {

// The return value says whether the target has this interface, and the result parameter how the
// feeding went. Keeping them apart stops a failed feed from being tried again in another sample
// type.
template <class S, class Table>
bool tryUnits(EngineCore* engine, void* ink, void* target, uint32_t interfaceId, InkPosition* from, InkPosition* to,
              bool* result) {
    const auto* table = static_cast<const Table*>(Object_queryInterface(engine, target, interfaceId));
    if (!table) return false;
    *result = StructuredInk_unitsTo<S, Table>(engine, ink, target, table, from, to);
    return true;
}

template <class S, class Table>
bool tryContent(EngineCore* engine, const InkUnitOf<S>& unit, const InkGeometry* geometry, void* target,
                uint32_t interfaceId, bool* result) {
    const auto* table = static_cast<const Table*>(Object_queryInterface(engine, target, interfaceId));
    if (!table) return false;
    *result = InkConvert_feed(engine, &unit.content, target, table, geometry, 0, int32_t(unit.content.count) - 1);
    return true;
}

}  // namespace

template <class S>
bool StructuredInk_convertContents(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to) {
    target = InkInput_resolveTarget(engine, target);
    bool result = false;
    // The first interface found is used, so a target that has several receives float. The result
    // stays false if it has none of the three.
    tryUnits<S, IStructuredInkFloat>(engine, ink, target, QU_TYPE_ISTRUCTURED_INK_FLOAT, from, to, &result) ||
        tryUnits<S, IStructuredInkInt32>(engine, ink, target, QU_TYPE_ISTRUCTURED_INK_INT32, from, to, &result) ||
        tryUnits<S, IStructuredInkInt16>(engine, ink, target, QU_TYPE_ISTRUCTURED_INK_INT16, from, to, &result);
    return result;
}

template <class S>
bool StructuredInk_convert(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to) {
    // The summary has to reach the target before the units do, and a failed preparation feeds
    // nothing.
    return StructuredInk_prepareTarget<S>(engine, ink, target, from, to) &&
           StructuredInk_convertContents<S>(engine, ink, target, from, to);
}

template <class S>
bool StructuredInk_convertUnit(EngineCore* engine, void* object, uint32_t index, void* target) {
    StructuredInkOf<S>* ink = structured<S>(object);
    // An index past the units would read outside the array.
    if (index >= ink->unitCount) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    target = InkInput_resolveTarget(engine, target);
    const InkUnitOf<S>& unit = ink->units[index];
    const InkGeometry* g = &ink->base.input.geometry;
    bool result = false;
    // Flat interfaces are tried before structured ones. No beginUnit or endUnit is sent even to a
    // structured target, so the target decides which unit the items join.
    if (tryContent<S, IFlatInkFloat>(engine, unit, g, target, QU_TYPE_IFLAT_INK_FLOAT, &result) ||
        tryContent<S, IFlatInkInt32>(engine, unit, g, target, QU_TYPE_IFLAT_INK_INT32, &result) ||
        tryContent<S, IFlatInkInt16>(engine, unit, g, target, QU_TYPE_IFLAT_INK_INT16, &result) ||
        tryContent<S, IStructuredInkFloat>(engine, unit, g, target, QU_TYPE_ISTRUCTURED_INK_FLOAT, &result) ||
        tryContent<S, IStructuredInkInt32>(engine, unit, g, target, QU_TYPE_ISTRUCTURED_INK_INT32, &result) ||
        tryContent<S, IStructuredInkInt16>(engine, unit, g, target, QU_TYPE_ISTRUCTURED_INK_INT16, &result))
        return result;
    return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
}

// A text item makes ink non-blank whatever its length. A character item does so only if some field
// of its box is non-zero, the same test prepareTarget uses for its box bits. Ink without units is
// blank.
template <class S>
bool StructuredInk_isBlank(EngineCore*, void* object) {
    const StructuredInkOf<S>* ink = structured<S>(object);
    for (uint32_t u = 0; u < ink->unitCount; ++u) {
        const InkContentOf<S>& content = ink->units[u].content;
        for (uint32_t i = 0; i < content.count; ++i) {
            const InkItemOf<S>& item = content.items[i];
            if (item.kind == QU_INK_ITEM_STROKE || item.kind == QU_INK_ITEM_TEXT) return false;
            if (item.kind == QU_INK_ITEM_CHARACTER &&
                !(item.boxX == 0 && item.boxY == 0 && item.boxWidth == 0 && item.boxHeight == 0))
                return false;
        }
    }
    return true;
}

// The header only declares these templates, so each combination that other files link against must
// be instantiated here: per source type, three feeders, one for each target type, and five
// methods.
#define QU_STRUCTURED_CONVERT(S)                                                                                   \
    template bool StructuredInk_unitsTo<S, IStructuredInkFloat>(EngineCore*, void*, void*, const IStructuredInkFloat*, \
                                                                InkPosition*, InkPosition*);                     \
    template bool StructuredInk_unitsTo<S, IStructuredInkInt32>(EngineCore*, void*, void*, const IStructuredInkInt32*, \
                                                                InkPosition*, InkPosition*);                     \
    template bool StructuredInk_unitsTo<S, IStructuredInkInt16>(EngineCore*, void*, void*, const IStructuredInkInt16*, \
                                                                InkPosition*, InkPosition*);                     \
    template bool StructuredInk_convert<S>(EngineCore*, void*, void*, InkPosition*, InkPosition*);                \
    template bool StructuredInk_convertUnit<S>(EngineCore*, void*, uint32_t, void*);                              \
    template bool StructuredInk_prepareTarget<S>(EngineCore*, void*, void*, InkPosition*, InkPosition*);          \
    template bool StructuredInk_convertContents<S>(EngineCore*, void*, void*, InkPosition*, InkPosition*);        \
    template bool StructuredInk_isBlank<S>(EngineCore*, void*);

QU_STRUCTURED_CONVERT(float)
QU_STRUCTURED_CONVERT(int32_t)
QU_STRUCTURED_CONVERT(int16_t)

}  // namespace qu
