// Ink views (InkView, type 52): one ink object with a caller's byte array
// and flag, stored and loaded as one (version 256); IInkViewSamples (165)
// counts and copies the strokes of the ink as f32 whatever its samples.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kInkViewTypeId = QU_TYPE_INK_VIEW;
constexpr uint32_t kIInkViewSamplesTypeId = QU_TYPE_IINK_VIEW_SAMPLES;
constexpr uint16_t kInkViewStorageVersion = 256;

struct InkView {
    RefCountedObject base;
    void* ink;           // an InkInput, internally referenced; NULL in a default view
    uint8_t* selection;  // the view's own copy; NULL when empty
    uint16_t selectionLength;
    uint8_t flag;
};

// A new view without references around an ink input
// (QU_ERR_INVALID_OBJECT_KIND for any other object).
void* InkView_create(EngineCore* engine, void* ink, InkViewSelection selection, uint8_t flag);

// One stroke as the walkers hand it over: count (x, y) pairs.
template <class S>
struct InkViewStroke {
    const S* points;
    uint32_t count;
};
template <class S>
using InkViewStrokeVisitor = bool (*)(EngineCore* engine, const InkViewStroke<S>& stroke, void* context);

// Calls back for every stroke of an ink of exactly this sample kind's flat
// or structured class, in stroke order, until a callback answers false;
// answers the number of callbacks that answered true (0 for another ink).
template <class S>
uint32_t InkView_forEachStroke(EngineCore* engine, void* ink, InkViewStrokeVisitor<S> visit, void* context);

extern const IInkViewSamples InkView_samples;
extern const TypeRecord InkView_typeRecord;
extern const TypeRecord IInkViewSamples_typeRecord;

}  // namespace qu
