/*
 * Wraps one unattached element of a tree in a reference-counted object, so that attributes can be
 * written, looked up and walked without a place in the document. Creation goes through the type
 * registry, which leads to the construct function with the tree as its parameter. The setters and
 * the lookup forward to the tree's attribute operations on that element, while the walking
 * functions follow the element's attribute list directly. The cursor holds a reference to the tree
 * from construction to destruction, because the element belongs to it.
 */
#include "document/tree/dom_cursor.h"

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

const uint8_t kEmptyName[] = "";

// The steps are ordered for easy unwinding: the base object comes first, then the element, and the
// tree is retained last. A failed element creation therefore has just the base object to undo and
// no reference to give back.
bool DomCursor_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(DomCursorParams) || !params) return Error_fail(engine, QU_ERR_INVALID_SIZE);
    auto* tree = static_cast<const DomCursorParams*>(params)->tree;
    if (!tree) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    auto* cursor = static_cast<DomCursor*>(object);
    if (!RefCountedObject_construct(engine, cursor)) return false;
    // Start and end are the same pointer, which makes the name zero bytes long.
    cursor->element = DomTree_createElement(engine, tree, kEmptyName, kEmptyName);
    if (!cursor->element) {
        RefCountedObject_destroy(engine, cursor);
        return false;
    }
    // The tree outlives a cursor that its receiver keeps.
    cursor->tree = static_cast<DomTree*>(RefCountedObject_retain(engine, tree));
    return true;
}

void DomCursor_destroy(EngineCore* engine, void* object) {
    auto* cursor = static_cast<DomCursor*>(object);
    // The element must go before the tree reference is released, since destroying it needs the
    // tree and this may be the last reference.
    if (cursor->element) DomTree_destroyNode(engine, cursor->tree, cursor->element);
    if (cursor->tree) RefCountedObject_release(engine, cursor->tree);
    RefCountedObject_destroy(engine, cursor);
}

DomAttributeRecord* Cursor_first(DomCursor* cursor) { return Dom_element(cursor->element)->firstAttribute; }

// Setting a name that is already present replaces its value in place; a new name goes to the end
// of the list, so walks see names in the order they were first set.
bool DomCursor_setAttributeString(EngineCore* engine, DomCursor* c, const uint8_t* name, const uint8_t* nameEnd,
                                  const uint8_t* value, const uint8_t* valueEnd) {
    return DomTree_setAttributeString(engine, c->tree, c->element, name, nameEnd, value, valueEnd);
}
bool DomCursor_setAttributeBool(EngineCore* engine, DomCursor* c, const uint8_t* name, const uint8_t* nameEnd,
                                uint8_t value) {
    return DomTree_setBoolAttribute(engine, c->tree, c->element, name, nameEnd, value);
}
bool DomCursor_setAttributeInt64(EngineCore* engine, DomCursor* c, const uint8_t* name, const uint8_t* nameEnd,
                                 int64_t value) {
    return DomTree_setInt64Attribute(engine, c->tree, c->element, name, nameEnd, value);
}
bool DomCursor_setAttributeUInt64(EngineCore* engine, DomCursor* c, const uint8_t* name, const uint8_t* nameEnd,
                                  uint64_t value) {
    return DomTree_setUInt64Attribute(engine, c->tree, c->element, name, nameEnd, value);
}
bool DomCursor_setAttributeDouble(EngineCore* engine, DomCursor* c, const uint8_t* name, const uint8_t* nameEnd,
                                  double value) {
    return DomTree_setDoubleAttribute(engine, c->tree, c->element, name, nameEnd, value);
}
DomNodeRecord* DomCursor_findAttribute(EngineCore* engine, DomCursor* c, const uint8_t* name) {
    return DomTree_findAttribute(engine, c->tree, c->element, name, nullptr, 0);
}
void DomCursor_firstAttribute(EngineCore*, DomCursor* c, DomNodeRecord** attribute) {
    if (attribute) *attribute = reinterpret_cast<DomNodeRecord*>(Cursor_first(c));
}
// Steps from the attribute itself and does not use the cursor. After the last attribute the
// pointer becomes null, and a further call leaves it null.
void DomCursor_nextAttribute(EngineCore*, DomCursor*, DomNodeRecord** attribute) {
    if (attribute && *attribute)
        *attribute = reinterpret_cast<DomNodeRecord*>(reinterpret_cast<DomAttributeRecord*>(*attribute)->next);
}
// A visitor that returns false ends the walk, and the result is then false without an error raised
// here. The link is read after the visitor returns, so the attribute must still exist at that
// point.
bool DomCursor_forEachAttribute(EngineCore* engine, DomCursor* c, DomAttributeVisitor visitor, void* user) {
    if (!visitor) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    for (DomAttributeRecord* a = Cursor_first(c); a; a = a->next)
        if (!visitor(engine, reinterpret_cast<DomNodeRecord*>(a), user)) return false;
    return true;
}
uint32_t DomCursor_countAttributes(EngineCore*, DomCursor* c) {
    uint32_t count = 0;
    for (DomAttributeRecord* a = Cursor_first(c); a; a = a->next) ++count;
    return count;
}
// With two attributes and index 2, the index drops to 0 just as the list runs out, so the null
// pointer, not the index, signals out of range.
DomNodeRecord* DomCursor_getAttributeAt(EngineCore* engine, DomCursor* c, uint32_t index) {
    DomAttributeRecord* a = Cursor_first(c);
    for (; a && index; a = a->next) --index;
    if (!a) return Error_fail(engine, QU_ERR_OUT_OF_RANGE, nullptr);
    return reinterpret_cast<DomNodeRecord*>(a);
}

const MethodTable DomCursor_methods = {DomCursor_destroy, &DomCursor_typeRecord};
const ConstructorTable DomCursor_constructors = {nullptr, nullptr, DomCursor_construct};
const ClassTable DomCursor_classTable =
    ClassKit_table(ClassKit_instanceSize<DomCursor>, &DomCursor_methods, &DomCursor_constructors);

}  // namespace

// The size passed here must equal the one the construct function checks. The parameters may live
// on the stack because construction reads the tree from them and keeps no pointer to them.
DomCursor* DomCursor_create(EngineCore* engine, DomTree* tree) {
    DomCursorParams params{tree};
    return static_cast<DomCursor*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomCursorTypeId), &params, sizeof params));
}

// The entries are positional and must keep the order of the fields in DomCursorFunctions.
const DomCursorFunctions DomCursor_functions = {
    DomCursor_setAttributeString, DomCursor_setAttributeBool,   DomCursor_setAttributeInt64,
    DomCursor_setAttributeUInt64, DomCursor_setAttributeDouble, DomCursor_findAttribute,
    DomCursor_firstAttribute,     DomCursor_nextAttribute,      DomCursor_forEachAttribute,
    DomCursor_countAttributes,    DomCursor_getAttributeAt,
};

const TypeRecord DomCursor_typeRecord = ClassKit_class(kDomCursorTypeId, QU_TYPE_REF_COUNTED_OBJECT, &DomCursor_classTable,
                                                       {.publicTable = &DomCursor_functions});

}  // namespace qu
