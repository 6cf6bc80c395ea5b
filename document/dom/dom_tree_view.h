// DomTreeView (type 3055): a second tree object over the document of
// another tree. Every DomTree slot works on the source's document and pool;
// the view holds its source (which keeps the document alive), a context
// object, and a user object a caller attaches (IUserObjectHolder).
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kDomTreeViewTypeId = QU_TYPE_DOM_TREE_VIEW;

using ::DomTreeView;
using ::DomTreeViewParams;

bool DomTreeView_construct(EngineCore* engine, void* object, const void* params, uint64_t size);
void DomTreeView_destroy(EngineCore* engine, void* object);

// Slots 63 and 64 of a view.
bool DomTree_setViewContext(EngineCore* engine, DomTree* tree, void* object);
void* DomTree_getViewContext(EngineCore* engine, DomTree* tree);

// IEquatable: another view on the same source, or the source itself.
int32_t DomTreeView_equals(EngineCore* engine, void* object, void* other);
// IUserObjectHolder: the view holds one bound user object and names itself
// in its holder word; the caller's value is left alone.
bool DomTreeView_setUserObject(EngineCore* engine, void* object, UserObject* userObject);
UserObject* DomTreeView_getUserObject(EngineCore* engine, void* object);

extern const DomTreeMethods DomTreeView_methodTable;
extern const TypeRecord DomTreeView_typeRecord;

}  // namespace qu
