#include "document/dom/dom_media_object.h"

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_node.h"
#include "document/dom/dom_tree_import.h"
#include "document/tree/dom_tree.h"

namespace qu {
namespace {

bool isA(EngineCore* engine, void* object, uint32_t typeId) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    return object && type && Object_isInstanceOf(engine, object, type);
}

}  // namespace

bool DomMediaHandler_canStore(EngineCore* engine, MediaHandler*, void* object) {
    return isA(engine, object, kDomTreeTypeId) || isA(engine, object, kDomNodeTypeId);
}

DomTree* DomMediaHandler_treeToStore(EngineCore* engine, void* object, bool* copy) {
    *copy = false;
    if (isA(engine, object, kDomTreeTypeId)) return static_cast<DomTree*>(object);
    if (!isA(engine, object, kDomNodeTypeId)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND, static_cast<DomTree*>(nullptr));
    auto* handle = static_cast<DomNode*>(object);
    if (!handle->node) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomTree*>(nullptr));
    // A handle on the document stands for the whole tree.
    if (handle->node->kind == QU_DOM_DOCUMENT) return handle->tree;
    *copy = true;
    return DomTree_newTreeFromNode(engine, handle->node);
}

}  // namespace qu
