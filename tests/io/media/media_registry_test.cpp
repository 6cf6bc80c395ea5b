// The media registry over a temporary directory: handler choice by media
// type, extension and leading bytes, blobs and resource files, the messages
// of each failure, stores that fail, allocation failures and the default
// registry made by racing threads.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/object/object.h"
#include "core/serialization_test_support.h"
#include "core/stream/memory_storage.h"
#include "core/text/string_printer.h"
#include "io/io_test_support.h"
#include "io/media/blob.h"
#include "io/media/resource_handler.h"

namespace qu::test {
namespace {

constexpr const char* kResourceType = "application/vnd.quillora.resource";
// Must differ from 9100 and 9102, which the handler classes below use in the same type registry.
constexpr uint32_t kKeeperId = 9101;

// A borrower that keeps the mapping it borrows from: an internal reference
// to the source, released when it goes.
void Keeper_attachSource(EngineCore* engine, void* object, uint64_t source) {
    auto* b = static_cast<Borrower*>(object);
    // The source is noted only if the retain succeeded, so that Keeper_destroy never releases a
    // reference that was not taken.
    if (RefCountedObject_retain(engine, reinterpret_cast<void*>(source))) b->attachedSource = source;
}
void Keeper_destroy(EngineCore* engine, void* object) {
    auto* b = static_cast<Borrower*>(object);
    // Read and released before RefCountedObject_destroy, after which the object's fields are gone.
    // For a keeper read from a mapping this ends its hold on the mapping.
    if (b->attachedSource) RefCountedObject_release(engine, reinterpret_cast<void*>(b->attachedSource));
    RefCountedObject_destroy(engine, object);
}
// Loading and storing are the Borrower's own; only the attach step differs, which lets a loaded
// keeper outlive the call that mapped its file.
constexpr ISerializable kKeeperSerializable = {Borrower_load, Blob_storageVersion, Borrower_store,
                                               Keeper_attachSource};
// Declared ahead because the tables form a circle: the methods point at the record, the record at
// the class, and the class at the methods.
extern const TypeRecord kKeeperRecord;
constexpr MethodTable kKeeperMethods = {Keeper_destroy, &kKeeperRecord};
constexpr ClassTable kKeeperClass = {ClassKit_instanceSize<Borrower>, &kKeeperMethods, &kBorrowerConstructors,
                                     answerSerializable<&kKeeperSerializable>, nullptr, nullptr};
constexpr TypeRecord kKeeperRecord = testRecord(QU_TYPE_CLASS, kKeeperId, &kKeeperClass);

class MediaRegistryTest : public FileSystemTest {
protected:
    MediaRegistry* registry = nullptr;
    StringPrinter* printer = nullptr;

