// Extension chains: discovery of the registered extensions of a URI, the
// declaration records (48-byte cells, one list per chain, newest first)
// and the look-up of the declaration that describes a node.
#include "document/extension/dom_extension_chain.h"

#include <cstring>
#include <new>

#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "document/diff/dom_compare.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/cell_pool.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

// Each declaration takes exactly one cell, so DomDeclarationRecord has to fit in 48 bytes; a
// larger record needs a new geometry here.
constexpr CellGeometry kDeclarationCells{48, 85};

// Reads the pool's method table as that of a string set. This cast, like those of the pool itself
// below, holds only while a StringPool begins with the layout of a StringSet.
const StringSetMethods* Pool_methods(StringPool* pool) {
    return reinterpret_cast<const StringSetMethods*>(pool->base.methods);
}

// Looks a name up without adding it. NULL means that the pool does not hold the text, so no record
// can carry it; unlike Chain_intern, a missing pool or name raises no error here.
DomName Chain_find(EngineCore* engine, DomExtensionChain* chain, const char* name) {
    if (!chain->pool || !name) return nullptr;
    return Pool_methods(chain->pool)->find(engine, reinterpret_cast<StringSet*>(chain->pool),
                                           reinterpret_cast<const uint8_t*>(name), nullptr);
}

// Adds the name to the pool if needed. Records and nodes compare names by pointer, so both have to
// come from the same pool for a look-up to match.
DomName Chain_intern(EngineCore* engine, DomExtensionChain* chain, const char* name) {
    if (!chain->pool || !name) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomName>(nullptr));
    return Pool_methods(chain->pool)->intern(engine, reinterpret_cast<StringSet*>(chain->pool),
                                             reinterpret_cast<const uint8_t*>(name), nullptr, nullptr);
}

// Gives up all that the chain owns: the entries one by one, the hold on the pool, and the
// declaration records in bulk with their cells. The descriptors that entries and records point to
// are not owned and stay untouched.
void Chain_release(EngineCore* engine, DomExtensionChain* chain) {
    for (DomExtensionEntry* entry = chain->extensions; entry;) {
        // The link is read first because the entry is gone after the free.
        DomExtensionEntry* next = entry->next;
        CoreServices_free(engine, entry);
        entry = next;
    }
    chain->extensions = nullptr;
    RefCountedObject_release(engine, chain->pool);
    chain->pool = nullptr;
    CellPool_freeAll(engine, &chain->declarations);
}

// State handed through the registry walk as its user pointer. `ok` tells a walk cut short by a
// failed allocation from one that merely found nothing.
struct Discovery {
    EngineCore* engine;
    DomExtensionChain* chain;
    bool ok;
};

// Called for each type derived from the extension type. It returns true to go on, also for a type
// that does not match, and false only when an entry cannot be allocated. The type's method table
// is itself the descriptor, so no extension object is created.
bool Extension_serves(EngineCore* engine, TypeHandle type, void* user) {
    auto* discovery = static_cast<Discovery*>(user);
    auto* descriptor = reinterpret_cast<const DomExtensionMethods*>(TypeRegistry_getMethods(engine, type));
    if (!descriptor || !descriptor->namespaceUri ||
        std::strcmp(descriptor->namespaceUri, reinterpret_cast<const char*>(discovery->chain->uri)) != 0)
        return true;
    auto* entry = static_cast<DomExtensionEntry*>(CoreServices_allocate(engine, sizeof(DomExtensionEntry), 1));
    if (!entry) return discovery->ok = false;
    *entry = DomExtensionEntry{descriptor, discovery->chain->extensions};
    // Entries go in at the head, so the list runs against the visiting order: types visited as A,
    // B, C are later attached and asked as C, B, A.
    discovery->chain->extensions = entry;
    return true;
}

