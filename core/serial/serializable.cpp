#include "core/serial/serializable.h"

#include "core/object/object.h"
#include "core/stream/stream_base.h"
#include "core/type/class_kit.h"

namespace qu {

const ISerializable* ISerializable_of(EngineCore* engine, void* object) {
    return static_cast<const ISerializable*>(Object_queryInterface(engine, object, kISerializableTypeId));
}

// An interface without a public table: classes answer it themselves.
const TypeRecord ISerializable_typeRecord =
    ClassKit_interface(kISerializableTypeId, nullptr);

}  // namespace qu
