// DomTree (type 3020): the in-memory XML document. Node records live in
// per-kind cell pools of one document record; names are interned in the
// tree's string pool; listeners hear every edit of nodes that belong to
// the document. The slot functions follow the method table in order.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// Declares the operations on the document tree and a few inline helpers that view one node record
// as the record of its kind. Most operations are entered in DomTree_methodTable, while helpers
// such as DomTree_intern, DomTree_freeCell and DomTree_restoreAttributeNode can only be called by
// name. A node is first made by one of the create functions and then linked by an edit, so
// creating and linking can fail separately. Values travel as a TypedValue plus a separate type,
// because the value itself does not say which of its members is in use.
constexpr uint32_t kDomTreeTypeId = QU_TYPE_DOM_TREE;
constexpr uint32_t kDomTreeListenerTypeId = QU_TYPE_IDOM_TREE_LISTENER;
constexpr uint32_t kDomHistoryTypeId = QU_TYPE_DOM_HISTORY;
// 65535 is the largest number a uint16_t holds; one more would wrap to 0.
constexpr uint16_t kDomNodeCountMax = 0xFFFF;

using ::DomAttributeRecord;
using ::DomDocumentRecord;
using ::DomElementRecord;
using ::DomNamespaceRecord;
using ::DomNodeRecord;
using ::DomTextRecord;
using ::DomTree;
using ::DomTreeMethods;

// Views of a node record by kind.
inline DomElementRecord* Dom_element(DomNodeRecord* node) { return reinterpret_cast<DomElementRecord*>(node); }
// These casts test nothing. The caller must have checked node->kind, since the wrong view reads
// the fields of another record layout.
inline DomAttributeRecord* Dom_attribute(DomNodeRecord* node) { return reinterpret_cast<DomAttributeRecord*>(node); }
inline DomTextRecord* Dom_text(DomNodeRecord* node) { return reinterpret_cast<DomTextRecord*>(node); }
inline DomNamespaceRecord* Dom_namespace(DomNodeRecord* node) { return reinterpret_cast<DomNamespaceRecord*>(node); }
// Takes the address of a record that starts with the node header; a pointer into the middle of a
// record would compile just as well.
inline DomNodeRecord* Dom_node(void* record) { return static_cast<DomNodeRecord*>(record); }
// Elements and the document have children (the document's links are an element's).
inline bool Dom_hasChildList(const DomNodeRecord* node) {
    // A null node answers false, so a link can be tested without a null check before it.
    // Attributes, texts and namespace nodes answer false too.
    return node && (node->kind == QU_DOM_ELEMENT || node->kind == QU_DOM_DOCUMENT);
}
// The test to make before Dom_value, which casts without looking at the kind. Null answers false
// here as well.
inline bool Dom_hasValue(const DomNodeRecord* node) {
    return node && (node->kind == QU_DOM_ATTRIBUTE || node->kind == QU_DOM_TEXT);
}
// The value of an attribute or a text: both keep it at the same place.
inline TypedValue* Dom_value(DomNodeRecord* node) { return &reinterpret_cast<DomTextRecord*>(node)->value; }
// Reads the link with no test of its own: the node must be non-null and pass Dom_hasChildList,
// otherwise the bytes read are not a child link.
inline DomNodeRecord* Dom_firstChild(DomNodeRecord* node) { return Dom_element(node)->firstChild; }
// Takes the table from the object instead of naming DomTree_methodTable, so a derived tree is
// served by its own slots. Its table must begin with the layout of DomTreeMethods for this cast to
// hold.
inline const DomTreeMethods* DomTree_methods(const DomTree* tree) {
    return reinterpret_cast<const DomTreeMethods*>(tree->base.methods);
}

// Construction (also used by derived trees).
bool DomTree_construct(EngineCore* engine, void* object);
// Takes an untyped parameter block with its size. Both constructors share their leading arguments
// and go into the constructor table of the class, this one in the third place and the plain one in
// the first.
bool DomTree_constructWithParams(EngineCore* engine, void* object, const void* params, uint64_t size);
void DomTree_destroy(EngineCore* engine, void* object);