// Builds the chain from a pool and a URI. With neither, the chain stays empty and succeeds; a URI
// without a pool is an error; a pool without a URI falls back to the one named by the class's
// method table. If that is missing too, the chain keeps its pool but discovers no extensions.
bool Chain_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(DomExtensionChainParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    DomExtensionChainParams p;
    // Copying the parameters out means that the caller's block needs no particular alignment.
    std::memcpy(&p, params, sizeof p);
    auto* chain = static_cast<DomExtensionChain*>(object);
    // The method table pointer is already set when the constructor runs, so it is saved across the
    // clearing of the object.
    const MethodTable* methods = chain->methods;
    std::memset(chain, 0, sizeof *chain);
    chain->methods = methods;
    // A subclass that publishes its own function table gets that one; otherwise the chain's
    // standard table is used.
    const void* own = methods->record ? methods->record->publicTable : nullptr;
    chain->functions = static_cast<const DomExtensionChainFunctions*>(own ? own : &DomExtensionChain_functions);
    // The root record stands for the document and also heads the declaration list through its
    // `next`. It has no name, and searches begin at root.next, so it is never itself a match.
    chain->root = DomDeclarationRecord{nullptr, nullptr, chain, nullptr, QU_DOM_DECLARED_ELEMENT, 0,
                                       &chain->rootDescriptor};
    if (!p.pool && !p.uri) return true;
    if (!p.pool) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    chain->pool = static_cast<StringPool*>(RefCountedObject_retain(engine, p.pool));
    if (!chain->pool) return false;
    chain->uri = p.uri;
    if (!chain->uri) {
        const char* served = reinterpret_cast<const DomExtensionChainMethods*>(methods)->namespaceUri;
        // The pool is already held at this point, so a failure has to go through Chain_release
        // rather than just return.
        if (served && !(chain->uri = Chain_intern(engine, chain, served))) {
            Chain_release(engine, chain);
            return false;
        }
    }
    if (!chain->uri) return true;
    Discovery discovery{engine, chain, true};
    TypeRegistry_forEachDerived(engine, kDomExtensionTypeId, Extension_serves, &discovery);
    bool ok = discovery.ok;
    // Attaching waits until discovery has finished, so an extension that is attached sees the
    // complete list. The first one that refuses ends the loop, and the chain is then released as a
    // whole.
    for (DomExtensionEntry* entry = chain->extensions; ok && entry; entry = entry->next)
        if (entry->descriptor->attach && !entry->descriptor->attach(engine, chain))
            ok = Error_failUnlessHeld(engine, QU_ERR_INVALID_STATE);
    if (!ok) Chain_release(engine, chain);
    return ok;
}

void Chain_destroy(EngineCore* engine, void* object) {
    // The chain's own holdings go first, while the object that points to them still exists.
    Chain_release(engine, static_cast<DomExtensionChain*>(object));
    Object_destroy(engine, object);
}

// The record declaring `descriptor`, found through its name; NULL for none.
DomDeclarationRecord* Record_of(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* descriptor) {
    // No descriptor, or the chain's own root descriptor, means the document level.
    if (!descriptor || descriptor == &chain->rootDescriptor) return &chain->root;
    DomName name = Chain_find(engine, chain, descriptor->name);
    if (!name) return nullptr;
    for (DomDeclarationRecord* r = chain->root.next; r; r = r->next)
        if (r->name == name && r->descriptor == descriptor && r->kind == QU_DOM_DECLARED_ELEMENT) return r;
    return nullptr;
}

// Parents are equal when they carry the same descriptor, even as different records. This keeps
// declarations finite: an element E that may contain itself gets E1 under the root and E2 under
// E1; declaring E under E2 then finds E2, whose parent also carries E, and stops.
bool Parents_agree(const DomDeclarationRecord* a, const DomDeclarationRecord* b) {
    return a == b || (a && b && a->descriptor == b->descriptor);
}

// Declared ahead because elements and groups call each other: an element declares its child
// groups, and a group declares its elements.
bool Record_declare(EngineCore* engine, DomExtensionChain* chain, DomDeclarationRecord* parent, uint32_t kind,
                    const void* descriptor, const char* text);

