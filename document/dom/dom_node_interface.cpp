// IDomNode: navigation and edits through node handles. Navigation passes
// over namespace declarations, which applications never see; each edit
// runs its checks in a fixed order, so that a caller learns the first
// thing wrong with it, before the tree is touched.
#include <cstring>

#include "base/charset/utf8_argument.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_interfaces.h"
#include "document/dom/dom_node.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

DomNode* Node_of(ApiCall& call, ObjectReference* reference) {
    return call ? DomInterface_node(call.engine(), reference, QU_ERR_NOT_SUPPORTED) : nullptr;
}

bool Placeable(const DomNodeRecord* node) {
    return node->kind == QU_DOM_TEXT || node->kind == QU_DOM_NAMESPACE || node->kind == QU_DOM_ELEMENT;
}

// Whether `node` is `at` or one of its ancestors.
bool Encloses(const DomNodeRecord* node, const DomNodeRecord* at) {
    for (; at; at = at->parent)
        if (at == node) return true;
    return false;
}

DomNodeRecord* Visible(DomNodeRecord* node, bool forward) {
    while (node && node->kind == QU_DOM_NAMESPACE) node = forward ? node->next : node->prev;
    return node;
}

ObjectReference* Related(ObjectReference* handle, ObjectReference* reference,
                         DomNodeRecord* (*step)(DomNodeRecord* node)) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return nullptr;
    DomNodeRecord* related = step(node->node);
    return related ? DomNode_handOut(call.engine(), node->tree, related) : nullptr;
}

DomNodeRecord* First_child(DomNodeRecord* node) {
    return Dom_hasChildList(node) ? Visible(Dom_element(node)->firstChild, true) : nullptr;
}
DomNodeRecord* Last_child(DomNodeRecord* node) {
    return Dom_hasChildList(node) ? Visible(Dom_element(node)->lastChild, false) : nullptr;
}
DomNodeRecord* Parent(DomNodeRecord* node) {
    return node->kind == QU_DOM_TEXT || node->kind == QU_DOM_ELEMENT ? node->parent : nullptr;
}
DomNodeRecord* Next_sibling(DomNodeRecord* node) {
    return node->kind == QU_DOM_TEXT || node->kind == QU_DOM_ELEMENT ? Visible(node->next, true) : nullptr;
}
DomNodeRecord* Previous_sibling(DomNodeRecord* node) {
    return node->kind == QU_DOM_TEXT || node->kind == QU_DOM_ELEMENT ? Visible(node->prev, false) : nullptr;
}

ObjectReference* IDomNode_getFirstChild(ObjectReference* h, ObjectReference* r) { return Related(h, r, First_child); }
ObjectReference* IDomNode_getLastChild(ObjectReference* h, ObjectReference* r) { return Related(h, r, Last_child); }
ObjectReference* IDomNode_getParent(ObjectReference* h, ObjectReference* r) { return Related(h, r, Parent); }
ObjectReference* IDomNode_getNextSibling(ObjectReference* h, ObjectReference* r) { return Related(h, r, Next_sibling); }
ObjectReference* IDomNode_getPreviousSibling(ObjectReference* h, ObjectReference* r) {
    return Related(h, r, Previous_sibling);
}

ObjectReference* IDomNode_getTree(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    return node ? ReferenceTable_makeReference(call.engine(), node->tree, kReferenceExternal) : nullptr;
}

uint32_t IDomNode_getType(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return 0;
    switch (node->node->kind) {
        case QU_DOM_ELEMENT: return QU_DOM_TYPE_ELEMENT;
        case QU_DOM_ATTRIBUTE: return QU_DOM_TYPE_ATTRIBUTE;
        case QU_DOM_TEXT: return QU_DOM_TYPE_TEXT;
        case QU_DOM_DOCUMENT: return QU_DOM_TYPE_DOCUMENT;
        default: return call.fail(QU_ERR_NOT_SUPPORTED, 0u);
    }
}

bool IDomNode_getName(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                      MemoryStreamParams* output) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    const char* name = "";
    switch (node->node->kind) {
        case QU_DOM_ELEMENT: name = reinterpret_cast<const char*>(Dom_element(node->node)->name); break;
        case QU_DOM_ATTRIBUTE: name = reinterpret_cast<const char*>(Dom_attribute(node->node)->name); break;
        case QU_DOM_TEXT: name = "#text"; break;
        case QU_DOM_DOCUMENT: name = "#document"; break;
        default: break;
    }
    return Utf8Argument_encode(call.engine(), reinterpret_cast<const uint8_t*>(name),
                               uint32_t(std::strlen(name)), charset, output);
}

bool IDomNode_getValue(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                       MemoryStreamParams* output) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    if (!Dom_hasValue(node->node)) return call.fail(QU_ERR_NOT_SUPPORTED);
    char buffer[kDocTextBuffer];
    uint32_t length = 0;
    const uint8_t* text = TypedValue_toText(call.engine(), Dom_value(node->node), node->node->valueType, &length, buffer);
    static const uint8_t kEmpty = 0;
    return Utf8Argument_encode(call.engine(), text ? text : &kEmpty, text ? length : 0, charset, output);
}

