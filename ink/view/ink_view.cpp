/*
 * Wraps an ink object in a view that adds a byte selection and a flag, and reads the ink's strokes
 * by index. Stroke access runs through one template walker over flat or structured ink,
 * instantiated for three sample types; small visitor structs count strokes, find a point count or
 * copy one axis. The view holds a counted reference to its ink and owns its copy of the selection,
 * and destroy gives up both. Views come from InkView_create or from load, which both accept only
 * objects that are ink inputs. The serial form starts with a flag word that tells which parts
 * follow.
 */
#include "ink/view/ink_view.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/serial/serializable.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/flat/flat_ink.h"
#include "ink/input/ink_input.h"
#include "ink/structured/structured_ink.h"

namespace qu {
namespace {

InkView* viewOf(void* object) { return static_cast<InkView*>(object); }

// Has no general definition, so using the walkers with a sample type other than the three below
// fails to compile.
template <class S>
struct KindOf;
template <>
struct KindOf<float> {
    static constexpr uint32_t kFlat = QU_TYPE_FLAT_INK_FLOAT, kStructured = QU_TYPE_STRUCTURED_INK_FLOAT;
};
template <>
struct KindOf<int32_t> {
    static constexpr uint32_t kFlat = QU_TYPE_FLAT_INK_INT32, kStructured = QU_TYPE_STRUCTURED_INK_INT32;
};
template <>
struct KindOf<int16_t> {
    static constexpr uint32_t kFlat = QU_TYPE_FLAT_INK_INT16, kStructured = QU_TYPE_STRUCTURED_INK_INT16;
};

// Visits the strokes of one content; false once a callback stopped.
template <class S>
bool visitContent(EngineCore* engine, const InkContentOf<S>& content, InkViewStrokeVisitor<S> visit, void* context,
                  uint32_t* accepted) {
    for (uint32_t i = 0; i < content.count; ++i) {
        const InkItemOf<S>& item = content.items[i];
        // Contents also hold items that are not strokes; skipping them here keeps them out of
        // stroke indices and counts.
        if (item.kind != QU_INK_ITEM_STROKE) continue;
        if (!visit(engine, InkViewStroke<S>{static_cast<const S*>(item.data), item.count}, context)) return false;
        // Counted only after the visitor agreed, so the stroke on which it stops is not included.
        ++*accepted;
    }
    return true;
}

}  // namespace

// Ink whose type does not match S gives 0 without calling the visitor. In structured ink the
// strokes are numbered through all units in order, and a stop inside one unit ends the whole walk.
template <class S>
uint32_t InkView_forEachStroke(EngineCore* engine, void* ink, InkViewStrokeVisitor<S> visit, void* context) {
    if (!ink) return 0;
    const uint32_t type = Object_getTypeId(engine, ink);
    uint32_t accepted = 0;
    if (type == KindOf<S>::kFlat) {
        visitContent(engine, static_cast<FlatInkOf<S>*>(ink)->content, visit, context, &accepted);
    } else if (type == KindOf<S>::kStructured) {
        const auto* structured = static_cast<StructuredInkOf<S>*>(ink);
        for (uint32_t u = 0; u < structured->unitCount; ++u)
            if (!visitContent(engine, structured->units[u].content, visit, context, &accepted)) break;
    }
    return accepted;
}

// The template body is in this source file, so other sources can link only against these three
// instantiations.
template uint32_t InkView_forEachStroke<float>(EngineCore*, void*, InkViewStrokeVisitor<float>, void*);
template uint32_t InkView_forEachStroke<int32_t>(EngineCore*, void*, InkViewStrokeVisitor<int32_t>, void*);
template uint32_t InkView_forEachStroke<int16_t>(EngineCore*, void*, InkViewStrokeVisitor<int16_t>, void*);

namespace {

// A visitor for every sample kind: the three walkers run one after the
// other and only the one of the ink's kind finds strokes.
template <template <class> class Visitor, class Context>
uint32_t walkAll(EngineCore* engine, void* ink, Context* context) {
    return InkView_forEachStroke<float>(engine, ink, Visitor<float>::visit, context) +
           InkView_forEachStroke<int32_t>(engine, ink, Visitor<int32_t>::visit, context) +
           InkView_forEachStroke<int16_t>(engine, ink, Visitor<int16_t>::visit, context);
}

template <class S>
struct CountAll {
    static bool visit(EngineCore*, const InkViewStroke<S>&, void*) { return true; }
};

// Finds a stroke by counting upwards: current is the index of the stroke being visited. With
// wanted 2 and strokes of 10, 4 and 7 points, two visits raise current to 2 and the third stores 7
// and stops.
struct PointCountContext {
    uint32_t wanted, current, result;
};
template <class S>
struct PointCount {
    static bool visit(EngineCore*, const InkViewStroke<S>& stroke, void* raw) {
        auto* c = static_cast<PointCountContext*>(raw);
        if (c->current != c->wanted) {
            ++c->current;
            return true;
        }
        c->result = stroke.count;
        return false;
    }
};

// Start and count are widened to 64 bits so that their sum cannot overflow: 2147483647 plus 1
// stays positive and is rejected as past the end. The flags found and inRange separate a missing
// stroke from a bad range.
struct CopyContext {
    int64_t wanted;
    uint64_t current;
    int64_t start, count;
    float* out;
    uint32_t axis;  // 0 x, 1 y
    bool found, inRange;
};
// Points are stored as x, y pairs, so for start 3 and axis 1 the first value read is points[7].
// Integer samples are converted to float, which is inexact for magnitudes above 16777216. A count
// of 0 is accepted and copies nothing.
template <class S>
struct CopyAxis {
    static bool visit(EngineCore*, const InkViewStroke<S>& stroke, void* raw) {
        auto* c = static_cast<CopyContext*>(raw);
        if (int64_t(c->current) != c->wanted) {
            ++c->current;
            return true;
        }
        c->found = true;
        // The range must lie inside the stroke: the caller's figures would
        // otherwise read past its points.
        c->inRange = c->start >= 0 && c->count >= 0 && c->start + c->count <= int64_t(stroke.count);
        if (c->inRange)
            for (int64_t i = 0; i < c->count; ++i)
                c->out[i] = static_cast<float>(stroke.points[2 * (c->start + i) + c->axis]);
        return false;
    }
};

uint32_t countStrokes(EngineCore* engine, void* view) {
    int unused = 0;
    return walkAll<CountAll>(engine, viewOf(view)->ink, &unused);
}

// An index past the last stroke gives 0, since result is then never written.
uint32_t strokePointCount(EngineCore* engine, void* view, uint32_t index) {
    PointCountContext c{index, 0, 0};
    walkAll<PointCount>(engine, viewOf(view)->ink, &c);
    return c.result;
}

// A negative or too large index returns false without setting an error here; only a range outside
// an existing stroke reports QU_ERR_INVALID_ARGUMENT. Nothing is written to out in either case.
bool copyStroke(EngineCore* engine, void* view, int32_t index, int32_t start, int32_t count, float* out,
                uint32_t axis) {
    CopyContext c{index, 0, start, count, out, axis, false, false};
    if (index >= 0) walkAll<CopyAxis>(engine, viewOf(view)->ink, &c);
    if (c.found && !c.inRange) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return c.found;
}

bool copyStrokeX(EngineCore* engine, void* view, int32_t index, int32_t start, int32_t count, float* out) {
    return copyStroke(engine, view, index, start, count, out, 0);
}
bool copyStrokeY(EngineCore* engine, void* view, int32_t index, int32_t start, int32_t count, float* out) {
    return copyStroke(engine, view, index, start, count, out, 1);
}

bool feedInk(EngineCore* engine, void* view, void* target) {
    void* ink = viewOf(view)->ink;
    // Without ink there is nothing whose convert slot could be called.
    if (!ink) return Error_fail(engine, QU_ERR_INVALID_STATE);
    // The first word of an ink object is its method table pointer, read here as InkInputMethods to
    // reach the ink's own convert.
    return (*static_cast<const InkInputMethods* const*>(ink))->convert(engine, ink, target, nullptr, nullptr);
}

// Accepts null and answers false, so callers need no check of their own.
bool isInkInput(EngineCore* engine, void* object) {
    return object && Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kInkInputTypeId));
}

