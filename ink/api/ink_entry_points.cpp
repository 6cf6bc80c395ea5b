#include "ink/api/ink_entry_points.h"

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "ink/candidates/weighted_list.h"

namespace qu {
namespace {

using FloatTable = IStructuredInkFloat;

// One entry's prologue: the call and what the ink serves for the interface.
template <class Table>
struct InkCall {
    InkCall(ObjectReference* handle, ObjectReference* ink, uint32_t interfaceId) : call(handle) {
        ok = call && call.implementation(ink, interfaceId, found);
    }
    ApiCall call;
    ServedInterface<Table> found;
    bool ok = false;
    EngineCore* engine() const { return call.engine(); }
    void* ink() const { return found.served; }
};

bool isLeafKind(uint32_t kind) { return kind >= QU_INK_UNIT_CHARACTER && kind <= QU_INK_UNIT_TEXT_BLOCK; }

bool IInk_clear(ObjectReference* handle, ObjectReference* ink, bool keepCapacity) {
    // Every ink interface's table starts with clear.
    InkCall<IFlatInkFloat> c(handle, ink, QU_TYPE_IINK);
    return c.ok && c.found.impl->clear(c.engine(), c.ink(), keepCapacity);
}

bool IStructuredInk_beginUnit(ObjectReference* handle, ObjectReference* ink, uint32_t kind) {
    InkCall<FloatTable> c(handle, ink, QU_TYPE_ISTRUCTURED_INK);
    if (!c.ok) return false;
    if (!isLeafKind(kind)) return c.call.fail(QU_ERR_INVALID_ARGUMENT);
    return c.found.impl->beginUnit(c.engine(), c.ink(), kind, -1);
}

bool IStructuredInk_endUnit(ObjectReference* handle, ObjectReference* ink, uint32_t kind) {
    InkCall<FloatTable> c(handle, ink, QU_TYPE_ISTRUCTURED_INK);
    if (!c.ok) return false;
    if (!isLeafKind(kind)) return c.call.fail(QU_ERR_INVALID_ARGUMENT);
    return c.found.impl->endUnit(c.engine(), c.ink(), kind);
}

bool IStructuredInk_setUnitText(ObjectReference* handle, ObjectReference* ink, ObjectReference* charset,
                                const MemoryStreamParams* text) {
    InkCall<FloatTable> c(handle, ink, QU_TYPE_ISTRUCTURED_INK);
    if (!c.ok) return false;
    EngineCore* engine = c.engine();
    ByteBuffer decoded{};
    const bool ok =
        Charset_decode(engine, charset, text, &decoded, CharsetRegistry_byId(engine, kCharsetUtf8), kDecodeCompose) &&
        c.found.impl->setUnitText(engine, c.ink(), decoded.bytes, decoded.length);
    if (decoded.bytes) CoreServices_free(engine, decoded.bytes);
    return ok;
}

// The IStructuredInkFloat entries: the prologue, the entry's own check,
// then the slot.
template <class Check, class Slot>
bool floatEntry(ObjectReference* handle, ObjectReference* ink, Check check, Slot slot) {
    InkCall<FloatTable> c(handle, ink, QU_TYPE_ISTRUCTURED_INK_FLOAT);
    if (!c.ok) return false;
    const uint32_t code = check(c.found.impl);
    if (code) return c.call.fail(code);
    return slot(c.engine(), c.ink(), c.found.impl);
}

constexpr auto kNoCheck = [](const FloatTable*) -> uint32_t { return 0; };
uint32_t unless(bool accepted) { return accepted ? 0 : QU_ERR_INVALID_ARGUMENT; }

bool setReferenceLength(ObjectReference* e, ObjectReference* ink, float length) {
    return floatEntry(e, ink, kNoCheck, [&](EngineCore* g, void* o, const FloatTable* t) {
        return t->setReferenceLength(g, o, length);
    });
}
bool setBox(ObjectReference* e, ObjectReference* ink, float x, float y, float w, float h) {
    return floatEntry(e, ink, kNoCheck,
                      [&](EngineCore* g, void* o, const FloatTable* t) { return t->setBox(g, o, x, y, w, h); });
}
bool setGuideLine(ObjectReference* e, ObjectReference* ink, float p) {
    return floatEntry(e, ink, kNoCheck,
                      [&](EngineCore* g, void* o, const FloatTable* t) { return t->setGuideLine(g, o, p); });
}
bool setGuideLineWithHeight(ObjectReference* e, ObjectReference* ink, float p, float h) {
    return floatEntry(
        e, ink, [&](const FloatTable*) { return unless(h > 0); },
        [&](EngineCore* g, void* o, const FloatTable* t) { return t->setGuideLineWithHeight(g, o, p, h); });
}
bool setGuideLineWithOffsets(ObjectReference* e, ObjectReference* ink, float p, float o1, float o2, float o3) {
    return floatEntry(
        e, ink, [&](const FloatTable*) { return unless(o1 > 0 && o2 > 0 && o3 > 0 && o1 < o2); },
        [&](EngineCore* g, void* o, const FloatTable* t) { return t->setGuideLineWithOffsets(g, o, p, o1, o2, o3); });
}
bool setGuideLines(ObjectReference* e, ObjectReference* ink, int32_t n, float origin, float gap) {
    return floatEntry(
        e, ink, [&](const FloatTable*) { return unless(n >= 2 && gap > 0); },
        [&](EngineCore* g, void* o, const FloatTable* t) { return t->setGuideLines(g, o, uint32_t(n), origin, gap); });
}
bool setGuideLinesWithHeight(ObjectReference* e, ObjectReference* ink, int32_t n, float origin, float gap, float h) {
    return floatEntry(
        e, ink, [&](const FloatTable*) { return unless(n >= 2 && gap > 0 && h > 0 && h < gap); },
        [&](EngineCore* g, void* o, const FloatTable* t) {
            return t->setGuideLinesWithHeight(g, o, uint32_t(n), origin, gap, h);
        });
}
bool setGuideLinesWithOffsets(ObjectReference* e, ObjectReference* ink, int32_t n, float origin, float gap, float o1,
                              float o2, float o3) {
    return floatEntry(
        e, ink,
        [&](const FloatTable*) {
            return unless(n >= 2 && gap > 0 && o1 > 0 && o2 > 0 && o3 > 0 && o1 < gap && o1 < o2 && o2 + o3 <= gap);
        },
        [&](EngineCore* g, void* o, const FloatTable* t) {
            return t->setGuideLinesWithOffsets(g, o, uint32_t(n), origin, gap, o1, o2, o3);
        });
}

uint32_t strokeCountCheck(int32_t count) {
    if (count <= 0) return QU_ERR_INVALID_ARGUMENT;
    return count > int32_t(QU_INK_MAX_ITEMS) ? QU_ERR_LIMIT_EXCEEDED : 0;
}

bool addStroke(ObjectReference* e, ObjectReference* ink, const float* x, int64_t xs, const float* y, int64_t ys,
               int32_t n) {
    return floatEntry(
        e, ink, [&](const FloatTable*) { return strokeCountCheck(n); },
        [&](EngineCore* g, void* o, const FloatTable* t) { return t->addStroke(g, o, x, xs, y, ys, uint32_t(n)); });
}
bool addStrokeWithId(ObjectReference* e, ObjectReference* ink, const float* x, int64_t xs, const float* y, int64_t ys,
                     int32_t n, int32_t id) {
    return floatEntry(
        e, ink,
        [&](const FloatTable* t) -> uint32_t {
            if (!t->addStrokeWithId) return QU_ERR_NOT_SUPPORTED;
            if (const uint32_t code = strokeCountCheck(n)) return code;
            return unless(id >= 0);
        },
        [&](EngineCore* g, void* o, const FloatTable* t) {
            return t->addStrokeWithId(g, o, x, xs, y, ys, uint32_t(n), uint32_t(id));
        });
}

// The candidates' list, which must be of the given class.
const WeightedList* listOf(EngineCore* engine, ObjectReference* reference, uint32_t typeId) {
    void* list = Api_resolveObject(engine, reference);
    if (!list) return nullptr;
    if (!Object_isInstanceOf(engine, list, TypeRegistry_find(engine, typeId)))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
    return static_cast<const WeightedList*>(list);
}

bool addCharacterCandidates(ObjectReference* e, ObjectReference* ink, ObjectReference* characters, float x, float y,
                            float w, float h) {
    return floatEntry(
        e, ink, [&](const FloatTable* t) { return t->addCharacterCandidates ? 0u : QU_ERR_NOT_SUPPORTED; },
        [&](EngineCore* g, void* o, const FloatTable* t) {
            const WeightedList* list = listOf(g, characters, kWeightedCharacterListTypeId);
            return list && t->addCharacterCandidates(g, o, list->entries, list->count, x, y, w, h);
        });
}
bool addStringCandidates(ObjectReference* e, ObjectReference* ink, ObjectReference* strings) {
    return floatEntry(
        e, ink, [&](const FloatTable* t) { return t->addStringCandidates ? 0u : QU_ERR_NOT_SUPPORTED; },
        [&](EngineCore* g, void* o, const FloatTable* t) {
            const WeightedList* list = listOf(g, strings, kWeightedStringListTypeId);
            return list && t->addStringCandidates(g, o, list->entries, list->count, 0);
        });
}

}  // namespace

const IInkFunctions IInk_functions = {IInk_clear};
const IStructuredInkFunctions IStructuredInk_functions = {IInk_clear, IStructuredInk_beginUnit,
                                                          IStructuredInk_endUnit, IStructuredInk_setUnitText};
const IStructuredInkFloatFunctions IStructuredInkFloat_functions = {
    IInk_clear,
    IStructuredInk_beginUnit,
    IStructuredInk_endUnit,
    IStructuredInk_setUnitText,
    setReferenceLength,
    setBox,
    setGuideLine,
    setGuideLineWithHeight,
    setGuideLineWithOffsets,
    setGuideLines,
    setGuideLinesWithHeight,
    setGuideLinesWithOffsets,
    addStroke,
    addStrokeWithId,
    addCharacterCandidates,
    addStringCandidates,
};

}  // namespace qu
