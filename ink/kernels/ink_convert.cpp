#include "ink/kernels/ink_convert.h"

#include <type_traits>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "ink/model/ink_sample.h"

namespace qu {
namespace {

// What a table's sample type and family are.
template <class Table>
struct TargetOf;
template <>
struct TargetOf<IFlatInkFloat> { using Sample = float; static constexpr bool kFlat = true; };
template <>
struct TargetOf<IFlatInkInt32> { using Sample = int32_t; static constexpr bool kFlat = true; };
template <>
struct TargetOf<IFlatInkInt16> { using Sample = int16_t; static constexpr bool kFlat = true; };
template <>
struct TargetOf<IStructuredInkFloat> { using Sample = float; static constexpr bool kFlat = false; };
template <>
struct TargetOf<IStructuredInkInt32> { using Sample = int32_t; static constexpr bool kFlat = false; };
template <>
struct TargetOf<IStructuredInkInt16> { using Sample = int16_t; static constexpr bool kFlat = false; };

struct Transform {
    double scale, offsetX, offsetY;
    double x(double v) const { return v * scale + offsetX; }
    double y(double v) const { return v * scale + offsetY; }
    double length(double v) const { return v * scale; }
};

template <class T, class S>
void transformStroke(const Transform& t, const S* pairs, uint32_t count, T* out) {
    const double scale = t.scale, ox = t.offsetX, oy = t.offsetY;
    for (uint32_t i = 0; i < count; ++i) {
        out[2 * i] = InkSample<T>::fromDouble(static_cast<double>(pairs[2 * i]) * scale + ox);
        out[2 * i + 1] = InkSample<T>::fromDouble(static_cast<double>(pairs[2 * i + 1]) * scale + oy);
    }
}

// The entry of highest weight, the first among equals.
const WeightedEntry* bestEntry(const WeightedEntry* entries, uint32_t count) {
    const WeightedEntry* best = count ? &entries[0] : nullptr;
    for (uint32_t i = 1; i < count; ++i)
        if (entries[i].weight > best->weight) best = &entries[i];
    return best;
}

template <class S, class Table>
bool feedStroke(EngineCore* engine, const InkItemOf<S>& item, void* target, const Table* table, const Transform& t,
                typename TargetOf<Table>::Sample* buffer) {
    using T = typename TargetOf<Table>::Sample;
    transformStroke(t, static_cast<const S*>(item.data), item.count, buffer);
    const int64_t stride = 2 * sizeof(T);
    if constexpr (std::is_same_v<Table, IStructuredInkFloat>) {
        if (item.value > 0 && table->addStrokeWithValue)
            return table->addStrokeWithValue(engine, target, buffer, stride, buffer + 1, stride, item.count, item.value);
    }
    if constexpr (!TargetOf<Table>::kFlat) {
        if (item.id != QU_INK_NO_ID && table->addStrokeWithId)
            return table->addStrokeWithId(engine, target, buffer, stride, buffer + 1, stride, item.count, item.id);
    }
    return !table->addStroke || table->addStroke(engine, target, buffer, stride, buffer + 1, stride, item.count);
}

template <class S, class Table>
bool feedText(EngineCore* engine, const InkItemOf<S>& item, void* target, const Table* table) {
    const auto* entries = static_cast<const WeightedEntry*>(item.data);
    if constexpr (std::is_same_v<Table, IStructuredInkFloat>) {
        if (table->addStringCandidates) return table->addStringCandidates(engine, target, entries, item.count, 0);
    }
    if (!item.count || !table->setUnitText) return true;
    return table->setUnitText(engine, target, entries[0].text, entries[0].length);
}

template <class S, class Table>
bool feedCharacter(EngineCore* engine, const InkItemOf<S>& item, void* target, const Table* table,
                   const Transform& t) {
    using T = typename TargetOf<Table>::Sample;
    const auto* entries = static_cast<const WeightedEntry*>(item.data);
    if constexpr (std::is_same_v<Table, IStructuredInkFloat>) {
        float x = 0, y = 0, w = 0, h = 0;
        if (item.boxX != 0 || item.boxY != 0 || item.boxWidth != 0 || item.boxHeight != 0) {
            x = InkSample<float>::fromDouble(t.x(static_cast<double>(item.boxX)));
            y = InkSample<float>::fromDouble(t.y(static_cast<double>(item.boxY)));
            w = InkSample<float>::fromDouble(t.length(static_cast<double>(item.boxWidth)));
            h = InkSample<float>::fromDouble(t.length(static_cast<double>(item.boxHeight)));
        }
        if (table->addCharacterCandidatesEx)
            return table->addCharacterCandidatesEx(engine, target, entries, item.count, x, y, w, h, item.param1,
                                                   item.entryFlags, item.param2, item.param3, item.param4);
        if (table->addCharacterCandidates)
            return table->addCharacterCandidates(engine, target, entries, item.count, x, y, w, h);
    } else {
        if (table->addCharacterCandidates)
            return table->addCharacterCandidates(
                engine, target, entries, item.count, InkSample<T>::fromDouble(static_cast<double>(item.boxX)),
                InkSample<T>::fromDouble(static_cast<double>(item.boxY)),
                InkSample<T>::fromDouble(static_cast<double>(item.boxWidth)),
                InkSample<T>::fromDouble(static_cast<double>(item.boxHeight)));
    }
    const WeightedEntry* best = bestEntry(entries, item.count);
    if (!best || !table->setUnitText) return true;
    return table->setUnitText(engine, target, best->text, best->length);
}

}  // namespace

template <class S, class Table>
bool InkConvert_feed(EngineCore* engine, const InkContentOf<S>* content, void* target, const Table* table,
                     const InkGeometry* geometry, int32_t firstItem, int32_t lastItem) {
    using T = typename TargetOf<Table>::Sample;
    const Transform t{geometry->scale, geometry->offsetX, geometry->offsetY};
    if (lastItem == -1) lastItem = static_cast<int16_t>(content->count) - 1;
    if (content->hasBox && table->setBox &&
        !table->setBox(engine, target, InkSample<T>::fromDouble(t.x(static_cast<double>(content->boxX))),
                       InkSample<T>::fromDouble(t.y(static_cast<double>(content->boxY))),
                       InkSample<T>::fromDouble(t.length(static_cast<double>(content->boxWidth))),
                       InkSample<T>::fromDouble(t.length(static_cast<double>(content->boxHeight)))))
        return false;
    if (content->hasGuides) {
        const GuideSetOf<S>& g = content->guides;
        const T origin = InkSample<T>::fromDouble(t.y(static_cast<double>(g.origin)));
        const T gap = InkSample<T>::fromDouble(t.length(static_cast<double>(g.gap)));
        const T o1 = InkSample<T>::fromDouble(t.length(static_cast<double>(g.offset1)));
        bool ok = true;
        if (table->setGuideLinesWithOffsets)
            ok = table->setGuideLinesWithOffsets(engine, target, g.lineCount, origin, gap, o1,
                                                 InkSample<T>::fromDouble(t.length(static_cast<double>(g.offset2))),
                                                 InkSample<T>::fromDouble(t.length(static_cast<double>(g.offset3))));
        else if (table->setGuideLinesWithHeight)
            ok = table->setGuideLinesWithHeight(engine, target, g.lineCount, origin, gap, o1);
        if (!ok) return false;
    }
    // The cursors come from callers: only items inside the content are fed.
    const int32_t first = firstItem < 0 ? 0 : firstItem;
    const int32_t last = lastItem >= int32_t(content->count) ? int32_t(content->count) - 1 : lastItem;
    uint32_t largest = 0;
    for (int32_t i = first; i <= last; ++i)
        if (content->items[i].kind == QU_INK_ITEM_STROKE && content->items[i].count > largest)
            largest = content->items[i].count;
    T* buffer = nullptr;
    if (largest && !(buffer = static_cast<T*>(CoreServices_allocate(engine, 2 * sizeof(T), largest)))) return false;
    bool ok = true;
    if constexpr (std::is_same_v<Table, IStructuredInkFloat>) {
        if (table->expectItems)
            ok = table->expectItems(engine, target, lastItem >= firstItem ? uint32_t(lastItem - firstItem + 1) : 0);
    }
    for (int32_t i = first; ok && i <= last; ++i) {
        const InkItemOf<S>& item = content->items[i];
        if (item.kind == QU_INK_ITEM_STROKE)
            ok = feedStroke(engine, item, target, table, t, buffer);
        else if constexpr (!TargetOf<Table>::kFlat) {
            if (item.kind == QU_INK_ITEM_TEXT)
                ok = feedText(engine, item, target, table);
            else if (item.kind == QU_INK_ITEM_CHARACTER)
                ok = feedCharacter(engine, item, target, table, t);
        }
    }
    if (buffer) CoreServices_free(engine, buffer);
    return ok;
}

namespace {

// The reference length goes first, scaled, when the target takes one.
template <class Table>
bool feedReferenceLength(EngineCore* engine, void* target, const Table* table, const InkGeometry* geometry) {
    using T = typename TargetOf<Table>::Sample;
    if (!table->setReferenceLength || geometry->referenceLength == 0) return true;
    return table->setReferenceLength(engine, target,
                                     InkSample<T>::fromReferenceLength(geometry->referenceLength * geometry->scale));
}

template <class S, class Table>
bool tryTable(EngineCore* engine, const InkContentOf<S>* content, void* target, const InkGeometry* geometry,
              int32_t firstItem, int32_t lastItem, uint32_t interfaceId, bool* result) {
    const auto* table = static_cast<const Table*>(Object_queryInterface(engine, target, interfaceId));
    if (!table) return false;
    *result = feedReferenceLength(engine, target, table, geometry) &&
              InkConvert_feed(engine, content, target, table, geometry, firstItem, lastItem);
    return true;
}

}  // namespace

template <class S>
bool InkConvert_toAnyTarget(EngineCore* engine, const InkContentOf<S>* content, void* target,
                            const InkGeometry* geometry, int32_t firstItem, int32_t lastItem) {
    bool result = false;
    tryTable<S, IFlatInkFloat>(engine, content, target, geometry, firstItem, lastItem, QU_TYPE_IFLAT_INK_FLOAT,
                               &result) ||
        tryTable<S, IFlatInkInt32>(engine, content, target, geometry, firstItem, lastItem, QU_TYPE_IFLAT_INK_INT32,
                                   &result) ||
        tryTable<S, IFlatInkInt16>(engine, content, target, geometry, firstItem, lastItem, QU_TYPE_IFLAT_INK_INT16,
                                   &result) ||
        tryTable<S, IStructuredInkFloat>(engine, content, target, geometry, firstItem, lastItem,
                                         QU_TYPE_ISTRUCTURED_INK_FLOAT, &result) ||
        tryTable<S, IStructuredInkInt32>(engine, content, target, geometry, firstItem, lastItem,
                                         QU_TYPE_ISTRUCTURED_INK_INT32, &result) ||
        tryTable<S, IStructuredInkInt16>(engine, content, target, geometry, firstItem, lastItem,
                                         QU_TYPE_ISTRUCTURED_INK_INT16, &result);
    return result;
}

#define QU_INK_KERNELS(S)                                                                                        \
    template bool InkConvert_feed<S, IFlatInkFloat>(EngineCore*, const InkContentOf<S>*, void*, const IFlatInkFloat*, \
                                                    const InkGeometry*, int32_t, int32_t);                       \
    template bool InkConvert_feed<S, IFlatInkInt32>(EngineCore*, const InkContentOf<S>*, void*, const IFlatInkInt32*, \
                                                    const InkGeometry*, int32_t, int32_t);                       \
    template bool InkConvert_feed<S, IFlatInkInt16>(EngineCore*, const InkContentOf<S>*, void*, const IFlatInkInt16*, \
                                                    const InkGeometry*, int32_t, int32_t);                       \
    template bool InkConvert_feed<S, IStructuredInkFloat>(EngineCore*, const InkContentOf<S>*, void*,            \
                                                          const IStructuredInkFloat*, const InkGeometry*, int32_t, \
                                                          int32_t);                                              \
    template bool InkConvert_feed<S, IStructuredInkInt32>(EngineCore*, const InkContentOf<S>*, void*,            \
                                                          const IStructuredInkInt32*, const InkGeometry*, int32_t, \
                                                          int32_t);                                              \
    template bool InkConvert_feed<S, IStructuredInkInt16>(EngineCore*, const InkContentOf<S>*, void*,            \
                                                          const IStructuredInkInt16*, const InkGeometry*, int32_t, \
                                                          int32_t);                                              \
    template bool InkConvert_toAnyTarget<S>(EngineCore*, const InkContentOf<S>*, void*, const InkGeometry*, int32_t, \
                                            int32_t);

QU_INK_KERNELS(float)
QU_INK_KERNELS(int32_t)
QU_INK_KERNELS(int16_t)

}  // namespace qu