// ---- Life and stored form ------------------------------------------------------------

bool construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    InkView* view = viewOf(object);
    view->ink = nullptr;
    view->selection = nullptr;
    view->selectionLength = 0;
    view->flag = 0;
    return true;
}

// The base part is destroyed last, after the view has given up its ink and selection.
void destroy(EngineCore* engine, void* object) {
    InkView* view = viewOf(object);
    if (view->ink) RefCountedObject_releaseRef(engine, view->ink, true);
    view->ink = nullptr;
    if (view->selection) CoreServices_free(engine, view->selection);
    view->selection = nullptr;
    RefCountedObject_destroy(engine, object);
}

constexpr uint16_t kFlagBit = 1;
constexpr uint16_t kInkBit = 2;
constexpr uint16_t kShortLengthBit = 16;
constexpr uint16_t kLongLengthBit = 32;

uint16_t storageVersion(EngineCore*, void*) { return kInkViewStorageVersion; }

// Writes the flag word, the ink, the selection length and its bytes, the order load reads them in.
// Lengths up to 255 take one byte and longer ones two. A view with ink, a nonzero flag and 300
// selection bytes has flags 1 + 2 + 32 = 35; with 5 bytes it is 1 + 2 + 16 = 19.
bool store(EngineCore* engine, void* object, ObjectWriter* writer) {
    const InkView* view = viewOf(object);
    OutputStream* out = writer->currentStream;
    const uint16_t length = view->selection ? view->selectionLength : 0;
    const uint16_t flags = (view->flag ? kFlagBit : 0) | (view->ink ? kInkBit : 0) |
                           (length ? (length > 255 ? kLongLengthBit : kShortLengthBit) : 0);
    if (!OutputStream_write(engine, out, &flags, 2, 1)) return false;
    if (view->ink && !ObjectWriter_writeObject(engine, writer, view->ink)) return false;
    if (length > 255) {
        if (!OutputStream_write(engine, out, &length, 2, 1)) return false;
    } else if (length) {
        const uint8_t shortLength = uint8_t(length);
        if (!OutputStream_write(engine, out, &shortLength, 1, 1)) return false;
    }
    return !length || OutputStream_write(engine, out, view->selection, 1, length);
}

