// The value store: string forms, conversions, members against a model map,
// array edits, reference limits, copies and allocation failures.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "document/json/json_cell_pool.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Calls the value store directly, without the parser except for the copy test, and checks each
// result through getters, the canonical print or the store's own bookkeeping. Cells come from the
// create functions and belong to the caller until a container takes them, so a test registers with
// own() only the cells that stay outside any container. TearDown frees those through `s` and then
// lets the base fixture shut down and check for leaks. `s` is the builder's store, and a parse
// replaces it, so it must be fetched again before cells of the new store are registered.
class JsonStoreTest : public JsonTest {
protected:
    // Borrowed from the builder, hence set only after the base SetUp has made one.
    JsonStore* s = nullptr;
    void SetUp() override {
        JsonTest::SetUp();
        s = store();
    }
    JsonCell* str(const char* text) { return JsonStore_createString(engine, s, text); }
    JsonCell* i64(int64_t v) { return JsonStore_createInt64(engine, s, v); }
    void own(JsonCell* cell) { held.push_back(cell); }
    std::vector<JsonCell*> held;
    void TearDown() override {
        // Has to come before the base TearDown, since a cell can be freed only while its store
        // exists.
        for (JsonCell* cell : held) JsonStore_freeValue(engine, s, cell);
        JsonTest::TearDown();
    }
};

TEST_F(JsonStoreTest, StringsTakeTheirThreeFormsAndTheirPools) {
    // The lengths sit at the borders: 15 is the last to fit inside the cell, 16 the first to go to
    // the pool, 500 the last one there and 501 the first with an allocation of its own.
    std::string fifteen(15, 'x'), sixteen(16, 'y'), long501(501, 'z'), pooled500(500, 'w');
    JsonCell* empty = str("");
    JsonCell* inline15 = str(fifteen.c_str());
    EXPECT_EQ(empty->subtype, QU_JSON_STRING_EMPTY);
    EXPECT_EQ(inline15->subtype, QU_JSON_STRING_INLINE);
    // The 15 characters fill bytes 0 to 14, and the terminator takes the last of the 16.
    EXPECT_EQ(reinterpret_cast<JsonStringCell*>(inline15)->value.inlineBytes[15], 0);
    // Despite its name this holds the number of pages, and the first pooled string is expected to
    // add one.
    uint32_t freeBefore = s->strings.pageCount;
    JsonCell* ref16 = str(sixteen.c_str());
    EXPECT_EQ(ref16->subtype, QU_JSON_STRING_REF);
    EXPECT_EQ(s->strings.pageCount, freeBefore + 1);
    EXPECT_EQ(s->strings.pages[0].bump, 5);  // ceil(17 / 4) units
    JsonCell* ref500 = str(pooled500.c_str());
    // 500 characters and a terminator are 501 bytes, or 126 units of four bytes when rounded up.
    EXPECT_EQ(s->strings.pages[0].bump, 5 + 126);
    JsonCell* ref501 = str(long501.c_str());
    EXPECT_EQ(s->strings.pages[0].bump, 5 + 126);  // its own allocation
    char buffer[kJsonTextBufferSize];
    for (auto [cell, text] : {std::pair{empty, std::string()}, {inline15, fifteen}, {ref16, sixteen},
                              {ref500, pooled500}, {ref501, long501}}) {
        EXPECT_EQ(JsonStore_getText(engine, s, cell, buffer), text);
        own(cell);
    }
}

