// User objects: construction in both modes, the release callback with the
// engine handle and the self reference (the caller's error code kept across
// it), value exchange from four threads, holders with and without their
// third function, interfaces attached from an interface record that carries
// a user-object table, proxies keeping their wrapped object alive, and
// replaced method tables.
#include <algorithm>
#include <thread>
#include <vector>

#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/user/user_object.h"
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// Each of these ids names one record that SetUp registers. A new test record must not take 9399,
// which the refusal test expects to name nothing.
constexpr uint32_t kPlainHolderId = 9311;
constexpr uint32_t kOwnedHolderId = 9312;
constexpr uint32_t kTestInterfaceId = 9313;

// ---- Holders: one without and one with the third function ------------------------------
struct TestHolder {
    // The base comes first because the same pointer is passed to the RefCountedObject functions
    // and cast to TestHolder.
    RefCountedObject base;
    UserObject* attached;  // internally referenced
    void* owner;           // named by the third function; not referenced
};
TestHolder* holderOf(void* h) { return static_cast<TestHolder*>(h); }

// Takes over a reference to the object and tells the object who holds it. The object must be a
// bound one, since a proxy has no bound data to write the holder into.
bool Holder_attach(EngineCore* engine, void* holder, UserObject* object) {
    // The new object is retained before the old one is released. Attaching the object that is
    // already held therefore cannot drop its last reference in between.
    if (!RefCountedObject_retain(engine, object)) return false;
    if (holderOf(holder)->attached) RefCountedObject_release(engine, holderOf(holder)->attached);
    holderOf(holder)->attached = object;
    UserObjectBoundData* bound = nullptr;
    UserObject_getBoundData(engine, object, &bound);
    // The way back is a plain pointer, not a reference: counting it would make holder and object
    // keep each other alive. Holder_destroy has to clear it for that reason.
    bound->holder = holder;
    return true;
}
UserObject* Holder_get(EngineCore*, void* holder) { return holderOf(holder)->attached; }
void* Holder_owner(EngineCore*, void* holder, uint8_t* sure) {
    *sure = 1;
    return holderOf(holder)->owner;
}
// The fields are set to null after the base is constructed, because attaching and destroying both
// test attached to see whether there is something to release.
bool Holder_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    holderOf(object)->attached = nullptr;
    holderOf(object)->owner = nullptr;
    return true;
}
void Holder_destroy(EngineCore* engine, void* object) {
    // The object may outlive its holder through other references, so its pointer back is cleared
    // first. This must come before the release, which may be the one that destroys the object.
    if (UserObject* attached = holderOf(object)->attached) {
        UserObjectBoundData* bound = nullptr;
        UserObject_getBoundData(engine, attached, &bound);
        bound->holder = nullptr;
        RefCountedObject_release(engine, attached);
    }
    // The base is torn down last, when the holder's own fields are no longer needed.
    RefCountedObject_destroy(engine, object);
}
// The null third slot is what makes getHolder answer the holder itself. The table below differs in
// that slot alone.
const IUserObjectHolderImplementation kPlainHolderTable = {Holder_attach, Holder_get, nullptr};
const IUserObjectHolderImplementation kOwnedHolderTable = {Holder_attach, Holder_get, Holder_owner};
// The records are declared ahead because the chain is circular: a method table points to its
// record, the record to its class table, and the class table back to the method table.
extern const TypeRecord kPlainHolderRecord;
extern const TypeRecord kOwnedHolderRecord;
const MethodTable kPlainHolderMethods = {Holder_destroy, &kPlainHolderRecord};
const MethodTable kOwnedHolderMethods = {Holder_destroy, &kOwnedHolderRecord};
// Both holder classes share the constructor and the destroy function; what sets them apart is the
// id, the record and the interface table they answer.
const ConstructorTable kHolderConstructors = {Holder_construct, nullptr, nullptr};
const ClassTable kPlainHolderClass =
    ClassKit_table(ClassKit_instanceSize<TestHolder>, &kPlainHolderMethods, &kHolderConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IUSER_OBJECT_HOLDER, &kPlainHolderTable>});
const ClassTable kOwnedHolderClass =
    ClassKit_table(ClassKit_instanceSize<TestHolder>, &kOwnedHolderMethods, &kHolderConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IUSER_OBJECT_HOLDER, &kOwnedHolderTable>});
