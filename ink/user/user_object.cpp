// UserObject: construction in either mode, destruction with the release
// callback, the tree of attached interfaces, and replaced method tables.
#include "ink/user/user_object.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_handle.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {

// Declared ahead of its definition because UserObject_destroy and UserObject_replaceMethodTable
// compare base.methods with its address. Any other address there means a heap copy that the object
// owns and must free.
extern const MethodTable UserObject_ownMethods;

namespace {

// ---- Attached interfaces: an AVL tree by id, nodes never removed before
// destruction ---------------------------------------------------------------------------
using Node = UserObjectInterfaceNode;

// An empty subtree counts 0 and a leaf 1, which is why attachInterface starts a fresh node at
// height 1.
int32_t heightOf(const Node* node) { return node ? node->height : 0; }
void refresh(Node* node) {
    int32_t l = heightOf(node->left), r = heightOf(node->right);
    node->height = (l > r ? l : r) + 1;
}
// Needs a non-null node->left, which the height check in rebalance guarantees. The old top ends up
// below the new one, so its height is refreshed first and top's is derived from it. The caller
// must store the returned node where the old one hung.
Node* rotateRight(Node* node) {
    Node* top = node->left;
    node->left = top->right;
    top->right = node;
    refresh(node);
    refresh(top);
    return top;
}
Node* rotateLeft(Node* node) {
    Node* top = node->right;
    node->right = top->left;
    top->left = node;
    refresh(node);
    refresh(top);
    return top;
}
// Keeps sibling heights within one of each other after an insertion below node. A tall child that
// leans the other way is rotated first, since a single rotation would only move the imbalance
// across. Inserting ids 3, 1, 2: at 3 the left height is 2 and the right 0, and child 1 leans
// right, so 2 is lifted above 1 and then above 3, ending as the root.
Node* rebalance(Node* node) {
    refresh(node);
    int32_t balance = heightOf(node->left) - heightOf(node->right);
    if (balance > 1) {
        if (heightOf(node->left->left) < heightOf(node->left->right)) node->left = rotateLeft(node->left);
        return rotateRight(node);
    }
    if (balance < -1) {
        if (heightOf(node->right->right) < heightOf(node->right->left)) node->right = rotateRight(node->right);
        return rotateLeft(node);
    }
    return node;
}
// Inserts `fresh` unless the id is present; *found is the node of the id.
Node* insert(Node* node, Node* fresh, Node** found) {
    if (!node) return *found = fresh;
    if (fresh->interfaceId == node->interfaceId) {
        *found = node;
        return node;
    }
    // A rotation further down may change the subtree's root, so the result is stored back at every
    // level.
    if (fresh->interfaceId < node->interfaceId) node->left = insert(node->left, fresh, found);
    else node->right = insert(node->right, fresh, found);
    return rebalance(node);
}
Node* find(Node* node, uint32_t id) {
    while (node && node->interfaceId != id) node = id < node->interfaceId ? node->left : node->right;
    return node;
}
// Frees the nodes alone; the table and context pointers in them are left untouched. Children go
// first because the links cannot be read once the node is freed.
void freeTree(EngineCore* engine, Node* node) {
    // Depth is logarithmic: recursion is fine.
    if (!node) return;
    freeTree(engine, node->left);
    freeTree(engine, node->right);
    CoreServices_free(engine, node);
}

// ---- Construction ------------------------------------------------------------------------

struct HandleSearch {
    EngineCore* engine;
};

// The engine looked for arrives through user. Only external references whose object casts to an
// engine handle can match.
bool isThisEnginesHandle(EngineCore*, ObjectReference* reference, void* user) {
    if (reference->kind != kReferenceExternal) return false;
    EngineHandleObject* handle = EngineHandleObject_cast(reference->object);
    return handle && handle->core == static_cast<HandleSearch*>(user)->engine;
}

// Handles of other engines are looked up in the default engine's reference table. The default
// engine itself yields null, so constructBound refuses it with QU_ERR_INVALID_ENGINE.
ObjectReference* findEngineHandle(EngineCore* engine) {
    EngineCore* defaultEngine = DefaultEngine_core();
    if (!defaultEngine || defaultEngine == engine) return nullptr;
    HandleSearch search{engine};
    return ReferenceTable_forEach(defaultEngine, isThisEnginesHandle, &search);
}

// Making the object's own reference is the last step that can fail, so a false return leaves
// nothing to give back. The mode is set only after that.
bool constructBound(EngineCore* engine, UserObject* object, const UserObjectBoundParams& params) {
    UserObjectBoundData& bound = object->data.bound;
    bound.engineHandle = findEngineHandle(engine);
    if (!bound.engineHandle) return Error_fail(engine, QU_ERR_INVALID_ENGINE);
    bound.self = ReferenceTable_makeReference(engine, object, kReferenceBorrowed);
    if (!bound.self) return false;
    bound.value = params.value;
    bound.release = params.release;
    object->mode = QU_USER_OBJECT_BOUND;
    return true;
}

// The retain taken here is paired with the release in UserObject_destroy. The type id is stored as
// given, without a lookup.
bool constructProxy(EngineCore* engine, UserObject* object, const UserObjectProxyParams& params) {
    if (!params.wrapped || !RefCountedObject_retain(engine, params.wrapped))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT);
    object->data.proxy.typeId = params.typeId;
    object->data.proxy.wrapped = params.wrapped;
    object->mode = QU_USER_OBJECT_PROXY;
    return true;
}

}  // namespace

