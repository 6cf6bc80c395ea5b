/*
 * Runs an XPath query lazily, one match per step, over an evaluation that can be resumed.
 * XPathIterator_initV obtains the query, takes hold of the tree and the context node, pushes the
 * first frame with the iterator's own options and at once steps to the first match. Iterator_step
 * lets the evaluation run until Iterator_visit stores a node in `current`; a NULL `current` stands
 * for the end. XPathIterator_next refuses to move once the tree's edit count differs from the one
 * noted at the start. Iterator_clear gives everything back, after a failed start as well as on
 * destruction.
 */
#include "document/xpath/xpath_iterator.h"

#include <cstring>

#include "base/iterator/iterator.h"
#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xpath/dom_tree_query.h"

namespace qu {
namespace {

// Keeps the match as the current node, passes it on to the caller's
// visitor and stops the machine so that `next` returns on every match.
bool Iterator_visit(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop, uint64_t* result) {
    auto* iterator = static_cast<XPathIterator*>(user);
    iterator->current = match->node;
    XPathEvaluationOptions* caller = iterator->caller;
    if (caller) {
        caller->matchCount = match->index;
        // The caller's visitor gets the caller's own `stop` and `result` fields, not the
        // iterator's. A false from it is passed on as a failure of the whole step.
        if (caller->visitor && !caller->visitor(engine, match, caller->user, &caller->stop, &caller->result))
            return false;
        if (caller->stop) *stop = 1;
    }
    (void)result;
    return true;
}

// One step of the machine: to the next match or to the end.
bool Iterator_step(EngineCore* engine, XPathIterator* iterator) {
    // Cleared first: if the walk ends without another visit, `current` stays NULL, which
    // XPathIterator_isAtEnd and XPathIterator_next read as the end.
    iterator->current = nullptr;
    if (!iterator->evaluation.stack.count) return true;
    iterator->own.stop = 0;
    // A delivery leaves the machine going on; the iterator's own stop flag is
    // left clear so the walk resumes where it was.
    return XPathEvaluator_advance(engine, &iterator->evaluation);
}

// The evaluation goes first, while the query and the nodes it was started on still exist, and the
// context goes before the tree it is released through. Nulling `tree` also lets
// XPathIterator_initV be tried again after a failure.
void Iterator_clear(EngineCore* engine, XPathIterator* iterator) {
    XPathEvaluation_release(engine, &iterator->evaluation);
    if (iterator->query) XPathEvaluator_freeQuery(engine, iterator->query, 0);
    if (iterator->context) DomTree_releaseNode(engine, iterator->tree, iterator->context);
    if (iterator->tree) RefCountedObject_release(engine, iterator->tree);
    iterator->query = nullptr;
    iterator->context = nullptr;
    iterator->tree = nullptr;
    iterator->current = nullptr;
}

bool XPathIterator_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* iterator = static_cast<XPathIterator*>(object);
    // Zeroes what lies behind the base, because RefCountedObject_construct has just filled the
    // base. A NULL `tree` then marks an iterator that has not been started.
    std::memset(reinterpret_cast<uint8_t*>(iterator) + sizeof iterator->base, 0,
                sizeof *iterator - sizeof iterator->base);
    return true;
}

void XPathIterator_destroy(EngineCore* engine, void* object) {
    Iterator_clear(engine, static_cast<XPathIterator*>(object));
    RefCountedObject_destroy(engine, object);
}

const uint8_t kIXPathIteratorServed = 1;
const void* XPathIterator_query(EngineCore*, uint32_t id) {
    return id == kIXPathIteratorTypeId ? &kIXPathIteratorServed : nullptr;
}

const XPathIteratorMethods XPathIterator_methods = {{XPathIterator_destroy, &XPathIterator_typeRecord},
                                                    XPathIterator_equals, XPathIterator_isAtEnd,
                                                    XPathIterator_next};
const ConstructorTable XPathIterator_constructors = {XPathIterator_construct, nullptr, nullptr};
const ClassTable XPathIterator_classTable =
    ClassKit_table(ClassKit_instanceSize<XPathIterator>, &XPathIterator_methods.header, &XPathIterator_constructors,
                   {.queryInterface = XPathIterator_query});

}  // namespace

