// The root class: its property lookup walks the class and its bases, so a
// class answers only its own property ids.
#include "core/object/object.h"

#include "core/serial/clone_through_storage.h"
#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Object_clone takes false from a copy function as failure and frees the new instance, so this
// empty step has to report success.
bool Object_copy(EngineCore*, void*, const void*) { return true; }

const MethodTable Object_methods = {Object_destroy, &Object_typeRecord};
const ConstructorTable Object_constructors = {Object_construct, Object_copy, nullptr};
const ClassTable Object_classTable = ClassKit_table(nullptr, &Object_methods, &Object_constructors);
const TypeDependency Object_requiresCoreServices = {kCoreServicesTypeId, 0, nullptr};
// The dependencies are chained: this entry names the type registry and points to the core services
// entry, whose null pointer ends the chain.
const TypeDependency Object_requires = {kTypeRegistryTypeId, 0, &Object_requiresCoreServices};

}  // namespace

bool Object_construct(EngineCore*, void*) { return true; }
void Object_destroy(EngineCore*, void*) {}

// The base's constructor is looked up by type id at run time. A base that offers only
// constructWithParams, as AsyncTask does, has a null construct and is refused here.
bool Object_constructBase(EngineCore* engine, void* object, uint32_t baseId) {
    const ConstructorTable* constructors = TypeRegistry_getConstructorTable(engine, baseId);
    if (!constructors || !constructors->construct) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    return constructors->construct(engine, object);
}

// Has no way to report failure, so a base without a method table or destroy function is skipped
// silently.
void Object_destroyBase(EngineCore* engine, void* object, uint32_t baseId) {
    const MethodTable* methods = TypeRegistry_getMethodTable(engine, baseId);
    if (methods && methods->destroy) methods->destroy(engine, object);
}

// Walks from the object's own class towards the root and stops at the first class that answers, so
// a derived class's entry hides a base's entry with the same id. The outputs are written only on
// success.
bool Object_findProperty(EngineCore* engine, void* object, uint32_t id, const PropertyEntry** entryOut,
                         void** contextOut) {
    if (!object) return Error_fail(engine, QU_ERR_INVALID_OBJECT);
    const PropertyEntry* entry = nullptr;
    void* context = nullptr;
    // Bounded like every base walk, so a looping chain of bases cannot hang it.
    uint32_t steps = 0;
    for (const TypeRecord* record = Object_record(object); record && steps <= QU_TYPE_ID_MAX;
         record = TypeRegistry_baseRecord(engine, record), ++steps) {
        const ClassTable* classTable = record->classTable;
        // Each class gets the same object but may supply its own context; that context, not the
        // object, is what the getter or setter later receives.
        if (classTable && classTable->findProperty && classTable->findProperty(engine, object, id, &entry, &context)) {
            if (entryOut) *entryOut = entry;
            if (contextOut) *contextOut = context;
            return true;
        }
    }
    return Error_fail(engine, QU_ERR_NO_SUCH_PROPERTY);
}

// Returns a code and records nothing; the caller records it. The size is compared before the
// memory is probed, so a 4-byte buffer for an 8-byte property gives QU_ERR_INVALID_SIZE whether or
// not it is writable.
uint32_t Property_checkGet(EngineCore* engine, const PropertyEntry* entry, void* value, uint64_t size) {
    if (!value) return QU_ERR_INVALID_POINTER;
    if (size != entry->size) return QU_ERR_INVALID_SIZE;
    if (!CoreServices_isWritable(engine, value, entry->size)) return QU_ERR_INVALID_POINTER;
    return entry->getter ? QU_ERR_NONE : QU_ERR_NOT_SUPPORTED;
}

// No value (size 0 or the entry's) asks the setter for its default.
uint32_t Property_checkSet(EngineCore* engine, const PropertyEntry* entry, const void* value, uint64_t size) {
    if (!entry->setter) return QU_ERR_PROPERTY_READ_ONLY;
    // The probe covers the entry's size, not the caller's, and runs before the size test: an
    // unreadable value of the wrong size is reported as a bad pointer.
    if (value && !CoreServices_isReadable(engine, value, entry->size)) return QU_ERR_INVALID_POINTER;
    // For an 8-byte property, a value must come with size 8, while a null value passes with size 0
    // or 8 and fails with 4.
    if (value ? size != entry->size : size != 0 && size != entry->size) return QU_ERR_INVALID_SIZE;
    return QU_ERR_NONE;
}