TEST_F(JsonStoreTest, ConversionsAsTheGettersPromise) {
    JsonCell* blanks42 = str(" 42 ");
    JsonCell* minus1 = str("-1");
    JsonCell* twoTo63 = str("9223372036854775808");
    JsonCell* trueish = str("trueish");
    JsonCell* upper = str("TRUE");
    JsonCell* half = JsonStore_createDouble(engine, s, 2.5);
    JsonCell* minusHalf = JsonStore_createDouble(engine, s, -2.5);
    JsonCell* nan = JsonStore_createDouble(engine, s, std::nan(""));
    JsonCell* huge = JsonStore_createDouble(engine, s, 1e300);
    JsonCell* big = JsonStore_createUInt64(engine, s, UINT64_MAX);
    JsonCell* yes = JsonStore_createBool(engine, s, 1);
    JsonCell* floatHalf = JsonStore_createFloat(engine, s, -0.5f);
    for (JsonCell* c : {blanks42, minus1, twoTo63, trueish, upper, half, minusHalf, nan, huge, big, yes, floatHalf})
        own(c);
    EXPECT_EQ(JsonStore_getUInt32(engine, s, blanks42), 42u);
    clearError();
    // A negative text has no unsigned value, so the getter gives 0 and sets an error; the error
    // was cleared before, so it can only stem from this call.
    EXPECT_EQ(JsonStore_getUInt32(engine, s, minus1), 0u);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // 2^63 would fit an unsigned 64-bit integer, yet as a text it reads as 0. The cell `big` below
    // shows that a number cell does hold such values.
    EXPECT_EQ(JsonStore_getUInt64(engine, s, twoTo63), 0u);
    // Halves round away from zero: 2.5 gives 3, -2.5 gives -3 and -0.5 gives -1. Rounding to even
    // would give 2, -2 and 0.
    EXPECT_EQ(JsonStore_getInt32(engine, s, half), 3);
    EXPECT_EQ(JsonStore_getInt32(engine, s, minusHalf), -3);
    EXPECT_EQ(JsonStore_getInt64(engine, s, floatHalf), -1);
    // A text that begins with a lower-case "true" counts as true, even with more behind it, while
    // "TRUE" does not, although the parser takes that as a keyword.
    EXPECT_EQ(JsonStore_getBool(engine, s, trueish), 1);
    EXPECT_EQ(JsonStore_getBool(engine, s, upper), 0);
    // NaN is unequal to zero, and that makes it true.
    EXPECT_EQ(JsonStore_getBool(engine, s, nan), 1);
    // NaN and out-of-range doubles give INT64_MIN (and its low half), never undefined behaviour.
    EXPECT_EQ(JsonStore_getInt64(engine, s, nan), INT64_MIN);
    EXPECT_EQ(JsonStore_getInt64(engine, s, huge), INT64_MIN);
    // The low 32 bits of INT64_MIN are all zero.
    EXPECT_EQ(JsonStore_getInt32(engine, s, nan), 0);
    EXPECT_EQ(JsonStore_roundToInt64(-9223372036854775808.0), INT64_MIN);
    EXPECT_EQ(JsonStore_roundToInt64(9223372036854775807.0), INT64_MIN);  // that double is 2^63
    // A double has no room for 2^64 - 1, so both sides are the nearest one, 2^64.
    EXPECT_EQ(JsonStore_getDouble(engine, s, big), 18446744073709551615.0);
    EXPECT_EQ(JsonStore_getInt64(engine, s, yes), 1);
    JsonCell* real = str(" 2.5e1 ");
    own(real);
    EXPECT_EQ(JsonStore_getDouble(engine, s, real), 25.0);
    char buffer[kJsonTextBufferSize];
    EXPECT_STREQ(JsonStore_getText(engine, s, big, buffer), "18446744073709551615");
    EXPECT_STREQ(JsonStore_getText(engine, s, yes, buffer), "true");
    JsonCell* object = JsonStore_createObject(engine, s);
    own(object);
    // Objects have no text form; the getter says so with null and not with an empty string.
    EXPECT_EQ(JsonStore_getText(engine, s, object, buffer), nullptr);
    uint64_t out;
    clearError();
    EXPECT_FALSE(JsonStore_convert(engine, s, yes, QU_JSON_OBJECT, 0, &out));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
}

// Members against a model map through random sets and removals.
TEST_F(JsonStoreTest, MembersFollowAModelMap) {
    JsonCell* object = JsonStore_createObject(engine, s);
    own(object);
    std::map<std::string, int64_t> model;
    // The map sorts its keys, so the order of insertion is tracked apart from it.
    std::vector<std::string> order;
    std::mt19937 random(7);
    for (int step = 0; step < 4000; ++step) {
        // 300 keys over 4000 steps make sure that keys are often set again and set anew after a
        // removal. Two steps in three set a key, so the object stays well filled.
        std::string key = "k" + std::to_string(random() % 300);
        if (random() % 3) {
            int64_t v = step;
            ASSERT_TRUE(JsonStore_objectSet(engine, s, object, key.c_str(), i64(v), 1, nullptr));
            // Asked before the assignment below, which would create the key and make it look old.
            if (!model.count(key)) order.push_back(key);
            model[key] = v;
        } else {
            bool removed = JsonStore_objectRemove(engine, s, object, key.c_str(), nullptr);
            EXPECT_EQ(removed, model.erase(key) == 1);
            // A removed key loses its place, so setting it later puts it at the end of both lists.
            if (removed) order.erase(std::find(order.begin(), order.end(), key));
        }
    }
    for (const auto& [key, v] : model) EXPECT_EQ(JsonStore_getInt64(engine, s, JsonStore_objectGet(engine, s, object, key.c_str())), v);
    EXPECT_EQ(JsonStore_objectGet(engine, s, object, "never set"), nullptr);
    std::vector<std::string> walked;
    void* state;
    // `state` is filled by the first call and carried to each next one; the walk ends at a null
    // member.
    for (JsonMember* m = JsonStore_objectFirst(engine, s, object, &state); m; m = JsonStore_objectNext(engine, s, object, &state))
        walked.push_back(reinterpret_cast<const char*>(m->key));
    EXPECT_EQ(walked, order);  // insertion order, resetting a key keeps its place
}