// The byte size of params alone selects the mode, so the two parameter structs must keep different
// sizes.
bool UserObject_construct(EngineCore* engine, void* raw, const void* params, uint64_t size) {
    if (!params || (size != sizeof(UserObjectBoundParams) && size != sizeof(UserObjectProxyParams)))
        return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!RefCountedObject_construct(engine, raw)) return false;
    auto* object = static_cast<UserObject*>(raw);
    // Clears everything from mode to the end of the object, so fields in front of mode keep what
    // the base constructor gave them. A member that needs zeroing must therefore be declared after
    // mode.
    std::memset(&object->mode, 0, sizeof(UserObject) - offsetof(UserObject, mode));
    bool ok = size == sizeof(UserObjectBoundParams)
                  ? constructBound(engine, object, *static_cast<const UserObjectBoundParams*>(params))
                  : constructProxy(engine, object, *static_cast<const UserObjectProxyParams*>(params));
    // Only the base part is undone, not UserObject_destroy, so the release callback never runs for
    // an object whose construction failed.
    if (!ok) RefCountedObject_destroy(engine, raw);
    return ok;
}

void UserObject_destroy(EngineCore* engine, void* raw) {
    auto* object = static_cast<UserObject*>(raw);
    if (object->mode == QU_USER_OBJECT_BOUND) {
        UserObjectBoundData& bound = object->data.bound;
        // The callback runs only while the object's own reference still resolves to this object.
        // That reference is released after the callback, which receives it as an argument.
        if (bound.self && ReferenceTable_resolve(engine, bound.self) == object) {
            if (bound.release) {
                // The callback must not change what the caller's thread last saw.
                uint32_t code = Error_current(engine);
                bound.release(bound.engineHandle, bound.self);
                CoreServices_setError(engine, code, nullptr);
            }
            ReferenceTable_release(engine, bound.self, false);
        }
        bound.self = nullptr;
        CoreServices_free(engine, bound.extra);
        bound.extra = nullptr;
    } else if (object->data.proxy.wrapped) {
        RefCountedObject_release(engine, object->data.proxy.wrapped);
        object->data.proxy.wrapped = nullptr;
    }
    // Happens after the callback, so attached interfaces can still be found while it runs.
    freeTree(engine, object->interfaces.root);
    object->interfaces = {};
    // A table other than the class's own is a copy made by UserObject_replaceMethodTable and
    // belongs to this object.
    if (object->base.methods != &UserObject_ownMethods) {
        CoreServices_free(engine, const_cast<MethodTable*>(object->base.methods));
        object->base.methods = &UserObject_ownMethods;
    }
    RefCountedObject_destroy(engine, raw);
}

// Null, objects of other types and proxies all give null without an error set here; each caller
// picks its own error code.
UserObject* UserObject_bound(EngineCore* engine, void* object) {
    if (!object || !Object_isInstanceOf(engine, object, TypeRegistry_find(engine, kUserObjectTypeId))) return nullptr;
    auto* user = static_cast<UserObject*>(object);
    return user->mode == QU_USER_OBJECT_BOUND ? user : nullptr;
}

// ---- The class's public table -----------------------------------------------------------

void* UserObject_getProxyData(EngineCore*, UserObject* object, UserObjectProxyData** out) {
    bool proxy = object->mode == QU_USER_OBJECT_PROXY;
    if (out) *out = proxy ? &object->data.proxy : nullptr;
    return proxy ? object->data.proxy.wrapped : nullptr;
}