bool Object_getProperty(EngineCore* engine, void* object, uint32_t id, void* value, uint64_t size) {
    const PropertyEntry* entry;
    void* context;
    // entry and context are uninitialized until the lookup succeeds, so nothing may read them
    // before this return.
    if (!Object_findProperty(engine, object, id, &entry, &context)) return false;
    uint32_t code = Property_checkGet(engine, entry, value, size);
    if (code != QU_ERR_NONE) return Error_fail(engine, code);
    return entry->getter(engine, context, value);
}

bool Object_setProperty(EngineCore* engine, void* object, uint32_t id, const void* value, uint64_t size) {
    const PropertyEntry* entry;
    void* context;
    if (!Object_findProperty(engine, object, id, &entry, &context)) return false;
    uint32_t code = Property_checkSet(engine, entry, value, size);
    // Asked only once the other checks pass, so a read-only property reports that even on a held
    // object. Entries marked writableWhileHeld skip the test.
    if (code == QU_ERR_NONE && !entry->writableWhileHeld && RefCountedObject_isHeld(engine, object))
        code = QU_ERR_NOT_MODIFIABLE;
    if (code != QU_ERR_NONE) return Error_fail(engine, code);
    return entry->setter(engine, context, value);
}

void* Object_clone(EngineCore* engine, void* object) {
    if (!object) return Error_fail(engine, QU_ERR_INVALID_OBJECT, nullptr);
    TypeHandle type = TypeRegistry_find(engine, Object_record(object)->id);
    const ConstructorTable* constructors = TypeRegistry_getConstructors(engine, type);
    // A copy function in the class's constructor table takes precedence; when it fails, the clone
    // fails too and storage is not tried as a second way.
    if (constructors && constructors->copy) {
        void* copy = TypeRegistry_allocateInstance(engine, type);
        if (!copy) return nullptr;
        if (constructors->copy(engine, copy, object)) return copy;
        // The instance was allocated above and nobody else knows of it yet, so it has to be given
        // back here.
        TypeRegistry_freeInstance(engine, copy);
        return nullptr;
    }
    // Objects that can be stored are copied through a store and a load.
    return Object_cloneThroughStorage(engine, object);
}

uint32_t Object_getTypeId(EngineCore* engine, const void* object) {
    const TypeRecord* record = Object_record(object);
    // The type id is settled in order: the class's dynamicTypeId function if there is one, then
    // the record's alias, then its own id.
    if (record->classTable && record->classTable->dynamicTypeId) return record->classTable->dynamicTypeId(engine, object);
    return record->aliasId != QU_TYPE_ID_NONE ? record->aliasId : record->id;
}

bool Object_isInstanceOf(EngineCore* engine, void* object, TypeHandle type) {
    // Null counts as an instance of every type; because this test comes first, that holds even for
    // a null type handle.
    if (!object) return true;
    if (!type) return false;
    const TypeRecord* record = Object_record(object);
    // An exact match is settled by comparing ids, without asking the registry; only differing
    // types need the compatibility test.
    if (record->id == TypeHandle_entry(type)->record->id) return true;
    return TypeRegistry_isCompatible(engine, TypeRegistry_find(engine, record->id), type);
}

const void* Object_queryInterface(EngineCore* engine, void* object, uint32_t interfaceId) {
    if (!object) return nullptr;
    // The query may redirect this to another object, but the result is dropped here. A caller that
    // needs the object to call the table with uses Object_queryInstanceInterface.
    void* served = object;
    return TypeRegistry_queryInterfaceChain(engine, Object_record(object), interfaceId, object, &served);
}

// inOut serves as output only: its incoming value is overwritten with the object before the query,
// so it holds the object itself unless the query replaces it. With a null object it is left
// untouched.
const void* Object_queryInstanceInterface(EngineCore* engine, void* object, uint32_t interfaceId, void** inOut) {
    if (!object || !inOut) return nullptr;
    *inOut = object;
    return TypeRegistry_queryInterface(engine, TypeRegistry_find(engine, Object_record(object)->id), interfaceId,
                                       object, inOut);
}

// Filled by position, so the order here must follow the field order of ObjectFunctions.
const ObjectFunctions Object_functions = {
    Object_isInstanceOf, Object_getProperty, Object_setProperty,     Object_clone,
    Object_getTypeId,    Object_findProperty, Object_queryInterface, Object_queryInstanceInterface,
};

// The base id is QU_TYPE_ID_NONE because this is the root, where walks over the bases end.
const TypeRecord Object_typeRecord = ClassKit_abstractClass(
    kObjectTypeId, QU_TYPE_ID_NONE, &Object_classTable,
    {.publicTable = &Object_functions, .version = ClassKit_version(1, 4), .requires_ = &Object_requires});

}  // namespace qu