// Declares the elements of a group list under `parent`. Nested groups get no record of their own
// but pass the same parent down, so a group of a and a subgroup of b and c makes a, b and c all
// direct children of `parent`.
bool Group_declare(EngineCore* engine, DomExtensionChain* chain, DomDeclarationRecord* parent,
                   const DomGroupDescriptor* group) {
    for (; group; group = group->next) {
        // Entries with a negative kind declare nothing and do not end the list.
        if (group->kind < 0) continue;
        if (group->kind == QU_DOM_GROUP_ELEMENT) {
            const DomElementDescriptor* element = group->u.element;
            if (element && !Record_declare(engine, chain, parent, QU_DOM_DECLARED_ELEMENT, element, element->name))
                return false;
        } else if (!Group_declare(engine, chain, parent, group->u.members)) {
            return false;
        }
    }
    return true;
}

// Declares one element or attribute and, for an element, all that its descriptor lists below it. A
// declaration with the same name, descriptor and parent descriptor counts as done and succeeds
// without a second record.
bool Record_declare(EngineCore* engine, DomExtensionChain* chain, DomDeclarationRecord* parent, uint32_t kind,
                    const void* descriptor, const char* text) {
    DomName name = Chain_intern(engine, chain, text);
    if (!name) return false;
    for (DomDeclarationRecord* r = chain->root.next; r; r = r->next)
        if (r->name == name && r->descriptor == descriptor && Parents_agree(r->parent, parent)) return true;
    auto* record = static_cast<DomDeclarationRecord*>(CellPool_alloc(engine, &chain->declarations, kDeclarationCells, 1));
    if (!record) return false;
    *record = DomDeclarationRecord{name, chain->root.next, chain, parent, kind, 0, descriptor};
    // The record must be in the list before its attributes and children are declared; the
    // duplicate check above finds it there, which is what ends the descent for elements that
    // contain themselves.
    chain->root.next = record;
    // Only an element descriptor has attributes and children, so the cast below is valid only past
    // this line.
    if (kind != QU_DOM_DECLARED_ELEMENT) return true;
    auto* element = static_cast<const DomElementDescriptor*>(descriptor);
    for (const DomAttributeEntry* entry = element->attributes; entry; entry = entry->next)
        if (entry->attribute &&
            !Record_declare(engine, chain, record, QU_DOM_DECLARED_ATTRIBUTE, entry->attribute, entry->attribute->name))
            return false;
    return Group_declare(engine, chain, record, element->children);
}

// The first record on the name whose parent carries `parentDescriptor`
// (the root record for a child of the document).
const DomDeclarationRecord* Record_under(DomExtensionChain* chain, DomName name, uint32_t kind,
                                         const DomDeclarationRecord* parent) {
    for (const DomDeclarationRecord* r = chain->root.next; r; r = r->next) {
        // Records without a parent are passed over, so they never describe a node.
        if (r->name != name || r->kind != kind || !r->parent) continue;
        // The root is matched by identity, other parents by descriptor. With E1 under the root and
        // E2 under E1, a path E/E/E resolves to E1, then E2, then E2 again, so two records serve
        // any depth of nesting.
        if (parent == &chain->root ? r->parent == &chain->root : r->parent->descriptor == parent->descriptor) return r;
    }
    return nullptr;
}

// The record of an element: resolved from the document down its ancestors.
const DomDeclarationRecord* Record_forElement(EngineCore* engine, DomExtensionChain* chain, DomNodeRecord* node) {
    // Without a URI the chain describes nothing, and a node without a parent cannot lead up to a
    // document.
    if (!chain->uri || !node || node->kind != QU_DOM_ELEMENT || !node->parent) return nullptr;
    try {
        EngineVector<DomNodeRecord*> path{EngineAllocator<DomNodeRecord*>(engine)};
        for (DomNodeRecord* at = node; at && at->kind == QU_DOM_ELEMENT; at = at->parent) path.push_back(at);
        // The topmost element has to sit directly in a document; elements of a detached subtree
        // get no record.
        if (!path.back()->parent || path.back()->parent->kind != QU_DOM_DOCUMENT) return nullptr;
        const DomDeclarationRecord* record = &chain->root;
        // The path was gathered from the node upwards, so it is read backwards: for c in b in a it
        // holds c, b, a and is resolved as a, b, c. An undeclared ancestor makes the record NULL
        // and ends the loop.
        for (size_t i = path.size(); i-- > 0 && record;)
            record = Record_under(chain, Dom_element(path[i])->name, QU_DOM_DECLARED_ELEMENT, record);
        return record;
    } catch (const std::bad_alloc&) {
        // The path vector reports a failed allocation by throwing; it is turned into an engine
        // error here so that the exception does not reach the callers.
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, static_cast<const DomDeclarationRecord*>(nullptr));
    }
}

