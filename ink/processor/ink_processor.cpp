/*
 * Drives the conversion of an attached ink input into a target, in steps that can be resumed.
 * attachSource follows the chain of sources and ends with either an upstream processor of a
 * compatible type or a plain input; the conversion calls work just with an input. The position
 * records how far conversion has come, and the stamp holds the input revision it belongs to
 * together with the custom clear flag. When the revisions differ, prepare and update clear the
 * target and start again. The usual order is attachSource, setTarget, then update, or prepare
 * followed by the feed calls.
 */
#include "ink/processor/ink_processor.h"

#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/flat/flat_ink.h"
#include "ink/input/ink_input.h"
#include "ink/structured/structured_ink.h"

namespace qu {
namespace {

InkProcessor* processorOf(void* object) { return static_cast<InkProcessor*>(object); }
// An object begins with the pointer to its method table, so reading its first word gives the
// methods of its actual class. The two accessors for inputs below rely on the same layout.
const InkProcessorMethods* methodsOf(const void* object) {
    return *static_cast<const InkProcessorMethods* const*>(object);
}
const InkInputMethods* inputMethodsOf(const void* input) { return *static_cast<const InkInputMethods* const*>(input); }
const StructuredInkMethods* structuredMethodsOf(const void* input) {
    return *static_cast<const StructuredInkMethods* const*>(input);
}

// Reads through p->input, so callers must have made sure that it is not null.
uint32_t revisionOf(const InkProcessor* p) { return uint32_t(static_cast<const InkInput*>(p->input)->revision); }
// 31 bits of the stamp against the low 31 bits of the revision: compared
// in full, a revision past 2^31 would never match again.
bool revisionMatches(const InkProcessor* p) {
    return (p->stamp & kInkProcessorRevisionBits) == (revisionOf(p) & kInkProcessorRevisionBits);
}
// The flag and the revision share one word, so the flag is carried over. Revision 0x80000005 is
// stored as 5.
void takeRevision(InkProcessor* p, uint32_t revision) {
    p->stamp = (p->stamp & kInkProcessorCustomClear) | (revision & kInkProcessorRevisionBits);
}
void resetPosition(InkProcessor* p) { p->position = InkPosition{0, 0, 0}; }

bool isInstance(EngineCore* engine, void* object, uint32_t typeId) {
    return Object_isInstanceOf(engine, object, TypeRegistry_find(engine, typeId));
}

// Every ink interface's table starts with clear.
bool clearThroughIInk(EngineCore* engine, InkProcessor* p, bool keepCapacity) {
    // Without a target there is nothing to clear, which counts as success; so does a target whose
    // table is missing or has no clear.
    if (!p->target) return true;
    const auto* table = static_cast<const IFlatInkFloat*>(Object_queryInterface(engine, p->target, kIInkTypeId));
    return !table || !table->clear || table->clear(engine, p->target, keepCapacity);
}

// The flag set by setCustomClear chooses between the class's own clearTarget method and the clear
// of the target's ink interface.
bool clearTarget(EngineCore* engine, InkProcessor* p, bool keepCapacity) {
    if (p->stamp & kInkProcessorCustomClear) return methodsOf(p)->clearTarget(engine, p, keepCapacity);
    return clearThroughIInk(engine, p, keepCapacity);
}

// The common first steps of prepare and update: a source and an input, and
// a cleared target when the input has been cleared since.
bool checkInput(EngineCore* engine, InkProcessor* p) {
    if (!p->source) return Error_fail(engine, QU_ERR_NOT_INITIALIZED);
    // A source without an input means that attachSource stopped at an upstream processor, so there
    // is nothing to convert here.
    if (!p->input) return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
    return true;
}

bool startOver(EngineCore* engine, InkProcessor* p) {
    // Clearing comes first: if it fails, the old revision stays in the stamp and the next prepare
    // or update tries again.
    if (!clearTarget(engine, p, false)) return false;
    takeRevision(p, revisionOf(p));
    resetPosition(p);
    return true;
}

void askTransform(EngineCore* engine, InkProcessor* p, bool useStep) {
    // The transform is chosen just at the start of a unit's items, since a change halfway would
    // give later items another scale or offset than those already converted. The unit itself is
    // left to the callers to test.
    if (p->position.item != 0 || p->position.third != 0) return;
    // Mode 1 passes true and mode 2 passes false as the last argument; with other modes the
    // input's transform is left as it is.
    if (p->transformMode == 1) inputMethodsOf(p->input)->computeTransform(engine, p->input, useStep, true);
    if (p->transformMode == 2) inputMethodsOf(p->input)->computeTransform(engine, p->input, useStep, false);
}

}  // namespace

bool InkProcessor_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    InkProcessor* p = processorOf(object);
    // destroy, checkInput and clearThroughIInk test these pointers, so they must be null before
    // any other call.
    p->source = p->upstream = p->input = p->target = nullptr;
    p->stamp = 0;
    resetPosition(p);
    // Mode 2 is the default, so askTransform requests a transform unless the mode is changed.
    p->transformMode = 2;
    return true;
}