const TypeRecord kPlainHolderRecord = ClassKit_class(kPlainHolderId, QU_TYPE_REF_COUNTED_OBJECT, &kPlainHolderClass);
const TypeRecord kOwnedHolderRecord = ClassKit_class(kOwnedHolderId, QU_TYPE_REF_COUNTED_OBJECT, &kOwnedHolderClass);

// ---- A component's interface whose record carries a user-object table ---------------------
struct TestInterface {
    uint32_t (*answer)(EngineCore* engine, void* object);
};
const TestInterface kUserObjectImplementation = {[](EngineCore*, void*) { return 42u; }};
// Works on a copy of the record and is constexpr, so the table can be added to what
// ClassKit_interface returns before the record becomes const. attachInterface later takes the
// table from this field.
constexpr TypeRecord withUserObjectTable(TypeRecord record) {
    record.reserved1 = &kUserObjectImplementation;
    return record;
}
const TypeRecord kTestInterfaceRecord = withUserObjectTable(ClassKit_interface(kTestInterfaceId, nullptr));

// ---- An engine made for callers: bound user objects need its handle -----------------------
class UserObjectApiTest : public ::testing::Test {
protected:
    void SetUp() override {
        e = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(e, nullptr);
        // Tests use both sides of the engine: the handle e for the public functions and the
        // resolved core for the internal ones.
        core = QuilloraEngine->resolveEngine(e, false);
        // The records belong to this engine, so they are registered anew for each test and before
        // any object of these types is created.
        for (const TypeRecord* record : {&kPlainHolderRecord, &kOwnedHolderRecord, &kTestInterfaceRecord})
            ASSERT_TRUE(TypeRegistry_register(core, record));
        api = static_cast<const IUserObjectFunctions*>(quGetInterface(e, QU_TYPE_IUSER_OBJECT));
        holders = static_cast<const IUserObjectHolderFunctions*>(quGetInterface(e, QU_TYPE_IUSER_OBJECT_HOLDER));
        ASSERT_NE(api, nullptr);
        ASSERT_NE(holders, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(quDestroyEngine(e)); }
    // Creates a bound user object with a value and an optional release callback. The parameter
    // block lives on the stack for the length of the create call.
    ObjectReference* bound(uint64_t value, UserObjectReleaseCallback release = nullptr) {
        UserObjectBoundParams params{value, release};
        return quCreateObjectEx(e, QU_TYPE_USER_OBJECT, &params, sizeof params);
    }
    // Turns a caller's reference into the object's address, which the internal functions and the
    // direct field access in these tests need.
    void* objectOf(ObjectReference* reference) { return ReferenceTable_resolve(core, reference); }

    ObjectReference* e = nullptr;
    EngineCore* core = nullptr;
    const IUserObjectFunctions* api = nullptr;
    const IUserObjectHolderFunctions* holders = nullptr;
};

struct ReleaseSeen {
    ObjectReference* engine = nullptr;
    ObjectReference* self = nullptr;
    uint64_t value = 0;
    int calls = 0;
};
// Global because the release callback is a plain function pointer and gets no context; a lambda
// can be converted to one only if it captures nothing. Each test that uses it must reset it first.
ReleaseSeen gReleaseSeen;

TEST_F(UserObjectApiTest, TheReleaseCallbackGetsTheHandleAndSelfAndLeavesTheErrorCodeAlone) {
    gReleaseSeen = {};
    ObjectReference* object = bound(77, [](ObjectReference* engine, ObjectReference* self) {
        const auto* api = static_cast<const IUserObjectFunctions*>(quGetInterface(engine, QU_TYPE_IUSER_OBJECT));
        gReleaseSeen.engine = engine;
        gReleaseSeen.self = self;
        gReleaseSeen.value = api->getValue(engine, self);  // the self reference still resolves
        ++gReleaseSeen.calls;
        api->getValue(engine, engine);  // fails: records an error of its own
    });
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(quGetType(e, object), QU_TYPE_USER_OBJECT);
    UserObjectBoundData* data = nullptr;
    // The self reference is read before the release, because the object is gone afterwards. The
    // callback must receive this same reference.
    ObjectReference* self = UserObject_getBoundData(core, static_cast<UserObject*>(objectOf(object)), &data);
    ASSERT_TRUE(quReleaseObject(e, object));
    EXPECT_EQ(gReleaseSeen.calls, 1);
    EXPECT_EQ(gReleaseSeen.engine, e) << "the handle callers know the engine by";
    EXPECT_EQ(gReleaseSeen.self, self);
    EXPECT_EQ(gReleaseSeen.value, 77u);
    EXPECT_EQ(quGetError(e), QU_ERR_NONE) << "the callback's failure does not leak out";
}

// Each exchange hands back the value it replaced, so every value written comes out once, through a
// later exchange or through the final read. Thread t writes t * 20000 + 1 up to (t + 1) * 20000;
// together with the initial 0 the four threads cover 0 to 80000 without a repeat.
TEST_F(UserObjectApiTest, ExchangesFromFourThreadsHandBackEveryValueOnce) {
    ObjectReference* object = bound(0);
    ASSERT_NE(object, nullptr);
    constexpr uint64_t kPerThread = 20000;
    std::vector<uint64_t> returned[4];
    std::vector<std::thread> threads;
    for (uint64_t t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (uint64_t i = 1; i <= kPerThread; ++i) returned[t].push_back(api->exchangeValue(e, object, t * kPerThread + i));
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<uint64_t> all;
    for (auto& r : returned) all.insert(all.end(), r.begin(), r.end());
    // The last value written was not replaced by anything, so it has to be fetched separately to
    // complete the set.
    all.push_back(api->getValue(e, object));
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), 4 * kPerThread + 1);
    // After sorting, 80001 values must equal their indexes. A lost or doubled exchange would shift
    // the sequence and show up at the first wrong index.
    for (uint64_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i) << "the initial value and every value written, once";
    ASSERT_TRUE(quReleaseObject(e, object));
}