// These two fill positions in the method table below, so that the slots after them keep their
// places.
bool Chain_reserved3(EngineCore*, DomExtensionChain*) { return false; }
uint32_t Chain_reserved4(EngineCore*, DomExtensionChain*) { return 0; }

// The handles' questions, asked of the extensions in list order: the first
// answer wins; a descriptor without the slot has no opinion.
template <auto Slot, class Info>
const void* Chain_askInterface(EngineCore* engine, DomExtensionChain* chain, const Info* info, uint32_t interfaceId) {
    for (const DomExtensionEntry* entry = chain->extensions; entry; entry = entry->next)
        if (auto query = entry->descriptor->*Slot)
            if (const void* table = query(engine, chain, info, interfaceId)) return table;
    return nullptr;
}
template <auto Slot, class Info>
uint32_t Chain_askTypeId(EngineCore* engine, DomExtensionChain* chain, const Info* info) {
    for (const DomExtensionEntry* entry = chain->extensions; entry; entry = entry->next)
        if (auto typeId = entry->descriptor->*Slot) {
            // The general node type is passed along as the default. QU_TYPE_ID_NONE counts as no
            // opinion, just like an absent slot, and the next extension is asked.
            uint32_t answer = typeId(engine, chain, info, QU_TYPE_DOM_NODE);
            if (answer != QU_TYPE_ID_NONE) return answer;
        }
    // No extension had an answer, so the node is simply a DOM node.
    return QU_TYPE_DOM_NODE;
}
// The same first-answer rule for properties, with true as the answer. The extension that finds the
// property fills `entryOut` and `context`; this function writes neither.
bool Chain_findElementProperty(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* info,
                               void* handle, uint32_t propertyId, const PropertyEntry** entryOut, void** context) {
    for (const DomExtensionEntry* entry = chain->extensions; entry; entry = entry->next)
        if (auto find = entry->descriptor->findElementProperty)
            if (find(engine, chain, info, handle, propertyId, entryOut, context)) return true;
    return false;
}
// Each of these names one instance of a template above, bound to a single descriptor slot, which
// yields a plain function pointer for the method table.
constexpr auto Chain_queryElementInterface =
    Chain_askInterface<&DomExtensionMethods::queryElementInterface, DomElementDescriptor>;
constexpr auto Chain_elementTypeId = Chain_askTypeId<&DomExtensionMethods::elementTypeId, DomElementDescriptor>;
constexpr auto Chain_queryAttributeInterface =
    Chain_askInterface<&DomExtensionMethods::queryAttributeInterface, DomAttributeDescriptor>;
constexpr auto Chain_attributeTypeId =
    Chain_askTypeId<&DomExtensionMethods::attributeTypeId, DomAttributeDescriptor>;
const DomExtensionChainMethods Chain_methods = {
    {Chain_destroy, &DomExtensionChain_typeRecord},
    nullptr,
    Chain_reserved3,
    Chain_reserved4,
    Chain_queryElementInterface,
    Chain_findElementProperty,
    Chain_elementTypeId,
    Chain_queryAttributeInterface,
    Chain_attributeTypeId,
};
// Only the constructor that takes a parameter block is provided.
const ConstructorTable Chain_constructors = {nullptr, nullptr, Chain_construct};
const ClassTable Chain_classTable =
    ClassKit_table(ClassKit_instanceSize<DomExtensionChain>, &Chain_methods.header, &Chain_constructors);

