// A view runs the DomTree slots on its source's document: its table is the
// tree's with its own destructor and view-context slots. The context and
// user-object words are exchanged by compare-and-swap, so that threads
// sharing a view never release one object twice; attaching a user object
// also takes the document's mutex, to keep the holder words in step.
#include "document/dom/dom_tree_view.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/thread/thread_service.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "ink/user/user_object.h"

namespace qu {
namespace {

DomTreeView* View_of(void* object) { return static_cast<DomTreeView*>(object); }

void* Word_exchange(EngineCore* engine, void** word, void* value) {
    void* seen;
    do seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    while (!CoreServices_compareAndSwapPointer(engine, word, seen, value));
    return seen;
}

template <class T>
T* Word_exchange(EngineCore* engine, T** word, T* value) {
    return static_cast<T*>(Word_exchange(engine, reinterpret_cast<void**>(word), value));
}

// Lets a user object go. Its holder word is cleared only while it still
// names this view: another holder may have taken it since.
void UserObject_letGo(EngineCore* engine, DomTreeView* view, UserObject* object) {
    if (!object) return;
    CoreServices_compareAndSwapPointer(engine, &object->data.bound.holder, view, nullptr);
    RefCountedObject_release(engine, object);
}

bool Is_instance(EngineCore* engine, void* object, uint32_t typeId) {
    return object && Object_isInstanceOf(engine, object, TypeRegistry_find(engine, typeId));
}

const IEquatableImplementation DomTreeView_equatable = {DomTreeView_equals};
const IUserObjectHolderImplementation DomTreeView_holder = {DomTreeView_setUserObject, DomTreeView_getUserObject,
                                                            nullptr};

// History, printing, IDomTree and IXPath are the tree's own answers, found
// through the base class.
const void* DomTreeView_queryInterface(EngineCore*, uint32_t interfaceId) {
    if (interfaceId == QU_TYPE_IEQUATABLE) return &DomTreeView_equatable;
    if (interfaceId == QU_TYPE_IUSER_OBJECT_HOLDER) return &DomTreeView_holder;
    return nullptr;
}

DomTreeMethods View_methods() {
    DomTreeMethods methods = DomTree_methodTable;
    methods.header = {DomTreeView_destroy, &DomTreeView_typeRecord};
    methods.setViewContext = DomTree_setViewContext;
    methods.getViewContext = DomTree_getViewContext;
    return methods;
}

const ConstructorTable DomTreeView_constructors = {nullptr, nullptr, DomTreeView_construct};
const ClassTable DomTreeView_classTable =
    ClassKit_table(ClassKit_instanceSize<DomTreeView>, &DomTreeView_methodTable.header, &DomTreeView_constructors,
                   {.queryInterface = DomTreeView_queryInterface});

}  // namespace

// The tree's table is constant-initialized, so it is complete before this copy is made.
const DomTreeMethods DomTreeView_methodTable = View_methods();
const TypeRecord DomTreeView_typeRecord = ClassKit_class(kDomTreeViewTypeId, kDomTreeTypeId, &DomTreeView_classTable);

bool DomTreeView_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(DomTreeViewParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    DomTreeViewParams p;
    std::memcpy(&p, params, sizeof p);
    if (!p.source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!Is_instance(engine, p.source, kDomTreeTypeId)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (p.context && !RefCountedObject_isInstance(engine, p.context))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    DomTreeView* view = View_of(object);
    if (!RefCountedObject_construct(engine, view)) return false;
    view->base.pool = p.source->pool;
    view->base.document = p.source->document;
    view->source = static_cast<DomTree*>(RefCountedObject_retain(engine, p.source));
    view->context = p.context ? RefCountedObject_retain(engine, p.context) : nullptr;
    view->userObject = nullptr;
    if (view->source && (view->context || !p.context)) return true;
    RefCountedObject_release(engine, view->source);
    RefCountedObject_release(engine, view->context);
    RefCountedObject_destroy(engine, view);
    return false;
}

void DomTreeView_destroy(EngineCore* engine, void* object) {
    DomTreeView* view = View_of(object);
    UserObject_letGo(engine, view, Word_exchange(engine, &view->userObject, static_cast<UserObject*>(nullptr)));
    RefCountedObject_release(engine, Word_exchange(engine, &view->context, nullptr));
    RefCountedObject_release(engine, view->source);
    view->source = nullptr;
    // The document and the pool are the source's.
    view->base.document = nullptr;
    view->base.pool = nullptr;
    RefCountedObject_destroy(engine, view);
}

bool DomTree_setViewContext(EngineCore* engine, DomTree* tree, void* object) {
    if (!tree) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (object && !RefCountedObject_isInstance(engine, object)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    void* held = object ? RefCountedObject_retain(engine, object) : nullptr;
    if (object && !held) return false;  // the old context stays
    RefCountedObject_release(engine, Word_exchange(engine, &View_of(tree)->context, held));
    return true;
}

void* DomTree_getViewContext(EngineCore*, DomTree* tree) {
    return tree ? __atomic_load_n(&View_of(tree)->context, __ATOMIC_ACQUIRE) : nullptr;
}

int32_t DomTreeView_equals(EngineCore* engine, void* object, void* other) {
    DomTreeView* view = View_of(object);
    if (!other) return 0;
    if (other == view->source) return 1;
    return Is_instance(engine, other, kDomTreeViewTypeId) && View_of(other)->source == view->source ? 1 : 0;
}

bool DomTreeView_setUserObject(EngineCore* engine, void* object, UserObject* userObject) {
    DomTreeView* view = View_of(object);
    if (userObject && !UserObject_bound(engine, userObject)) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (userObject && !RefCountedObject_retain(engine, userObject)) return false;
    UserObject* old;
    {
        // The slot and both holder words change together: two attaches at
        // once would otherwise leave a holder word naming a view that let go.
        MutexGuard guard(reinterpret_cast<Mutex*>(view->base.document->mutex));
        old = Word_exchange(engine, &view->userObject, userObject);
        if (old && old != userObject)
            CoreServices_compareAndSwapPointer(engine, &old->data.bound.holder, view, nullptr);
        if (userObject) Word_exchange(engine, &userObject->data.bound.holder, view);
    }
    // Outside the lock: a release may call back into the caller. Attached
    // again, the object drops the hold just taken.
    RefCountedObject_release(engine, old);
    return true;
}

UserObject* DomTreeView_getUserObject(EngineCore*, void* object) {
    return __atomic_load_n(&View_of(object)->userObject, __ATOMIC_ACQUIRE);
}

}  // namespace qu