ObjectReference* UserObject_getBoundData(EngineCore*, UserObject* object, UserObjectBoundData** out) {
    bool bound = object->mode == QU_USER_OBJECT_BOUND;
    if (out) *out = bound ? &object->data.bound : nullptr;
    return bound ? object->data.bound.self : nullptr;
}

// Keeping the previous destroy is what makes the copy get freed later, since UserObject_destroy
// does that. A size above sizeof(MethodTable) is allowed and the further words are copied too, so
// the caller's table must be readable for all size bytes.
bool UserObject_replaceMethodTable(EngineCore* engine, UserObject* object, const void* table, uint64_t size) {
    // The copy takes the object's destroy and type record in its first two words.
    if (!table || size < sizeof(MethodTable)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    auto* copy = static_cast<MethodTable*>(CoreServices_allocate(engine, size, 1));
    if (!copy) return false;
    std::memcpy(copy, table, size);
    // The previous table is read before it is freed, and the allocation came earlier, so a failure
    // leaves the object with its old table.
    const MethodTable* previous = object->base.methods;
    copy->destroy = previous->destroy;
    copy->record = previous->record;
    object->base.methods = copy;
    if (previous != &UserObject_ownMethods) CoreServices_free(engine, const_cast<MethodTable*>(previous));
    return true;
}

// Attaching an id a second time overwrites its table and context in the same node, leaving the
// count unchanged. Neither pointer is copied deeply, so both must outlive their use through this
// object.
bool UserObject_attachInterface(EngineCore* engine, UserObject* object, uint32_t interfaceId, const void* table,
                                void* context) {
    Node* existing = find(object->interfaces.root, interfaceId);
    if (!existing) {
        auto* fresh = static_cast<Node*>(CoreServices_allocate(engine, sizeof(Node), 1));
        if (!fresh) return false;
        *fresh = {nullptr, nullptr, interfaceId, 1, nullptr, nullptr};
        // The search above missed, so insert always links the fresh node and sets existing to it.
        object->interfaces.root = insert(object->interfaces.root, fresh, &existing);
        ++object->interfaces.count;
    }
    existing->table = table;
    existing->context = context;
    return true;
}

// A null result means either that the id is not attached or that it was attached with a null
// context.
void* UserObject_findInterfaceContext(EngineCore*, UserObject* object, uint32_t interfaceId) {
    Node* node = find(object->interfaces.root, interfaceId);
    return node ? node->context : nullptr;
}

const UserObjectFunctions UserObject_functions = {UserObject_getProxyData, UserObject_getBoundData,
                                                  UserObject_replaceMethodTable, UserObject_attachInterface,
                                                  UserObject_findInterfaceContext};

// ---- Class table ------------------------------------------------------------------------

const MethodTable UserObject_ownMethods = {UserObject_destroy, &UserObject_typeRecord};

namespace {

// Without an object the question concerns the class, which serves only its public table. With one,
// only the attached tree is searched, so the answer can differ between two user objects.
const void* UserObject_queryInterface(EngineCore*, uint32_t interfaceId, void* object, void**) {
    if (!object) return interfaceId == kIUserObjectTypeId ? &UserObject_functions : nullptr;
    Node* node = find(static_cast<UserObject*>(object)->interfaces.root, interfaceId);
    return node ? node->table : nullptr;
}

// A proxy reports the type id it was constructed with instead of the user object's own.
uint32_t UserObject_getTypeId(EngineCore*, const void* raw) {
    auto* object = static_cast<const UserObject*>(raw);
    return object->mode == QU_USER_OBJECT_PROXY ? object->data.proxy.typeId : kUserObjectTypeId;
}

// Only the constructor slot that takes parameters is filled, because a mode cannot be chosen
// without them.
const ConstructorTable kConstructors = {nullptr, nullptr, UserObject_construct};
const ClassTable kClass = {
    .instanceSize = ClassKit_instanceSize<UserObject>,
    .methodTable = &UserObject_ownMethods,
    .constructorTable = &kConstructors,
    .queryInterface = reinterpret_cast<QueryInterfaceFunction>(reinterpret_cast<void (*)()>(UserObject_queryInterface)),
    .findProperty = nullptr,
    .dynamicTypeId = UserObject_getTypeId,
};

}  // namespace

const TypeRecord UserObject_typeRecord = ClassKit_instanceQuerying(
    ClassKit_class(kUserObjectTypeId, QU_TYPE_REF_COUNTED_OBJECT, &kClass, {.publicTable = &UserObject_functions}));

}  // namespace qu