// The abstract extension: its subclasses' method tables are descriptors.
struct Extension {
    const MethodTable* methods;
};
const MethodTable Extension_methods = {Object_destroy, &DomExtension_typeRecord};
// There is no constructor table: discovery reads the method tables of the subclasses and needs no
// instances.
const ClassTable Extension_classTable = ClassKit_table(ClassKit_instanceSize<Extension>, &Extension_methods, nullptr);

}  // namespace

// Declares an element under `parent`, or at document level when `parent` is NULL. The parent has
// to be declared first, since Record_of finds it among the existing records. If it has several
// records the newest is taken, which makes no difference, as look-ups compare the parent's
// descriptor.
bool DomExtensionChain_declareElement(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* parent,
                                      const DomElementDescriptor* element) {
    if (!chain || !element || !element->name) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return Record_declare(engine, chain, Record_of(engine, chain, parent), QU_DOM_DECLARED_ELEMENT, element,
                          element->name);
}

bool DomExtensionChain_declareAttribute(EngineCore* engine, DomExtensionChain* chain,
                                        const DomElementDescriptor* parent, const DomAttributeDescriptor* attribute) {
    if (!chain || !attribute || !attribute->name) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return Record_declare(engine, chain, Record_of(engine, chain, parent), QU_DOM_DECLARED_ATTRIBUTE, attribute,
                          attribute->name);
}

// NULL without distinction when there is no chain, the node is not an element within a document,
// or it or an ancestor is undeclared.
const DomElementDescriptor* DomExtensionChain_elementInfo(EngineCore* engine, DomExtensionChain* chain,
                                                          DomNodeRecord* node) {
    if (!chain) return nullptr;
    const DomDeclarationRecord* record = Record_forElement(engine, chain, node);
    return record ? static_cast<const DomElementDescriptor*>(record->descriptor) : nullptr;
}

// Finds the declaration of an attribute by its name and by the element that carries it. Records
// are filtered by name first, because resolving the owner means walking all its ancestors.
const DomAttributeDescriptor* DomExtensionChain_attributeInfo(EngineCore* engine, DomExtensionChain* chain,
                                                              DomNodeRecord* attribute) {
    if (!chain || !chain->uri || !attribute || attribute->kind != QU_DOM_ATTRIBUTE) return nullptr;
    auto* a = reinterpret_cast<DomAttributeRecord*>(attribute);
    const DomDeclarationRecord* owner = nullptr;
    // A separate flag is needed because a resolved owner can be NULL; testing `owner` alone would
    // repeat the walk for each record of that name.
    bool looked = false;
    for (const DomDeclarationRecord* r = chain->root.next; r; r = r->next) {
        if (r->name != a->name || r->kind != QU_DOM_DECLARED_ATTRIBUTE) continue;
        if (!looked) {  // the owner's record, once and only when needed
            owner = Record_forElement(engine, chain, a->owner);
            looked = true;
        }
        // The comparison is by descriptor because an attribute is recorded once per element
        // descriptor. In the E1 and E2 case its record hangs on E1 only, yet it must also be found
        // for an element that resolves to E2.
        if (owner && r->parent && r->parent->descriptor == owner->descriptor) return static_cast<const DomAttributeDescriptor*>(r->descriptor);
    }
    return nullptr;
}

// The last two entries come from the comparison code; the others are the functions above.
const DomExtensionChainFunctions DomExtensionChain_functions = {
    DomExtensionChain_declareElement, DomExtensionChain_declareAttribute, DomExtensionChain_elementInfo,
    DomExtensionChain_attributeInfo,  DomExtensionChain_nodeDissimilarityEntry, DomExtensionChain_alignChildren,
};

const TypeRecord DomExtensionChain_typeRecord = ClassKit_class(kDomExtensionChainTypeId, QU_TYPE_OBJECT, &Chain_classTable,
                                                               {.publicTable = &DomExtensionChain_functions});
const TypeRecord DomExtension_typeRecord =
    ClassKit_abstractClass(kDomExtensionTypeId, QU_TYPE_OBJECT, &Extension_classTable);

}  // namespace qu
