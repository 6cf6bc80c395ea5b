// Tree edits and value changes. Each notifying operation runs in a DomEdit
// frame: will-callback, the change, did-callback; operations nested in
// another (the removal inside an append) reuse its attach state.
#include <cstring>

#include "core/engine/core_services.h"
#include "document/tree/dom_notify.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

using L = IDomTreeListenerFunctions;

// Attributes are kept in their own list under an owner, and a document node is not placed under a
// parent, so neither may enter a child list.
bool Linkable(const DomNodeRecord* parent, const DomNodeRecord* child) {
    return Dom_hasChildList(parent) && child && child != parent && child->kind != QU_DOM_ATTRIBUTE &&
           child->kind != QU_DOM_DOCUMENT;
}

// Builds the value of a text in `out` (a copy in the tree's memory for more
// than 15 bytes); false when that memory cannot be had.
bool Value_make(EngineCore* engine, DomTree* tree, const uint8_t* text, uint64_t length, TypedValue* out,
                uint8_t* type) {
    *out = TypedValue{};
    // Null text and zero length are the same value, kDocEmpty, and need no memory.
    if (!text || length == 0) {
        *type = kDocEmpty;
        return true;
    }
    if (length <= kDocInlineMax) {
        TypedValue_setInline(out, text, uint32_t(length));
        *type = kDocStringInline;
        return true;
    }
    // The limit leaves room for the closing zero: length + 1 must still fit in 32 bits.
    if (length > UINT32_MAX - 1) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    uint8_t* copy = DomTree_allocString(engine, tree, uint32_t(length));
    if (!copy) return false;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    out->ref.text = copy;
    out->ref.length = uint32_t(length);
    *type = kDocStringRef;
    return true;
}

// A null end means the text is zero-terminated; null text counts as length 0, whatever the end is.
uint64_t Text_length(const uint8_t* text, const uint8_t* end) {
    if (!text) return 0;
    return end ? uint64_t(end - text) : std::strlen(reinterpret_cast<const char*>(text));
}

// Takes over the value, including any string it refers to. The old value is freed first, while the
// node's type still describes it; overwriting first would lose the old string.
void Value_store(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const TypedValue& value, uint8_t type) {
    DomTree_freeValue(engine, tree, node);
    *Dom_value(node) = value;
    node->valueType = type;
}

// Sets the text of a node no one hears about (a new detached attribute).
bool Value_setQuietly(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* text, uint64_t length) {
    TypedValue value;
    uint8_t type;
    // The value is complete before the node is touched, so a failure leaves the node as it was.
    if (!Value_make(engine, tree, text, length, &value, &type)) return false;
    Value_store(engine, tree, node, value, type);
    return true;
}

// The removal from the old parent inside a move. A move out of the
// document into a detached subtree runs without a frame of its own (no one
// hears the detached side), so this removal finds its own attach state and
// listeners, the history among them, still hear the node leave.
void Child_leaveParent(EngineCore* engine, DomTree* tree, DomNodeRecord* child) {
    DomTree_removeChild(engine, tree, child->parent, child);
}

// Returns the address of the pointer that leads to the attribute, be it the element's head or a
// predecessor's next, so callers can unlink without a special case for the first one. Null means
// the attribute is not in this element's list.
DomAttributeRecord** Attribute_link(DomNodeRecord* element, DomAttributeRecord* attribute) {
    DomAttributeRecord** link = &Dom_element(element)->firstAttribute;
    while (*link && *link != attribute) link = &(*link)->next;
    return *link ? link : nullptr;
}