bool XPathIterator_initV(EngineCore* engine, void* object, const void* parameters, uint64_t size, va_list args) {
    auto* iterator = static_cast<XPathIterator*>(object);
    if (!iterator || !parameters) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // A set `tree` means the iterator is already started; starting it twice would overwrite
    // references it still has to release.
    if (iterator->tree) return Error_fail(engine, QU_ERR_INVALID_STATE);
    XPathQueryState state{};
    DomMutableQuery* query = nullptr;
    XPathEvaluationOptions* caller = nullptr;
    // The byte size alone tells which struct `parameters` points to, so the two structs must keep
    // different sizes. `args` is used just for the format text of the first kind.
    if (size == sizeof(XPathIteratorParams)) {
        const auto* p = static_cast<const XPathIteratorParams*>(parameters);
        query = DomTree_compilePrivateQueryV(engine, p->tree, &state, p->context, p->options, p->format, args);
        if (!query) return false;
    } else if (size == sizeof(XPathQueryState)) {
        state = *static_cast<const XPathQueryState*>(parameters);
        if (!state.tree || !state.first) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        // Without a context the walk starts at the document, whose record is used as a node
        // record.
        if (!state.context) state.context = reinterpret_cast<DomNodeRecord*>(state.tree->document);
    } else {
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    caller = state.options;
    if (!RefCountedObject_addRef(engine, state.tree)) {
        // The iterator does not own the query yet, so it is freed by hand here; the later failures
        // leave that to Iterator_clear.
        if (query) XPathEvaluator_freeQuery(engine, query, 0);
        return false;
    }
    iterator->tree = state.tree;
    iterator->query = query;
    if (!DomTree_retainNode(engine, state.tree, state.context)) {
        Iterator_clear(engine, iterator);
        return false;
    }
    // Stored after the retain has succeeded, since Iterator_clear would otherwise release a
    // reference that was not taken.
    iterator->context = state.context;
    iterator->caller = caller;
    iterator->own = {};
    iterator->own.visitor = Iterator_visit;
    iterator->own.user = iterator;
    if (caller) iterator->own.matchCount = caller->matchCount;
    iterator->position = 0;
    // Noted before the first step, so an edit made by the caller's visitor during that step
    // already makes the iterator stale.
    iterator->editCount = state.tree->document->editCount;
    state.options = &iterator->own;
    if (!XPathEvaluator_pushFrame(engine, &iterator->evaluation, &state) || !Iterator_step(engine, iterator)) {
        Iterator_clear(engine, iterator);
        return false;
    }
    return true;
}

bool XPathIterator_init(EngineCore* engine, void* iterator, const void* parameters, uint64_t size, ...) {
    va_list args;
    va_start(args, size);
    bool ok = XPathIterator_initV(engine, iterator, parameters, size, args);
    va_end(args);
    return ok;
}

bool XPathIterator_isCurrent(EngineCore* engine, const XPathIterator* iterator) {
    if (!iterator->tree) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (iterator->tree->document->editCount != iterator->editCount) return Error_fail(engine, QU_ERR_INVALID_STATE);
    return true;
}

// Each iterator walks its own copy of the query, so their frames never name
// the same steps: they are equal when they stand on one node at one position.
bool XPathIterator_equals(EngineCore*, XPathIterator* a, XPathIterator* b) {
    return a->tree == b->tree && a->current == b->current && a->position == b->position;
}

bool XPathIterator_isAtEnd(EngineCore*, XPathIterator* iterator) { return iterator->current == nullptr; }

bool XPathIterator_next(EngineCore* engine, XPathIterator* iterator) {
    if (!iterator->current) return Error_fail(engine, QU_ERR_AT_END);
    if (!XPathIterator_isCurrent(engine, iterator)) return false;
    if (!Iterator_step(engine, iterator)) return false;
    // With two matches the start leaves `position` at 0, the first call makes it 1, and the second
    // reaches the end and leaves it at 1. A third call fails with QU_ERR_AT_END.
    if (iterator->current) ++iterator->position;
    return true;
}

const XPathIteratorFunctions XPathIterator_functions = {XPathIterator_init, XPathIterator_initV};
const TypeRecord XPathIterator_typeRecord =
    ClassKit_class(kXPathIteratorTypeId, kIteratorTypeId, &XPathIterator_classTable,
                   {.publicTable = &XPathIterator_functions});

}  // namespace qu
