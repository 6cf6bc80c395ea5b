// How this library spells its type records and class tables: one helper per
// record shape, each leaving the fields it does not name at their neutral
// value (no base, no alias, no state, version 1.0), so that a record shows
// only what sets its type apart.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// A version word: major in the top byte, minor in the next, a revision in
// the low half (0x02000001 is 2.0 revision 1).
constexpr uint32_t ClassKit_version(uint32_t major, uint32_t minor, uint32_t revision = 0) {
    return major << 24 | minor << 16 | revision;
}

// What a record may add to its shape; designated initializers name the rest:
// ClassKit_class(id, base, &table, {.publicTable = &functions}).
struct ClassKit_Extras {
    const void* publicTable = nullptr;
    const TypeStateDescriptor* stateDescriptor = nullptr;
    uint32_t version = ClassKit_version(1, 0);
    const TypeDependency* requires_ = nullptr;
};

constexpr TypeRecord ClassKit_record(uint32_t kind, uint32_t id, uint32_t baseId, const ClassTable* classTable,
                                     const ClassKit_Extras& extras) {
    return TypeRecord{
        .kind = kind,
        .flags = 0,
        .id = id,
        .baseId = baseId,
        .aliasId = QU_TYPE_ID_NONE,
        .reserved0 = 0,
        .classTable = classTable,
        .publicTable = extras.publicTable,
        .reserved1 = nullptr,
        .stateDescriptor = extras.stateDescriptor,
        .version = extras.version,
        .reserved2 = 0,
        .requires_ = extras.requires_,
    };
}

// A concrete class: instances are made through the registry.
constexpr TypeRecord ClassKit_class(uint32_t id, uint32_t baseId, const ClassTable* classTable,
                                    const ClassKit_Extras& extras = {}) {
    return ClassKit_record(QU_TYPE_CLASS, id, baseId, classTable, extras);
}

// An abstract class: a base for others, never instantiated itself.
constexpr TypeRecord ClassKit_abstractClass(uint32_t id, uint32_t baseId, const ClassTable* classTable,
                                            const ClassKit_Extras& extras = {}) {
    return ClassKit_record(QU_TYPE_ABSTRACT_CLASS, id, baseId, classTable, extras);
}

// A service: a public table, optionally per-engine state; no instances.
constexpr TypeRecord ClassKit_service(uint32_t id, const void* publicTable, ClassKit_Extras extras = {}) {
    extras.publicTable = publicTable;
    return ClassKit_record(QU_TYPE_SERVICE, id, QU_TYPE_ID_NONE, nullptr, extras);
}

// An interface: only its table (the entry points applications reach through
// quGetInterface), or none for a marker interface.
constexpr TypeRecord ClassKit_interface(uint32_t id, const void* publicTable,
                                        uint32_t version = ClassKit_version(1, 0)) {
    return ClassKit_record(QU_TYPE_INTERFACE, id, QU_TYPE_ID_NONE, nullptr,
                           {.publicTable = publicTable, .version = version});
}

// A class whose interface query is asked per instance: its class table's
// query slot holds a QueryInterfaceInstanceFunction.
constexpr TypeRecord ClassKit_instanceQuerying(TypeRecord record) {
    record.flags |= QU_TYPE_FLAG_INSTANCE_QUERY;
    return record;
}

// The instance size of a class whose instances are one C++ struct.
template <class T>
uint64_t ClassKit_instanceSize(EngineCore*, TypeHandle) {
    return sizeof(T);
}

// The interface query of a class that implements one interface itself:
// ClassKit_table(..., {.queryInterface = ClassKit_queryOne<kIFooTypeId, &IFoo_functions>}).
template <uint32_t InterfaceId, const auto* Implementation>
const void* ClassKit_queryOne(EngineCore*, uint32_t interfaceId) {
    return interfaceId == InterfaceId ? Implementation : nullptr;
}

// A class table with instance size, methods and constructors; the interface
// query and property lookup stay NULL unless named, the dynamic type id is
// NULL.
struct ClassKit_TableExtras {
    QueryInterfaceFunction queryInterface = nullptr;
    bool (*findProperty)(EngineCore*, void*, uint32_t, const PropertyEntry**, void**) = nullptr;
};

constexpr ClassTable ClassKit_table(uint64_t (*instanceSize)(EngineCore*, TypeHandle), const MethodTable* methods,
                                    const ConstructorTable* constructors, ClassKit_TableExtras extras = {}) {
    return ClassTable{
        .instanceSize = instanceSize,
        .methodTable = methods,
        .constructorTable = constructors,
        .queryInterface = extras.queryInterface,
        .findProperty = extras.findProperty,
        .dynamicTypeId = nullptr,
    };
}

}  // namespace qu