TEST_F(UserObjectApiTest, HoldersAnswerThemselvesOrTheObjectTheirThirdFunctionNames) {
    ObjectReference* object = bound(1);
    ObjectReference* plain = quCreateObject(e, kPlainHolderId);
    ObjectReference* owned = quCreateObject(e, kOwnedHolderId);
    ObjectReference* owner = quCreateObject(e, QU_TYPE_WEIGHTED_STRING_LIST);
    ASSERT_TRUE(object && plain && owned && owner);
    // An object without a holder is a normal state: the answer is null and no error is recorded.
    EXPECT_EQ(api->getHolder(e, object), nullptr);
    EXPECT_EQ(quGetError(e), QU_ERR_NONE);

    ASSERT_TRUE(holders->attach(e, plain, object));
    ObjectReference* got = holders->get(e, plain);
    ASSERT_NE(got, nullptr);
    // References are compared with quIsSame, not by pointer, because what counts is the object
    // behind them. The three references obtained from get and getHolder are also released one by
    // one at the end.
    EXPECT_EQ(quIsSame(e, got, object), 1);
    ObjectReference* holder = api->getHolder(e, object);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(quIsSame(e, holder, plain), 1) << "without a third function, the holder itself";

    // The owner is written straight into the holder's field and is not retained there. The test's
    // own reference keeps it alive while Holder_owner may name it.
    holderOf(objectOf(owned))->owner = objectOf(owner);
    // Attaching to a second holder overwrites the object's pointer back, so getHolder now goes by
    // the owned holder although the plain one still holds its reference.
    ASSERT_TRUE(holders->attach(e, owned, object));
    ObjectReference* named = api->getHolder(e, object);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(quIsSame(e, named, owner), 1) << "the third function names what to answer";

    // The two refusals differ by argument: something that is no user object has the wrong kind,
    // while something that is no holder does not support the call.
    EXPECT_FALSE(holders->attach(e, plain, owner));
    EXPECT_EQ(quGetError(e), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_FALSE(holders->attach(e, owner, object));
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);
    // The failing result 0 is also a value an object may hold, so the error code is what tells
    // them apart.
    EXPECT_EQ(api->getValue(e, owner), 0u);
    EXPECT_EQ(quGetError(e), QU_ERR_NOT_SUPPORTED);

    for (ObjectReference* r : {got, holder, named, plain, owned, owner, object}) EXPECT_TRUE(quReleaseObject(e, r));
}