void InkProcessor_destroy(EngineCore* engine, void* object) {
    InkProcessor* p = processorOf(object);
    // The source is the one object a reference was taken on. Input, upstream and target are
    // borrowed pointers: the first two are reached through the source, and whoever set the target
    // must keep it alive while it is used here.
    if (p->source) RefCountedObject_releaseRef(engine, p->source, true);
    p->source = nullptr;
    RefCountedObject_destroy(engine, object);
}

// Clears the target even when there is no input, but then returns false; report decides whether an
// error is raised as well. With an input, the revision is taken and the position goes back to zero
// even if clearing failed, and the result tells of that failure.
bool InkProcessor_reset(EngineCore* engine, void* object, bool keepCapacity, bool report) {
    InkProcessor* p = processorOf(object);
    const bool cleared = clearTarget(engine, p, keepCapacity);
    if (p->input) {
        takeRevision(p, revisionOf(p));
        resetPosition(p);
        return cleared;
    }
    if (report) Error_fail(engine, QU_ERR_INVALID_STATE);
    return false;
}

bool InkProcessor_clear(EngineCore* engine, void* processor, bool keepCapacity) {
    return InkProcessor_reset(engine, processor, keepCapacity, true);
}

TypeHandle InkProcessor_processorType(EngineCore* engine, void* processor) {
    return methodsOf(processor)->processorType(engine, processor);
}

