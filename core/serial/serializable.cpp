#include "core/serial/serializable.h"

#include "core/object/object.h"
#include "core/stream/stream_base.h"

namespace qu {

const ISerializable* ISerializable_of(EngineCore* engine, void* object) {
    return static_cast<const ISerializable*>(Object_queryInterface(engine, object, kISerializableTypeId));
}

// An interface without a public table: classes answer it themselves.
const TypeRecord ISerializable_typeRecord =
    TypeRecord_forClass(QU_TYPE_INTERFACE, kISerializableTypeId, QU_TYPE_ID_NONE, nullptr);

}  // namespace qu