    void SetUp() override {
        FileSystemTest::SetUp();
        registry = newRegistry(true);
        ASSERT_NE(registry, nullptr);
        // Without the record in the type registry, keeper() could not create its objects by id.
        ASSERT_TRUE(TypeRegistry_register(engine, &kKeeperRecord));
        printer = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
        ASSERT_NE(printer, nullptr);
    }
    void TearDown() override {
        // The printer was created without taking a reference, so it is destroyed directly, while
        // the registry is released. The null checks cover a SetUp that stopped at an assertion.
        if (printer) TypeRegistry_destroyObject(engine, printer);
        if (registry) RefCountedObject_release(engine, registry);
        FileSystemTest::TearDown();
    }
    // With registerAll the new registry also registers every handler class known to the type
    // registry. The caller gets one reference to release, or null if creation fails.
    MediaRegistry* newRegistry(bool registerAll) {
        MediaRegistryParams params{fs, registerAll};
        auto* made = static_cast<MediaRegistry*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kMediaRegistryTypeId), &params, sizeof params));
        if (made) RefCountedObject_retain(engine, made);
        return made;
    }
    TextPrinter* out() { return &printer->base; }
    std::string said() {
        // Copied before the clear. Each call therefore returns only what was printed since the one
        // before, and a second call in a row gives an empty string.
        std::string text = reinterpret_cast<const char*>(StringPrinter_getText(engine, printer));
        StringPrinter_clear(engine, printer);
        return text;
    }
    // A serializable object holding the words, unreferenced.
    Borrower* keeper(std::vector<uint32_t> words) {
        auto* b = static_cast<Borrower*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kKeeperId)));
        EXPECT_NE(b, nullptr);
        b->count = static_cast<uint32_t>(words.size());
        // The words must fit into the object's own array `copy`, since the length is not checked
        // here.
        std::copy(words.begin(), words.end(), b->copy);
        // A new keeper reads from its own array; one loaded from a mapping may have `data` point
        // outside the object. The tests tell the two apart by comparing these pointers.
        b->data = b->copy;
        return b;
    }
    std::vector<uint32_t> words(void* object) {
        auto* b = static_cast<Borrower*>(object);
        // Goes through `data`, so it reads the words wherever they lie, in the object or in a
        // mapping.
        return std::vector<uint32_t>(b->data, b->data + b->count);
    }
    void* load(const std::string& name, const char* mediaType = nullptr) {
        // Neither 0 nor 1, so the check below proves that the registry wrote the flag. The object
        // returned carries no reference and is the caller's to destroy.
        uint8_t shared = 0xAA;
        void* object = MediaRegistry_load(engine, registry, at(name), mediaType, &shared, out());
        if (object) {
            EXPECT_EQ(shared, 0);
        }
        return object;
    }
    bool store(void* object, const std::string& name, const char* mediaType = nullptr) {
        return MediaRegistry_store(engine, registry, object, at(name), mediaType, out());
    }
    uint32_t typeOf(void* object) { return Object_getTypeId(engine, object); }
};

