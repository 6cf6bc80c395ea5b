#include "ink/flat/flat_ink.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/serial/serializable.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/type/class_kit.h"
#include "ink/input/ink_building.h"
#include "ink/kernels/ink_convert.h"

namespace qu {
namespace {

template <class S>
FlatInkOf<S>* flat(void* ink) {
    return static_cast<FlatInkOf<S>*>(ink);
}

// ---- Building slots ------------------------------------------------------------

template <class S>
bool clear(EngineCore* engine, void* ink, bool keepCapacity) {
    InkInput_clear(&flat<S>(ink)->input);
    return InkContent_release(engine, &flat<S>(ink)->content, keepCapacity);
}

template <class S>
bool setBox(EngineCore* engine, void* ink, S x, S y, S width, S height) {
    if (width == 0 || height == 0 || !InkBuilding_checkFinite<S>(engine, {x, y, width, height}))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    InkBuilding_setBox(&flat<S>(ink)->content, &flat<S>(ink)->input.geometry, x, y, width, height);
    return true;
}

template <class S>
bool setGuides(EngineCore* engine, void* ink, InkGuideForm form, uint32_t count, S origin, S gap, S o1, S o2, S o3) {
    return InkBuilding_setGuides(engine, &flat<S>(ink)->content, &flat<S>(ink)->input.geometry, form, count, origin,
                                 gap, o1, o2, o3);
}

template <class S>
bool addStroke(EngineCore* engine, void* ink, const S* x, int64_t xStride, const S* y, int64_t yStride,
               uint32_t count) {
    if (!InkBuilding_checkStroke(engine, x, xStride, y, yStride, count)) return false;
    InkContentOf<S>* content = &flat<S>(ink)->content;
    if (!InkContent_appendStroke(engine, content, x, xStride, y, yStride, count, QU_INK_NO_ID, QU_INK_NO_VALUE))
        return false;
    InkBuilding_takeLastStroke(&flat<S>(ink)->input.geometry, content);
    return true;
}

template <class S>
constexpr typename InkSample<S>::FlatTable kBuilding = {
    clear<S>,
    InkInput_setReferenceLength<S>,
    setBox<S>,
    InkGuideSetters<S, setGuides<S>>::line,
    InkGuideSetters<S, setGuides<S>>::lineWithHeight,
    InkGuideSetters<S, setGuides<S>>::lineWithOffsets,
    InkGuideSetters<S, setGuides<S>>::lines,
    InkGuideSetters<S, setGuides<S>>::linesWithHeight,
    InkGuideSetters<S, setGuides<S>>::linesWithOffsets,
    addStroke<S>,
};

// ---- Conversion -----------------------------------------------------------------

template <class S>
bool convert(EngineCore* engine, void* ink, void* target, InkPosition* from, InkPosition* to) {
    // Flat ink is unit 0 alone: a range in another unit holds nothing of it.
    if (from && from->unit != 0) return true;
    if (to && to->unit != 0 && to->unit != -1) return true;
    const int16_t firstItem = from ? from->item : 0;
    int16_t lastItem = to ? to->item : -1;
    target = InkInput_resolveTarget(engine, target);
    const FlatInkOf<S>* source = flat<S>(ink);
    if (lastItem == -1) lastItem = static_cast<int16_t>(source->content.count - 1);
    if (!InkConvert_toAnyTarget(engine, &source->content, target, &source->input.geometry, firstItem, lastItem))
        return false;
    if (from) from->item = static_cast<int16_t>(lastItem + 1);
    return true;
}

// ---- Life and stored form ---------------------------------------------------------

template <class S>
bool construct(EngineCore* engine, void* ink) {
    if (!InkInput_construct(engine, ink)) return false;
    flat<S>(ink)->content = InkContentOf<S>{};
    return true;
}

template <class S>
void destroy(EngineCore* engine, void* ink) {
    InkContent_release(engine, &flat<S>(ink)->content, false);
    InkInput_destroy(engine, ink);
}

uint16_t storageVersion(EngineCore*, void*) { return kFlatInkStorageVersion; }

template <class S>
bool store(EngineCore* engine, void* ink, ObjectWriter* writer) {
    const uint16_t header[2] = {0, kInkContentFormatVersion};
    return OutputStream_write(engine, writer->currentStream, &header[0], 2, 1) &&
           OutputStream_write(engine, writer->currentStream, &header[1], 2, 1) &&
           InkContent_store(engine, &flat<S>(ink)->content, writer) &&
           InkGeometry_store(engine, &flat<S>(ink)->input.geometry, writer);
}

// The geometry is read whole, as records from version 258 on hold it.
constexpr uint16_t kWholeGeometryVersion = 258;

template <class S>
bool load(EngineCore* engine, void* ink, ObjectReader* reader, uint16_t) {
    uint16_t reserved = 0, format = 0;
    return InputStream_read(engine, reader->currentStream, &reserved, 2, 1) &&
           InputStream_read(engine, reader->currentStream, &format, 2, 1) &&
           InkContent_load(engine, &flat<S>(ink)->content, reader, format) &&
           InkGeometry_load(engine, &flat<S>(ink)->input.geometry, reader, kWholeGeometryVersion);
}

template <class S>
constexpr ISerializable kSerializable = {load<S>, storageVersion, store<S>, nullptr};

template <class S>
const void* query(EngineCore*, uint32_t id) {
    if (id == kISerializableTypeId) return &kSerializable<S>;
    if (id == kIInkTypeId || id == kIFlatInkTypeId || id == InkSample<S>::kFlatId) return &kBuilding<S>;
    return nullptr;
}

const void* FlatInk_query(EngineCore*, uint32_t id) {
    return id == kIInkTypeId || id == kIFlatInkTypeId ? &InkInput_interfaceMarker : nullptr;
}

template <class S>
const TypeRecord& recordOf();

template <class S>
const InkInputMethods kMethods = {{destroy<S>, &recordOf<S>()}, InkInput_computeTransform, convert<S>};
template <class S>
constexpr ConstructorTable kConstructors = {construct<S>, nullptr, nullptr};
template <class S>
const ClassTable kClassTable = ClassKit_table(ClassKit_instanceSize<FlatInkOf<S>>, &kMethods<S>.header,
                                              &kConstructors<S>, {.queryInterface = query<S>});

const MethodTable FlatInk_methods = {InkInput_destroy, &FlatInk_typeRecord};
const ConstructorTable FlatInk_constructors = {InkInput_construct, nullptr, nullptr};
const ClassTable FlatInk_classTable = ClassKit_table(ClassKit_instanceSize<InkInput>, &FlatInk_methods,
                                                     &FlatInk_constructors, {.queryInterface = FlatInk_query});

template <>
const TypeRecord& recordOf<float>() { return FlatInkFloat_typeRecord; }
template <>
const TypeRecord& recordOf<int32_t>() { return FlatInkInt32_typeRecord; }
template <>
const TypeRecord& recordOf<int16_t>() { return FlatInkInt16_typeRecord; }

}  // namespace

const TypeRecord FlatInk_typeRecord = ClassKit_abstractClass(kFlatInkTypeId, kInkInputTypeId, &FlatInk_classTable);
const TypeRecord FlatInkFloat_typeRecord =
    ClassKit_class(QU_TYPE_FLAT_INK_FLOAT, kFlatInkTypeId, &kClassTable<float>);
const TypeRecord FlatInkInt32_typeRecord =
    ClassKit_class(QU_TYPE_FLAT_INK_INT32, kFlatInkTypeId, &kClassTable<int32_t>);
const TypeRecord FlatInkInt16_typeRecord =
    ClassKit_class(QU_TYPE_FLAT_INK_INT16, kFlatInkTypeId, &kClassTable<int16_t>);

}  // namespace qu