// Links a detached attribute after `after` (first when NULL, last when
// `after` is no attribute of the element), replacing its namesakes.
void Attribute_attach(EngineCore* engine, DomTree* tree, DomEdit& edit, DomNodeRecord* element,
                      DomAttributeRecord* attribute, DomAttributeRecord* after, bool atEnd) {
    DomElementRecord* e = Dom_element(element);
    // After a removal the link stays where it is, because it already points at the successor; it
    // advances only past attributes with other names.
    for (DomAttributeRecord** link = &e->firstAttribute; *link;) {
        DomAttributeRecord* old = *link;
        if (old->name != attribute->name) {
            link = &old->next;
            continue;
        }
        auto* oldNode = reinterpret_cast<DomNodeRecord*>(old);
        edit.will<&L::willRemoveAttribute>(element, element, oldNode);
        // The anchor itself is being replaced, so its position is lost and the new attribute goes
        // last. With x, y in the list, attaching a new x after the old x gives y, x.
        if (after == old) after = nullptr, atEnd = true;
        *link = old->next;
        old->next = nullptr;
        old->owner = nullptr;
        // The old attribute is already unlinked but still exists, so listeners can read it; it is
        // destroyed after this call.
        edit.did<&L::didRemoveAttribute>(element, uint8_t(1), element, oldNode);
        DomTree_destroyNode(engine, tree, oldNode);
    }
    DomAttributeRecord** link = &e->firstAttribute;
    if (atEnd) {
        while (*link) link = &(*link)->next;
    } else if (after) {
        // The anchor is searched for rather than trusted to be in the list, as it may belong to
        // another element or have been removed. Without the check the attribute could be linked
        // into a foreign list.
        DomAttributeRecord** at = Attribute_link(element, after);
        if (at) link = &after->next;
        else while (*link) link = &(*link)->next;
    }
    attribute->next = *link;
    *link = attribute;
    attribute->owner = element;
}

// The frame is handed on to Attribute_attach so that the removal of namesakes is reported between
// the will and did calls of this one operation.
void Attribute_set(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* node,
                   DomAttributeRecord* after, bool atEnd) {
    DomAttributeRecord* attribute = Dom_attribute(node);
    DomEdit edit(engine, tree, element);
    edit.will<&L::willSetAttribute>(element, element, node);
    // An attribute has a single next pointer, so it must leave its old owner before it is linked
    // again. The owner is read after the will-callback and thus reflects a move made by a
    // listener.
    if (DomNodeRecord* owner = attribute->owner) DomTree_removeAttributeNode(engine, tree, owner, node);
    Attribute_attach(engine, tree, edit, element, attribute, after, atEnd);
    edit.did<&L::didSetAttribute>(element, uint8_t(1), element, node);
}

// Appends a new, detached attribute with the set-attribute callbacks.
void Attribute_appendNew(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* node) {
    // No namesakes are searched for and the new node's next is not set: callers must have found
    // the name absent and pass a freshly created attribute.
    DomEdit edit(engine, tree, element);
    edit.will<&L::willSetAttribute>(element, element, node);
    DomAttributeRecord** link = &Dom_element(element)->firstAttribute;
    while (*link) link = &(*link)->next;
    *link = Dom_attribute(node);
    Dom_attribute(node)->owner = element;
    edit.did<&L::didSetAttribute>(element, uint8_t(1), element, node);
}

// Compares pointers, not characters, so the name must be an id obtained from the same tree.
DomNodeRecord* Attribute_named(DomNodeRecord* element, DomName name) {
    for (DomAttributeRecord* a = Dom_element(element)->firstAttribute; a; a = a->next)
        if (a->name == name) return reinterpret_cast<DomNodeRecord*>(a);
    return nullptr;
}

}  // namespace

namespace {

// Before and After are relative to the reference node; First and Last ignore it.
enum class Place { First, Last, Before, After };

// One insertion: the node leaves its old parent inside the same notification
// and is linked where `place` says, reckoned after it left.
void Child_insert(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* node, Place place,
                  DomNodeRecord* reference) {
    DomEdit edit(engine, tree, parent);
    edit.will<&L::willInsertChild>(parent, parent, node);
    // The neighbours must be computed after this. When C is appended to A, B, C again, lastChild
    // would otherwise be C itself and the node would be linked to itself; once it has left,
    // lastChild is B.
    if (node->parent) Child_leaveParent(engine, tree, node);
    DomElementRecord* p = Dom_element(parent);
    DomNodeRecord* prev = place == Place::First    ? nullptr
                          : place == Place::Last   ? p->lastChild
                          : place == Place::Before ? reference->prev
                                                   : reference;
    // Everything follows from prev. Inserting before the first child gives a null prev, and next
    // then becomes firstChild, which is the reference itself.
    DomNodeRecord* next = prev ? prev->next : p->firstChild;
    node->parent = parent;
    node->prev = prev;
    node->next = next;
    // A missing neighbour means the node is now at that end, so the parent's firstChild or
    // lastChild has to be updated in its place.
    if (prev) prev->next = node;
    else p->firstChild = node;
    if (next) next->prev = node;
    else p->lastChild = node;
    edit.did<&L::didInsertChild>(parent, uint8_t(1), parent, node);
}

}  // namespace

