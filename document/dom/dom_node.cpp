// Node handles: the tree held, the node retained, and the declaration the
// namespace's extension chain has for the node cached beside it, so that
// interface queries, properties and the type id need no look-up each time.
#include "document/dom/dom_node.h"

#include <cstring>

#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/extension/dom_extension_chain.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_writer.h"

namespace qu {
namespace {

const DomExtensionChainMethods* Chain_methods(const DomExtensionChain* chain) {
    return reinterpret_cast<const DomExtensionChainMethods*>(chain->methods);
}

bool DomNode_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(DomNodeParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!params) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    DomNodeParams p;
    std::memcpy(&p, params, sizeof p);
    if (!p.tree) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* handle = static_cast<DomNode*>(object);
    handle->tree = static_cast<DomTree*>(RefCountedObject_retain(engine, p.tree));
    handle->node = nullptr;
    handle->chain = nullptr;
    handle->info = nullptr;
    if (!handle->tree) return false;
    if (p.node && !DomTree_retainNode(engine, handle->tree, p.node)) {
        RefCountedObject_release(engine, handle->tree);
        return false;
    }
    handle->node = p.node;
    DomNode_cacheInfo(engine, handle);
    return true;
}

void DomNode_destroy(EngineCore* engine, void* object) {
    auto* handle = static_cast<DomNode*>(object);
    if (handle->node) DomTree_releaseNode(engine, handle->tree, handle->node);
    RefCountedObject_release(engine, handle->tree);
    RefCountedObject_destroy(engine, object);
}

const IEquatableImplementation DomNode_equatable = {DomNode_equals};
const IPrintableImplementation DomNode_printable = {DomNode_print};
const uint8_t kServed = 1;  // IDomNode and IXPath: their tables are the interfaces' own

const void* DomNode_queryInterface(EngineCore* engine, uint32_t interfaceId, void* object, void**) {
    switch (interfaceId) {
        case QU_TYPE_IWAITABLE: return QU_INTERFACE_REFUSED;  // a handle has nothing to wait for
        case QU_TYPE_IEQUATABLE: return &DomNode_equatable;
        case QU_TYPE_IPRINTABLE: return &DomNode_printable;
        case QU_TYPE_IDOM_NODE:
        case QU_TYPE_IXPATH: return &kServed;
        default: break;
    }
    auto* handle = static_cast<DomNode*>(object);
    if (!handle || !handle->node || !handle->info) return nullptr;
    if (handle->node->kind == QU_DOM_ELEMENT)
        return Chain_methods(handle->chain)->queryElementInterface(
            engine, handle->chain, static_cast<const DomElementDescriptor*>(handle->info), interfaceId);
    if (handle->node->kind == QU_DOM_ATTRIBUTE)
        return Chain_methods(handle->chain)->queryAttributeInterface(
            engine, handle->chain, static_cast<const DomAttributeDescriptor*>(handle->info), interfaceId);
    return nullptr;
}

bool DomNode_findProperty(EngineCore* engine, void* object, uint32_t propertyId, const PropertyEntry** entry,
                          void** context) {
    auto* handle = static_cast<DomNode*>(object);
    if (!handle->node || !handle->info || handle->node->kind != QU_DOM_ELEMENT) return false;
    return Chain_methods(handle->chain)->findElementProperty(engine, handle->chain,
                                                             static_cast<const DomElementDescriptor*>(handle->info),
                                                             handle, propertyId, entry, context);
}

uint32_t DomNode_typeId(EngineCore* engine, const void* object) {
    auto* handle = static_cast<const DomNode*>(object);
    if (handle->node && handle->info) {
        if (handle->node->kind == QU_DOM_ELEMENT)
            return Chain_methods(handle->chain)->elementTypeId(engine, handle->chain,
                                                               static_cast<const DomElementDescriptor*>(handle->info));
        if (handle->node->kind == QU_DOM_ATTRIBUTE)
            return Chain_methods(handle->chain)->attributeTypeId(
                engine, handle->chain, static_cast<const DomAttributeDescriptor*>(handle->info));
    }
    return kDomNodeTypeId;
}

const DomNodeMethods DomNode_methods = {{DomNode_destroy, &DomNode_typeRecord}, DomNode_setNode};
const ConstructorTable DomNode_constructors = {nullptr, nullptr, DomNode_construct};
const ClassTable DomNode_classTable = {
    .instanceSize = ClassKit_instanceSize<DomNode>,
    .methodTable = &DomNode_methods.header,
    .constructorTable = &DomNode_constructors,
    .queryInterface = reinterpret_cast<QueryInterfaceFunction>(reinterpret_cast<void (*)()>(DomNode_queryInterface)),
    .findProperty = DomNode_findProperty,
    .dynamicTypeId = DomNode_typeId,
};

}  // namespace

DomNode* DomNode_create(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    DomNodeParams params{tree, node};
    return static_cast<DomNode*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomNodeTypeId), &params, sizeof params));
}

ObjectReference* DomNode_handOut(EngineCore* engine, DomTree* tree, DomNodeRecord* node) {
    DomNode* handle = DomNode_create(engine, tree, node);
    return handle ? Api_handOut(engine, handle) : nullptr;
}

bool DomNode_setNode(EngineCore* engine, DomNode* handle, DomNodeRecord* node) {
    if (!handle) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // The new node first: releasing the old one first would free a detached
    // node that the handle is set to again.
    if (node && !DomTree_retainNode(engine, handle->tree, node)) return false;
    DomNodeRecord* old = handle->node;
    handle->node = node;
    if (old) DomTree_releaseNode(engine, handle->tree, old);
    DomNode_cacheInfo(engine, handle);
    return true;
}

void DomNode_cacheInfo(EngineCore* engine, DomNode* handle) {
    handle->chain = nullptr;
    handle->info = nullptr;
    if (!handle->node) return;
    handle->chain = DomTree_getDefaultNamespace(engine, handle->tree, handle->node);
    if (!handle->chain) return;
    if (handle->node->kind == QU_DOM_ELEMENT)
        handle->info = DomExtensionChain_elementInfo(engine, handle->chain, handle->node);
    else if (handle->node->kind == QU_DOM_ATTRIBUTE)
        handle->info = DomExtensionChain_attributeInfo(engine, handle->chain, handle->node);
}

int32_t DomNode_equals(EngineCore* engine, void* handle, void* other) {
    if (!other || !Object_isInstanceOf(engine, other, TypeRegistry_find(engine, kDomNodeTypeId))) return 0;
    return static_cast<DomNode*>(handle)->node == static_cast<DomNode*>(other)->node ? 1 : 0;
}

bool DomNode_print(EngineCore* engine, void* object, TextPrinter* printer) {
    auto* handle = static_cast<DomNode*>(object);
    if (!printer) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!handle->node) return true;
    XmlWriterContext context{handle->tree, printer, nullptr, 0, 0, {}};
    bool ok = XmlWriter_writeElement(engine, handle->node, &context);
    TextPrinter_flush(engine, printer);
    return ok;
}

const TypeRecord DomNode_typeRecord =
    ClassKit_instanceQuerying(ClassKit_class(kDomNodeTypeId, QU_TYPE_REF_COUNTED_OBJECT, &DomNode_classTable));

}  // namespace qu