TEST_F(UserObjectApiTest, InterfacesAttachFromTheInterfaceRecordsUserObjectTable) {
    ObjectReference* object = bound(5);
    ASSERT_NE(object, nullptr);
    int context = 0;
    // Registering the interface is not enough: the object does not answer it until it is attached.
    EXPECT_EQ(Object_queryInterface(core, objectOf(object), kTestInterfaceId), nullptr);
    ASSERT_TRUE(api->attachInterface(e, object, kTestInterfaceId, &context));
    auto* table = static_cast<const TestInterface*>(Object_queryInterface(core, objectOf(object), kTestInterfaceId));
    // The query returns the table of the interface record itself, not a copy, and the context
    // comes back as the address that was passed in.
    ASSERT_EQ(table, &kUserObjectImplementation);
    EXPECT_EQ(table->answer(core, objectOf(object)), 42u);
    EXPECT_EQ(UserObject_findInterfaceContext(core, static_cast<UserObject*>(objectOf(object)), kTestInterfaceId),
              &context);

    // Each row is an id, a context and the expected code. The first three pass a usable context so
    // that the id is the reason for the refusal; the last pairs a good id with a null context.
    const std::tuple<uint32_t, void*, uint32_t> refusals[] = {
        {QU_TYPE_WEIGHTED_STRING_LIST, &context, QU_ERR_NO_SUCH_INTERFACE},  // a class
        {9399, &context, QU_ERR_NO_SUCH_INTERFACE},                          // nothing
        {QU_TYPE_IHISTORY, &context, QU_ERR_INVALID_ARGUMENT},               // no user-object table
        {kTestInterfaceId, nullptr, QU_ERR_INVALID_ARGUMENT},                // no context
    };
    for (auto [id, ctx, code] : refusals) {
        EXPECT_FALSE(api->attachInterface(e, object, id, ctx)) << id;
        EXPECT_EQ(quGetError(e), code) << id;
    }
    ASSERT_TRUE(quReleaseObject(e, object));
}

// ---- Without a handle: the test engine ------------------------------------------------------
class UserObjectTest : public InkTest {
protected:
    // Creates a proxy that reports typeId and wraps the given object. The type passed in need not
    // be the wrapped object's own.
    UserObject* proxy(uint32_t typeId, void* wrapped) {
        UserObjectProxyParams params{typeId, wrapped, nullptr};
        return static_cast<UserObject*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, QU_TYPE_USER_OBJECT), &params, sizeof params));
    }
};

TEST_F(UserObjectTest, ABoundObjectNeedsAnEngineKnownByAHandle) {
    UserObjectBoundParams params{1, nullptr};
    // The test engine was not made for callers and has no handle, so a bound object cannot be
    // created even with well-formed parameters.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, QU_TYPE_USER_OBJECT), &params,
                                            sizeof params),
              nullptr);
    // Bound and proxy parameters go through the same create call. A block of 8 bytes matches
    // neither, which gives the error for a missing constructor.
    uint8_t odd[8] = {};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, QU_TYPE_USER_OBJECT), odd, sizeof odd),
              nullptr);
    EXPECT_EQ(Error_current(engine), QU_ERR_NO_SUCH_CONSTRUCTOR);
}

TEST_F(UserObjectTest, AProxyStandsForItsTypeAndKeepsItsWrappedObjectAlive) {
    void* list = make(QU_TYPE_WEIGHTED_STRING_LIST);
    ASSERT_NE(list, nullptr);
    UserObject* object = proxy(QU_TYPE_WEIGHTED_CHARACTER_LIST, list);
    ASSERT_NE(object, nullptr);
    // The reported type comes from the parameters: the wrapped object is a string list, while the
    // proxy answers as a character list.
    EXPECT_EQ(Object_getTypeId(engine, object), QU_TYPE_WEIGHTED_CHARACTER_LIST);
    // This one internal reference is the proxy's. Destroying the list separately at the end would
    // therefore be one release too many.
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, list)), 1u);
    UserObjectProxyData* data = nullptr;
    EXPECT_EQ(UserObject_getProxyData(engine, object, &data), list);
    EXPECT_EQ(data->typeId, QU_TYPE_WEIGHTED_CHARACTER_LIST);
    // The two modes exclude each other, so a proxy has no bound data.
    EXPECT_EQ(UserObject_getBoundData(engine, object, nullptr), nullptr);
    destroy(object);  // releases the list, which had no other holder: the leak check sees it gone
}

