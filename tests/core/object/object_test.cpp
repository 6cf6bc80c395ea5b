/*
 * Exercises properties, cloning, type checks and interface queries on instances of the test
 * classes. The fixture gives each test a fresh sample without references and destroys it directly
 * in TearDown, so tests that take references release them with false, which leaves the sample
 * alive. A refused call returns false or null and leaves its reason as the engine's last error,
 * which the tests read straight after the call.
 */
#include "core/object/object.h"

#include <gtest/gtest.h>

#include "tests/core/engine_test_support.h"
#include "tests/core/test_classes.h"

using namespace qu;
using namespace qu::test;

namespace {

class ObjectTest : public EngineTest {
protected:
    Sample* sample = nullptr;
    void SetUp() override {
        EngineTest::SetUp();
        registerTestClasses(engine);
        sample = create<Sample>(engine, kSampleId);
        ASSERT_NE(sample, nullptr);
    }
    void TearDown() override {
        TypeRegistry_destroyObject(engine, sample);
        EngineTest::TearDown();
    }
    uint32_t read32(uint32_t id) {
        // A start value that no test expects, so a getter that reports success without writing
        // anything would show.
        uint32_t value = 0xDEAD;
        EXPECT_TRUE(Object_getProperty(engine, sample, id, &value, sizeof(value)));
        return value;
    }
};

TEST_F(ObjectTest, ReferenceCountsAreReadOnlyProperties) {
    ASSERT_TRUE(RefCountedObject_addExternalRef(engine, sample));
    EXPECT_EQ(read32(QU_PROP_EXTERNAL_REFERENCE_COUNT), 1u);
    ASSERT_TRUE(RefCountedObject_addExternalRef(engine, sample));
    EXPECT_EQ(read32(QU_PROP_EXTERNAL_REFERENCE_COUNT), 2u);
    EXPECT_EQ(read32(QU_PROP_INTERNAL_REFERENCE_COUNT), 0u);
    uint32_t value = 5;
    EXPECT_FALSE(Object_setProperty(engine, sample, QU_PROP_EXTERNAL_REFERENCE_COUNT, &value, 4));
    EXPECT_EQ(lastError(), QU_ERR_PROPERTY_READ_ONLY);
    uint64_t footprint;
    // The id is known, unlike 0x777 in the next test, so the answer is that the sample does not
    // support it and not that there is no such property.
    EXPECT_FALSE(Object_getProperty(engine, sample, QU_PROP_MEMORY_FOOTPRINT, &footprint, 8));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    // Going from 2 to 1 returns null; going from 1 to 0 returns the object. Passing true here
    // would let the release destroy the sample, and TearDown would then destroy it again.
    EXPECT_EQ(RefCountedObject_releaseExternalRef(engine, sample, false), nullptr);
    EXPECT_EQ(RefCountedObject_releaseExternalRef(engine, sample, false), sample);  // last one: the caller destroys
}

TEST_F(ObjectTest, PropertyArgumentErrors) {
    struct Case {
        const char* what;
        uint32_t id;
        bool set;
        bool nullValue;
        uint64_t size;
        uint32_t code;
    };
    // The rows also fix which error wins when two apply: setting with a null value and size 3
    // reports the size, not the pointer. The read-only row uses the property's true size of 8, so
    // the size cannot be the cause there.
    const Case cases[] = {
        {"unknown id", 0x777, false, false, 4, QU_ERR_NO_SUCH_PROPERTY},
        {"unknown id (set)", 0x777, true, false, 4, QU_ERR_NO_SUCH_PROPERTY},
        {"short buffer", QU_PROP_EXTERNAL_REFERENCE_COUNT, false, false, 2, QU_ERR_INVALID_SIZE},
        {"no buffer", QU_PROP_EXTERNAL_REFERENCE_COUNT, false, true, 4, QU_ERR_INVALID_POINTER},
        {"wrong size", kPropValue, true, false, 8, QU_ERR_INVALID_SIZE},
        {"no value, wrong size", kPropValue, true, true, 3, QU_ERR_INVALID_SIZE},
        {"read-only", kPropWide, true, false, 8, QU_ERR_PROPERTY_READ_ONLY},
    };
    for (const Case& c : cases) {
        // Eight bytes cover the largest size in the table, so even a call that wrongly succeeded
        // would stay inside the buffer.
        uint64_t buffer = 0;
        void* value = c.nullValue ? nullptr : &buffer;
        bool ok = c.set ? Object_setProperty(engine, sample, c.id, value, c.size)
                        : Object_getProperty(engine, sample, c.id, value, c.size);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_EQ(lastError(), c.code) << c.what;
    }
}

TEST_F(ObjectTest, PropertiesOfTheClassAndItsBases) {
    uint32_t value = 17;
    EXPECT_TRUE(Object_setProperty(engine, sample, kPropValue, &value, 4));
    EXPECT_EQ(read32(kPropValue), 17u);
    EXPECT_TRUE(Object_setProperty(engine, sample, kPropValue, nullptr, 0));  // the setter's default
    EXPECT_EQ(read32(kPropValue), 99u);
    uint64_t wide = 0;
    EXPECT_TRUE(Object_getProperty(engine, sample, kPropWide, &wide, 8));
    // All eight bytes differ, so a value cut to four bytes or with its halves swapped would not
    // match.
    EXPECT_EQ(wide, 0x1122334455667788ull);
}

TEST_F(ObjectTest, HeldObjectsRefuseChanges) {
    // Retaining takes one internal reference, and that alone is enough to lock kPropValue against
    // changes.
    ASSERT_EQ(RefCountedObject_retain(engine, sample), sample);
    uint32_t value = 3;
    EXPECT_FALSE(Object_setProperty(engine, sample, kPropValue, &value, 4));
    EXPECT_EQ(lastError(), QU_ERR_NOT_MODIFIABLE);
    EXPECT_TRUE(Object_setProperty(engine, sample, kPropHeldValue, &value, 4));  // writable while held
    EXPECT_EQ(read32(kPropHeldValue), 3u);
    EXPECT_EQ(RefCountedObject_releaseRef(engine, sample, false), sample);
    // The very call refused above now succeeds, since the last reference is gone.
    EXPECT_TRUE(Object_setProperty(engine, sample, kPropValue, &value, 4));
}

TEST_F(ObjectTest, CloneUsesTheCopyConstructor) {
    sample->value = 31;
    auto* copy = static_cast<Sample*>(Object_clone(engine, sample));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, sample);
    EXPECT_EQ(copy->value, 31u);
    // The copy takes over the value but starts without references, so it can be destroyed
    // directly.
    EXPECT_EQ(copy->base.counts, 0u);
    TypeRegistry_destroyObject(engine, copy);