TEST_F(MediaRegistryTest, HandlersRegisterInTypeOrderAndIndexByKey) {
    HandlerListNode* all = MediaRegistry_findByObjectType(engine, registry, 0xFFFFFFFFu);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(typeOf(all->handler), QU_TYPE_JSON_HISTORY_MEDIA_HANDLER);
    // The assignment inside the assertion steps through the list and checks the step at once; the
    // macro evaluates its argument a single time.
    ASSERT_NE(all = all->next, nullptr);
    EXPECT_EQ(typeOf(all->handler), QU_TYPE_BINARY_HISTORY_MEDIA_HANDLER);
    ASSERT_NE(all = all->next, nullptr);
    EXPECT_EQ(typeOf(all->handler), kResourceMediaHandlerTypeId);
    ASSERT_NE(all->next, nullptr);
    EXPECT_EQ(typeOf(all->next->handler), kBinaryMediaHandlerTypeId);
    // Media types are matched without regard to case, and so is the extension in "a/b.RES" below.
    HandlerListNode* byType = MediaRegistry_findByMediaType(engine, registry, "Application/VND.Quillora.Resource");
    ASSERT_NE(byType, nullptr);
    EXPECT_EQ(typeOf(byType->handler), kResourceMediaHandlerTypeId);
    EXPECT_EQ(byType->next, nullptr);
    HandlerListNode* byExtension = MediaRegistry_findByPath(engine, registry, path("a/b.RES"));
    ASSERT_NE(byExtension, nullptr);
    EXPECT_EQ(byExtension->handler, byType->handler);
    // A path without an extension falls to the binary handler, which is why such files load as
    // blobs.
    HandlerListNode* plain = MediaRegistry_findByPath(engine, registry, path("a/b"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(typeOf(plain->handler), kBinaryMediaHandlerTypeId);
    // A name far longer than a real media type must simply find nothing.
    EXPECT_EQ(MediaRegistry_findByMediaType(engine, registry, std::string(120, 'a').c_str()), nullptr);
    EXPECT_EQ(registry->longestSignature, 5u);  // "BDOM" and NUL
}

TEST_F(MediaRegistryTest, ResourceRoundTripsByEveryRoute) {
    // Includes a word with all bits set, which a sign or width mistake would change.
    const std::vector<uint32_t> stored = {1, 2, 3, 0xFFFFFFFFu};
    Borrower* original = keeper(stored);
    // A null type leaves the choice to the registry. Storing "by-leading-bytes.dat" names the
    // type, but loading it does not, and .dat has no handler, so only the content can lead back to
    // the resource handler.
    struct Case {
        const char* name;
        const char* storeType;
        const char* loadType;
    } cases[] = {
        {"by-extension.res", nullptr, nullptr},
        {"by-type", kResourceType, kResourceType},
        {"by-leading-bytes.dat", kResourceType, nullptr},
        {"unknown-extension.xyz", nullptr, nullptr},  // the object's base type finds the resource handler
        {"unmapped.res", nullptr, "application/vnd.quillora.resource;nomap"},
        {"options-only.res", nullptr, "; nomap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(store(original, c.name, c.storeType)) << said();
        // The same two leading bytes in every case show that each route ended in the resource
        // handler and not in the binary one.
        EXPECT_EQ(slurp(c.name).substr(0, 2), "\x90\xFE");
        void* loaded = load(c.name, c.loadType);
        ASSERT_NE(loaded, nullptr) << said() << lastError();
        EXPECT_EQ(typeOf(loaded), kKeeperId);
        EXPECT_EQ(words(loaded), stored);
        // Mapped unless told not to: the words stay in the mapping.
        bool mapped = !c.loadType || !std::strstr(c.loadType, "nomap");
        EXPECT_EQ(static_cast<Borrower*>(loaded)->data != static_cast<Borrower*>(loaded)->copy, mapped);
        // Destroys the keeper in each round, and with it the reference it may hold on the mapping.
        TypeRegistry_destroyObject(engine, loaded);
        EXPECT_EQ(said(), "");
    }
    TypeRegistry_destroyObject(engine, original);
}

// Objects go into and come out of zip archives like files: the archive's
// driver cannot map, so the load reads the entry.
TEST_F(MediaRegistryTest, ObjectsRoundTripThroughZipPaths) {
    const std::vector<uint32_t> stored = {5, 6, 0x01020304u};
    Borrower* original = keeper(stored);
    // The second entry goes into the archive that the first store created, and into a directory
    // the archive does not have yet.
    for (const char* entry : {"first.res", "deeper/second.res"}) {
        SCOPED_TRACE(entry);
        // "!/" parts the path of the archive on disk from the name of the entry inside it.
        Path* target = path("zip://" + root + "/objects.zip!/" + entry);
        ASSERT_TRUE(MediaRegistry_store(engine, registry, original, target, nullptr, out())) << said();
        uint8_t shared = 0xAA;
        void* loaded = MediaRegistry_load(engine, registry, path("zip://" + root + "/objects.zip!/" + entry),
                                          nullptr, &shared, out());
        ASSERT_NE(loaded, nullptr) << said() << lastError();
        EXPECT_EQ(typeOf(loaded), kKeeperId);
        EXPECT_EQ(words(loaded), stored);
        TypeRegistry_destroyObject(engine, loaded);
    }
    TypeRegistry_destroyObject(engine, original);
}

TEST_F(MediaRegistryTest, MappedLoadThenStoreToTheSamePath) {
    Borrower* original = keeper({7, 8, 9});
    ASSERT_TRUE(store(original, "same.res"));
    // Destroyed before the load, so that the words checked later can only have come from the file.
    TypeRegistry_destroyObject(engine, original);
    auto* loaded = static_cast<Borrower*>(load("same.res"));
    ASSERT_NE(loaded, nullptr);
    // The test means nothing unless the words really lie in the mapping, so this is a precondition
    // and stops the test.
    ASSERT_NE(loaded->data, loaded->copy);  // borrowed from the mapping
    // The new file is written beside the mapped one and replaces it on close.
    ASSERT_TRUE(store(loaded, "same.res")) << said();
    // The object still reads the old file's mapping after the replacement. Writing over that file
    // in place would have changed or cut the bytes while they were being stored.
    EXPECT_EQ(words(loaded), (std::vector<uint32_t>{7, 8, 9}));
    TypeRegistry_destroyObject(engine, loaded);
    // A second load reads the new file, so both the source and the result of the store are
    // checked.
    void* again = load("same.res");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(words(again), (std::vector<uint32_t>{7, 8, 9}));
    TypeRegistry_destroyObject(engine, again);
}

TEST_F(MediaRegistryTest, FilesWithoutExtensionAreBlobs) {
    put("empty", "");
    auto* blob = static_cast<qu::Blob*>(load("empty"));
    ASSERT_NE(blob, nullptr);
    EXPECT_EQ(typeOf(blob), kBlobTypeId);
    // An empty file is a valid blob with size 0 and null bytes, not a failed load.
    EXPECT_EQ(blob->size, 0u);
    EXPECT_EQ(blob->bytes, nullptr);
    TypeRegistry_destroyObject(engine, blob);

    // More than two pages of 4 KiB, with a pattern that holds every byte value, zero included, so
    // the bytes cannot pass through as text.
    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    put("data", bytes);
    blob = static_cast<qu::Blob*>(load("data"));
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->size, bytes.size());
    EXPECT_EQ(std::memcmp(blob->bytes, bytes.data(), bytes.size()), 0);
    // The new name has no extension either, so the bytes go out as they are, without a header.
    ASSERT_TRUE(store(blob, "copy"));
    EXPECT_EQ(slurp("copy"), bytes);
    TypeRegistry_destroyObject(engine, blob);
}

TEST_F(MediaRegistryTest, FailuresSayWhyInTheirOwnWords) {
    put("plain.unknown", "no signature here");
    put("short.unknown", "x");
    Borrower* storage = keeper({1});
    ASSERT_TRUE(store(storage, "kept.res"));
    BlobParams params{nullptr, 0, 0};
    // A blob of no bytes serves as the object that cannot be serialized.
    void* blob = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kBlobTypeId), &params, sizeof params);
    ASSERT_NE(blob, nullptr);
    std::string root_ = root;
    struct Case {
        const char* what;
        // Answers whether the operation succeeded, so every case is expected to give false.
        std::function<bool()> run;
        uint32_t code;
        std::string message;
    } cases[] = {
        {"missing file", [&] { return load("missing.res") != nullptr; }, QU_ERR_NOT_FOUND, ""},
        {"named type without handler, nothing sniffed",
         [&] { return load("plain.unknown", "text/unknown;opt") != nullptr; }, QU_ERR_NO_SUCH_TYPE,
         "no media handler is currently registered for loading \"text/unknown;opt\"\n"},
        {"nothing sniffed", [&] { return load("plain.unknown") != nullptr; }, QU_ERR_NO_SUCH_TYPE,
         "no media handler that could load \"" + root_ + "/plain.unknown\" is currently registered\n"},
        {"too short to sniff", [&] { return load("short.unknown") != nullptr; }, QU_ERR_IO_FAILURE,
         "error: failed to read from \"" + root_ + "/short.unknown\"\n"},
        {"blob to .res", [&] { return store(blob, "blob.res"); }, QU_ERR_NOT_SERIALIZABLE,
         "no media handler that could handle \"" + root_ + "/blob.res\" is currently registered\n"},
        {"blob to a named type", [&] { return store(blob, "blob.res", kResourceType); }, QU_ERR_NOT_SERIALIZABLE,
         std::string("no media handler is currently registered for media type \"") + kResourceType + "\"\n"},
        {"resource read as a blob", [&] {
             // The named type wins over the .res extension, so the resource file comes back as raw
             // bytes. This case is meant to succeed, so it returns the opposite of the others to
             // fit the shared check.
             void* o = load("kept.res", "application/octet-stream");
             bool isBlob = o && typeOf(o) == kBlobTypeId;
             if (o) TypeRegistry_destroyObject(engine, o);
             return !isBlob;
         }, QU_ERR_NONE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, since the last one expects no error and would otherwise see the
        // code left by the case before it.
        clearError();
        EXPECT_FALSE(c.run());
        // "plain.unknown" holds 17 bytes, enough to compare with the five-byte signature, so no
        // handler matches it. "short.unknown" holds one byte, so already the read of the leading
        // bytes fails, with another code and message.
        EXPECT_EQ(lastError(), c.code);
        EXPECT_EQ(said(), c.message);
    }
    // The handler's own message shows only when its slot gets such an object.
    auto* handler = static_cast<MediaHandler*>(MediaRegistry_findByMediaType(engine, registry, kResourceType)->handler);
    // Called directly because the registry turns the blob down before it reaches this handler. The
    // two arguments after the blob are null, so the refusal has to come before they are used.
    EXPECT_FALSE(ResourceMediaHandler_storeToObjectWriter(engine, handler, blob, nullptr, nullptr, out()));
    EXPECT_EQ(said(), "object is not serializable\n");
    TypeRegistry_destroyObject(engine, blob);
    TypeRegistry_destroyObject(engine, storage);
}

TEST_F(MediaRegistryTest, ResourceFilesCutAtEveryByteFail) {
    Borrower* storage = keeper({1, 2, 3, 4, 5});
    ASSERT_TRUE(store(storage, "whole.res"));
    TypeRegistry_destroyObject(engine, storage);
    std::string whole = slurp("whole.res");
    // Stops one short of the full length, which would load. Length 0 is the empty file, which is
    // an error here although it is a valid blob elsewhere.
    for (size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        put("cut.res", whole.substr(0, length));
        // Each cut is tried both mapped and read into memory, as the two ways may notice the end
        // in different places. The cast gives both list elements one type.
        for (const char* type : {static_cast<const char*>(nullptr), "application/vnd.quillora.resource;nomap"}) {
            clearError();
            void* object = load("cut.res", type);
            EXPECT_EQ(object, nullptr);
            // Reached only if the check above failed; the object is destroyed so that the
            // remaining lengths still run without leftovers.
            if (object) TypeRegistry_destroyObject(engine, object);
            EXPECT_NE(lastError(), QU_ERR_NONE);
        }
    }
    // Drops the messages of all the cuts; only the error codes are checked here.
    said();
}

// A handler of the test's own: it writes, then fails or succeeds as told.
struct FailingHandler {
    // Has to stay the first member, because failingStore casts the MediaHandler pointer back to
    // the whole struct.
    MediaHandler base;
    bool succeed;
};
// The length is given as 17, the number of characters without the NUL, which is too long for a
// registry to accept.
const MagicSignature kLongSignature = {reinterpret_cast<const uint8_t*>("seventeen bytes!!"), 17, nullptr};
// No signature, so this handler can be found by type or extension but not by the content of a
// file.
const MediaTypeInfo kFailingInfo = {"Failing", "application/x-failing", ".fail", nullptr};
const MediaTypeInfo kLongInfo = {"Long", "application/x-long", ".long", &kLongSignature};
const MediaTypeInfo* failingInfo(EngineCore*, MediaHandler*) { return &kFailingInfo; }
const MediaTypeInfo* longInfo(EngineCore*, MediaHandler*) { return &kLongInfo; }
bool failingStore(EngineCore* engine, MediaHandler* handler, void*, Storage* storage, const char*, TextPrinter*) {
    // Writes in both cases, so a failed store leaves a half-made file behind it and not an
    // untouched one.
    Storage_write(engine, storage, "half", 4);
    return reinterpret_cast<FailingHandler*>(handler)->succeed;
}
extern const TypeRecord kFailingRecord, kLongRecord;
// Only the slots named here are filled; the others are null.
const MediaHandlerMethods kFailingMethods = {
    .header = {RefCountedObject_destroy, &kFailingRecord}, .info = failingInfo, .storeToStream = failingStore};
const MediaHandlerMethods kLongMethods = {.header = {RefCountedObject_destroy, &kLongRecord}, .info = longInfo};
// Zeroed memory makes `succeed` false, so a new handler fails until a test says otherwise.
constexpr ConstructorTable kFailingConstructors = {constructZeroed<FailingHandler>, nullptr, nullptr};
const ClassTable kFailingClass = {ClassKit_instanceSize<FailingHandler>, &kFailingMethods.header, &kFailingConstructors,
                                  nullptr, nullptr, nullptr};
// Shares the size and the constructors of the failing handler, because both classes use the same
// struct; only the methods differ.
const ClassTable kLongClass = {ClassKit_instanceSize<FailingHandler>, &kLongMethods.header, &kFailingConstructors,
                               nullptr, nullptr, nullptr};
const TypeRecord kFailingRecord = ClassKit_class(9100, kMediaHandlerTypeId, &kFailingClass);
const TypeRecord kLongRecord = ClassKit_class(9102, kMediaHandlerTypeId, &kLongClass);

TEST_F(MediaRegistryTest, AFailedStoreLeavesThePreviousFile) {
    ASSERT_TRUE(TypeRegistry_register(engine, &kFailingRecord));
    auto* handler = static_cast<FailingHandler*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, 9100)));
    ASSERT_NE(handler, nullptr);
    // The fixture's registry was made before this class was known, so the handler has to be added
    // by hand.
    ASSERT_TRUE(MediaRegistry_register(engine, registry, &handler->base));
    put("target.fail", "previous");
    Borrower* storage = keeper({1});
    clearError();
    EXPECT_FALSE(store(storage, "target.fail"));
    // failingStore only returns false and sets no error of its own, so the code must come from
    // around it.
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // The four bytes of "half" were written, but not to this file; it is replaced only once a
    // store has succeeded.
    EXPECT_EQ(slurp("target.fail"), "previous");
    // The same handler and path now succeed, which shows that the failure left nothing that blocks
    // a later store.
    handler->succeed = true;
    EXPECT_TRUE(store(storage, "target.fail"));
    EXPECT_EQ(slurp("target.fail"), "half");
    TypeRegistry_destroyObject(engine, storage);
}

