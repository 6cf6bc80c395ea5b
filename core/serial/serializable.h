// The interface of types that can be stored (ISerializable, type 17): a class
// answers it through its interface query; the object reader and writer call
// it to read and write the payload of the object's record.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kISerializableTypeId = 17;

struct ObjectReader;
struct ObjectWriter;

struct ISerializable {
    // Reads the payload into a freshly constructed object; storedVersion is
    // the record's, which may be older than the class's own.
    bool (*load)(EngineCore* engine, void* object, ObjectReader* reader, uint16_t storedVersion);
    // The version of the stored form that store writes.
    uint16_t (*storageVersion)(EngineCore* engine, void* object);
    bool (*store)(EngineCore* engine, void* object, ObjectWriter* writer);
    // Or NULL: keeps the source alive whose memory the loaded object borrows.
    void (*attachSource)(EngineCore* engine, void* object, uint64_t sourceContext);
};
static_assert(sizeof(ISerializable) == 4 * sizeof(void*), "four slots");

// The interface of an object, or NULL when its class does not answer it.
const ISerializable* ISerializable_of(EngineCore* engine, void* object);

extern const TypeRecord ISerializable_typeRecord;

}  // namespace qu
