// JSON values, member iterators and the ordered dictionary.
#include <string>
#include <vector>

#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "document/json/json_value.h"
#include "document/json/ordered_dictionary.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Tests JSON values, the iterators over their members and the ordered dictionary through the
// engine's functions, with most care for who owns what. read adds a reference of the test's own to
// each value, and destroy gives it back, or destroys an object that has no counts, so tests pass
// what they made to destroy. The dictionary tests derive from the same fixture and add ways to
// make, walk and print a dictionary. Refused calls are checked by their result and, in several
// tests, by the engine's last error, which is cleared beforehand where an old one could mislead.
class JsonValueTest : public JsonTest {
protected:
    // Held by the test, as a reference would hold it: iterators release
    // what they walk.
    JsonValue* read(const char* text, TextPrinter* diagnostics = nullptr) {
        JsonValue* value = JsonValue_read(engine, text, diagnostics);
        if (value) {
            EXPECT_TRUE(RefCountedObject_addRef(engine, value));
        }
        return value;
    }
    void destroy(void* object) {
        if (!object) return;
        // Counts of zero mean there is no reference to give back, so such an object is destroyed
        // directly. One with counts only loses the test's reference and lives on while others hold
        // it.
        if (RefCountedObject_getCounts(engine, object)) RefCountedObject_release(engine, object);
        else TypeRegistry_destroyObject(engine, object);
    }
    std::vector<std::string> keys(JsonValue* object) {
        std::vector<std::string> out;
        JsonIterator* it = JsonIterator_make(engine, object);
        EXPECT_NE(it, nullptr);
        // The null test keeps a failed creation, already reported above, from being walked. Each
        // key is copied into a string and so outlives the iterator.
        for (; it && !JsonIterator_isAtEnd(engine, it); JsonIterator_next(engine, it))
            out.push_back(JsonIterator_key(engine, it));
        destroy(it);
        return out;
    }
};

TEST_F(JsonValueTest, ReadingAnEmptyTextFailsAtLineOneColumnOne) {
    // The printer must be flushed before messages is read, as JsonValue_read is not followed by a
    // flush here, unlike parseScanned.
    EXPECT_EQ(read("", reinterpret_cast<TextPrinter*>(printer)), nullptr);
    TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
    // rfind with position 0 tests for a prefix. Nothing stands between the angle brackets because
    // read passes no source name, and lines and columns count from 1.
    EXPECT_EQ(messages().rfind("<>:1:1: ", 0), 0u) << messages();
    EXPECT_NE(messages().find("unexpected end of file"), std::string::npos) << messages();
}

TEST_F(JsonValueTest, MembersShareTheCellAndKeepTheStoreAlive) {
    JsonValue* doc = read(R"({"a": [1, 2], "b": true})");
    ASSERT_NE(doc, nullptr);
    JsonIterator* it = JsonIterator_make(engine, doc);
    ASSERT_NE(it, nullptr);
    // Two calls at the same position give two values around one cell, so each has to be destroyed
    // on its own.
    JsonValue* first = JsonIterator_value(engine, it);
    JsonValue* second = JsonIterator_value(engine, it);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->value, second->value);
    EXPECT_EQ(first->value->referenceCount, 3);  // the member and two values
    // The iterator, the document and the first value go before the checks, so second alone has to
    // keep the cell and its store usable.
    destroy(it);
    destroy(doc);
    destroy(first);
    EXPECT_EQ(JsonValue_getType(engine, second), QU_JSON_ARRAY);
    EXPECT_EQ(reinterpret_cast<JsonArrayCell*>(second->value)->count, 2u);
    destroy(second);
}