// A pair that cannot be linked is ignored without an error or a callback. A child that sits
// elsewhere in the tree is moved, and one already under this parent goes to the end.
void DomTree_appendChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child) {
    if (tree && Linkable(parent, child)) Child_insert(engine, tree, parent, child, Place::Last, nullptr);
}

void DomTree_prependChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child) {
    if (tree && Linkable(parent, child)) Child_insert(engine, tree, parent, child, Place::First, nullptr);
}

// A node cannot be its own reference: it would leave the list first and then be looked for there.
// That case changes nothing.
void DomTree_insertBefore(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node) {
    if (tree && reference && reference != node && Linkable(reference->parent, node))
        Child_insert(engine, tree, reference->parent, node, Place::Before, reference);
}

void DomTree_insertAfter(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node) {
    if (tree && reference && reference != node && Linkable(reference->parent, node))
        Child_insert(engine, tree, reference->parent, node, Place::After, reference);
}

// The child is unlinked but not destroyed, so it can be linked again or destroyed by the caller.
// If it is not under the given parent, nothing happens and no listener is called.
void DomTree_removeChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child) {
    if (!tree || !child || !parent || child->parent != parent) return;
    DomEdit edit(engine, tree, parent);
    // Listeners are called while the child is still in place, so they can read its siblings and
    // position.
    edit.will<&L::willRemoveChild>(parent, parent, child);
    DomElementRecord* p = Dom_element(parent);
    if (child->prev) child->prev->next = child->next;
    else p->firstChild = child->next;
    if (child->next) child->next->prev = child->prev;
    else p->lastChild = child->prev;
    // The child no longer knows its parent from here on, which is why the did-callback is given
    // the parent separately.
    child->parent = child->prev = child->next = nullptr;
    edit.did<&L::didRemoveChild>(parent, uint8_t(1), parent, child);
}

void DomTree_setAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* attribute) {
    if (!tree || !element || element->kind != QU_DOM_ELEMENT || !attribute || attribute->kind != QU_DOM_ATTRIBUTE)
        return;
    // An attribute that already belongs to the element keeps its place in the list.
    if (Dom_attribute(attribute)->owner == element) return;
    Attribute_set(engine, tree, element, attribute, nullptr, true);
}

// Unlike DomTree_setAttributeNode, this puts the attribute at a given place: directly after the
// preceding one, or first when that is null. Restoring b with preceding a into a, c gives a, b, c.
void DomTree_restoreAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element,
                                  DomNodeRecord* attribute, DomNodeRecord* preceding) {
    if (!tree || !element || element->kind != QU_DOM_ELEMENT || !attribute || attribute->kind != QU_DOM_ATTRIBUTE)
        return;
    if (Dom_attribute(attribute)->owner == element) return;
    Attribute_set(engine, tree, element, attribute, preceding ? Dom_attribute(preceding) : nullptr, false);
}

void DomTree_removeAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element,
                                 DomNodeRecord* attribute) {
    if (!tree || !element || element->kind != QU_DOM_ELEMENT || !attribute) return;
    // Looked up before the frame opens, so an attribute that is not in this element's list causes
    // no callbacks.
    DomAttributeRecord** link = Attribute_link(element, Dom_attribute(attribute));
    if (!link) return;
    DomEdit edit(engine, tree, element);
    edit.will<&L::willRemoveAttribute>(element, element, attribute);
    link = Attribute_link(element, Dom_attribute(attribute));  // a listener may have moved it
    if (link) {
        *link = Dom_attribute(attribute)->next;
        Dom_attribute(attribute)->next = nullptr;
        Dom_attribute(attribute)->owner = nullptr;
    }
    edit.did<&L::didRemoveAttribute>(element, uint8_t(1), element, attribute);
}

// Attributes record an owner and other nodes a parent, hence the two branches. A document node or
// a node that is already detached is left alone.
void DomTree_detachNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    if (!tree || !node) return;
    if (node->kind == QU_DOM_ATTRIBUTE) {
        if (DomNodeRecord* owner = Dom_attribute(node)->owner) DomTree_removeAttributeNode(engine, tree, owner, node);
    } else if (node->kind != QU_DOM_DOCUMENT && node->parent) {
        DomTree_removeChild(engine, tree, node->parent, node);
    }
}