DomDocumentRecord* DomTree_getDocument(EngineCore* engine, DomTree* tree);
// The matching DomTree_freeString wants the length again, so whoever keeps the buffer must keep
// its length too.
uint8_t* DomTree_allocString(EngineCore* engine, DomTree* tree, uint32_t length);
void DomTree_freeString(EngineCore* engine, DomTree* tree, uint8_t* buffer, uint32_t length);
// Names go in as a begin and an end pointer. Neither this function nor DomTree_lookUp is a slot of
// the method table.
const uint8_t* DomTree_intern(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd);
const uint8_t* DomTree_lookUp(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd);

// Takes a finished DomName, where the more specific functions below take the bytes of a name or no
// name.
DomNodeRecord* DomTree_createNode(EngineCore* engine, DomTree* tree, uint8_t kind, DomName name);
DomNodeRecord* DomTree_createElement(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd);
// The type must describe the value passed with it: it decides which member is read, and a mismatch
// cannot be detected from the value.
DomNodeRecord* DomTree_createAttribute(EngineCore* engine, DomTree* tree, const uint8_t* name, const uint8_t* nameEnd,
                                       const TypedValue* value, uint8_t type);
DomNodeRecord* DomTree_createEmptyAttribute(EngineCore* engine, DomTree* tree, const uint8_t* name,
                                            const uint8_t* nameEnd);
DomNodeRecord* DomTree_createText(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd);
void DomTree_destroyNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// Returns whether the node was retained, so look at the result before relying on a later
// DomTree_releaseNode to balance it.
bool DomTree_retainNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
void DomTree_releaseNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// Frees a cell that was never linked anywhere (a creation that failed halfway).
void DomTree_freeCell(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// Frees the value's text when it is a STRING_REF, leaving the node EMPTY.
void DomTree_freeValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node);

// Listener registry (dom_listeners.cpp).
bool DomTree_addListener(EngineCore* engine, DomTree* tree, void* listener, DomNodeRecord* scope, uint8_t owned);
// Identifies the listener by its pointer alone; the scope given when it was added is not part of
// the call.
bool DomTree_removeListener(EngineCore* engine, DomTree* tree, void* listener);
// Returns an untyped pointer, which the history owner interface of the class casts to History.
void* DomTree_findHistory(EngineCore* engine, DomTree* tree);
// Detaches every listener (the tree's destruction).
void DomTree_dropListeners(EngineCore* engine, DomTree* tree);

// Namespaces (dom_namespaces.cpp).
DomExtensionChain* DomTree_registerNamespace(EngineCore* engine, DomTree* tree, const uint8_t* uri);
DomNodeRecord* DomTree_createNamespaceNode(EngineCore* engine, DomTree* tree);
// Prefix and URI come without an end pointer, unlike element and attribute names, so the texts
// must mark their own end.
DomNodeRecord* DomTree_declareNamespace(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* prefix,
                                        const uint8_t* uri);
bool DomTree_forEachNamespaceDeclaration(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                         DomNamespaceCallback callback, void* user);
// Yields the same chain type as DomTree_registerNamespace, so a namespace is handled by its chain
// and not by its URI text.
DomExtensionChain* DomTree_getDefaultNamespace(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// Gives a prefix tree's cells back, and destroys the registry's chains.
void DomTree_freePrefixTree(EngineCore* engine, DomTree* tree, DomNamespaceRecord* node);
void DomTree_destroyRegistry(EngineCore* engine, DomTree* tree);

// Edits (dom_edits.cpp).
void DomTree_appendChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child);
// Like the other linking edits it returns nothing, so the call gives no result that tells whether
// the link was made.
void DomTree_prependChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child);
// No parent is passed here or to DomTree_insertAfter. It can only come from the reference, which
// therefore has to be linked already.
void DomTree_insertBefore(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node);
void DomTree_insertAfter(EngineCore* engine, DomTree* tree, DomNodeRecord* reference, DomNodeRecord* node);
void DomTree_removeChild(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, DomNodeRecord* child);
void DomTree_removeChildren(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
// Links an attribute node that exists already. To go from a name and a value in one call, use
// DomTree_setAttributeValue.
void DomTree_setAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* attribute);
void DomTree_removeAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element, DomNodeRecord* attribute);
// Needs only the node, while DomTree_removeChild and DomTree_removeAttributeNode also have the
// caller name the owner.
void DomTree_detachNode(EngineCore* engine, DomTree* tree, DomNodeRecord* node);
DomNodeRecord* DomTree_findAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                     const uint8_t* nameEnd, uint8_t byId);
bool DomTree_setAttributeValue(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                               const uint8_t* nameEnd, const TypedValue* value, uint8_t type);
// Works on the node that holds the value, not on an element and a name; Dom_hasValue tells which
// kinds have one.
bool DomTree_setTypedValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const TypedValue* value,
                           uint8_t type);
