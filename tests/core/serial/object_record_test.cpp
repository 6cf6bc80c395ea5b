// Object records: the exact stored bytes in both byte orders, round trips
// with nesting and skipped trailing data over every kind of source, stored
// versions, partial loads, nested records and borrowing in place.
#include <gtest/gtest.h>

#include "core/object/in_place.h"
#include "core/serial/clone_through_storage.h"
#include "core/stream/counting_output_stream.h"
#include "core/stream/record_stream.h"
#include "core/serialization_test_support.h"
#include "core/type/class_kit.h"

using namespace qu;
using namespace qu::test;

namespace {

// Checks object records against fixed byte images and through round trips, refusals and direct
// calls on readers and writers. Many tests store objects of small helper classes, join the images
// into one stream and read them back with loadAll(), where one reader takes the objects in turn,
// so a later object loads only if the earlier one left the stream at the end of its record. How
// the helpers store and load is steered by the globals gBlob and gTree, which tests change between
// storing and loading; that order matters, as a setting may act on both.
const Bytes kLittleEndianImage = {0x90, 0xFE, 0x01, 0x01, 0x0C, 0x00, 0x00, 0x00, 0xB8, 0x0B,
                                  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04};
// The same object with each multi-byte field turned round: the mark reads FE 90 and the length 00
// 00 00 0C, while the payload bytes stay as they are. The reader is not told the order; the load
// succeeds only if it works it out from the record.
const Bytes kBigEndianImage = {0xFE, 0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00,
                               0x0B, 0xB8, 0x00, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04};

// Its payload cannot be framed: the u32 length would overflow.
constexpr uint32_t kHugeId = 3999;
// 4294967288 bytes of fill plus the 8 of the object header make 4294967296, one more than a u32
// can hold.
bool Huge_store(EngineCore* engine, void*, ObjectWriter* writer) {
    return OutputStream_fill(engine, writer->currentStream, 1, uint64_t(UINT32_MAX) - 7);
}
constexpr ISerializable kHugeSerializable = {Blob_load, Blob_storageVersion, Huge_store, nullptr};
extern const TypeRecord kHugeRecord;
constexpr MethodTable kHugeMethods = {RefCountedObject_destroy, &kHugeRecord};
constexpr ClassTable kHugeClass = {ClassKit_instanceSize<Blob>, &kHugeMethods, &kBlobConstructors,
                                   answerSerializable<&kHugeSerializable>, nullptr, nullptr};
constexpr TypeRecord kHugeRecord = testRecord(QU_TYPE_CLASS, kHugeId, &kHugeClass);

class ObjectRecordTest : public SerializationTest {
protected:
    // Reads every object of the bytes from the source; NULL entries for
    // objects that failed.
    std::vector<void*> loadAll(Source source, const Bytes& bytes, size_t count) {
        SourceStream in(engine, source, bytes);
        ObjectReaderParams params = {in.stream(), 0};
        ObjectReader reader;
        EXPECT_TRUE(
            InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
        std::vector<void*> objects;
        // A NULL entry does not stop the loop, because a refused record must still be skipped for
        // the next to be read.
        for (size_t i = 0; i < count; ++i) objects.push_back(ObjectReader_readObject(engine, &reader));
        InPlace_destroy(engine, &reader);
        // Holds for refused records as well, so callers may pass damaged records only if their
        // lengths are right.
        EXPECT_EQ(in.position(), bytes.size()) << "the stream stands behind the last record";
        return objects;
    }
    void* loadOne(Source source, const Bytes& bytes) { return loadAll(source, bytes, 1)[0]; }
    // One object read from memory by a reader made with the parameter block
    // (its stream is filled in here).
    template <class Params>
    void* readFromMemory(const Bytes& bytes, Params params) {
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        // Callers leave the stream NULL, since it exists only in here. The object outlives both
        // stream and reader and may point into the bytes, so the caller must keep those until it
        // has destroyed the object.
        params.stream = &in.base;
        ObjectReader reader;
        // The size of the block picks the constructor, so the type given as Params decides how the
        // reader may borrow.
        if (!InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params))
            return nullptr;
        void* object = ObjectReader_readObject(engine, &reader);
        InPlace_destroy(engine, &reader);
        return object;
    }
};

TEST_F(ObjectRecordTest, ExactImagesInBothByteOrders) {
    Blob* b = blob({1, 2, 3, 4});
    EXPECT_EQ(store(b), kLittleEndianImage);
    EXPECT_EQ(store(b, kObjectWriterBigEndian), kBigEndianImage);
    destroy(b);
    for (Source source : kAllSources)
        for (const Bytes* image : {&kLittleEndianImage, &kBigEndianImage}) {
            SCOPED_TRACE(sourceName(source));
            Blob* loaded = static_cast<Blob*>(loadOne(source, *image));
            ASSERT_NE(loaded, nullptr) << std::hex << lastError();
            EXPECT_EQ(Bytes(loaded->bytes, loaded->bytes + loaded->size), Bytes({1, 2, 3, 4}));
            EXPECT_EQ(loaded->loadedVersion, 1);
            destroy(loaded);
        }
}

TEST_F(ObjectRecordTest, NestedTreesRoundTripInBothOrdersFromEverySource) {
    gTree.trailing = 5;  // written by a newer form, skipped by this loader
    Tree* original = tree(3, 4);
    Blob* after = blob({9, 8, 7});
    for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
        Bytes bytes = store(original, flags);
        Bytes second = store(after, flags);
        // The blob behind the tree is a probe: if the reader left any of the tree's trailing data
        // unread, the blob's header would be looked for at the wrong place.
        bytes.insert(bytes.end(), second.begin(), second.end());
        for (Source source : kAllSources) {
            SCOPED_TRACE(std::string(sourceName(source)) + (flags ? ", big-endian" : ", little-endian"));
            std::vector<void*> objects = loadAll(source, bytes, 2);
            ASSERT_NE(objects[0], nullptr) << std::hex << lastError();
            expectSameTree(original, static_cast<Tree*>(objects[0]));
            ASSERT_NE(objects[1], nullptr) << "the object after the skipped trailing data";
            EXPECT_EQ(static_cast<Blob*>(objects[1])->size, 3u);
            for (void* object : objects) destroy(object);
        }
    }
    destroy(original);
    destroy(after);
}