TEST_F(MediaRegistryTest, SignaturesLongerThanTheSniffBufferAreRefused) {
    ASSERT_TRUE(TypeRegistry_register(engine, &kLongRecord));
    auto* handler = static_cast<FailingHandler*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, 9102)));
    ASSERT_NE(handler, nullptr);
    clearError();
    EXPECT_FALSE(MediaRegistry_register(engine, registry, &handler->base));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // A refused handler has gained no reference, so it still belongs to the test, which destroys
    // it below.
    EXPECT_EQ(RefCountedObject_getCounts(engine, handler), 0u);
    TypeRegistry_destroyObject(engine, handler);
    // A registry that registers every handler class refuses to be made with it.
    clearError();
    // The long class is now in the type registry, so registering everything runs into it. The
    // whole creation fails instead of leaving that one handler out.
    EXPECT_EQ(newRegistry(true), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // The refusal must leave no entry under the handler's type, and below, no change to the
    // signature length that the registry reads for.
    EXPECT_EQ(MediaRegistry_findByMediaType(engine, registry, "application/x-long"), nullptr);
    EXPECT_EQ(registry->longestSignature, 5u);  // "BDOM" and NUL
}

TEST_F(MediaRegistryTest, AllocationFailuresLeaveNothingBehind) {
    Borrower* storage = keeper({4, 2});
    ASSERT_TRUE(store(storage, "sweep.res"));
    put("sweep", "blob bytes");
    // The sweep makes its own registry in each round, so the fixture's is no longer needed. The
    // pointer is cleared to keep TearDown from releasing it twice.
    RefCountedObject_release(engine, registry);
    registry = nullptr;
    // The paths are made before the loop, so their allocations neither use up the budget nor upset
    // the count of live blocks.
    Path* resource = at("sweep.res");
    Path* plain = at("sweep");
    Path* target = at("out.res");
    for (int64_t budget = 0;; ++budget) {
        SCOPED_TRACE(budget);
        int64_t liveBefore = CountingMemory::liveBlocks.load();
        // Allows `budget` allocations and fails those after them. Round 0 fails the first one,
        // round 1 the second, and so on, until every step has been made to fail once.
        CountingMemory::failAfter = budget;
        MediaRegistry* made = newRegistry(true);
        bool complete = false;
        if (made) {
            // The shared flag and the printer may be null. The three operations run one after
            // another even if one fails, so the later ones also meet exhausted memory.
            void* loaded = MediaRegistry_load(engine, made, resource, nullptr, nullptr, nullptr);
            void* blob = MediaRegistry_load(engine, made, plain, nullptr, nullptr, nullptr);
            bool stored = MediaRegistry_store(engine, made, storage, target, nullptr, nullptr);
            complete = loaded && blob && stored;
            if (loaded) TypeRegistry_destroyObject(engine, loaded);
            if (blob) TypeRegistry_destroyObject(engine, blob);
            // A single failure is enough to require an error code; the objects that did load have
            // been destroyed by now.
            if (!loaded || !blob || !stored) {
                EXPECT_NE(lastError(), QU_ERR_NONE);
            }
            RefCountedObject_release(engine, made);
        } else {
            EXPECT_NE(lastError(), QU_ERR_NONE);
        }
        // Switched off before the count is checked and before a break, so that the clean-up after
        // the loop runs with working memory.
        CountingMemory::failAfter = -1;
        // Compared after the objects and the registry are gone, so any block still alive was lost
        // on a failure path.
        EXPECT_EQ(CountingMemory::liveBlocks.load(), liveBefore);
        if (complete) break;
        // A bound for the case that something other than memory keeps failing; otherwise the loop
        // would never end.
        ASSERT_LT(budget, 2000);
    }
    TypeRegistry_destroyObject(engine, storage);
}

