// Queries of a tree. The cache holds one compiled query per expression text;
// binding writes the arguments into that query's slots, so an evaluation
// that starts while another runs on the same query binds a private copy.
#include "document/xpath/dom_tree_query.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xpath/dom_string_map.h"
#include "document/xpath/xpath_evaluator.h"

namespace qu {
namespace {

// Turns a format and its arguments into a query ready to run on one tree, and counts its matches.
// A format is looked up in the document's cache or compiled and interned, then its arguments are
// written into the query's slots, and an XPathQueryState is filled that points into the query.
// Because the slots are shared by the users of a cached query, the `busy` count on its first step
// guards them: DomTree_compileQueryV refuses a busy query, while DomTree_countMatchesV works on a
// temporary copy. Cached queries belong to the map, private ones to whoever compiled them.
DomStringMap* Cache_of(EngineCore* engine, DomTree* tree) {
    DomDocumentRecord* document = tree->document;
    // The map is made on the document's first query. If that leaves NULL, the next query tries
    // again.
    if (!document->queryCache)
        document->queryCache = RefCountedObject_retainOrDestroy(
            engine, TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDomStringMapTypeId)));
    return static_cast<DomStringMap*>(document->queryCache);
}

DomMutableQuery* Query_compileBound(EngineCore* engine, DomTree* tree, const char* format) {
    DomMutableQuery* query = XPathEvaluator_compile(engine, format, nullptr);
    if (!query) return nullptr;
    // Interning replaces the query's own texts by the tree's handles, so names can later be
    // compared by address. A query that is only partly interned is not handed out.
    if (!XPathQuery_bindStrings(engine, tree, query)) {
        XPathEvaluator_freeQuery(engine, query, 0);
        return nullptr;
    }
    return query;
}

// The cached query of a format, compiled on its first use.
DomMutableQuery* Query_cached(EngineCore* engine, DomTree* tree, const char* format) {
    DomStringMap* cache = Cache_of(engine, tree);
    if (!cache) return nullptr;
    // The key is the format before its arguments are filled in, so calls that differ only in
    // arguments share one query.
    if (auto* query = static_cast<DomMutableQuery*>(DomStringMap_find(engine, cache, format))) return query;
    DomMutableQuery* query = Query_compileBound(engine, tree, format);
    if (!query) return nullptr;
    // A successful insert makes the map the owner, and callers must not free what they get from
    // here. After a failed insert the query is still ours to free.
    if (!DomStringMap_insert(engine, cache, format, query, nullptr)) {
        XPathEvaluator_freeQuery(engine, query, 0);
        return nullptr;
    }
    return query;
}

bool Query_bindArguments(EngineCore* engine, DomTree* tree, DomMutableQuery* query, va_list args) {
    // Arguments are taken in the order of the bindings, and the type read depends on the binding's
    // kind, so the caller's arguments must agree with the format in both number and type.
    for (uint32_t i = 0; i < query->count; ++i) {
        const DomQueryBinding& b = query->bindings[i];
        switch (b.kind) {
            case QU_VALUE_INT64: {
                uint64_t value = uint64_t(va_arg(args, long long));
                std::memcpy(b.slot, &value, sizeof value);
                *b.slotKind = QU_VALUE_INT64;
                break;
            }
            case QU_VALUE_UINT32: {
                // Widened to 64 bits so that the whole slot is overwritten and no upper half of an
                // earlier value remains.
                uint64_t value = va_arg(args, unsigned);
                std::memcpy(b.slot, &value, sizeof value);
                *b.slotKind = QU_VALUE_UINT32;
                break;
            }
            case QU_VALUE_STRING: {
                const char* text = va_arg(args, const char*);
                // Arguments before this one are already in their slots. That does no harm, since a
                // later call binds again from the first.
                if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER);
                auto* bytes = reinterpret_cast<const uint8_t*>(text);
                size_t length = std::strlen(text);
                const uint8_t* old;
                std::memcpy(&old, b.slot, sizeof old);
                // The kind tells who owns the text: QU_VALUE_STRING is a copy made by an earlier
                // binding, QU_VALUE_STRING_REF is borrowed and must not be freed here.
                if (*b.slotKind == QU_VALUE_STRING) CoreServices_free(engine, const_cast<uint8_t*>(old));
                // A text the tree already holds is borrowed. Otherwise the slot gets a copy of its
                // own and the string pool does not grow. As a name such a copy matches no node,
                // because name tests accept only handles; as a value it still works, because
                // values are compared by their bytes.
                const uint8_t* value = DomTree_lookUp(engine, tree, bytes, bytes + length);
                uint32_t kind = QU_VALUE_STRING_REF;
                if (!value) {
                    auto* copy = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, length + 1));
                    if (!copy) {
                        // The old text is gone by now, so its address must not stay in the slot,
                        // where the next binding or the query's release would free it again.
                        std::memset(b.slot, 0, sizeof(void*));
                        *b.slotKind = QU_VALUE_STRING;
                        return false;
                    }
                    std::memcpy(copy, text, length + 1);
                    value = copy;
                    kind = QU_VALUE_STRING;
                }
                std::memcpy(b.slot, &value, sizeof value);
                *b.slotKind = kind;
                break;
            }
            default: return Error_fail(engine, QU_ERR_INTERNAL);
        }
    }
    // Has to follow the binding, because the choice between a named and an unnamed child walk
    // looks at the name slots. Repeating it on a cached query changes nothing that was already
    // prepared.
    XPathEvaluator_prepare(engine, query->first);
    return true;
}