TEST_F(JsonValueTest, HashFollowsContentAcrossStoresAndMemberOrder) {
    // b differs from a only in blanks and c only in member order. Blanks leave the hash alone;
    // order changes it, unlike the digest of an ordered dictionary, which sorts its keys.
    JsonValue* a = read(R"({"x": 1, "y": [true, null, "s"]})");
    JsonValue* b = read(R"({ "x" : 1 , "y" : [ true , null , "s" ] })");
    JsonValue* c = read(R"({"y": [true, null, "s"], "x": 1})");
    ASSERT_TRUE(a && b && c);
    EXPECT_NE(a->store, b->store);
    EXPECT_EQ(JsonValue_hash(engine, a), JsonValue_hash(engine, b));
    EXPECT_NE(JsonValue_hash(engine, a), JsonValue_hash(engine, c));
    // Copies and wraps into another store hash the same.
    JsonValue* wrapped = JsonValue_wrap(engine, c->store, a);
    ASSERT_NE(wrapped, nullptr);
    // Wrapping a value for another store gives a result that belongs to that store, with the same
    // content and so the same hash.
    EXPECT_EQ(wrapped->store, c->store);
    EXPECT_EQ(JsonValue_hash(engine, wrapped), JsonValue_hash(engine, a));
    auto* copy = static_cast<JsonValue*>(Object_clone(engine, a));
    ASSERT_NE(copy, nullptr);
    // The clone has a cell of its own, so the equal hash below comes from content and not from a
    // shared address.
    EXPECT_NE(copy->value, a->value);
    EXPECT_EQ(JsonValue_hash(engine, copy), JsonValue_hash(engine, a));
    for (JsonValue* v : std::vector<JsonValue*>{a, b, c, wrapped, copy}) destroy(v);
}

TEST_F(JsonValueTest, ConstructorsCheckTheirBlocks) {
    TypeHandle type = TypeRegistry_find(engine, kJsonValueTypeId);
    uint64_t eight = 0;
    // No constructor takes a block of this size, and the default creation below is refused as
    // well: a value cannot be made without its parts.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &eight, sizeof eight), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    EXPECT_EQ(TypeRegistry_createDefault(engine, type), nullptr);
    JsonValue* array = read("[1]");
    TypeHandle iterator = TypeRegistry_find(engine, kJsonIteratorTypeId);
    // The block has the right size and holds a value, but an array has no members to iterate, so
    // the argument is at fault and not the constructor.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, iterator, &array, sizeof array), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // The same block announced as 16 bytes fails on its size, which gives the other error code.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, iterator, &array, 16), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    destroy(array);
}