// Replaces the source; null detaches it. The new chain is examined before any link is changed, so
// a refused source leaves the old one attached, although the old target has already been cleared
// and the position reset by then.
bool InkProcessor_attachSource(EngineCore* engine, void* object, void* source) {
    InkProcessor* p = processorOf(object);
    // The result is ignored and no error reported, because a processor that has no input yet is
    // normal here.
    InkProcessor_reset(engine, p, true, false);
    void* upstream = nullptr;
    void* input = nullptr;
    if (source) {
        const TypeHandle ownType = InkProcessor_processorType(engine, p);
        void* o = source;
        uint32_t steps = 0;
        // Walks from the source towards its origin for as long as the objects are processors. The
        // loop ends with upstream set at the first compatible processor, or with o at the first
        // object that is not a processor.
        while (const auto* chain =
                   static_cast<const IInkProcessorImplementation*>(Object_queryInterface(engine, o, kIInkProcessorTypeId))) {
            // Meeting this processor again would close a cycle. The step limit also ends chains
            // that loop without passing through it.
            if (o == p || ++steps > kInkProcessorMaxChain) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
            const TypeHandle type = chain->processorType(engine, o);
            if (type && ownType && TypeRegistry_isCompatible(engine, type, ownType)) {
                upstream = o;
                break;
            }
            o = chain->getSource(engine, o);
            if (!o) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
        }
        if (!upstream) {
            // The chain ended at a plain object, and the concrete class decides whether it can
            // read that kind of input.
            if (!methodsOf(p)->acceptSource(engine, p, o)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
            input = o;
        }
        // The new reference is taken before the old one is released, so attaching the same source
        // again cannot destroy it in between.
        if (!RefCountedObject_addRef(engine, source)) return false;
    }
    void* old = p->source;
    p->source = source;
    if (old) {
        RefCountedObject_releaseRef(engine, old, true);
        // Goes directly to the target's interface, so this clearing happens whether or not a
        // custom clear is set.
        clearThroughIInk(engine, p, true);
    }
    p->upstream = upstream;
    p->input = input;
    // With an upstream processor or no source there is no input to read a revision from, so 0 is
    // stored.
    takeRevision(p, input ? revisionOf(p) : 0);
    resetPosition(p);
    // A processor with an upstream does no conversion of its own and drops its target; in the
    // other cases the target stays.
    if (upstream) p->target = nullptr;
    return true;
}

void* InkProcessor_getSource(EngineCore*, void* processor) { return processorOf(processor)->source; }
void* InkProcessor_getTarget(EngineCore*, void* processor) { return processorOf(processor)->target; }

bool InkProcessor_setTarget(EngineCore* engine, void* object, void* target) {
    InkProcessor* p = processorOf(object);
    if (!p->source) return Error_fail(engine, QU_ERR_NOT_INITIALIZED);
    // An upstream processor is attached instead of an input; this is refused without raising an
    // error here.
    if (!p->input) return false;
    // Taking the current revision marks the new target as up to date, so the next prepare or
    // update does not clear it. With a custom clear the old revision stays, and an input that
    // changed in the meantime still leads to the class's own clearing.
    if (!(p->stamp & kInkProcessorCustomClear)) takeRevision(p, revisionOf(p));
    p->target = target;
    resetPosition(p);
    return true;
}

void InkProcessor_setCustomClear(EngineCore*, void* object, bool on) {
    InkProcessor* p = processorOf(object);
    p->stamp = (p->stamp & kInkProcessorRevisionBits) | (on ? kInkProcessorCustomClear : 0);
}

// Brings target and transform into a state from which the feed calls can go on, converting nothing
// itself.
bool InkProcessor_prepare(EngineCore* engine, void* object, bool useStep) {
    InkProcessor* p = processorOf(object);
    if (!checkInput(engine, p)) return false;
    if (!revisionMatches(p)) {
        if (!startOver(engine, p)) return false;
    } else if (p->position.unit != 0) {
        // Past the first unit the transform has already been chosen, so there is nothing left to
        // prepare.
        return true;
    }
    askTransform(engine, p, useStep);
    return true;
}

// Does the checks of prepare and then converts in the same call.
bool InkProcessor_update(EngineCore* engine, void* object, bool useStep) {
    InkProcessor* p = processorOf(object);
    if (!checkInput(engine, p)) return false;
    if (!revisionMatches(p)) {
        if (!startOver(engine, p)) return false;
        askTransform(engine, p, useStep);
    } else if (p->position.unit == 0) {
        askTransform(engine, p, useStep);
    }
    // The position is passed by address and not reset afterwards, so a further update at the same
    // revision continues from where convert left it.
    return inputMethodsOf(p->input)->convert(engine, p->input, p->target, &p->position, nullptr);
}

// Inputs that are not structured have no units to announce, and the call succeeds without needing
// a target. Neither this nor feedContents compares revisions, so prepare has to come first when
// the input may have changed.
bool InkProcessor_feedUnits(EngineCore* engine, void* object) {
    InkProcessor* p = processorOf(object);
    if (!checkInput(engine, p)) return false;
    if (!isInstance(engine, p->input, kStructuredInkTypeId)) return true;
    if (!p->target) return Error_fail(engine, QU_ERR_INVALID_STATE);
    return structuredMethodsOf(p->input)->prepareTarget(engine, p->input, p->target, nullptr, nullptr);
}

bool InkProcessor_feedContents(EngineCore* engine, void* object) {
    InkProcessor* p = processorOf(object);
    if (!checkInput(engine, p)) return false;
    if (isInstance(engine, p->input, kStructuredInkTypeId))
        return structuredMethodsOf(p->input)->convertContents(engine, p->input, p->target, &p->position, nullptr);
    return inputMethodsOf(p->input)->convert(engine, p->input, p->target, &p->position, nullptr);
}

namespace {

// The item count of a flat input, or -1 for another kind of input.
int64_t flatItemCount(EngineCore* engine, void* input) {
    // The signed 64-bit result keeps -1 apart from every 32-bit count.
    if (isInstance(engine, input, QU_TYPE_FLAT_INK_FLOAT)) return static_cast<FlatInkFloat*>(input)->content.count;
    if (isInstance(engine, input, QU_TYPE_FLAT_INK_INT32)) return static_cast<FlatInkInt32*>(input)->content.count;
    if (isInstance(engine, input, QU_TYPE_FLAT_INK_INT16)) return static_cast<FlatInkInt16*>(input)->content.count;
    return -1;
}

}  // namespace

// Both results are set to true before the checks, so they hold a value on failure too. For an
// input that is neither structured nor one of the flat kinds, hasMore stays true.
bool InkProcessor_getProgress(EngineCore* engine, void* object, bool* hasMore, bool* started) {
    InkProcessor* p = processorOf(object);
    *hasMore = true;
    *started = true;
    if (!checkInput(engine, p)) return false;
    const bool structured = isInstance(engine, p->input, kStructuredInkTypeId);
    const StructuredInkMethods* methods = structured ? structuredMethodsOf(p->input) : nullptr;
    const int64_t flatCount = structured ? -1 : flatItemCount(engine, p->input);
    // The input has changed since the last conversion, so the old position says nothing: the work
    // counts as not started, and hasMore tells whether the input holds anything.
    if (!revisionMatches(p)) {
        *started = false;
        if (structured) *hasMore = methods->getUnitCount(engine, p->input) != 0;
        if (flatCount >= 0) *hasMore = flatCount > 0;
        return true;
    }
    *started = p->position.unit > 0 || p->position.item > 0;
    if (structured) {
        const uint32_t n = methods->getUnitCount(engine, p->input);
        const int32_t unit = p->position.unit;
        // Covers an input without units as well, since unit 0 is not below a count of 0.
        if (unit >= int32_t(n)) {
            *hasMore = false;
        } else if (unit == int32_t(n) - 1) {
            // Item counts matter just in the last unit; before it, more is reported whatever the
            // units hold. With 3 units and 5 items in the last, unit 2 item 4 has more, and item 5
            // has none.
            const uint32_t k = methods->getUnitItemCount(engine, p->input, n - 1);
            // This count is the failure value of getUnitItemCount, not a number of items.
            if (k == 0xFFFFFFFFu) return false;
            *hasMore = p->position.item < int32_t(k);
        }
    } else if (flatCount >= 0) {
        *hasMore = p->position.item < flatCount;
    }
    return true;
}

// clear must stay the first slot: the same table is handed out for the plain ink interface, whose
// callers use that slot.
const IInkProcessorImplementation InkProcessor_implementation = {
    InkProcessor_clear, InkProcessor_attachSource, InkProcessor_getSource, InkProcessor_processorType,
    InkProcessor_getTarget};

const void* InkProcessor_query(EngineCore*, uint32_t id) {
    // Answering to both ids lets a processor serve as the source of another one, since the public
    // attachSource accepts objects with the ink interface.
    return id == kIInkTypeId || id == kIInkProcessorTypeId ? &InkProcessor_implementation : nullptr;
}

namespace {

// ---- Public entry points --------------------------------------------------------------

bool IInkProcessor_clear(ObjectReference* handle, ObjectReference* reference, bool keepCapacity) {
    // The public functions share one path: the handle opens the call, the reference is resolved to
    // an interface table and the object serving it, and the work goes through that table, so a
    // class's own implementation is reached.
    ApiCall call(handle);
    ServedInterface<IInkProcessorImplementation> found;
    return call && call.implementation(reference, kIInkTypeId, found) &&
           found.impl->clear(call.engine(), found.served, keepCapacity);
}

bool IInkProcessor_attachSource(ObjectReference* handle, ObjectReference* reference, ObjectReference* sourceRef) {
    ApiCall call(handle);
    ServedInterface<IInkProcessorImplementation> found;
    if (!call || !call.implementation(reference, kIInkProcessorTypeId, found)) return false;
    void* source = nullptr;
    // A null reference detaches the source, while one that does not resolve to an object is a
    // failure and must not be taken for a detach.
    if (sourceRef) {
        source = call.object(sourceRef);
        if (!source) return false;
        if (!Object_queryInterface(call.engine(), source, kIInkTypeId)) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    }
    return found.impl->attachSource(call.engine(), found.served, source);
}

ObjectReference* IInkProcessor_getSource(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ServedInterface<IInkProcessorImplementation> found;
    if (!call || !call.implementation(reference, kIInkProcessorTypeId, found)) return nullptr;
    void* source = found.impl->getSource(call.engine(), found.served);
    // The caller receives a newly made reference, or null when no source is attached.
    return source ? ReferenceTable_makeReference(call.engine(), source, kReferenceExternal) : nullptr;
}

const IInkProcessorFunctions IInkProcessor_functions = {IInkProcessor_clear, IInkProcessor_attachSource,
                                                        IInkProcessor_getSource};

const InkProcessorFunctions InkProcessor_functions = {
    InkProcessor_setTarget,   InkProcessor_update,       InkProcessor_setCustomClear, InkProcessor_prepare,
    InkProcessor_feedUnits,   InkProcessor_feedContents, InkProcessor_getProgress};

const InkProcessorMethods InkProcessor_methods = {
    {InkProcessor_destroy, &InkProcessor_typeRecord}, nullptr, nullptr, InkProcessor_clear};
const ConstructorTable InkProcessor_constructors = {InkProcessor_construct, nullptr, nullptr};
const ClassTable InkProcessor_classTable =
    ClassKit_table(ClassKit_instanceSize<InkProcessor>, &InkProcessor_methods.header, &InkProcessor_constructors,
                   {.queryInterface = InkProcessor_query});

}  // namespace

const TypeRecord InkProcessor_typeRecord = ClassKit_abstractClass(
    kInkProcessorTypeId, QU_TYPE_REF_COUNTED_OBJECT, &InkProcessor_classTable, {.publicTable = &InkProcessor_functions});
const TypeRecord IInkProcessor_typeRecord = ClassKit_record(
    QU_TYPE_INTERFACE, kIInkProcessorTypeId, kIInkTypeId, nullptr, {.publicTable = &IInkProcessor_functions});

}  // namespace qu