TEST_F(ObjectRecordTest, NestedObjectCountsHeaderAndPayloadInTheParent) {
    Tree* t = create<Tree>(kTreeId);
    t->children[t->childCount++] = blob({1, 2, 3, 4, 5});
    Bytes bytes = store(t);
    // Parent: 16 header + 4 value + 2 count + (16 + 5) child + 5 padding to 48
    // + 8 empty word record.
    ASSERT_EQ(bytes.size(), 56u);
    uint32_t length;
    std::memcpy(&length, &bytes[4], 4);
    EXPECT_EQ(length, 56u - 8);
    // 22 is where the child starts: 16 bytes of headers, 4 of value and 2 of count; its length
    // field lies 4 further on. The child's length leaves out its own 8-byte record header, while
    // the parent's 48 takes in the whole child, header included.
    std::memcpy(&length, &bytes[22 + 4], 4);
    EXPECT_EQ(length, 8u + 5) << "the child's own record";
    // The child ends at 22 + 21 = 43, and the filler from there up to 48 is 0xFF.
    EXPECT_EQ(Bytes(bytes.begin() + 43, bytes.begin() + 48), Bytes(5, 0xFF)) << "alignment of the real pass";
    destroy(t);
}

TEST_F(ObjectRecordTest, StoredVersions) {
    // This number is stamped into a record when it is stored and is the newest one accepted when
    // it is loaded, so one blob gives images of version 2 and 4 here.
    gBlob.storageVersion = 2;
    Blob* b = blob({5});
    Bytes v2 = store(b);
    gBlob.storageVersion = 4;
    Bytes v4 = store(b);
    destroy(b);
    // With 3 as the current version, 4 is too new and 2 is merely old. The refused image goes
    // first, so that the good load also shows that the refusal skipped its record.
    gBlob.storageVersion = 3;
    Bytes both = v4;
    both.insert(both.end(), v2.begin(), v2.end());
    std::vector<void*> objects = loadAll(Source::Memory, both, 2);
    EXPECT_EQ(objects[0], nullptr) << "a newer stored form is refused";
    ASSERT_NE(objects[1], nullptr) << "and the stream stands behind its record";
    EXPECT_EQ(static_cast<Blob*>(objects[1])->loadedVersion, 2) << "an older form loads with its version";
    destroy(objects[1]);
}