// With byId set, the name is used as the id and nameEnd is ignored. The plain lookup returns null
// for a name without an id, and no list is walked then.
DomNodeRecord* DomTree_findAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                     const uint8_t* nameEnd, uint8_t byId) {
    if (!tree || !element || element->kind != QU_DOM_ELEMENT || !name) return nullptr;
    DomName id = byId ? name : DomTree_lookUp(engine, tree, name, nameEnd);
    return id ? Attribute_named(element, id) : nullptr;
}

// The new value is built before the old one is freed, so a failed allocation leaves the old value
// in the node. The did-callback still runs, with 0 as its result, so the will-callback always gets
// its counterpart.
bool DomTree_setValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* text,
                      const uint8_t* textEnd) {
    if (!tree || !Dom_hasValue(node)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    uint64_t length = Text_length(text, textEnd);
    DomEdit edit(engine, tree, node);
    edit.will<&L::willChangeValue>(node, node);
    TypedValue value;
    uint8_t type;
    bool ok = Value_make(engine, tree, text, length, &value, &type);
    if (ok) Value_store(engine, tree, node, value, type);
    edit.did<&L::didChangeValue>(node, uint16_t(ok), node);
    return ok;
}

bool DomTree_setTypedValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const TypedValue* value,
                           uint8_t type) {
    if (!tree || !Dom_hasValue(node)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // A string reference points at memory of the caller, so it goes through DomTree_setValue,
    // which gives the node its own copy. The stored type may differ: a 4-byte reference ends up as
    // kDocStringInline.
    if (type == kDocStringRef) {
        if (!value) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        const uint8_t* text = value->ref.text;
        return DomTree_setValue(engine, tree, node, text, text ? text + value->ref.length : nullptr);
    }
    // Copied before the listeners run and the old value is freed, so the source may be the node's
    // own value. A null value stores a zeroed one under the given type.
    TypedValue copy = value ? *value : TypedValue{};
    DomEdit edit(engine, tree, node);
    edit.will<&L::willChangeValue>(node, node);
    Value_store(engine, tree, node, copy, type);
    edit.did<&L::didChangeValue>(node, uint16_t(1), node);
    return true;
}

bool DomTree_setAttributeString(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                const uint8_t* nameEnd, const uint8_t* value, const uint8_t* valueEnd) {
    if (!tree || !element || element->kind != QU_DOM_ELEMENT) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    DomName id = DomTree_intern(engine, tree, name, nameEnd);
    if (!id) return false;
    // An existing attribute keeps its node and place, and listeners hear a value change instead of
    // a new attribute.
    if (DomNodeRecord* existing = Attribute_named(element, id))
        return DomTree_setValue(engine, tree, existing, value, valueEnd);
    DomNodeRecord* attribute = DomTree_createNode(engine, tree, QU_DOM_ATTRIBUTE, id);
    if (!attribute) return false;
    // The value is set before the attribute is linked, so the will-callback already sees it. On
    // failure the node has no value and no links, and giving back its cell is enough.
    if (!Value_setQuietly(engine, tree, attribute, value, Text_length(value, valueEnd))) {
        DomTree_freeCell(engine, tree, attribute);
        return false;
    }
    Attribute_appendNew(engine, tree, element, attribute);
    return true;
}

// String references take the route of DomTree_setAttributeString so that the tree makes its own
// copy; other types are stored as they are, with the same choice between changing an existing
// attribute and appending a new one.
bool DomTree_setAttributeValue(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, const TypedValue* value, uint8_t type) {
    if (type == kDocStringRef) {
        if (!value) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        const uint8_t* text = value->ref.text;
        return DomTree_setAttributeString(engine, tree, element, name, nameEnd, text,
                                          text ? text + value->ref.length : nullptr);
    }
    if (!tree || !element || element->kind != QU_DOM_ELEMENT) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    DomName id = DomTree_intern(engine, tree, name, nameEnd);
    if (!id) return false;
    if (DomNodeRecord* existing = Attribute_named(element, id))
        return DomTree_setTypedValue(engine, tree, existing, value, type);
    DomNodeRecord* attribute = DomTree_createNode(engine, tree, QU_DOM_ATTRIBUTE, id);
    if (!attribute) return false;
    *Dom_value(attribute) = value ? *value : TypedValue{};
    // Written directly, without Value_store, because a node just created has no old value to free
    // and no listener to tell.
    attribute->valueType = type;
    Attribute_appendNew(engine, tree, element, attribute);
    return true;
}

}  // namespace qu
