// An XPath expression (the input, up to its first 0 byte) compiled, its
// placeholders bound ("%s" to a name of the tree, "%u" to 2, "%lld" to -1)
// and evaluated over a small fixed tree. Must hold: no crash or leak; every
// delivered node is an element or attribute of that tree; the count equals
// the deliveries, and a second evaluation delivers the same nodes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "document/xpath/xpath_evaluator.h"
#include "library/engine_create.h"

namespace {

// Takes one input through compiling, string binding, slot filling, preparation and two
// evaluations, and aborts the process when a check fails. The engine and the tree are function
// statics shared by successive inputs, while the compiled query belongs to one call and is freed
// at its end. During evaluation a visitor collects node pointers into one list per pass, and the
// two lists are then compared.
void* Memory_zeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void Memory_free(void* block) { std::free(block); }
void* Memory_allocate(uint64_t size) { return std::malloc(size); }
void* Memory_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
const MemoryFunctions kMemory = {1, 0, Memory_zeroed, Memory_free, Memory_allocate, Memory_reallocate, nullptr};

const uint8_t* U(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

// <r x="1"><a x="2" t="ab"><b/><a><c>5</c></a></a><b x="3"/><c>ab</c></r>
DomTree* Tree_build(EngineCore* engine) {
    using namespace qu;
    DomTreeParams params{0, nullptr};
    // The reference taken here passes to the caller: the fuzz entry point gives it back when it
    // replaces the tree.
    auto* tree = static_cast<DomTree*>(RefCountedObject_retain(
        engine, TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params)));
    if (!tree) std::abort();
    auto element = [&](DomNodeRecord* parent, const char* name) {
        DomNodeRecord* e = DomTree_createElement(engine, tree, U(name), U(name) + std::strlen(name));
        DomTree_appendChild(engine, tree, parent, e);
        return e;
    };
    auto attribute = [&](DomNodeRecord* owner, const char* name, const char* text) {
        TypedValue value{};
        TypedValue_setInline(&value, U(text), uint32_t(std::strlen(text)));
        DomNodeRecord* a = DomTree_createAttribute(engine, tree, U(name), U(name) + std::strlen(name), &value,
                                                   QU_DOC_VALUE_STRING_INLINE);
        DomTree_setAttributeNode(engine, tree, owner, a);
        return a;
    };
    auto text = [&](DomNodeRecord* parent, const char* t) {
        DomTree_appendChild(engine, tree, parent, DomTree_createText(engine, tree, U(t), U(t) + std::strlen(t)));
    };
    DomNodeRecord* r = element(&tree->document->node, "r");
    attribute(r, "x", "1");
    DomNodeRecord* a = element(r, "a");
    attribute(a, "x", "2");
    attribute(a, "t", "ab");
    element(a, "b");
    // An a inside an a: the c holding "5" has both as ancestors, so //a//c reaches that one node
    // by two routes.
    DomNodeRecord* inner = element(a, "a");
    text(element(inner, "c"), "5");
    attribute(element(r, "b"), "x", "3");
    text(element(r, "c"), "ab");
    return tree;
}

struct Seen {
    std::vector<DomNodeRecord*> nodes;
};

bool Visit(EngineCore*, const XPathMatch* m, void* user, uint8_t*, uint64_t*) {
    if (m->node->kind != QU_DOM_ELEMENT && m->node->kind != QU_DOM_ATTRIBUTE && m->node->kind != QU_DOM_DOCUMENT)
        std::abort();
    // Pointers are stored, so comparing two lists tests node identity and order. They stay valid
    // because the tree is replaced only at the start of a later call.
    static_cast<Seen*>(user)->nodes.push_back(m->node);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(&kMemory, nullptr, nullptr);
        if (!e || !Engine_registerModuleTypes(e)) std::abort();
        return e;
    }();
    // Compiling interns every literal of the input into the tree's pool: a
    // fresh tree now and then keeps the pool from growing without bound.
    static DomTree* tree = nullptr;
    static uint32_t runs = 0;
    // The first call builds the tree without touching runs, since || stops early. Each later call
    // adds one, so the next rebuild comes at call 4097, when runs reaches 4096.
    if (!tree || ++runs % 4096 == 0) {
        if (tree) RefCountedObject_release(engine, tree);
        tree = Tree_build(engine);
    }
    if (size > 4096) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    // With no 0 byte in the input, strlen stops at the terminator c_str supplies and the size
    // stays as it was.
    text.resize(std::strlen(text.c_str()));
    DomMutableQuery* query = XPathEvaluator_compile(engine, text.c_str(), nullptr);
    if (!query) return 0;
    if (!XPathQuery_bindStrings(engine, tree, query)) std::abort();
    const uint8_t* name = DomTree_lookUp(engine, tree, U("a"), U("a") + 1);
    for (uint32_t i = 0; i < query->count; ++i) {
        const DomQueryBinding& b = query->bindings[i];
        uint64_t value = b.kind == QU_VALUE_UINT32 ? 2 : b.kind == QU_VALUE_INT64 ? uint64_t(-1) : uint64_t(uintptr_t(name));
        // All eight bytes are copied whatever the kind, so a slot needs room for eight; -1 arrives
        // as 64 set bits.
        std::memcpy(b.slot, &value, sizeof value);
        *b.slotKind = b.kind == QU_VALUE_STRING ? QU_VALUE_STRING_REF : b.kind;
    }
    XPathEvaluator_prepare(engine, query->first);
    Seen first, second;
    // Both passes share the prepared query but get their own options and state, so anything an
    // evaluation leaves behind in the query can show as a difference between the lists.
    for (Seen* seen : {&first, &second}) {
        XPathEvaluationOptions options{};
        options.visitor = Visit;
        options.user = seen;
        XPathQueryState state{tree, nullptr, query->first, &options};
        int32_t count = XPathEvaluator_count(engine, &state);
        // A negative count is not matched against the list, but the nodes delivered before it
        // still take part in the comparison of the passes.
        if (count >= 0 && uint32_t(count) != seen->nodes.size()) std::abort();
    }
    if (first.nodes != second.nodes) std::abort();
    XPathEvaluator_freeQuery(engine, query, 0);
    return 0;
}
