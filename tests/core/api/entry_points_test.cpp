// The attach-target entry points with a target that holds objects of its
// own: what the caller gets back must never let it destroy what the target
// still holds.
#include "core/api/entry_points.h"

#include <gtest/gtest.h>

#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"
#include "tests/core/test_classes.h"

using namespace qu;
using namespace qu::test;

namespace {

constexpr uint32_t kHolderId = 9510;

// Holds one object for its whole life and destroys it with itself.
struct Holder {
    RefCountedObject base;
    void* held;
};

extern const TypeRecord kHolderRecord;
uint64_t Holder_size(EngineCore*, TypeHandle) { return sizeof(Holder); }
bool Holder_construct(EngineCore* engine, void* raw) {
    static_cast<Holder*>(raw)->held = nullptr;
    return RefCountedObject_construct(engine, raw);
}
void Holder_destroy(EngineCore* engine, void* raw) {
    auto* holder = static_cast<Holder*>(raw);
    if (holder->held && Object_record(holder->held)->id == kPlainId) TypeRegistry_destroyObject(engine, holder->held);
    else RefCountedObject_release(engine, holder->held);
    RefCountedObject_destroy(engine, raw);
}
bool Holder_attach(EngineCore*, void*, void*) { return false; }
bool Holder_detach(EngineCore*, void*, void*) { return false; }
int32_t Holder_count(EngineCore*, void* raw) { return static_cast<Holder*>(raw)->held ? 1 : 0; }
void* Holder_at(EngineCore*, void* raw, uint32_t index) { return index == 0 ? static_cast<Holder*>(raw)->held : nullptr; }
const IAttachTargetImplementation kHolderAttach = {Holder_attach, Holder_detach, Holder_count, Holder_at};
const void* Holder_query(EngineCore*, uint32_t id) { return id == kAttachTargetTypeId ? &kHolderAttach : nullptr; }

const MethodTable kHolderMethods = {Holder_destroy, &kHolderRecord};
const ConstructorTable kHolderConstructors = {Holder_construct, nullptr, nullptr};
const ClassTable kHolderClass = {Holder_size, &kHolderMethods, &kHolderConstructors, Holder_query, nullptr, nullptr};
const TypeRecord kHolderRecord = {QU_TYPE_CLASS, 0, kHolderId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE,
                                  0, &kHolderClass, nullptr, nullptr, nullptr, 0, 0, nullptr};

class AttachTargetTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    EngineCore* engine = nullptr;

    void SetUp() override {
        handle = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        engine = Engine_resolve(handle, false, false);
        registerTestClasses(engine);
        ASSERT_TRUE(TypeRegistry_register(engine, &kHolderRecord));
        gSampleDestroyed = 0;
    }
    void TearDown() override { EXPECT_TRUE(quDestroyEngine(handle)); }

    // A holder, referenced by the caller, that holds a new object of the type.
    ObjectReference* holderOf(uint32_t heldType) {
        auto* holder = create<Holder>(engine, kHolderId);
        holder->held = create(engine, heldType);
        if (heldType != kPlainId) RefCountedObject_retain(engine, holder->held);
        return ReferenceTable_makeReference(engine, holder, kReferenceExternal);
    }
};

TEST_F(AttachTargetTest, AnObjectWithoutCountsIsNotHandedOutForTheCallerToDestroy) {
    ObjectReference* holder = holderOf(kPlainId);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(IAttachTarget_getAttachedAt(handle, holder, 0), nullptr);
    EXPECT_EQ(quGetError(handle), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(gSampleDestroyed.load(), 0);
    EXPECT_TRUE(quReleaseObject(handle, holder));
    EXPECT_EQ(gSampleDestroyed.load(), 1);  // once, by its holder
}

TEST_F(AttachTargetTest, ACountedObjectIsHandedOutAsANewReference) {
    ObjectReference* holder = holderOf(kSampleId);
    ASSERT_NE(holder, nullptr);
    ObjectReference* attached = IAttachTarget_getAttachedAt(handle, holder, 0);
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(attached->kind, kReferenceExternal);
    EXPECT_TRUE(quReleaseObject(handle, attached));
    EXPECT_EQ(gSampleDestroyed.load(), 0);  // the holder still has it
    EXPECT_TRUE(quReleaseObject(handle, holder));
    EXPECT_EQ(gSampleDestroyed.load(), 1);
}

}  // namespace
