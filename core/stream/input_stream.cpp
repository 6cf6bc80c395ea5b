#include "core/stream/input_stream.h"

#include "core/object/object.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Abstract: the slots are filled by the concrete streams.
const InputStreamMethods InputStream_methods = {
    {Stream_destroy, &InputStream_typeRecord}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable InputStream_constructors = {Stream_construct, nullptr, nullptr};

}  // namespace

InputStream* InputStream_noInner(EngineCore*, InputStream*) { return nullptr; }

const ClassTable InputStream_classTable =
    ClassKit_table(ClassKit_instanceSize<InputStream>, &InputStream_methods.header, &InputStream_constructors);

const TypeRecord InputStream_typeRecord =
    ClassKit_abstractClass(kInputStreamTypeId, kObjectTypeId, &InputStream_classTable);

}  // namespace qu