// Expects a view as construct leaves it, since ink and selection are overwritten without releasing
// older ones. The flag comes back as 0 or 1, whatever nonzero value was stored.
bool load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    InkView* view = viewOf(object);
    InputStream* in = reader->currentStream;
    uint16_t flags = 0;
    if (!InputStream_read(engine, in, &flags, 2, 1)) return false;
    view->flag = flags & kFlagBit;
    // A view stands for its ink: a record without one, or with an object
    // that is no ink, is damaged.
    if (!(flags & kInkBit)) return Error_fail(engine, QU_ERR_IO_FAILURE);
    void* ink = ObjectReader_readObject(engine, reader);
    if (!ink) return false;
    if (!isInkInput(engine, ink)) {
        TypeRegistry_destroyObject(engine, ink);
        return Error_fail(engine, QU_ERR_IO_FAILURE);
    }
    // Until the reference is counted, a failure must destroy the ink here. Once it is in
    // view->ink, later failures just return and leave it to the view's destroy.
    if (!RefCountedObject_addRef(engine, ink)) {
        TypeRegistry_destroyObject(engine, ink);
        return false;
    }
    view->ink = ink;
    uint16_t length = 0;
    // If both length bits are set, the one-byte form wins.
    if (flags & kShortLengthBit) {
        uint8_t shortLength = 0;
        if (!InputStream_read(engine, in, &shortLength, 1, 1)) return false;
        length = shortLength;
    } else if ((flags & kLongLengthBit) && !InputStream_read(engine, in, &length, 2, 1)) {
        return false;
    }
    if (!length) return true;
    view->selection = static_cast<uint8_t*>(CoreServices_allocate(engine, length, 1));
    if (!view->selection) return false;
    // Without a selection this stays 0 and the pointer null, a pairing that store relies on.
    view->selectionLength = length;
    return InputStream_read(engine, in, view->selection, 1, length);
}

constexpr ISerializable kSerializable = {load, storageVersion, store, nullptr};

const void* query(EngineCore*, uint32_t id) {
    if (id == kISerializableTypeId) return &kSerializable;
    if (id == kIInkViewSamplesTypeId) return &InkView_samples;
    return nullptr;
}

const InkViewFunctions InkView_functions = {InkView_create};
const MethodTable kMethods = {destroy, &InkView_typeRecord};
constexpr ConstructorTable kConstructors = {construct, nullptr, nullptr};
const ClassTable kClassTable =
    ClassKit_table(ClassKit_instanceSize<InkView>, &kMethods, &kConstructors, {.queryInterface = query});

}  // namespace

// The selection bytes are copied, so the caller may free them afterwards. With a count of 0 the
// pointer is not looked at. Returns null on failure.
void* InkView_create(EngineCore* engine, void* ink, InkViewSelection selection, uint8_t flag) {
    // The length is kept in 16 bits, so 65535 is the largest count that fits.
    if (selection.count >= 65536) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    if (!isInkInput(engine, ink)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
    if (selection.count && !CoreServices_isReadable(engine, selection.bytes, selection.count))
        return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    void* object = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kInkViewTypeId));
    if (!object) return nullptr;
    InkView* view = viewOf(object);
    if (selection.count) {
        view->selection = static_cast<uint8_t*>(CoreServices_allocate(engine, selection.count, 1));
        if (!view->selection) {
            TypeRegistry_destroyObject(engine, object);
            return nullptr;
        }
        std::memcpy(view->selection, selection.bytes, selection.count);
    }
    // The ink is stored only after its reference was added; if that fails, view->ink is still null
    // and destroying the view does not release a reference it never took.
    if (!RefCountedObject_addRef(engine, ink)) {
        TypeRegistry_destroyObject(engine, object);
        return nullptr;
    }
    view->ink = ink;
    view->selectionLength = uint16_t(selection.count);
    view->flag = flag;
    return object;
}

// The slot order is fixed by IInkViewSamples; the X and Y copiers have the same signature, so
// swapping them would still compile.
const IInkViewSamples InkView_samples = {feedInk, countStrokes, strokePointCount, copyStrokeX, copyStrokeY};

const TypeRecord InkView_typeRecord =
    ClassKit_class(kInkViewTypeId, QU_TYPE_REF_COUNTED_OBJECT, &kClassTable, {.publicTable = &InkView_functions});
// Registered without a public table; the functions are reached through query, which returns
// InkView_samples.
const TypeRecord IInkViewSamples_typeRecord = ClassKit_interface(kIInkViewSamplesTypeId, nullptr);

}  // namespace qu