TEST_F(UserObjectTest, Interface169IsDeclaredButAnObjectAnswersOnlyWhatIsAttached) {
    // The class as a whole declares the interface, whereas the query on the object below looks at
    // what was attached to it.
    EXPECT_NE(TypeRegistry_queryInterfaceById(engine, QU_TYPE_USER_OBJECT, QU_TYPE_IUSER_OBJECT), nullptr);
    EXPECT_EQ(TypeRegistry_queryInterfaceById(engine, QU_TYPE_USER_OBJECT, QU_TYPE_IHISTORY), nullptr);
    void* list = make(QU_TYPE_WEIGHTED_STRING_LIST);
    UserObject* object = proxy(QU_TYPE_WEIGHTED_STRING_LIST, list);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(Object_queryInterface(engine, object, QU_TYPE_IUSER_OBJECT), nullptr);
    // Attachments replace earlier ones of the same id and keep the tree ordered.
    int contexts[40];
    for (uint32_t i = 0; i < 40; ++i)
        ASSERT_TRUE(UserObject_attachInterface(engine, object, (i * 17) % 40 + 1000, &contexts[i], &contexts[i]));
    // Id 1000 was attached first with contexts[0]. Its entry now gives contexts[1], the loop below
    // starts at 1 for that reason, and the count stays at 40.
    ASSERT_TRUE(UserObject_attachInterface(engine, object, 1000, &contexts[1], &contexts[1]));
    for (uint32_t i = 1; i < 40; ++i)
        EXPECT_EQ(UserObject_findInterfaceContext(engine, object, (i * 17) % 40 + 1000), &contexts[i]);
    EXPECT_EQ(UserObject_findInterfaceContext(engine, object, 1000), &contexts[1]);
    EXPECT_EQ(object->interfaces.count, 40u);
    // A height-balanced tree of height 8 needs at least 54 nodes, so 40 entries fit the bound of
    // 7. Without rebalancing, the insertion order could make it deeper.
    EXPECT_LE(object->interfaces.root->height, 7) << "balanced";
    destroy(object);
}

TEST_F(UserObjectTest, AReplacedMethodTableShorterThanTwoWordsIsRefused) {
    void* list = make(QU_TYPE_WEIGHTED_STRING_LIST);
    UserObject* object = proxy(QU_TYPE_WEIGHTED_STRING_LIST, list);
    ASSERT_NE(object, nullptr);
    const MethodTable* own = object->base.methods;
    // The first two words are null on purpose. If they were installed, the object would lose its
    // destroy function and its record.
    void* words[3] = {nullptr, nullptr, reinterpret_cast<void*>(uintptr_t(0x1234))};
    // 8 bytes hold a single pointer on a 64-bit platform, less than the two words a method table
    // needs.
    EXPECT_FALSE(UserObject_replaceMethodTable(engine, object, words, 8));
    EXPECT_EQ(Error_current(engine), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(object->base.methods, own) << "nothing changed";
    ASSERT_TRUE(UserObject_replaceMethodTable(engine, object, words, sizeof words));
    ASSERT_TRUE(UserObject_replaceMethodTable(engine, object, words, sizeof words)) << "the first copy is freed";
    // Viewed as plain words to reach the third one, which lies behind the destroy function and the
    // record.
    auto* installed = reinterpret_cast<void* const*>(object->base.methods);
    EXPECT_NE(object->base.methods, own);
    // The first two words come from the object's own table and not from the given block; the third
    // is taken over as passed. This is why the type id can still be read and the object can still
    // be destroyed.
    EXPECT_EQ(object->base.methods->destroy, own->destroy);
    EXPECT_EQ(object->base.methods->record, own->record);
    EXPECT_EQ(installed[2], words[2]);
    EXPECT_EQ(Object_getTypeId(engine, object), QU_TYPE_WEIGHTED_STRING_LIST);
    destroy(object);  // the copy goes with it: the leak check sees that
}

}  // namespace
}  // namespace qu::test
