// The interface of types that can be stored (ISerializable, type 17): a class
// answers it through its interface query; the object reader and writer call
// it to read and write the payload of the object's record.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kISerializableTypeId = QU_TYPE_ISERIALIZABLE;

using ::ISerializable;

// The interface of an object, or NULL when its class does not answer it.
const ISerializable* ISerializable_of(EngineCore* engine, void* object);

extern const TypeRecord ISerializable_typeRecord;

}  // namespace qu