ObjectReference* IDomNode_getAttribute(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                       const MemoryStreamParams* name) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return nullptr;
    EngineCore* engine = call.engine();
    Utf8Argument text(engine, charset, name, true);
    if (!text || node->node->kind != QU_DOM_ELEMENT) return nullptr;
    DomNodeRecord* attribute = DomTree_findAttribute(engine, node->tree, node->node, text.bytes(), text.end(), 0);
    return attribute ? DomNode_handOut(engine, node->tree, attribute) : nullptr;
}

// The argument of an edit: a handle on a node of this node's tree.
DomNode* Argument_of(ApiCall& call, const DomNode* node, ObjectReference* reference) {
    DomNode* argument = DomInterface_node(call.engine(), reference, QU_ERR_INVALID_OBJECT_KIND);
    if (!argument) return nullptr;
    if (argument->tree != node->tree) return call.fail(QU_ERR_INVALID_ARGUMENT, static_cast<DomNode*>(nullptr));
    return argument;
}

bool IDomNode_appendChild(ObjectReference* handle, ObjectReference* reference, ObjectReference* childReference) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    DomNode* child = Argument_of(call, node, childReference);
    if (!child) return false;
    if (!Dom_hasChildList(node->node)) return call.fail(QU_ERR_NOT_SUPPORTED);
    if (!Placeable(child->node)) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    if (Encloses(child->node, node->node)) return call.fail(QU_ERR_INVALID_STATE);
    DomTree_appendChild(call.engine(), node->tree, node->node, child->node);
    return CoreServices_getError(call.engine(), nullptr) == QU_ERR_NONE;
}

bool Sibling_insert(ObjectReference* handle, ObjectReference* reference, ObjectReference* newReference, bool after) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    DomNode* inserted = Argument_of(call, node, newReference);
    if (!inserted) return false;
    if (!Placeable(node->node)) return call.fail(QU_ERR_NOT_SUPPORTED);
    if (!Placeable(inserted->node)) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    if (Encloses(inserted->node, node->node) || !node->node->parent) return call.fail(QU_ERR_INVALID_STATE);
    (after ? DomTree_insertAfter : DomTree_insertBefore)(call.engine(), node->tree, node->node, inserted->node);
    return CoreServices_getError(call.engine(), nullptr) == QU_ERR_NONE;
}

bool IDomNode_insertAfter(ObjectReference* h, ObjectReference* r, ObjectReference* n) {
    return Sibling_insert(h, r, n, true);
}
bool IDomNode_insertBefore(ObjectReference* h, ObjectReference* r, ObjectReference* n) {
    return Sibling_insert(h, r, n, false);
}

bool IDomNode_setAttributeNode(ObjectReference* handle, ObjectReference* reference, ObjectReference* attribute) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    DomNode* argument = Argument_of(call, node, attribute);
    if (!argument) return false;
    if (node->node->kind != QU_DOM_ELEMENT) return call.fail(QU_ERR_NOT_SUPPORTED);
    if (argument->node->kind != QU_DOM_ATTRIBUTE) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    DomTree_setAttributeNode(call.engine(), node->tree, node->node, argument->node);
    return CoreServices_getError(call.engine(), nullptr) == QU_ERR_NONE;
}

bool IDomNode_detach(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    DomNode* node = Node_of(call, reference);
    if (!node) return false;
    uint8_t kind = node->node->kind;
    if (kind != QU_DOM_ATTRIBUTE && kind != QU_DOM_TEXT && kind != QU_DOM_ELEMENT)
        return call.fail(QU_ERR_NOT_SUPPORTED);
    DomTree_detachNode(call.engine(), node->tree, node->node);
    return CoreServices_getError(call.engine(), nullptr) == QU_ERR_NONE;
}

}  // namespace

DomNode* DomInterface_node(EngineCore* engine, ObjectReference* reference, uint32_t code) {
    void* object = Api_resolveObject(engine, reference);
    if (!object) return nullptr;
    if (!Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kDomNodeTypeId)))
        return Error_fail(engine, code, static_cast<DomNode*>(nullptr));
    auto* node = static_cast<DomNode*>(object);
    return node->node ? node : Error_fail(engine, code, static_cast<DomNode*>(nullptr));
}

const IDomNodeFunctions IDomNode_functions = {
    IDomNode_getTree,         IDomNode_getType,       IDomNode_getName,         IDomNode_getValue,
    IDomNode_getFirstChild,   IDomNode_getLastChild,  IDomNode_getParent,       IDomNode_getNextSibling,
    IDomNode_getPreviousSibling, IDomNode_getAttribute, IDomNode_appendChild,   IDomNode_appendChild,
    IDomNode_insertAfter,     IDomNode_insertBefore,  IDomNode_setAttributeNode, IDomNode_detach,
};
const TypeRecord IDomNode_typeRecord = ClassKit_interface(kIDomNodeTypeId, &IDomNode_functions);

}  // namespace qu
