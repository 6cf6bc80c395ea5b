/* Quillora engine: the records through which the engine and component
 * libraries describe types. Their layout is a contract between separately
 * built libraries. */
#ifndef QUILLORA_RECORDS_H
#define QUILLORA_RECORDS_H

#include "quillora_types.h"
#include "quillora_ids.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct EngineCore EngineCore;
typedef void* TypeHandle; /* address of a type's per-engine state block */

#define QU_TYPE_ID_MAX 16383u
#define QU_TYPE_ID_NONE 0xFFFFFFFFu

typedef enum TypeKind {
    QU_TYPE_INTERFACE = 0,
    QU_TYPE_SERVICE = 1,
    QU_TYPE_ABSTRACT_CLASS = 2,
    QU_TYPE_CLASS = 3
} TypeKind;

/* TypeRecord.flags: the class's interface query takes the object. */
#define QU_TYPE_FLAG_INSTANCE_QUERY 4u

/* Answer of a queryInterface that refuses and stops the search. */
#define QU_INTERFACE_REFUSED ((const void*)(uintptr_t)2)

typedef struct TypeRecord TypeRecord;

typedef struct TypeDependency {
    uint32_t typeId;
    uint32_t sinceVersion;
    const struct TypeDependency* next;
} TypeDependency;

typedef struct PropertyEntry {
    uint32_t id;
    uint32_t size;
    bool (*getter)(EngineCore* engine, void* context, void* value);
    bool (*setter)(EngineCore* engine, void* context, const void* value);
    uint8_t writableWhileHeld;
} PropertyEntry;

typedef struct ConstructorTable {
    bool (*construct)(EngineCore* engine, void* object);
    bool (*copy)(EngineCore* engine, void* object, const void* source);
    bool (*constructWithParams)(EngineCore* engine, void* object, const void* params, uint64_t size);
} ConstructorTable;

/* Word 0 of every object: [0] destroy, [1] the type record, then the class's
 * virtual methods in slot order. */
typedef void (*ObjectDestroyFunction)(EngineCore* engine, void* object);
typedef struct MethodTable {
    ObjectDestroyFunction destroy;
    const TypeRecord* record;
    /* virtual slots follow */
} MethodTable;

typedef const void* (*QueryInterfaceFunction)(EngineCore* engine, uint32_t interfaceId);
typedef const void* (*QueryInterfaceInstanceFunction)(EngineCore* engine, uint32_t interfaceId, void* object,
                                                      void** inOut);

typedef struct ClassTable {
    uint64_t (*instanceSize)(EngineCore* engine, TypeHandle type);
    const MethodTable* methodTable;
    const ConstructorTable* constructorTable;
    /* Short form; a record flagged QU_TYPE_FLAG_INSTANCE_QUERY stores a
     * QueryInterfaceInstanceFunction here (cast), called with the object. */
    QueryInterfaceFunction queryInterface;
    bool (*findProperty)(EngineCore* engine, void* object, uint32_t propertyId, const PropertyEntry** entryOut,
                         void** contextOut);
    uint32_t (*dynamicTypeId)(EngineCore* engine, const void* object);
} ClassTable;

typedef struct InstanceAllocator {
    void* (*allocate)(EngineCore* engine, TypeHandle allocatingType, uint64_t size);
    void (*free)(EngineCore* engine, TypeHandle allocatingType, void* object);
    uint64_t* (*liveCounter)(EngineCore* engine, TypeHandle type);
} InstanceAllocator;

typedef struct TypeStateDescriptor {
    uint64_t (*stateSize)(void);
    bool (*initState)(EngineCore* engine, void* state);
    void (*finiState)(EngineCore* engine, void* state);
    const PropertyEntry* (*findTypeProperty)(EngineCore* engine, TypeHandle type, uint32_t propertyId);
    const InstanceAllocator* instanceAllocator;
} TypeStateDescriptor;

struct TypeRecord {
    uint32_t kind;
    uint32_t flags;
    uint32_t id;
    uint32_t baseId;
    uint32_t aliasId;
    uint32_t reserved0;
    const ClassTable* classTable;
    const void* publicTable;
    const void* reserved1;
    const TypeStateDescriptor* stateDescriptor;
    uint32_t version;
    uint32_t reserved2;
    const TypeDependency* requires_;
};

QU_STATIC_ASSERT(sizeof(TypeDependency) == 16, "TypeDependency layout");
QU_STATIC_ASSERT(sizeof(PropertyEntry) == 32, "PropertyEntry layout");
QU_STATIC_ASSERT(offsetof(PropertyEntry, getter) == 8, "PropertyEntry layout");
QU_STATIC_ASSERT(offsetof(PropertyEntry, setter) == 16, "PropertyEntry layout");
QU_STATIC_ASSERT(offsetof(PropertyEntry, writableWhileHeld) == 24, "PropertyEntry layout");
QU_STATIC_ASSERT(sizeof(ConstructorTable) == 24, "ConstructorTable is three words");
QU_STATIC_ASSERT(sizeof(MethodTable) == 16, "MethodTable header is two words");
QU_STATIC_ASSERT(sizeof(ClassTable) == 48, "ClassTable is six words");
QU_STATIC_ASSERT(sizeof(InstanceAllocator) == 24, "InstanceAllocator is three words");
QU_STATIC_ASSERT(sizeof(TypeStateDescriptor) == 40, "TypeStateDescriptor is five words");
QU_STATIC_ASSERT(sizeof(TypeRecord) == 72, "TypeRecord is 72 bytes");
QU_STATIC_ASSERT(offsetof(TypeRecord, id) == 8, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, aliasId) == 16, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, classTable) == 24, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, publicTable) == 32, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, stateDescriptor) == 48, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, version) == 56, "TypeRecord layout");
QU_STATIC_ASSERT(offsetof(TypeRecord, requires_) == 64, "TypeRecord layout");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_RECORDS_H */