TEST_F(JsonValueTest, IterationFollowsInsertionOrder) {
    JsonValue* doc = read(R"({"zeta": 1, "alpha": 2, "mid": 3, "alpha": 4})");
    ASSERT_NE(doc, nullptr);
    // Four members are written but three keys come back: the second "alpha" replaces the value and
    // keeps the first one's place.
    EXPECT_EQ(keys(doc), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    JsonValue* empty = read("{}");
    JsonIterator* it = JsonIterator_make(engine, empty);
    ASSERT_NE(it, nullptr);
    EXPECT_TRUE(JsonIterator_isAtEnd(engine, it));
    // At the end there is no current member, so the key is null.
    EXPECT_EQ(JsonIterator_key(engine, it), nullptr);
    destroy(it);
    destroy(empty);
    destroy(doc);
}

// A removal while an iterator stands in the object: the iterator refuses to
// go on instead of reading the freed member.
TEST_F(JsonValueTest, RemovalDuringIterationIsRefused) {
    // With the iterator on "b", these are the members before, at and after its position. A removal
    // of one of them stops the iterator, even when its own member still exists.
    for (const char* removed : {"a", "b", "c"}) {
        JsonValue* doc = read(R"({"a": 1, "b": 2, "c": 3})");
        ASSERT_NE(doc, nullptr);
        JsonIterator* it = JsonIterator_make(engine, doc);
        ASSERT_NE(it, nullptr);
        // A new iterator stands on the first member, so a single step reaches "b".
        ASSERT_TRUE(JsonIterator_next(engine, it));  // on "b"
        ASSERT_TRUE(JsonStore_objectRemove(engine, doc->store, doc->value, removed, nullptr));
        // The error checked below must come from JsonIterator_next and not from earlier calls.
        clearError();
        EXPECT_FALSE(JsonIterator_next(engine, it)) << removed;
        EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
        EXPECT_EQ(JsonIterator_key(engine, it), nullptr);
        EXPECT_EQ(JsonIterator_value(engine, it), nullptr);
        destroy(it);
        // Setting members leaves a new iterator intact.
        JsonCell* seven = JsonStore_createInt64(engine, doc->store, 7);
        ASSERT_TRUE(JsonStore_objectSet(engine, doc->store, doc->value, "d", seven, 0, nullptr));
        // A new key goes to the end of the object, and an iterator made after the changes walks it
        // without being refused.
        EXPECT_EQ(keys(doc).back(), "d");
        destroy(doc);
    }
}

// ---- Ordered dictionary ------------------------------------------------------------

class OrderedDictionaryTest : public JsonValueTest {
protected:
    // By default keys are compared by their text and copied, and values are counted objects on
    // which the dictionary holds references.
    OrderedDictionary* make(uint32_t keyKind = QU_VALUE_STRING, uint32_t valueKind = QU_VALUE_OBJECT_REF) {
        OrderedDictionaryParams params{keyKind, valueKind};
        return static_cast<OrderedDictionary*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kOrderedDictionaryTypeId), &params, sizeof params));
    }
    std::vector<std::string> order(OrderedDictionary* d) {
        std::vector<std::string> out;
        void* state;
        // first fills state and next advances it, so state needs no starting value but must be the
        // same variable throughout the walk.
        for (auto* e = OrderedDictionary_first(engine, d, &state); e; e = OrderedDictionary_next(engine, d, &state))
            out.push_back(static_cast<const char*>(OrderedDictionary_entryKey(engine, d, e)));
        return out;
    }
    // Hides the base fixture's print for cells, which has other parameters. The engine's %p writes
    // the content of the object it is given, as the expected texts below show, and not its
    // address.
    std::string print(void* object) {
        StringPrinter_clear(engine, printer);
        TextPrinter_printf(engine, reinterpret_cast<TextPrinter*>(printer), "%p", object);
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        return messages();
    }
};

// The printer writes a value's UTF-8 as the codec would: the noncharacters
// a JSON text may name come out as the replacement (26).
TEST_F(OrderedDictionaryTest, PrintedStringsFollowTheUtf8Rules) {
    JsonValue* value = read("[\"\\uFFFE\\uFFFF\"]");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(print(value), "[ \"\x1A\x1A\" ]");
    destroy(value);
}

TEST_F(OrderedDictionaryTest, InsertionOrderAndReplacement) {
    OrderedDictionary* d = make();
    ASSERT_NE(d, nullptr);
    JsonValue* one = read("1");
    JsonValue* two = read("[2]");
    // Room for the longest key, "banana", and its zero byte.
    char key[8];
    for (const char* k : {"pear", "apple", "fig", "kiwi", "banana"}) {
        std::strcpy(key, k);  // keys are copied
        ASSERT_TRUE(OrderedDictionary_set(engine, d, key, one, 0, nullptr));
    }
    // Overwrites the shared buffer. Had the dictionary kept the pointer, the order and lookups
    // below would not find the original names.
    std::strcpy(key, "xxxx");
    // The reference count sits above the low 16 bits: five entries hold the value and the test
    // holds it once, which makes 6.
    EXPECT_EQ(RefCountedObject_getCounts(engine, one) >> 16, 6u);
    void* old = nullptr;
    ASSERT_TRUE(OrderedDictionary_set(engine, d, const_cast<char*>("fig"), two, 0, &old));
    EXPECT_EQ(old, one);  // handed out, its reference with it
    // Replacing "fig" moved the dictionary's reference to the caller, who has to give it back. The
    // count goes from 6 to 5: four entries and the test.
    RefCountedObject_releaseRef(engine, one, false);
    // The replaced entry keeps its place; "fig" is still third.
    EXPECT_EQ(order(d), (std::vector<std::string>{"pear", "apple", "fig", "kiwi", "banana"}));
    EXPECT_EQ(OrderedDictionary_get(engine, d, "fig"), two);
    EXPECT_EQ(OrderedDictionary_get(engine, d, "grape"), nullptr);
    EXPECT_TRUE(OrderedDictionary_remove(engine, d, "apple", nullptr));
    // Removing a key that is gone reports false and leaves the order as it was.
    EXPECT_FALSE(OrderedDictionary_remove(engine, d, "apple", nullptr));
    EXPECT_EQ(order(d), (std::vector<std::string>{"pear", "fig", "kiwi", "banana"}));
    // Keys in ascending order for the digest.
    static const HashAlgorithm collect = {
        nullptr,
        [](EngineCore*, void* t, const void* b, uint32_t n) { static_cast<std::string*>(t)->append(static_cast<const char*>(b), n); },
        nullptr};
    std::string digest;
    OrderedDictionary_writeDigest(engine, d, &collect, &digest);
    // The digest holds the key texts back to back, sorted and without separators, and nothing of
    // the values.
    EXPECT_EQ(digest, "bananafigkiwipear");
    EXPECT_EQ(print(d), "{\n \"pear\": 1,\n \"fig\": [ 2 ],\n \"kiwi\": 1,\n \"banana\": 1\n}");
    auto* copy = static_cast<OrderedDictionary*>(Object_clone(engine, d));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(order(copy), order(d));
    EXPECT_NE(OrderedDictionary_get(engine, copy, "fig"), two);  // values are cloned
    // The clone has other value objects than the original, but they print the same.
    EXPECT_EQ(print(copy), print(d));
    destroy(copy);
    destroy(d);
    destroy(one);
    destroy(two);
}