TEST_F(JsonStoreTest, ArrayEditsAsSpecified) {
    JsonCell* array = JsonStore_createArray(engine, s);
    own(array);
    auto text = [&] { return canonical(array); };
    JsonCell* values[] = {i64(1), i64(2), i64(3)};
    ASSERT_TRUE(JsonStore_arrayAppend(engine, s, array, values, 3));
    // No values and a count of zero is a valid request that changes nothing. The next insert, with
    // a count of one, shows that a null list makes an empty slot.
    EXPECT_TRUE(JsonStore_arrayInsert(engine, s, array, 1, nullptr, 0));
    EXPECT_EQ(text(), "[1,2,3]");
    EXPECT_TRUE(JsonStore_arrayInsert(engine, s, array, 1, nullptr, 1));
    EXPECT_EQ(text(), "[1,<empty>,2,3]");
    JsonCell* more[] = {i64(7), i64(8), i64(9)};
    // The count of 5 is cut down to the two elements that exist, 2 and 3, and three new ones take
    // their place, so the array grows.
    ASSERT_TRUE(JsonStore_arrayReplace(engine, s, array, 2, 5, more, 3));  // only 2 exist behind index 2
    EXPECT_EQ(text(), "[1,<empty>,7,8,9]");
    JsonCell* one[] = {i64(5)};
    // Takes out three elements from index 1, the empty slot, 7 and 8, and puts in one: the array
    // shrinks to 1, 5, 9.
    ASSERT_TRUE(JsonStore_arrayReplace(engine, s, array, 1, 3, one, 1));
    EXPECT_EQ(text(), "[1,5,9]");
    JsonStore_arrayRemove(engine, s, array, 1, 10);
    EXPECT_EQ(text(), "[1]");
    // Removing from behind the end does nothing, whereas the insert behind the end below is
    // refused with an error.
    JsonStore_arrayRemove(engine, s, array, 5, 1);
    EXPECT_EQ(text(), "[1]");
    clearError();
    EXPECT_FALSE(JsonStore_arrayInsert(engine, s, array, 2, nullptr, 1));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // With a count of zero the list is not read, which matters because earlier edits have already
    // taken the cells in `values` out of the array. The call empties the array.
    ASSERT_TRUE(JsonStore_arrayAssign(engine, s, array, values, 0));
    EXPECT_EQ(text(), "[]");
}

// A 16-bit count refuses the 65,536th holder instead of wrapping.
TEST_F(JsonStoreTest, ReferenceCountsStopAtTheirLimit) {
    JsonCell* cell = i64(5);
    // A new cell starts with no holder, so 65,535 calls bring the count exactly to the top of its
    // 16 bits.
    for (uint32_t i = 0; i < 0xFFFF; ++i) ASSERT_EQ(JsonStore_retainValue(engine, s, cell), cell);
    clearError();
    EXPECT_EQ(JsonStore_retainValue(engine, s, cell), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(cell->referenceCount, 0xFFFF);
    JsonCell* array = JsonStore_createArray(engine, s);
    // Putting the cell into a container needs one more reference, so both the array and the object
    // must refuse it and stay empty.
    EXPECT_FALSE(JsonStore_arrayAppend(engine, s, array, &cell, 1));
    JsonCell* object = JsonStore_createObject(engine, s);
    EXPECT_FALSE(JsonStore_objectSet(engine, s, object, "k", cell, 0, nullptr));
    // 65,535 less 65,534 leaves the one holder checked next.
    for (uint32_t i = 0; i < 0xFFFE; ++i) JsonStore_releaseValue(engine, s, cell);
    EXPECT_EQ(cell->referenceCount, 1);
    JsonStore_releaseValue(engine, s, cell);  // freed here
    own(array);
    own(object);
}

TEST_F(JsonStoreTest, ClonesAndCopiesAreDeep) {
    // Holds values that need memory of their own, such as containers, a pooled string and keys,
    // beside simple ones, so a shallow copy could not go unnoticed.
    ASSERT_TRUE(parse("{\"a\":[1,2.5,\"a string long enough\",null,true,{}],\"b\":{\"c\":\"d\"},\"e\":18446744073709551615}"));
    s = store();  // the parse gave the builder a new store
    JsonCell* original = root();
    JsonCell* clone = JsonStore_cloneValue(engine, s, original);
    ASSERT_NE(clone, nullptr);
    own(clone);
    EXPECT_EQ(canonical(clone), canonical(original));
    JsonStore* other = static_cast<JsonStore*>(create(kJsonStoreTypeId));
    JsonCell* copy = JsonStore_copyValueFrom(engine, other, s, original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(canonical(copy), canonical(original));
    // The lookup goes through the second store, so the copied members must be found by that
    // store's own means and not through the source.
    EXPECT_NE(JsonStore_objectGet(engine, other, copy, "a"), nullptr);
    JsonStore_freeValue(engine, other, copy);
    TypeRegistry_destroyObject(engine, other);
    for (int64_t budget = 0; budget < 200; ++budget) {
        // Each round lets the clone get one allocation further. The limit is lifted right after
        // the call, so that own() can allocate; a clone that fails has to give back its finished
        // parts, or the fixture's leak check would find them.
        CountingMemory::failAfter = budget;
        JsonCell* partial = JsonStore_cloneValue(engine, s, original);
        CountingMemory::failAfter = -1;
        if (partial) {
            own(partial);
            break;
        }
    }
}

TEST_F(JsonStoreTest, ASharedKeySetTakesTheParameterConstructor) {
    TypeHandle type = TypeRegistry_find(engine, kJsonStoreTypeId);
    StringSet* keys = s->keys;
    // The parameter is a pointer to the set's pointer, and its size is what selects this
    // constructor; four bytes match none on a 64-bit build.
    auto* shared = static_cast<JsonStore*>(TypeRegistry_createWithParams(engine, type, &keys, sizeof keys));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->keys, keys);
    // Must leave the key set alive, because `s` still uses it.
    TypeRegistry_destroyObject(engine, shared);
    clearError();
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &keys, 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    StringSet* none = nullptr;
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &none, sizeof none), nullptr);
}

