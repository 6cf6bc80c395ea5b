// Every engine knows the stream, storage and serialization types from its
// first moment, with their kinds and bases; the stream classes are made and
// destroyed through the registry like any class.
#include <gtest/gtest.h>

#include "core/engine_test_support.h"
#include "core/object/object.h"
#include "core/stream/stream_records.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

using StreamRecordsTest = EngineTest;

TEST_F(StreamRecordsTest, RegisteredWithKindAndBase) {
    // One row per type. A type whose kind or base changes on purpose needs its row changed here
    // too; interfaces have no base and use QU_TYPE_ID_NONE.
    struct Expected {
        uint32_t id, kind, baseId;
    } types[] = {
        {kInputStreamTypeId, QU_TYPE_ABSTRACT_CLASS, kObjectTypeId},
        {kOutputStreamTypeId, QU_TYPE_ABSTRACT_CLASS, kObjectTypeId},
        {kObjectReaderTypeId, QU_TYPE_CLASS, kObjectTypeId},
        {kObjectWriterTypeId, QU_TYPE_CLASS, kObjectTypeId},
        {kISerializableTypeId, QU_TYPE_INTERFACE, QU_TYPE_ID_NONE},
        {kCallbackInputStreamTypeId, QU_TYPE_CLASS, kInputStreamTypeId},
        {kCallbackOutputStreamTypeId, QU_TYPE_CLASS, kOutputStreamTypeId},
        {kMemoryInputStreamTypeId, QU_TYPE_CLASS, kInputStreamTypeId},
        {kMemoryOutputStreamTypeId, QU_TYPE_CLASS, kOutputStreamTypeId},
        {kSwappedInputStreamTypeId, QU_TYPE_CLASS, kInputStreamTypeId},
        {kSwappedOutputStreamTypeId, QU_TYPE_CLASS, kOutputStreamTypeId},
        {kRecordInputStreamTypeId, QU_TYPE_CLASS, kInputStreamTypeId},
        {kRecordOutputStreamTypeId, QU_TYPE_CLASS, kOutputStreamTypeId},
        {kStorageTypeId, QU_TYPE_ABSTRACT_CLASS, kRefCountedObjectTypeId},
        {kMemoryStorageTypeId, QU_TYPE_CLASS, kStorageTypeId},
        {kCountingOutputStreamTypeId, QU_TYPE_CLASS, kOutputStreamTypeId},
    };
    for (const Expected& type : types) {
        // Adds the type's id to the failure messages, since the checks below are the same for each
        // row.
        SCOPED_TRACE(type.id);
        TypeHandle handle = TypeRegistry_find(engine, type.id);
        // The assertion leaves the test on a null handle, so the record lookup below is not
        // reached with one.
        ASSERT_NE(handle, nullptr);
        const TypeRecord* record = TypeRegistry_getTypeRecord(engine, handle);
        EXPECT_EQ(record->kind, type.kind);
        EXPECT_EQ(record->baseId, type.baseId);
    }
    // The reader's public table is the dispatch's.
    EXPECT_EQ(EngineCore_dispatch(engine)->tables[kSlotObjectReader], &ObjectReader_functions);
    // Addresses are compared, not contents: the registry has to hand out this very table, not an
    // equal copy.
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, kObjectWriterTypeId), &ObjectWriter_functions);
}

TEST_F(StreamRecordsTest, StreamsComeAndGoThroughTheRegistry) {
    // The type is found, but an abstract class cannot be created. The result is null with an error
    // code that differs from the one for a missing constructor further down.
    EXPECT_EQ(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kInputStreamTypeId)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_INSTANTIABLE);
    // Counting streams can be made without parameters and then start at position 0, as checked
    // below.
    void* counter = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kCountingOutputStreamTypeId));
    ASSERT_NE(counter, nullptr);
    // The object is asked about its base class, not its own, so the answer depends on the base
    // recorded for the type.
    EXPECT_TRUE(Object_isInstanceOf(engine, counter, TypeRegistry_find(engine, kOutputStreamTypeId)));
    EXPECT_EQ(OutputStream_position(engine, static_cast<OutputStream*>(counter)), 0u);
    TypeRegistry_destroyObject(engine, counter);
    // Removes the earlier QU_ERR_NOT_INSTANTIABLE, so the code checked at the end stems from the
    // next call.
    clearError();
    // This class is concrete, so the refusal is about the constructor: a record stream cannot
    // exist without a stream to work on.
    EXPECT_EQ(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kRecordInputStreamTypeId)), nullptr)
        << "record streams have only a parameter constructor";
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

}  // namespace