    void* busy = create(engine, kBusyId);
    EXPECT_EQ(Object_clone(engine, busy), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    gBusy.busy = false;
    TypeRegistry_destroyObject(engine, busy);
}

TEST_F(ObjectTest, TypesAndInstances) {
    void* aliased = create(engine, kAliasedId);
    ASSERT_NE(aliased, nullptr);
    EXPECT_EQ(Object_getTypeId(engine, sample), kSampleId);
    EXPECT_EQ(Object_getTypeId(engine, aliased), kSampleId);  // reports its alias
    TypeHandle refCounted = TypeRegistry_find(engine, kRefCountedObjectTypeId);
    TypeHandle object = TypeRegistry_find(engine, kObjectTypeId);
    EXPECT_TRUE(Object_isInstanceOf(engine, sample, refCounted));
    EXPECT_TRUE(Object_isInstanceOf(engine, sample, object));
    EXPECT_FALSE(Object_isInstanceOf(engine, sample, TypeRegistry_find(engine, kBusyId)));
    // The two null cases answer in opposite ways: a null object passes as an instance, while a
    // null type handle matches nothing, not even a live object.
    EXPECT_TRUE(Object_isInstanceOf(engine, nullptr, refCounted));
    EXPECT_FALSE(Object_isInstanceOf(engine, sample, nullptr));
    void* plain = create(engine, kPlainId);
    EXPECT_FALSE(Object_isInstanceOf(engine, plain, refCounted));
    TypeRegistry_destroyObject(engine, plain);
    TypeRegistry_destroyObject(engine, aliased);
}

TEST_F(ObjectTest, InterfaceQueriesOfInstances) {
    void* busy = create(engine, kBusyId);
    EXPECT_EQ(Object_queryInterface(engine, busy, kWaitableTypeId), &kBusyWaitable);
    EXPECT_EQ(Object_queryInterface(engine, sample, kWaitableTypeId), nullptr);
    void* served = nullptr;
    // Besides the interface table this call reports the object that serves it, which for the busy
    // class is the instance itself.
    EXPECT_EQ(Object_queryInstanceInterface(engine, busy, kWaitableTypeId, &served), &kBusyWaitable);
    EXPECT_EQ(served, busy);
    gBusy.busy = false;
    TypeRegistry_destroyObject(engine, busy);
}

}  // namespace