void State_fill(DomTree* tree, XPathQueryState* state, DomNodeRecord* context, void* options,
                const DomMutableQuery* query) {
    state->tree = tree;
    // Without a context node the evaluation starts at the document itself.
    state->context = context ? context : reinterpret_cast<DomNodeRecord*>(tree->document);
    state->first = query->first;
    state->options = static_cast<XPathEvaluationOptions*>(options);
}

}  // namespace

bool DomTree_bindQueryStrings(EngineCore* engine, DomTree* tree, void* query, uint8_t) {
    // Gives a query compiled elsewhere the same interning as the ones compiled here. The last
    // parameter is ignored.
    if (!tree || !query) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return XPathQuery_bindStrings(engine, tree, static_cast<DomMutableQuery*>(query));
}

bool DomTree_compileQueryV(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                           const char* format, va_list args) {
    if (!tree || !state || !format) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    DomMutableQuery* query = Query_cached(engine, tree, format);
    // An expression may compile to a query without steps, which cannot be evaluated.
    if (!query || !query->first) return false;
    // Rebinding under a running evaluation would change what it is selecting.
    if (query->first->busy) return Error_fail(engine, QU_ERR_INVALID_STATE);
    va_list copy;
    // Reading the arguments uses up a va_list, so the binding works on a copy and the caller's
    // list stays usable.
    va_copy(copy, args);
    bool bound = Query_bindArguments(engine, tree, query, copy);
    va_end(copy);
    if (!bound) return false;
    // The state borrows the cached query's steps, so it holds good only until the same format is
    // bound again.
    State_fill(tree, static_cast<XPathQueryState*>(state), context, options, query);
    return true;
}

DomMutableQuery* DomTree_compilePrivateQueryV(EngineCore* engine, DomTree* tree, XPathQueryState* state,
                                              DomNodeRecord* context, void* options, const char* format,
                                              va_list args) {
    if (!tree || !state || !format) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    DomMutableQuery* query = Query_compileBound(engine, tree, format);
    if (!query) return nullptr;
    if (!query->first) {
        XPathEvaluator_freeQuery(engine, query, 0);
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    }
    va_list copy;
    va_copy(copy, args);
    bool bound = Query_bindArguments(engine, tree, query, copy);
    va_end(copy);
    if (!bound) {
        XPathEvaluator_freeQuery(engine, query, 0);
        return nullptr;
    }
    State_fill(tree, state, context, options, query);
    // The caller owns the result and frees it with XPathEvaluator_freeQuery, but not before the
    // evaluation is over, since `state` points into its steps.
    return query;
}

bool DomTree_compileQuery(EngineCore* engine, DomTree* tree, void* state, DomNodeRecord* context, void* options,
                          const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = DomTree_compileQueryV(engine, tree, state, context, options, format, args);
    va_end(args);
    return ok;
}

int32_t DomTree_countMatchesV(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                              const char* format, va_list args) {
    if (!tree || !format) return Error_fail(engine, QU_ERR_INVALID_POINTER, int32_t(-1));
    DomMutableQuery* cached = Query_cached(engine, tree, format);
    // From here on -1 stands for failure, while 0 means that the query ran and matched nothing.
    if (!cached || !cached->first) return -1;
    // A visitor evaluating the same format again would rebind the slots under
    // the running evaluation: the inner one gets a copy of its own.
    DomMutableQuery* query = cached->first->busy ? Query_compileBound(engine, tree, format) : cached;
    if (!query) return -1;
    // Stands in for missing options. The state keeps its address, so it has to live until the
    // count is done.
    XPathEvaluationOptions local{};
    XPathQueryState state;
    int32_t count = -1;
    va_list copy;
    va_copy(copy, args);
    bool bound = Query_bindArguments(engine, tree, query, copy);
    va_end(copy);
    if (bound) {
        State_fill(tree, &state, context, options ? options : &local, query);
        // Raised only around the evaluation itself. If a visitor counts with the same format, the
        // inner call finds 1 here and compiles its own copy; the outer slots stay as they were
        // bound.
        ++query->first->busy;
        count = XPathEvaluator_count(engine, &state);
        --query->first->busy;
    }
    // Only the temporary copy is released, as the cached query stays with the map.
    if (query != cached) XPathEvaluator_freeQuery(engine, query, 0);
    return count;
}

int32_t DomTree_countMatches(EngineCore* engine, DomTree* tree, DomNodeRecord* context, void* options,
                             const char* format, ...) {
    va_list args;
    va_start(args, format);
    int32_t count = DomTree_countMatchesV(engine, tree, context, options, format, args);
    va_end(args);
    return count;
}

namespace {

bool Attribute_remove(EngineCore* engine, const XPathMatch* match, void* user, uint8_t*, uint64_t*) {
    // `user` is the tree, passed in by DomTree_removeAttributesByName. Returning true lets the
    // walk go on to the next element.
    DomNodeRecord* attribute = match->node;
    // The walk of a named attribute step has left this attribute before it is delivered.
    DomTree_removeAttributeNode(engine, static_cast<DomTree*>(user), attribute->parent, attribute);
    return true;
}

}  // namespace

int32_t DomTree_removeAttributesByName(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name) {
    if (!tree || !name) return Error_fail(engine, QU_ERR_INVALID_POINTER, int32_t(-1));
    auto* bytes = reinterpret_cast<const uint8_t*>(name);
    // A name the tree does not hold could not match, so the answer is 0 without compiling or
    // walking.
    if (!DomTree_lookUp(engine, tree, bytes, bytes + std::strlen(name))) return 0;
    XPathEvaluationOptions options{};
    options.visitor = Attribute_remove;
    options.user = tree;
    // The result is the number of attributes removed, or -1 on failure. With a NULL node the
    // search covers the whole document.
    return DomTree_countMatches(engine, tree, node, &options, "./descendant-or-self::*/@%s", name);
}

}  // namespace qu