// Every allocation of a store over an existing file, the stream object's
// included, may fail: the file keeps its previous bytes each time.
TEST_F(MediaRegistryTest, AStoreThatFailsAnywhereLeavesThePreviousFile) {
    Borrower* storage = keeper({4, 2});
    Path* target = at("over.res");
    for (int64_t budget = 0;; ++budget) {
        SCOPED_TRACE(budget);
        // Written anew in each round, so a file damaged by one budget cannot hide or cause a
        // failure in the next.
        put("over.res", "previous");
        clearError();
        CountingMemory::failAfter = budget;
        bool stored = MediaRegistry_store(engine, registry, storage, target, nullptr, nullptr);
        CountingMemory::failAfter = -1;
        // The first budget that suffices ends the sweep. By then each smaller budget has failed
        // and left the file as it was.
        if (stored) {
            EXPECT_NE(slurp("over.res"), "previous");
            break;
        }
        EXPECT_NE(lastError(), QU_ERR_NONE);
        EXPECT_EQ(slurp("over.res"), "previous");
        // Keeps a store that fails for another reason from looping without end.
        ASSERT_LT(budget, 2000);
    }
    TypeRegistry_destroyObject(engine, storage);
}

// Makes no registry in SetUp, so the first call to MediaRegistry_getDefault happens inside the
// race.
class DefaultRegistryTest : public ModuleEngineTest {};

TEST_F(DefaultRegistryTest, ThreadsRacingToTheDefaultGetOneRegistry) {
    constexpr int kThreads = 8;
    // Sized before the threads start. Each thread writes its own slot and the vector never grows,
    // so no lock is needed; `i` is captured by value because the loop goes on changing it.
    std::vector<MediaRegistry*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] { seen[i] = MediaRegistry_getDefault(engine); });
    // All threads are joined before the slots are read, which makes their writes visible here.
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (MediaRegistry* r : seen) EXPECT_EQ(r, seen[0]);
    // The default file system is the one inside the default registry, not a second object.
    EXPECT_EQ(FileSystem_getDefault(engine), seen[0]->fileSystem);
    // One internal reference after eight calls: the pointers handed to the threads are borrowed
    // and must not be released by them.
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, seen[0])), 1u);
}

}  // namespace
}  // namespace qu::test
