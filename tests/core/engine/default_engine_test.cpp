// Engine handles: only an EngineHandleObject of the default engine is an
// engine, whatever else the default engine's reference table holds.
#include <gtest/gtest.h>

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

extern const TypeRecord kStrangerRecord;
uint64_t Stranger_size(EngineCore*, TypeHandle) { return sizeof(RefCountedObject); }
const MethodTable kStrangerMethods = {RefCountedObject_destroy, &kStrangerRecord};
const ConstructorTable kStrangerConstructors = {RefCountedObject_construct, nullptr, nullptr};
const ClassTable kStrangerClass = {Stranger_size, &kStrangerMethods, &kStrangerConstructors, nullptr, nullptr, nullptr};
const TypeRecord kStrangerRecord = {QU_TYPE_CLASS, 0, 9200, kRefCountedObjectTypeId, QU_TYPE_ID_NONE, 0,
                                    &kStrangerClass, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

TEST(DefaultEngineTest, AnotherObjectOfTheDefaultEngineIsNoEngineHandle) {
    EngineCore* defaultEngine = DefaultEngine_core();
    ASSERT_NE(defaultEngine, nullptr);
    ASSERT_TRUE(TypeRegistry_register(defaultEngine, &kStrangerRecord));
    void* stranger = TypeRegistry_createDefault(defaultEngine, TypeRegistry_find(defaultEngine, 9200));
    ASSERT_NE(stranger, nullptr);
    ObjectReference* reference = ReferenceTable_makeReference(defaultEngine, stranger, kReferenceExternal);
    ASSERT_NE(reference, nullptr);

    EXPECT_EQ(Engine_resolve(reference, false, true), nullptr);
    EXPECT_EQ(quGetError(nullptr), QU_ERR_INVALID_ENGINE);
    EXPECT_STREQ(quGetErrorMessage(nullptr), "The engine reference is invalid.");
    EXPECT_EQ(quGetInterface(reference, 152), nullptr);
    EXPECT_EQ(quGetError(nullptr), QU_ERR_INVALID_ENGINE);
    EXPECT_FALSE(quDestroyEngine(reference));
    EXPECT_EQ(quGetError(nullptr), QU_ERR_INVALID_ENGINE);
    // The default engine itself still compares its references.
    EXPECT_EQ(quIsSame(nullptr, reference, reference), 1);

    // A real handle next to it resolves, also after the stranger was tried.
    ObjectReference* handle = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(Engine_resolve(handle, false, true), nullptr);
    EXPECT_EQ(Engine_resolve(reference, false, true), nullptr);
    EXPECT_EQ(quIsSame(nullptr, reference, handle), 0);
    EXPECT_TRUE(quDestroyEngine(handle));

    EXPECT_TRUE(ReferenceTable_release(defaultEngine, reference, false));
    TypeRegistry_unregister(defaultEngine, &kStrangerRecord);
}

}  // namespace
}  // namespace qu