TEST_F(ObjectRecordTest, RefusalsSkipTheRecord) {
    Blob* b = blob({1, 2});
    Bytes good = store(b);
    destroy(b);
    struct Case {
        const char* name;
        uint32_t typeId;
        uint32_t code;
    } cases[] = {
        {"unregistered type", 4321, QU_ERR_NO_SUCH_TYPE},
        {"abstract class", kAbstractId, QU_ERR_NOT_INSTANTIABLE},
        {"class without ISerializable", kUnstorableId, QU_ERR_NOT_SERIALIZABLE},
        {"not a class", kISerializableTypeId, QU_ERR_NOT_INSTANTIABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = good;
        // The type id starts at 8, behind the record header. The length stays right, so the reader
        // can step over a record whose type it refuses.
        std::memcpy(&bytes[8], &c.typeId, 4);
        bytes.insert(bytes.end(), good.begin(), good.end());
        clearError();
        std::vector<void*> objects = loadAll(Source::Memory, bytes, 2);
        EXPECT_EQ(objects[0], nullptr);
        ASSERT_NE(objects[1], nullptr);
        destroy(objects[1]);
        // The second, good load leaves the first's code in place.
        EXPECT_EQ(lastError(), c.code);
    }
}

TEST_F(ObjectRecordTest, StoreRefusals) {
    Blob* unstorable = create<Blob>(kUnstorableId);
    MemoryStorage storage;
    ASSERT_TRUE(MemoryStorage_init(engine, &storage));
    EXPECT_FALSE(ObjectWriter_storeObject(engine, Storage_writer(&storage.base), unstorable, 0));
    EXPECT_EQ(lastError(), QU_ERR_NOT_SERIALIZABLE);
    // The storage starts empty and is used again below, so a single header byte written before the
    // refusal would show here and in the next check.
    EXPECT_EQ(storage.size, 0) << "nothing written";
    destroy(unstorable);

    // A payload that cannot be framed in a u32 length: only measured, never written.
    ASSERT_TRUE(TypeRegistry_register(engine, &kHugeRecord));
    void* huge = create<Blob>(kHugeId);
    clearError();
    EXPECT_FALSE(ObjectWriter_storeObject(engine, Storage_writer(&storage.base), huge, 0));
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(storage.size, 0);
    destroy(huge);
    InPlace_destroy(engine, &storage);
}

// The last buffered bytes of a callback stream go out before the store
// answers: a final write that the callback refuses fails the store.
TEST_F(ObjectRecordTest, StoreFailsWhenTheFinalWriteIsRefused) {
    struct Refusing {
        static uint64_t write(const void*, uint64_t n, void* calls) {
            ++*static_cast<int*>(calls);
            return n - 1;
        }
    };
    int calls = 0;
    StreamCallbackParams params = {reinterpret_cast<void*>(&Refusing::write), &calls};
    CallbackOutputStream stream;
    ASSERT_TRUE(InPlace_constructWith(engine, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                                      sizeof params));
    Blob* b = blob({1, 2, 3, 4});
    // The image of 20 bytes stays in the stream's buffer until the store flushes it, so the
    // refusal shows up only at that last step.
    EXPECT_FALSE(ObjectWriter_storeObject(engine, &stream.base, b, 0));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(calls, 1) << "flushed by the store, not first by the stream's destructor";
    InPlace_destroy(engine, &stream);
    destroy(b);
}

TEST_F(ObjectRecordTest, PartialLoadStandsBehindTheRecord) {
    // The loader takes one of the three payload bytes and succeeds; the other two are left for the
    // reader to skip.
    gBlob.readLimit = 1;
    Blob* b = blob({1, 2, 3});
    Bytes bytes = store(b);
    Bytes again = store(b);
    bytes.insert(bytes.end(), again.begin(), again.end());
    destroy(b);
    for (Source source : kAllSources) {
        SCOPED_TRACE(sourceName(source));
        for (void* object : loadAll(source, bytes, 2)) {
            ASSERT_NE(object, nullptr);
            EXPECT_EQ(static_cast<Blob*>(object)->size, 1u);
            destroy(object);
        }
    }
}

TEST_F(ObjectRecordTest, LoaderFailingInsideItsNestedRecord) {
    Tree* t = tree(6, 2);
    Bytes bytes = store(t);
    // Stored on its own as the second object, and it must load although the failure setting is
    // still on.
    Bytes next = store(t->children[0]);
    bytes.insert(bytes.end(), next.begin(), next.end());
    destroy(t);
    gTree.failInsideNested = true;
    for (Source source : kAllSources) {
        SCOPED_TRACE(sourceName(source));
        clearError();
        std::vector<void*> objects = loadAll(source, bytes, 2);
        EXPECT_EQ(objects[0], nullptr);
        EXPECT_NE(lastError(), QU_ERR_NONE) << "a failed load leaves a code";
        ASSERT_NE(objects[1], nullptr) << "the reader closed its own record";
        destroy(objects[1]);
    }
}

// The loader's own reason stays, though closing its record fails as well.
TEST_F(ObjectRecordTest, FailedLoadKeepsTheLoadersCode) {
    gTree.trailing = 10;
    Tree* t = tree(6, 1);
    Bytes bytes = store(t);
    destroy(t);
    // The cut falls behind the place where the loader gives up, so there are two failures: first
    // the loader's, then the one from closing the record.
    bytes.resize(bytes.size() - 5);  // the trailing data is cut short
    gTree.failInsideNested = true;
    gTree.failCode = QU_ERR_CANCELLED;
    // (A storage refuses the record already when it is opened: its end lies
    // beyond the storage.)
    for (Source source : {Source::Memory, Source::OneBytePerRead}) {
        SCOPED_TRACE(sourceName(source));
        SourceStream in(engine, source, bytes);
        clearError();
        EXPECT_EQ(ObjectReader_loadObject(engine, in.stream(), 0), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_CANCELLED);
    }
    // The loader still fails but sets no code of its own, so the one from closing the record is
    // the first to be seen.
    gTree.failCode = QU_ERR_NONE;
    SourceStream in(engine, Source::Memory, bytes);
    clearError();
    EXPECT_EQ(ObjectReader_loadObject(engine, in.stream(), 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA) << "without a reason of the loader's, the short data is it";
}

// A loader or store that ends one record more than it began: the loader may
// not end its object's own record, so it stays inside it and the stream
// stands behind the record; a store that ends its own record fails.
TEST_F(ObjectRecordTest, EndingTheObjectsOwnRecord) {
    Tree* t = tree(6, 2);
    Bytes bytes = store(t);
    // Set after the tree has been stored, because the same setting makes a store end its own
    // record and fail, as the second half shows.
    gTree.closesOwnRecord = true;
    for (Source source : kAllSources) {
        SCOPED_TRACE(sourceName(source));
        SourceStream in(engine, source, bytes);
        // Tells whether the loader's extra call succeeded; reset for each source so that one
        // result cannot stand in for another.
        gTree.ownRecordClosed = false;
        Tree* loaded = static_cast<Tree*>(ObjectReader_loadObject(engine, in.stream(), 0));
        expectSameTree(t, loaded);
        EXPECT_FALSE(gTree.ownRecordClosed) << "the extra endRecord was refused";
        EXPECT_EQ(in.position(), bytes.size());
        if (loaded) destroy(loaded);
    }
    for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
        MemoryStorage storage;
        ASSERT_TRUE(MemoryStorage_init(engine, &storage));
        clearError();
        EXPECT_FALSE(ObjectWriter_storeObject(engine, Storage_writer(&storage.base), t, flags));
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        InPlace_destroy(engine, &storage);
    }
    destroy(t);
}

TEST_F(ObjectRecordTest, LeaveRecordContinuesAfterTheLastByteRead) {
    // FE 20 record of 6 bytes: 11 22 | 33 44 55 66, then 77.
    Bytes bytes = {0x20, 0xFE, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    for (bool leave : {true, false}) {
        MemoryInputStream in;
        ASSERT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        ObjectReaderParams params = {&in.base, 0};
        ObjectReader reader;
        ASSERT_TRUE(
            InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
        uint16_t mark = 0, version = 0;
        uint32_t length = 0;
        ASSERT_TRUE(ObjectReader_beginRecord(engine, &reader, &mark, &version));
        EXPECT_EQ(mark, 0xFE20);
        EXPECT_EQ(version, 1);
        uint16_t word;
        ASSERT_TRUE(InputStream_read(engine, reader.currentStream, &word, 2, 1));
        EXPECT_TRUE(ObjectReader_getRecordInfo(engine, &reader, nullptr, nullptr, &length));
        EXPECT_EQ(length, 6u);
        // With 11 22 read, leaving the record goes on at 33, whereas ending it skips 33 44 55 66
        // and goes on at 77.
        EXPECT_TRUE(leave ? ObjectReader_leaveRecord(engine, &reader) : ObjectReader_endRecord(engine, &reader));
        EXPECT_FALSE(ObjectReader_endRecord(engine, &reader)) << "no record open";
        EXPECT_FALSE(ObjectReader_getRecordInfo(engine, &reader, &mark, &version, &length));
        // The combined value is 0 only if the failed call cleared every output, which still held
        // the values read before.
        EXPECT_EQ(mark | version | length, 0u);
        uint8_t byte = 0;
        ASSERT_TRUE(InputStream_readByte(engine, reader.currentStream, &byte));
        EXPECT_EQ(byte, leave ? 0x33 : 0x77);
        InPlace_destroy(engine, &reader);
    }
}

TEST_F(ObjectRecordTest, WriterRecordsAndTheirInfo) {
    uint8_t buffer[32];
    MemoryOutputStream out;
    ASSERT_TRUE(MemoryOutputStream_init(engine, &out, buffer, sizeof buffer));
    ObjectWriterParams params = {&out.base, 0};
    ObjectWriter writer;
    ASSERT_TRUE(
        InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params));
    // Both start at 1 so that outputs cleared by the failing call can be told from untouched ones.
    uint16_t mark = 1, version = 1;
    EXPECT_FALSE(ObjectWriter_getRecordInfo(engine, &writer, &mark, &version));
    EXPECT_EQ(mark | version, 0);
    EXPECT_FALSE(ObjectWriter_endRecord(engine, &writer));
    ASSERT_TRUE(ObjectWriter_beginRecord(engine, &writer, 0xFE30, 7, 4));
    EXPECT_TRUE(ObjectWriter_getRecordInfo(engine, &writer, &mark, &version));
    EXPECT_EQ(mark, 0xFE30);
    EXPECT_EQ(version, 7);
    EXPECT_TRUE(OutputStream_writeByte(engine, writer.currentStream, 0x42));
    clearError();
    // One of the 4 declared bytes is used, so 4 more do not fit. The write is refused as a whole:
    // the image below shows padding, and none of these bytes, behind 0x42.
    EXPECT_FALSE(OutputStream_write(engine, writer.currentStream, buffer, 1, 4)) << "past the declared length";
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    // Destroying the writer closes the open record with 0xFF padding.
    InPlace_destroy(engine, &writer);
    EXPECT_EQ(out.position, 12u);
    EXPECT_EQ(Bytes(buffer, buffer + 12), Bytes({0x30, 0xFE, 7, 0, 4, 0, 0, 0, 0x42, 0xFF, 0xFF, 0xFF}));
    InPlace_destroy(engine, &out);
}

TEST_F(ObjectRecordTest, BorrowingInPlace) {
    Borrower* b = create<Borrower>(kBorrowerId);
    const uint32_t words[3] = {0x11223344, 0x55667788, 0x99AABBCC};
    // Points at the local array and not at the borrower's own copy; the store reads the words from
    // wherever data points.
    b->data = words;
    b->count = 3;
    for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
        Bytes bytes = store(b, flags);
        Borrower* loaded = static_cast<Borrower*>(readFromMemory(bytes, ObjectReaderSourceParams{nullptr, 0x5150, 0}));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(Bytes((const uint8_t*)loaded->data, (const uint8_t*)(loaded->data + 3)),
                  Bytes((const uint8_t*)words, (const uint8_t*)(words + 3)));
        if (flags == 0) {
            // 16 bytes of headers and 4 of count come before the words. The address lies inside
            // bytes, so these must outlive the loaded object.
            EXPECT_EQ(reinterpret_cast<const uint8_t*>(loaded->data), bytes.data() + 20) << "kept in place";
            EXPECT_EQ(loaded->attachedSource, 0x5150u);
        } else {
            EXPECT_EQ(loaded->data, loaded->copy) << "foreign-endian words are copied and swapped";
            EXPECT_EQ(loaded->attachedSource, 0u) << "nothing was borrowed";
        }
        destroy(loaded);
    }
    // Without a source nothing is borrowed unless the reader allows it.
    Bytes bytes = store(b);
    for (uint8_t allow : {0, 1}) {
        Borrower* loaded = static_cast<Borrower*>(readFromMemory(bytes, ObjectReaderParams{nullptr, allow}));
        ASSERT_NE(loaded, nullptr);
        // With leave to borrow the words stay in the buffer; without it they are copied, even
        // though the byte order fits.
        EXPECT_EQ(loaded->data == loaded->copy, allow == 0);
        EXPECT_EQ(loaded->attachedSource, 0u);
        destroy(loaded);
    }
    destroy(b);
}

TEST_F(ObjectRecordTest, CloneThroughStoreAndLoad) {
    Tree* original = tree(1, 3);
    Tree* copy = static_cast<Tree*>(Object_clone(engine, original));
    ASSERT_NE(copy, nullptr) << std::hex << lastError();
    EXPECT_NE(copy, original);
    expectSameTree(original, copy);
    destroy(copy);
    destroy(original);

    Blob* unstorable = create<Blob>(kUnstorableId);
    EXPECT_EQ(Object_clone(engine, unstorable), nullptr);
    // The clone answers with a code of its own; storing the same object directly gives
    // QU_ERR_NOT_SERIALIZABLE instead.
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    destroy(unstorable);

    // A clone whose load fails still says why.
    gTree.failInsideNested = true;
    original = tree(1, 1);
    clearError();
    EXPECT_EQ(Object_clone(engine, original), nullptr);
    EXPECT_NE(lastError(), QU_ERR_NONE);
    destroy(original);
}

TEST_F(ObjectRecordTest, ParameterBlocksOfOtherSizesAreRefused) {
    MemoryInputStream in;
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, nullptr, 0));
    ObjectReaderSourceParams params = {&in.base, 0, 0};
    // None of these is the exact size of a block the classes know, and a size in between is not
    // rounded to one. The refusal must come from the size alone, since the block itself holds a
    // valid stream.
    for (uint64_t size : {0, 8, 20, 32}) {
        // A refused construction leaves nothing to destroy, so neither object is torn down.
        ObjectReader reader;
        clearError();
        EXPECT_FALSE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, size));
        EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
        ObjectWriter writer;
        // Cleared again, or the code left by the reader would pass the writer's check.
        clearError();
        EXPECT_FALSE(InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, size));
        EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONSTRUCTOR);
    }
    InPlace_destroy(engine, &in);
}

}  // namespace