TEST_F(OrderedDictionaryTest, KindsAndTheirRules) {
    // The first pair fails on its key kind, the second on its value kind. The block has the right
    // size in both, so the error is an invalid argument and not a missing constructor.
    OrderedDictionaryParams bad[] = {{QU_VALUE_INT32, QU_VALUE_RAW}, {QU_VALUE_STRING, QU_VALUE_INT64}};
    for (auto& p : bad) {
        EXPECT_EQ(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kOrderedDictionaryTypeId), &p, sizeof p),
                  nullptr);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    }
    // Pointer keys: equal texts at two addresses are two keys. Raw values
    // are copied as the pointers they are.
    OrderedDictionary* d = make(QU_VALUE_STRING_REF, QU_VALUE_RAW);
    ASSERT_NE(d, nullptr);
    // Two arrays are used because equal string literals may share one address, which would make
    // them one key. They must outlive the dictionary, which holds only the pointers.
    static char first[] = "same", second[] = "same";
    int x = 1, y = 2;
    ASSERT_TRUE(OrderedDictionary_set(engine, d, first, &x, 0, nullptr));
    ASSERT_TRUE(OrderedDictionary_set(engine, d, second, &y, 0, nullptr));
    EXPECT_EQ(OrderedDictionary_get(engine, d, first), &x);
    EXPECT_EQ(OrderedDictionary_get(engine, d, second), &y);
    auto* copy = static_cast<OrderedDictionary*>(Object_clone(engine, d));
    ASSERT_NE(copy, nullptr);
    // Raw values are not cloned: the copy returns the address of y itself, where the clone of
    // object values above gave new objects.
    EXPECT_EQ(OrderedDictionary_get(engine, copy, second), &y);
    destroy(copy);
    destroy(d);
    OrderedDictionary* empty = make();
    int calls = 0;
    // Walking an empty dictionary counts as success although the callback never runs.
    EXPECT_TRUE(OrderedDictionary_forEach(
        engine, empty, [](EngineCore*, void*, void*, void* arg) { return ++*static_cast<int*>(arg) > 0; }, &calls));
    EXPECT_EQ(calls, 0);
    // An empty dictionary prints on one line with a single blank, as an empty JSON object does.
    EXPECT_EQ(print(empty), "{ }");
    // It answers as a JSON value but is none: the JSON entry points refuse it.
    EXPECT_FALSE(Object_isInstanceOf(engine, empty, TypeRegistry_find(engine, kJsonValueTypeId)));
    destroy(empty);
}

}  // namespace
}  // namespace qu::test
