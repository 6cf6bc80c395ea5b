#include "ink/input/ink_input.h"

#include <cmath>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "ink/api/ink_entry_points.h"

namespace qu {

const uint8_t InkInput_interfaceMarker = 0;

namespace {

const MethodTable InkInput_methods = {InkInput_destroy, &InkInput_typeRecord};
const ConstructorTable InkInput_constructors = {InkInput_construct, nullptr, nullptr};
const ClassTable InkInput_classTable =
    ClassKit_table(ClassKit_instanceSize<InkInput>, &InkInput_methods, &InkInput_constructors,
                   {.queryInterface = ClassKit_queryOne<kIInkTypeId, &InkInput_interfaceMarker>});

constexpr TypeRecord interfaceRecord(uint32_t id, uint32_t baseId, uint32_t version = ClassKit_version(1, 0),
                                     const void* publicTable = nullptr) {
    return ClassKit_record(QU_TYPE_INTERFACE, id, baseId, nullptr, {.publicTable = publicTable, .version = version});
}

}  // namespace

bool InkInput_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* ink = static_cast<InkInput*>(object);
    ink->revision = 0;
    InkGeometry_init(&ink->geometry);
    return true;
}

void InkInput_destroy(EngineCore* engine, void* ink) { RefCountedObject_destroy(engine, ink); }

void InkInput_computeTransform(EngineCore*, void* ink, bool useStep, bool fit) {
    InkGeometry_computeTransform(&static_cast<InkInput*>(ink)->geometry, useStep, fit);
}

void InkInput_clear(InkInput* ink) {
    ++ink->revision;
    InkGeometry_reset(&ink->geometry);
}

template <class S>
bool InkInput_setReferenceLength(EngineCore* engine, void* ink, S length) {
    // NaN fails the comparison; an infinite length is no length either.
    if (!(length > 0) || !std::isfinite(static_cast<double>(length))) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    static_cast<InkInput*>(ink)->geometry.referenceLength = static_cast<double>(length);
    return true;
}

template bool InkInput_setReferenceLength<float>(EngineCore*, void*, float);
template bool InkInput_setReferenceLength<int32_t>(EngineCore*, void*, int32_t);
template bool InkInput_setReferenceLength<int16_t>(EngineCore*, void*, int16_t);

void* InkInput_resolveTarget(EngineCore* engine, void* target) {
    const auto* provider =
        static_cast<const IInkTargetProvider*>(Object_queryInterface(engine, target, kIInkTargetProviderTypeId));
    if (provider && provider->getTarget) {
        void* replacement = provider->getTarget(engine, target);
        if (replacement) return replacement;
    }
    return target;
}

const TypeRecord InkInput_typeRecord =
    ClassKit_abstractClass(kInkInputTypeId, QU_TYPE_REF_COUNTED_OBJECT, &InkInput_classTable);

const TypeRecord IInkTargetProvider_typeRecord = interfaceRecord(kIInkTargetProviderTypeId, QU_TYPE_ID_NONE);
const TypeRecord IInk_typeRecord = interfaceRecord(kIInkTypeId, QU_TYPE_ID_NONE, ClassKit_version(1, 0), &IInk_functions);
const TypeRecord IFlatInk_typeRecord = interfaceRecord(kIFlatInkTypeId, QU_TYPE_ID_NONE);
const TypeRecord IFlatInkFloat_typeRecord = interfaceRecord(QU_TYPE_IFLAT_INK_FLOAT, QU_TYPE_ID_NONE);
const TypeRecord IFlatInkInt32_typeRecord = interfaceRecord(QU_TYPE_IFLAT_INK_INT32, QU_TYPE_ID_NONE);
const TypeRecord IFlatInkInt16_typeRecord = interfaceRecord(QU_TYPE_IFLAT_INK_INT16, QU_TYPE_ID_NONE);
const TypeRecord IStructuredInk_typeRecord =
    interfaceRecord(kIStructuredInkTypeId, kIInkTypeId, ClassKit_version(1, 0), &IStructuredInk_functions);
const TypeRecord IStructuredInkFloat_typeRecord = interfaceRecord(QU_TYPE_ISTRUCTURED_INK_FLOAT, kIStructuredInkTypeId,
                                                                  ClassKit_version(1, 7), &IStructuredInkFloat_functions);
const TypeRecord IStructuredInkInt32_typeRecord =
    interfaceRecord(QU_TYPE_ISTRUCTURED_INK_INT32, QU_TYPE_ID_NONE, ClassKit_version(1, 2, 1));
const TypeRecord IStructuredInkInt16_typeRecord =
    interfaceRecord(QU_TYPE_ISTRUCTURED_INK_INT16, QU_TYPE_ID_NONE, ClassKit_version(1, 2, 1));

}  // namespace qu
