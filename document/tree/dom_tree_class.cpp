// The DomTree class: its method table in slot order, its interfaces and
// type record.
#include <cstdarg>

#include "core/engine/core_services.h"
#include "core/type/class_kit.h"
#include "document/tree/dom_tree.h"
#include "document/diff/dom_diff.h"
#include "document/diff/dom_patch.h"
#include "document/dom/dom_tree_import.h"
#include "document/dom/dom_tree_print.h"
#include "document/xpath/dom_tree_query.h"

namespace qu {
namespace {

// Describes the tree to the type system. The type record leads to the class table, which joins the
// instance size, the constructors, the interface query and the method table, and the header of the
// method table points back to the type record. Interfaces are answered by address, with null for
// those the tree does not have. The history interface is one function that finds the tree's
// history among its listeners, so the tree keeps no separate answer for it here.
History* Tree_history(EngineCore* engine, void* owner) {
    return static_cast<History*>(DomTree_findHistory(engine, static_cast<DomTree*>(owner)));
}
// Whoever gets this table from the interface query must pass the tree itself as owner, because
// Tree_history casts it to DomTree unchecked.
const IHistoryOwnerImplementation DomTree_historyOwner = {Tree_history};

// Only the address matters: it is a non-null answer meaning yes. There are no functions behind it
// to call.
const uint8_t kIXPathServed = 1;

// Only a view has a context.
bool Tree_setViewContext(EngineCore*, DomTree*, void*) { return false; }
// Agrees with the setter, which refuses every context. Both exist so that slots 63 and 64 hold
// callable functions.
void* Tree_getViewContext(EngineCore*, DomTree*) { return nullptr; }

// IXPATH and IDOM_TREE share one answer, while printing and history get real tables. Any other id,
// such as that of the listener interface, falls through to nullptr.
const void* DomTree_queryInterface(EngineCore*, uint32_t interfaceId) {
    if (interfaceId == QU_TYPE_IXPATH || interfaceId == QU_TYPE_IDOM_TREE) return &kIXPathServed;
    if (interfaceId == QU_TYPE_IPRINTABLE) return &DomTree_printable;
    return interfaceId == QU_TYPE_IHISTORY_OWNER ? &DomTree_historyOwner : nullptr;
}

// Entries count by position, so the nullptr holds the second place open; without it the
// constructor with parameters would move into the wrong one.
const ConstructorTable DomTree_constructors = {DomTree_construct, nullptr, DomTree_constructWithParams};
// Only the interface query is named in the last argument; its other members keep their defaults.
const ClassTable DomTree_classTable = ClassKit_table(ClassKit_instanceSize<DomTree>, &DomTree_methodTable.header,
                                                     &DomTree_constructors, {.queryInterface = DomTree_queryInterface});

}  // namespace

// Entries are matched by position. Neighbours with the same signature, such as
// DomTree_insertBefore and DomTree_insertAfter, could be swapped without a compile error. The
// numbers count the header as slots 0 and 1, so DomTree_addListener is 2 and DomTree_importNode is
// 17. A new entry in the middle would shift all later ones.
const DomTreeMethods DomTree_methodTable = {
    {DomTree_destroy, &DomTree_typeRecord},
    DomTree_addListener,
    DomTree_removeListener,
    DomTree_getDocument,
    DomTree_allocString,
    DomTree_freeString,
    DomTree_registerNamespace,
    DomTree_createNamespaceNode,
    DomTree_declareNamespace,
    DomTree_forEachNamespaceDeclaration,
    DomTree_getDefaultNamespace,
    DomTree_createNode,
    DomTree_createElement,
    DomTree_createAttribute,
    DomTree_createEmptyAttribute,
    DomTree_createText,
    DomTree_importNode,  // 17
    DomTree_destroyNode,
    DomTree_retainNode,
    DomTree_releaseNode,
    DomTree_appendChild,
    DomTree_prependChild,
    DomTree_insertBefore,
    DomTree_insertAfter,
    DomTree_removeChild,
    DomTree_removeChildren,
    DomTree_setAttributeNode,
    DomTree_removeAttributeNode,
    DomTree_detachNode,
    DomTree_findAttribute,
    DomTree_setAttributeValue,
    DomTree_setTypedValue,
    DomTree_setValue,
    DomTree_setAttributeString,
    DomTree_setInt32Attribute,
    DomTree_setUInt32Attribute,
    DomTree_setInt64Attribute,
    DomTree_setUInt64Attribute,
    DomTree_setFloatAttribute,
    DomTree_setDoubleAttribute,
    DomTree_setBoolAttribute,
    DomTree_setColorAttribute,
    DomTree_getInt32Attribute,
    DomTree_getUInt32Attribute,
    DomTree_getInt64Attribute,
    DomTree_getUInt64Attribute,
    DomTree_getFloatAttribute,
    DomTree_getDoubleAttribute,
    DomTree_getBoolAttribute,
    DomTree_getColorAttribute,
    DomTree_getRectangle,
    DomTree_findChildElement,
    DomTree_countChildren,
    DomTree_getChild,
    DomTree_findOrCreateChildElement,
    DomTree_findChildByAttribute,
    DomTree_bindQueryStrings,  // 57
    DomTree_compileQuery,
    DomTree_compileQueryV,
    DomTree_countMatches,
    DomTree_countMatchesV,
    DomTree_removeAttributesByName,                                    // 62
    Tree_setViewContext,                                               // 63
    Tree_getViewContext,                                               // 64
    DomTree_createPatch,  // 65
    DomTree_checkPatch,
    DomTree_applyPatch,
    DomTree_diff,  // 68
    DomTree_applyChanges,
    DomTree_releaseChanges,
    DomTree_filterChanges,  // 71
    DomTree_newTreeFromNode,  // 72
    DomTree_collectChildTexts,
    DomTree_parse,  // 74
};

// Refers to the class table while the method table header refers back to this record. The circle
// works because only addresses are taken.
const TypeRecord DomTree_typeRecord = ClassKit_class(kDomTreeTypeId, QU_TYPE_REF_COUNTED_OBJECT, &DomTree_classTable);
// Gives no size, constructors or methods, so nothing in this record can create a listener.
const TypeRecord IDomTreeListener_typeRecord = ClassKit_interface(kDomTreeListenerTypeId, nullptr);

}  // namespace qu