// A store dies with every cell still in it, whatever the cell holds: the
// engine's statistics show nothing left behind (the fixture checks them).
TEST_F(JsonStoreTest, AStoreThatDiesTakesItsRemainingCellsWithIt) {
    auto* other = static_cast<JsonStore*>(create(kJsonStoreTypeId));
    ASSERT_NE(other, nullptr);
    std::string longText(700, 'l');
    JsonCell* array = JsonStore_createArray(engine, other);
    JsonCell* object = JsonStore_createObject(engine, other);
    // The object goes into the array before it gets its member, so the store meets it both as an
    // element and as a container when it dies.
    JsonCell* cells[] = {JsonStore_createNull(engine, other), JsonStore_createBool(engine, other, 1),
                         JsonStore_createString(engine, other, longText.c_str()),
                         JsonStore_createString(engine, other, "sixteen bytes!!!"), object};
    ASSERT_TRUE(JsonStore_arrayAppend(engine, other, array, cells, 5));
    ASSERT_TRUE(JsonStore_arrayReserve(engine, other, array, 1000));  // beyond a page of elements
    ASSERT_TRUE(JsonStore_objectSet(engine, other, object, "k", JsonStore_createDouble(engine, other, 2.5), 0, nullptr));
    JsonStore_createString(engine, other, longText.c_str());  // never held by anything
    TypeRegistry_destroyObject(engine, other);
}

// The pools give units back and reuse them; a page whose units all came
// back is empty again.
TEST_F(JsonStoreTest, CellPoolsReuseFreedUnits) {
    // A pool of zeros is a valid empty pool. This one belongs to no store, so the test has to free
    // its pages itself at the end.
    JsonCellPool pool{};
    std::vector<void*> blocks;
    // Blocks of 1, 2 and 3 units in turn, 1200 units in all, which is more than one page holds.
    for (int i = 0; i < 600; ++i) blocks.push_back(JsonCellPool_alloc(engine, &pool, kJsonNumberUnits, 1 + i % 3));
    EXPECT_GE(pool.pageCount, 2u);
    // The page list is kept in rising address order, and the strict comparison also rules out a
    // page listed twice.
    for (uint32_t i = 1; i < pool.pageCount; ++i) EXPECT_LT(pool.pages[i - 1].page, pool.pages[i].page);
    // The pool is told the size of a block when it is freed, so the count must be the one used to
    // allocate it, here 1 + i % 3.
    for (size_t i = 0; i < blocks.size(); i += 2) JsonCellPool_free(&pool, kJsonNumberUnits, blocks[i], 1 + i % 3);
    uint32_t pages = pool.pageCount;
    // 600 units were freed above and these 300 blocks need only one each, so no new page may
    // appear.
    for (size_t i = 0; i < blocks.size(); i += 2) ASSERT_NE(JsonCellPool_alloc(engine, &pool, kJsonNumberUnits, 1), nullptr);
    EXPECT_EQ(pool.pageCount, pages);
    int outside;
    JsonCellPool_free(&pool, kJsonNumberUnits, &outside, 1);  // ignored
    // A request for 257 units is refused with null and not split over pages.
    EXPECT_EQ(JsonCellPool_alloc(engine, &pool, kJsonNumberUnits, 257), nullptr);
    JsonCellPool_freeAll(engine, &pool);
}

}  // namespace
}  // namespace qu::test
