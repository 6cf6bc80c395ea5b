// The public interfaces of user objects (IUserObject, 169) and of the
// objects that hold them (IUserObjectHolder, 170). The value and holder
// words are read and exchanged with compare-and-swap: several threads may
// use one user object.
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/user/user_object.h"

namespace qu {
namespace {

// Proxies are refused with QU_ERR_NOT_SUPPORTED, so the callers may use data.bound without
// checking the mode again.
UserObject* boundObject(ApiCall& call, ObjectReference* reference) {
    void* object = call.resolve(reference);
    if (!object) return nullptr;
    UserObject* user = UserObject_bound(call.engine(), object);
    return user ? user : call.fail(QU_ERR_NOT_SUPPORTED, static_cast<UserObject*>(nullptr));
}

// The plain load is only a guess; the value counts once a compare-and-swap of seen for itself
// succeeds. If another thread changed the word in between, the loop loads again. The swap can
// write, so the word must be in writable memory even for a read.
uint64_t readValue(EngineCore* engine, uint64_t* word) {
    uint64_t seen;
    do seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    while (!CoreServices_compareAndSwap64(engine, word, seen, seen));
    return seen;
}

void* readPointer(EngineCore* engine, void** word) {
    void* seen;
    do seen = __atomic_load_n(word, __ATOMIC_RELAXED);
    while (!CoreServices_compareAndSwapPointer(engine, word, seen, seen));
    return seen;
}

// Failure also returns 0, so the result alone does not tell it from a stored 0.
uint64_t IUserObject_getValue(ObjectReference* e, ObjectReference* reference) {
    ApiCall call(e);
    UserObject* object = boundObject(call, reference);
    return object ? readValue(call.engine(), &object->data.bound.value) : 0;
}

uint64_t IUserObject_exchangeValue(ObjectReference* e, ObjectReference* reference, uint64_t value) {
    ApiCall call(e);
    UserObject* object = boundObject(call, reference);
    if (!object) return 0;
    uint64_t* word = &object->data.bound.value;
    // Returns exactly the value that was replaced. If 5 is read and another thread stores 7 before
    // the swap, the swap fails, 7 is read, and 7 is what gets replaced and returned.
    uint64_t seen = readValue(call.engine(), word);
    while (!CoreServices_compareAndSwap64(call.engine(), word, seen, value)) seen = readValue(call.engine(), word);
    return seen;
}

bool IUserObject_attachInterface(ObjectReference* e, ObjectReference* reference, uint32_t interfaceId, void* context) {
    ApiCall call(e);
    UserObject* object = boundObject(call, reference);
    if (!object) return false;
    // The id must name a registered interface. The table to attach comes from that record rather
    // than from the caller, who supplies only the context.
    const TypeRecord* record = TypeRegistry_getRecord(call.engine(), interfaceId);
    if (!record || record->kind != QU_TYPE_INTERFACE) return call.fail(QU_ERR_NO_SUCH_INTERFACE);
    // The word after the public table: the implementation a user object
    // serves for the interface, declared by the interface's own library.
    if (!record->reserved1 || !context) return call.fail(QU_ERR_INVALID_ARGUMENT);
    return UserObject_attachInterface(call.engine(), object, interfaceId, record->reserved1, context);
}

// Returns a new external reference to the object holding this one, or null when there is none or
// it can no longer be retained.
ObjectReference* IUserObject_getHolder(ObjectReference* e, ObjectReference* reference) {
    ApiCall call(e);
    UserObject* object = boundObject(call, reference);
    if (!object) return nullptr;
    EngineCore* engine = call.engine();
    void* holder = readPointer(engine, &object->data.bound.holder);
    if (!holder) return nullptr;
    void* served = nullptr;
    auto* table = static_cast<const IUserObjectHolderImplementation*>(
        Object_queryInstanceInterface(engine, holder, kIUserObjectHolderTypeId, &served));
    void* held = nullptr;
    // The holder's implementation may name another object as the owner to report. It also says
    // through sure whether a plain retain will do; otherwise the retain is only tried and may
    // yield null. A holder without an owner slot is reported itself, also by a tried retain.
    if (table && served && table->owner) {
        uint8_t sure = 0;
        void* named = table->owner(engine, served, &sure);
        held = sure ? RefCountedObject_retain(engine, named) : RefCountedObject_tryRetain(engine, named);
    } else {
        held = RefCountedObject_tryRetain(engine, holder);
    }
    if (!held) return nullptr;
    // The retain above keeps the object alive while the reference is made. It is dropped
    // afterwards whether or not that succeeded, so no count is left behind on failure.
    ObjectReference* result = ReferenceTable_makeReference(engine, held, kReferenceExternal);
    RefCountedObject_release(engine, held);
    return result;
}

const IUserObjectFunctions IUserObject_functions = {IUserObject_getValue, IUserObject_exchangeValue,
                                                    IUserObject_attachInterface, IUserObject_getHolder};

// Attaching is done by the holder's own implementation; this checks that the holder serves the
// interface and that the other object is in bound mode. A holder with no attach slot gives false.
bool IUserObjectHolder_attach(ObjectReference* e, ObjectReference* holder, ObjectReference* reference) {
    ApiCall call(e);
    ServedInterface<IUserObjectHolderImplementation> found;
    if (!call.implementation(holder, kIUserObjectHolderTypeId, found)) return false;
    void* object = call.resolve(reference);
    if (!object) return false;
    UserObject* user = UserObject_bound(call.engine(), object);
    if (!user) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    return found.impl->attach && found.impl->attach(call.engine(), found.served, user);
}

// Null covers a holder without the interface, one without a get slot and one with nothing
// attached.
ObjectReference* IUserObjectHolder_get(ObjectReference* e, ObjectReference* holder) {
    ApiCall call(e);
    ServedInterface<IUserObjectHolderImplementation> found;
    if (!call.implementation(holder, kIUserObjectHolderTypeId, found) || !found.impl->get) return nullptr;
    UserObject* user = found.impl->get(call.engine(), found.served);
    return user ? ReferenceTable_makeReference(call.engine(), user, kReferenceExternal) : nullptr;
}

const IUserObjectHolderFunctions IUserObjectHolder_functions = {IUserObjectHolder_attach, IUserObjectHolder_get};

}  // namespace

// The public tables sit in the unnamed namespace, so these records are how they are reached from
// outside.
const TypeRecord IUserObject_typeRecord = ClassKit_interface(kIUserObjectTypeId, &IUserObject_functions);
const TypeRecord IUserObjectHolder_typeRecord =
    ClassKit_interface(kIUserObjectHolderTypeId, &IUserObjectHolder_functions);

}  // namespace qu