bool DomTree_setValue(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const uint8_t* text,
                      const uint8_t* textEnd);
bool DomTree_setAttributeString(EngineCore* engine, DomTree* tree, DomNodeRecord* element, const uint8_t* name,
                                const uint8_t* nameEnd, const uint8_t* value, const uint8_t* valueEnd);
// Puts an attribute back right after `preceding` (first when NULL), with the
// set-attribute callbacks: what undoing a removal needs to keep the order.
void DomTree_restoreAttributeNode(EngineCore* engine, DomTree* tree, DomNodeRecord* element,
                                  DomNodeRecord* attribute, DomNodeRecord* preceding);

// Typed attributes and child lookups (dom_attributes.cpp, dom_children.cpp).
bool DomTree_setInt32Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, int32_t);
bool DomTree_setUInt32Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint32_t);
bool DomTree_setInt64Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, int64_t);
bool DomTree_setUInt64Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint64_t);
bool DomTree_setFloatAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, float);
bool DomTree_setDoubleAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, double);
// Pass 0 or 1. A stored byte such as 2 would equal neither the text "true" nor "false" in
// TypedValue_equals.
bool DomTree_setBoolAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint8_t);
// A color has the same C type as an unsigned number, so the compiler will not notice a mix-up with
// DomTree_setUInt32Attribute.
bool DomTree_setColorAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint32_t);
// The getters return the bare value with no success flag beside it, unlike the setters, which
// return bool.
int32_t DomTree_getInt32Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, int32_t);
uint32_t DomTree_getUInt32Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint32_t);
int64_t DomTree_getInt64Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, int64_t);
uint64_t DomTree_getUInt64Attribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint64_t);
float DomTree_getFloatAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, float);
double DomTree_getDoubleAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, double);
bool DomTree_getBoolAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, bool);
uint32_t DomTree_getColorAttribute(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, uint32_t);
// One result covers all four outputs, so use none of them unless it is true.
bool DomTree_getRectangle(EngineCore* engine, DomTree* tree, DomNodeRecord* element, float* x, float* y, float* width,
                          float* height);
DomNodeRecord* DomTree_findChildElement(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                                        uint8_t fromFirst);
uint32_t DomTree_countChildren(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name, uint8_t byId);
// For a count to bound the index, DomTree_countChildren must be asked with the same name and byId.
DomNodeRecord* DomTree_getChild(EngineCore* engine, DomTree* tree, DomNodeRecord* node, const char* name,
                                uint32_t index, uint8_t byId);
// The result alone does not tell a found child from a new one; that is what the created output is
// for.
DomNodeRecord* DomTree_findOrCreateChildElement(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                                const char* name, uint8_t* created, uint8_t append);
DomNodeRecord* DomTree_findChildByAttribute(EngineCore* engine, DomTree* tree, DomNodeRecord* node,
                                            const uint8_t* name, const uint8_t* nameEnd, const uint8_t* value,
                                            const uint8_t* valueEnd);
// Has no tree parameter although it fills a slot of the tree's table, so it can only work from the
// node and the buffer.
bool DomTree_collectChildTexts(EngineCore* engine, DomNodeRecord* node, ByteBuffer* buffer);

// The extern is needed: a const object at namespace scope is otherwise private to its source file,
// and the definitions could not be reached from elsewhere.
extern const DomTreeMethods DomTree_methodTable;
extern const TypeRecord DomTree_typeRecord;
extern const TypeRecord IDomTreeListener_typeRecord;

}  // namespace qu
