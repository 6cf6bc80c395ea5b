// IIterator over two small iterator classes registered in an engine made
// for a caller.
#include <gtest/gtest.h>

#include "base/iterator/iterator.h"
#include "core/engine/default_engine.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Counts from `position` to `end`; two classes with the same behaviour.
struct Counter {
    // Has to come first: the same pointer is passed to RefCountedObject_construct and to the
    // functions that cast to Counter.
    RefCountedObject base;
    uint32_t position;
    uint32_t end;
};
int gEqualsCalls = 0;

// Looks at the position alone, so the service must already have settled that both are of one class
// and not at the end. The count shows whether this was reached.
bool Counter_equals(EngineCore*, void* a, void* b) {
    ++gEqualsCalls;
    return static_cast<Counter*>(a)->position == static_cast<Counter*>(b)->position;
}
bool Counter_isAtEnd(EngineCore*, void* c) { return static_cast<Counter*>(c)->position >= static_cast<Counter*>(c)->end; }
// Steps without looking at the end, so stopping there is up to the service that calls it.
bool Counter_next(EngineCore*, void* c) { return ++static_cast<Counter*>(c)->position, true; }
bool Counter_construct(EngineCore* engine, void* c) {
    static_cast<Counter*>(c)->position = 0;
    static_cast<Counter*>(c)->end = 2;
    return RefCountedObject_construct(engine, c);
}
uint64_t Counter_size(EngineCore*, TypeHandle) { return sizeof(Counter); }

// Declared ahead because the tables form a ring: record to class table to method table and back to
// the record.
extern const TypeRecord kCounterRecord, kOtherCounterRecord, kPlainRecord;
const IteratorMethods kCounterMethods = {{RefCountedObject_destroy, &kCounterRecord}, Counter_equals,
                                         Counter_isAtEnd, Counter_next};
const IteratorMethods kOtherCounterMethods = {{RefCountedObject_destroy, &kOtherCounterRecord}, Counter_equals,
                                              Counter_isAtEnd, Counter_next};
// A bare header without the three iterator functions, so a call through an iterator slot would
// read past this table. The service has to reject the class by its type first.
const MethodTable kPlainMethods = {RefCountedObject_destroy, &kPlainRecord};
const ConstructorTable kCounterConstructors = {Counter_construct, nullptr, nullptr};
const ClassTable kCounterClass = {Counter_size, &kCounterMethods.header, &kCounterConstructors, nullptr, nullptr, nullptr};
const ClassTable kOtherCounterClass = {Counter_size, &kOtherCounterMethods.header, &kCounterConstructors,
                                       nullptr, nullptr, nullptr};
const ClassTable kPlainClass = {Counter_size, &kPlainMethods, &kCounterConstructors, nullptr, nullptr, nullptr};
constexpr TypeRecord ClassRecord(uint32_t id, uint32_t base, const ClassTable* table) {
    return {QU_TYPE_CLASS, 0, id, base, QU_TYPE_ID_NONE, 0, table, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};
}
const TypeRecord kCounterRecord = ClassRecord(9100, kIteratorTypeId, &kCounterClass);
const TypeRecord kOtherCounterRecord = ClassRecord(9101, kIteratorTypeId, &kOtherCounterClass);
// Shares size and constructor with the counters; its base id is what makes it no iterator.
const TypeRecord kPlainRecord = ClassRecord(9102, kRefCountedObjectTypeId, &kPlainClass);

class IteratorTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    const IIteratorFunctions* iterators = nullptr;

    void SetUp() override {
        handle = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        EngineCore* core = Engine_resolve(handle, false, false);
        // Iterator_typeRecord goes first, since the two counter classes name it as their base.
        for (const TypeRecord* record : {&Iterator_typeRecord, &kCounterRecord, &kOtherCounterRecord, &kPlainRecord})
            ASSERT_TRUE(TypeRegistry_register(core, record));
        iterators = static_cast<const IIteratorFunctions*>(quGetInterface(handle, kIIteratorTypeId));
        ASSERT_NE(iterators, nullptr);
        gEqualsCalls = 0;
    }
    void TearDown() override { EXPECT_TRUE(quDestroyEngine(handle)); }

    ObjectReference* make(uint32_t type, uint32_t position = 0) {
        ObjectReference* reference = quCreateObject(handle, type);
        EXPECT_NE(reference, nullptr);
        // Written after construction, which sets it to 0. A position past the end, such as 5 with
        // end 2, still counts as at the end.
        if (reference) static_cast<Counter*>(reference->object)->position = position;
        return reference;
    }
    uint32_t error() { return quGetError(handle); }
};

TEST_F(IteratorTest, StepsToItsEndAndStopsThere) {
    ObjectReference* it = make(9100);
    EXPECT_EQ(iterators->isAtEnd(handle, it), 0);
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_TRUE(iterators->next(handle, it));
    EXPECT_EQ(iterators->isAtEnd(handle, it), 1);
    // Counter_next would go on to 3; the position still being 2 shows that it was not called.
    EXPECT_FALSE(iterators->next(handle, it));
    EXPECT_EQ(error(), QU_ERR_AT_END);
    EXPECT_EQ(static_cast<Counter*>(it->object)->position, 2u);
}

TEST_F(IteratorTest, RefusesWhatIsNoIterator) {
    ObjectReference* plain = make(9102);
    ObjectReference* it = make(9100);
    EXPECT_EQ(iterators->isAtEnd(handle, plain), -1);
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    EXPECT_FALSE(iterators->next(handle, plain));
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    // The operand decides the error: a plain object is not supported as the first and is the wrong
    // object kind as the second.
    EXPECT_EQ(iterators->equals(handle, plain, it), -1);
    EXPECT_EQ(error(), QU_ERR_NOT_SUPPORTED);
    EXPECT_EQ(iterators->equals(handle, it, plain), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_EQ(iterators->isAtEnd(handle, handle), -1);
    EXPECT_EQ(error(), QU_ERR_INVALID_OBJECT);
    EXPECT_EQ(iterators->isAtEnd(nullptr, it), -1);
    EXPECT_EQ(quGetError(nullptr), QU_ERR_INVALID_ENGINE);
}

TEST_F(IteratorTest, EqualityTreatsTheEndAsNoIterator) {
    struct Case {
        uint32_t typeA, positionA, typeB, positionB;  // type 0: a NULL reference
        int32_t equal;
        int equalsCalls;
    };
    // Null and at-end iterators equal each other whatever their class or position, so 9100@2
    // equals 9100@5 and 9101@2 equals 9100@2 without a call. Against an iterator still running
    // they are unequal. Two running ones reach Counter_equals if their class is the same; 9100@1
    // and 9101@1 are unequal without it.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 0},          {9100, 2, 9100, 5, 1, 0},    {0, 0, 9100, 2, 1, 0},
        {9100, 0, 0, 0, 0, 0},       {9100, 1, 9100, 1, 1, 1},    {9100, 0, 9100, 1, 0, 1},
        {9100, 1, 9101, 1, 0, 0},    {9101, 2, 9100, 2, 1, 0},
    };
    for (const Case& c : cases) {
        gEqualsCalls = 0;
        ObjectReference* a = c.typeA ? make(c.typeA, c.positionA) : nullptr;
        ObjectReference* b = c.typeB ? make(c.typeB, c.positionB) : nullptr;
        EXPECT_EQ(iterators->equals(handle, a, b), c.equal) << c.typeA << "@" << c.positionA << " " << c.typeB << "@" << c.positionB;
        EXPECT_EQ(gEqualsCalls, c.equalsCalls);
    }
    ObjectReference* it = make(9100);
    // One reference against itself is answered without asking the class.
    EXPECT_EQ(iterators->equals(handle, it, it), 1);
    EXPECT_EQ(gEqualsCalls, 0);
}

}  // namespace
}  // namespace qu
