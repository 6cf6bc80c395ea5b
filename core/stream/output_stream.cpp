/*
 * Supplies the abstract base class of output streams, whose transfer slots are all null, and two
 * ready-made slot functions that concrete streams can share.
 */
#include "core/stream/output_stream.h"

#include "core/object/object.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// Abstract: the slots are filled by the concrete streams.
const OutputStreamMethods OutputStream_methods = {
    {Stream_destroy, &OutputStream_typeRecord}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable OutputStream_constructors = {Stream_construct, nullptr, nullptr};

}  // namespace

// Null ends a walk down a chain of inner streams.
OutputStream* OutputStream_noInner(EngineCore*, OutputStream*) { return nullptr; }
// Succeeds without doing anything, for streams that hold no bytes back.
bool OutputStream_flushNothing(EngineCore*, OutputStream*) { return true; }

const ClassTable OutputStream_classTable =
    ClassKit_table(ClassKit_instanceSize<OutputStream>, &OutputStream_methods.header, &OutputStream_constructors);

const TypeRecord OutputStream_typeRecord =
    ClassKit_abstractClass(kOutputStreamTypeId, kObjectTypeId, &OutputStream_classTable);

}  // namespace qu
