// The base of every ink object (InkInput, type 102): the revision counter
// that clears bump and the geometry with the transform conversions apply;
// and the type records of the ink interfaces.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "ink/model/ink_geometry.h"

namespace qu {

constexpr uint32_t kInkInputTypeId = QU_TYPE_INK_INPUT;
constexpr uint32_t kIInkTypeId = QU_TYPE_IINK;
constexpr uint32_t kIFlatInkTypeId = QU_TYPE_IFLAT_INK;
constexpr uint32_t kIStructuredInkTypeId = QU_TYPE_ISTRUCTURED_INK;
constexpr uint32_t kIInkTargetProviderTypeId = QU_TYPE_IINK_TARGET_PROVIDER;

struct InkInput {
    RefCountedObject base;
    uint64_t revision;  // bumped by every clear, by nothing else
    InkGeometry geometry;
};

// What an abstract ink class answers for the interfaces it declares: not
// NULL, and no table.
extern const uint8_t InkInput_interfaceMarker;

bool InkInput_construct(EngineCore* engine, void* ink);
void InkInput_destroy(EngineCore* engine, void* ink);
void InkInput_computeTransform(EngineCore* engine, void* ink, bool useStep, bool fit);

// The revision bump and geometry reset every clear starts with.
void InkInput_clear(InkInput* ink);

// setReferenceLength of every ink kind: v > 0, else QU_ERR_INVALID_ARGUMENT.
template <class S>
bool InkInput_setReferenceLength(EngineCore* engine, void* ink, S length);

// The object a conversion feeds: the target's own getTarget answer when it
// offers one.
void* InkInput_resolveTarget(EngineCore* engine, void* target);

extern const TypeRecord InkInput_typeRecord;
extern const TypeRecord IInkTargetProvider_typeRecord;
extern const TypeRecord IInk_typeRecord;
extern const TypeRecord IFlatInk_typeRecord;
extern const TypeRecord IFlatInkFloat_typeRecord;
extern const TypeRecord IFlatInkInt32_typeRecord;
extern const TypeRecord IFlatInkInt16_typeRecord;
extern const TypeRecord IStructuredInk_typeRecord;
extern const TypeRecord IStructuredInkFloat_typeRecord;
extern const TypeRecord IStructuredInkInt32_typeRecord;
extern const TypeRecord IStructuredInkInt16_typeRecord;

}  // namespace qu
