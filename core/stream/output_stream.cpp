#include "core/stream/output_stream.h"

#include "core/object/object.h"

namespace qu {
namespace {

// Abstract: the slots are filled by the concrete streams.
const OutputStreamMethods OutputStream_methods = {
    {Stream_destroy, &OutputStream_typeRecord}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable OutputStream_constructors = {Stream_construct, nullptr, nullptr};

}  // namespace

OutputStream* OutputStream_noInner(EngineCore*, OutputStream*) { return nullptr; }
bool OutputStream_flushNothing(EngineCore*, OutputStream*) { return true; }

const ClassTable OutputStream_classTable =
    ClassTable_forClass(InstanceSize_of<OutputStream>, &OutputStream_methods.header, &OutputStream_constructors);

const TypeRecord OutputStream_typeRecord =
    TypeRecord_forClass(QU_TYPE_ABSTRACT_CLASS, kOutputStreamTypeId, kObjectTypeId, &OutputStream_classTable);

}  // namespace qu
