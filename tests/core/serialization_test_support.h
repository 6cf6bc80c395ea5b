// Serializable classes and stream sources for the tests of streams, object
// records and storages: a blob whose payload is its record's rest, a tree
// with nested objects, an aligned nested record and optional trailing data,
// a class whose loader borrows bytes in place, and sources that hand the
// same bytes out of memory, one byte per callback read, or a storage.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/object/in_place.h"
#include "core/stream/callback_stream.h"
#include "core/engine_test_support.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/object/ref_counted_object.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu::test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBlobId = 3000, kTreeId = 3001, kUnstorableId = 3002, kAbstractId = 3003, kBorrowerId = 3004;
constexpr uint16_t kTreeWordsMark = 0xFE10;
// These size the fixed arrays and are also the limits the loaders check before they fill them, so
// array and check change together.
constexpr uint32_t kBlobCapacity = 64, kTreeChildren = 4, kTreeWords = 8, kBorrowerWords = 16;

// ---- Blob: the payload is whatever follows the object header -------------

struct Blob {
    // Must stay the first member, here and in the other test structs: constructZeroed builds a
    // RefCountedObject at the object's address and clears only what follows it.
    RefCountedObject base;
    uint32_t size;
    uint8_t bytes[kBlobCapacity];
    // Stays 0 until a load succeeds, so a test can tell which stored version reached the loader.
    uint16_t loadedVersion;
};

struct BlobSettings {
    uint16_t storageVersion = 1;
    uint32_t readLimit = UINT32_MAX;  // a loader that reads only part of its payload
};
inline BlobSettings gBlob;

// No count is stored with the payload. The loader asks the reader for the record length and takes
// off the 8 bytes ahead of the payload, so a length of 10 means 2 bytes and a length of 8 an empty
// blob; anything shorter is refused before the subtraction can wrap.
inline bool Blob_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t storedVersion) {
    Blob* blob = static_cast<Blob*>(object);
    uint32_t length = 0;
    if (!ObjectReader_getRecordInfo(engine, reader, nullptr, nullptr, &length) || length < 8) return false;
    uint32_t n = length - 8;
    if (n > kBlobCapacity) {
        CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
        return false;
    }
    // Applied after the capacity check, so an oversized record still fails whatever the limit. A
    // limit of 3 on a 5-byte payload leaves 2 bytes unread in the record and sets size to 3.
    if (n > gBlob.readLimit) n = gBlob.readLimit;
    for (uint32_t i = 0; i < n; ++i)
        if (!InputStream_readByte(engine, reader->currentStream, &blob->bytes[i])) return false;
    // Set only once every byte has arrived, so a load that stops halfway leaves size as it was,
    // which is 0 for a newly constructed blob.
    blob->size = n;
    blob->loadedVersion = storedVersion;
    return true;
}
// The Borrower's table uses this function too, so changing gBlob.storageVersion changes the
// version reported for both classes.
inline uint16_t Blob_storageVersion(EngineCore*, void*) { return gBlob.storageVersion; }
inline bool Blob_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    Blob* blob = static_cast<Blob*>(object);
    return OutputStream_write(engine, writer->currentStream, blob->bytes, 1, blob->size);
}
inline constexpr ISerializable kBlobSerializable = {Blob_load, Blob_storageVersion, Blob_store, nullptr};

// ---- Tree: nested objects, an aligned nested record, trailing data --------

struct Tree {
    RefCountedObject base;
    uint32_t value;
    uint32_t childCount;
    void* children[kTreeChildren];
    uint32_t wordCount;
    uint32_t words[kTreeWords];
};

struct TreeSettings {
    uint32_t trailing = 0;            // bytes a newer writer appends; loaders skip them
    bool failInsideNested = false;    // the loader fails with its nested record open
    uint32_t failCode = QU_ERR_NONE;  // and records this code first
    bool closesOwnRecord = false;     // load and store end one record more than they began
    bool ownRecordClosed = false;     // what the load's extra endRecord answered
};
inline TreeSettings gTree;

// Writes value (4 bytes), child count (2 bytes), the children as objects, padding to 8, a nested
// record of words, then the optional trailing bytes. Tree_load reads in this same order, so a
// change to one needs the matching change in the other.
inline bool Tree_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    Tree* tree = static_cast<Tree*>(object);
    // Narrowed to the 2 bytes that are stored; with at most kTreeChildren children nothing is
    // lost.
    uint16_t count = static_cast<uint16_t>(tree->childCount);
    if (!OutputStream_write(engine, writer->currentStream, &tree->value, 4, 1) ||
        !OutputStream_write(engine, writer->currentStream, &count, 2, 1))
        return false;
    for (uint32_t i = 0; i < tree->childCount; ++i)
        if (!ObjectWriter_writeObject(engine, writer, tree->children[i])) return false;
    // Computed after the children are written, because their size decides how far the stream is
    // from the next multiple of 8.
    uint64_t pad = OutputStream_alignPadding(engine, writer->currentStream, 8);
    // The chain stops at the first failing step. The nested record's length is given up front, 12
    // for 3 words, so the write after it must produce exactly that many bytes. The extra endRecord
    // sits in a comma expression that yields true, so its answer is dropped and the trailing fill
    // still runs.
    return OutputStream_fill(engine, writer->currentStream, 1, pad) &&
           ObjectWriter_beginRecord(engine, writer, kTreeWordsMark, 1, 4 * tree->wordCount) &&
           OutputStream_write(engine, writer->currentStream, tree->words, 4, tree->wordCount) &&
           ObjectWriter_endRecord(engine, writer) &&
           (!gTree.closesOwnRecord || (ObjectWriter_endRecord(engine, writer), true)) &&
           OutputStream_fill(engine, writer->currentStream, 1, gTree.trailing);
}

inline bool Tree_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    Tree* tree = static_cast<Tree*>(object);
    uint16_t count = 0;
    // The count comes from the stream, so it is checked against the array size before any child is
    // read.
    if (!InputStream_read(engine, reader->currentStream, &tree->value, 4, 1) ||
        !InputStream_read(engine, reader->currentStream, &count, 2, 1) || count > kTreeChildren)
        return false;
    // childCount itself is the loop counter and goes up only after a child is in its slot. If the
    // third child fails to load, childCount is 2 and Tree_destroy visits just the two valid
    // pointers. This relies on construction having set it to 0.
    for (; tree->childCount < count; ++tree->childCount) {
        void* child = ObjectReader_readObject(engine, reader);
        if (!child) return false;
        tree->children[tree->childCount] = child;
    }
    uint64_t pad = InputStream_alignPadding(engine, reader->currentStream, 8);
    uint16_t mark = 0;
    uint32_t length = 0;
    // Skips the same padding the writer made, then opens the nested record. Unlike the length in
    // Blob_load, this one covers the words alone, so it is compared directly with 4 * kTreeWords,
    // 32 bytes.
    if (!InputStream_skip(engine, reader->currentStream, 1, pad) ||
        !ObjectReader_beginRecord(engine, reader, &mark, nullptr) ||
        !ObjectReader_getRecordInfo(engine, reader, nullptr, nullptr, &length) || mark != kTreeWordsMark ||
        length > 4 * kTreeWords)
        return false;
    tree->wordCount = length / 4;
    if (!InputStream_read(engine, reader->currentStream, tree->words, 4, tree->wordCount)) return false;
    // Returning here skips the endRecord below, so the nested record is still open when the caller
    // sees the failure. With failCode left at QU_ERR_NONE the loader fails without recording an
    // error of its own.
    if (gTree.failInsideNested) {
        if (gTree.failCode != QU_ERR_NONE) CoreServices_setError(engine, gTree.failCode, "tree %u", tree->value);
        return false;
    }
    // Trailing bytes are not touched here; the load ends with them unread. The extra endRecord
    // does not affect the result, but its answer is or-ed into ownRecordClosed, so with nested
    // trees one success in any of them keeps the flag true until gTree is reset.
    return ObjectReader_endRecord(engine, reader) &&
           (!gTree.closesOwnRecord || (gTree.ownRecordClosed |= ObjectReader_endRecord(engine, reader), true));
}
inline uint16_t Tree_storageVersion(EngineCore*, void*) { return 1; }
inline constexpr ISerializable kTreeSerializable = {Tree_load, Tree_storageVersion, Tree_store, nullptr};

// Children go first, while the array that lists them is still there, and the base last. Destroying
// the root therefore takes the whole tree with it, and a test must not destroy the children
// separately.
inline void Tree_destroy(EngineCore* engine, void* object) {
    Tree* tree = static_cast<Tree*>(object);
    for (uint32_t i = 0; i < tree->childCount; ++i) TypeRegistry_destroyObject(engine, tree->children[i]);
    RefCountedObject_destroy(engine, object);
}

// ---- Borrower: keeps a pointer into the source when it may ----------------

struct Borrower {
    RefCountedObject base;
    // When it points into the source, it is valid only as long as the source's bytes stay in
    // place. After construction it is null with a count of 0.
    const uint32_t* data;  // into the source, or into `copy`
    uint32_t count;
    uint32_t copy[kBorrowerWords];
    // Written only by Borrower_attachSource; 0 means that callback has not supplied a source
    // value.
    uint64_t attachedSource;
};

// Borrowing needs both the reader's allowBorrow and a non-null pointer from
// ObjectReader_borrowBytes; otherwise the words are read into copy. The pointer is asked for after
// the count is read, so that the stream stands at the first word.
inline bool Borrower_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    Borrower* b = static_cast<Borrower*>(object);
    if (!InputStream_read(engine, reader->currentStream, &b->count, 4, 1) || b->count > kBorrowerWords) return false;
    const uint8_t* inPlace = ObjectReader_borrowBytes(engine, reader);
    if (reader->allowBorrow && inPlace) {
        b->data = reinterpret_cast<const uint32_t*>(inPlace);
        // Borrowing does not itself consume the words here, so the stream is moved past them, 12
        // bytes for a count of 3, and ends where the copying path would leave it.
        return InputStream_skip(engine, reader->currentStream, 4, b->count);
    }
    b->data = b->copy;
    return InputStream_read(engine, reader->currentStream, b->copy, 4, b->count);
}
// Writes through data, so a borrowed and a copied object are stored the same way. A test that
// fills copy by hand must also point data at it.
inline bool Borrower_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    Borrower* b = static_cast<Borrower*>(object);
    return OutputStream_write(engine, writer->currentStream, &b->count, 4, 1) &&
           OutputStream_write(engine, writer->currentStream, b->data, 4, b->count);
}
inline void Borrower_attachSource(EngineCore*, void* object, uint64_t source) {
    static_cast<Borrower*>(object)->attachedSource = source;
}
inline constexpr ISerializable kBorrowerSerializable = {Borrower_load, Blob_storageVersion, Borrower_store,
                                                        Borrower_attachSource};

// ---- Records --------------------------------------------------------------

template <class T>
bool constructZeroed(EngineCore* engine, void* object) {
    // The base is constructed first and the memset starts right behind it, so the base's fields
    // survive while everything else becomes zero. Loaders and Tree_destroy depend on those zeros.
    // T must hold only members for which all-zero bytes are a valid start.
    if (!RefCountedObject_construct(engine, object)) return false;
    std::memset(static_cast<uint8_t*>(object) + sizeof(RefCountedObject), 0, sizeof(T) - sizeof(RefCountedObject));
    return true;
}
// The query callback receives only an engine and an id, so the table is a template argument and
// each class gets its own function. Any id but kISerializableTypeId is answered with null.
template <const ISerializable* Table>
const void* answerSerializable(EngineCore*, uint32_t id) {
    return id == kISerializableTypeId ? Table : nullptr;
}

// Declared ahead because the tables form a circle: a method table points to its record, the record
// to its class table, and the class table back to the method table.
extern const TypeRecord kBlobRecord, kTreeRecord, kUnstorableRecord, kAbstractRecord, kBorrowerRecord;
inline constexpr MethodTable kBlobMethods = {RefCountedObject_destroy, &kBlobRecord};
inline constexpr MethodTable kTreeMethods = {Tree_destroy, &kTreeRecord};
inline constexpr MethodTable kUnstorableMethods = {RefCountedObject_destroy, &kUnstorableRecord};
inline constexpr MethodTable kBorrowerMethods = {RefCountedObject_destroy, &kBorrowerRecord};
inline constexpr ConstructorTable kBlobConstructors = {constructZeroed<Blob>, nullptr, nullptr};
inline constexpr ConstructorTable kTreeConstructors = {constructZeroed<Tree>, nullptr, nullptr};
inline constexpr ConstructorTable kBorrowerConstructors = {constructZeroed<Borrower>, nullptr, nullptr};
inline constexpr ClassTable kBlobClass = {ClassKit_instanceSize<Blob>, &kBlobMethods, &kBlobConstructors,
                                          answerSerializable<&kBlobSerializable>, nullptr, nullptr};
inline constexpr ClassTable kTreeClass = {ClassKit_instanceSize<Tree>, &kTreeMethods, &kTreeConstructors,
                                          answerSerializable<&kTreeSerializable>, nullptr, nullptr};
// Has Blob's size and constructor but no query function, so it can be created like a blob yet
// offers no serializable table.
inline constexpr ClassTable kUnstorableClass = {
    ClassKit_instanceSize<Blob>, &kUnstorableMethods, &kBlobConstructors, nullptr, nullptr, nullptr};
inline constexpr ClassTable kBorrowerClass = {ClassKit_instanceSize<Borrower>,
                                              &kBorrowerMethods,
                                              &kBorrowerConstructors,
                                              answerSerializable<&kBorrowerSerializable>,
                                              nullptr,
                                              nullptr};

// The test records differ only in kind, id and class table; all name kRefCountedObjectTypeId in
// the same slot.
constexpr TypeRecord testRecord(uint32_t kind, uint32_t id, const ClassTable* classTable) {
    return {kind, 0, id,     kRefCountedObjectTypeId, QU_TYPE_ID_NONE, 0, classTable, nullptr, nullptr, nullptr,
            0,    0, nullptr};
}
inline constexpr TypeRecord kBlobRecord = testRecord(QU_TYPE_CLASS, kBlobId, &kBlobClass);
inline constexpr TypeRecord kTreeRecord = testRecord(QU_TYPE_CLASS, kTreeId, &kTreeClass);
inline constexpr TypeRecord kUnstorableRecord = testRecord(QU_TYPE_CLASS, kUnstorableId, &kUnstorableClass);
// Borrows Blob's class table, so what sets it apart from kBlobRecord is its kind and id.
inline constexpr TypeRecord kAbstractRecord = testRecord(QU_TYPE_ABSTRACT_CLASS, kAbstractId, &kBlobClass);
inline constexpr TypeRecord kBorrowerRecord = testRecord(QU_TYPE_CLASS, kBorrowerId, &kBorrowerClass);

// ---- Fixture ----------------------------------------------------------------

class SerializationTest : public EngineTest {
protected:
    // The base set-up comes first because registration uses the engine. The settings are globals
    // that outlive a test, so they are put back to their defaults here; otherwise one test's
    // readLimit or failInsideNested would carry over into the next.
    void SetUp() override {
        EngineTest::SetUp();
        gBlob = {};
        gTree = {};
        for (const TypeRecord* record :
             {&kBlobRecord, &kTreeRecord, &kUnstorableRecord, &kAbstractRecord, &kBorrowerRecord})
            ASSERT_TRUE(TypeRegistry_register(engine, record));
    }

    // The cast is unchecked, so id must belong to the class whose struct is T.
    template <class T>
    T* create(uint32_t id) {
        return static_cast<T*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, id)));
    }
    // The copy has no bounds check: the payload may hold at most kBlobCapacity bytes.
    Blob* blob(const Bytes& payload) {
        Blob* b = create<Blob>(kBlobId);
        b->size = static_cast<uint32_t>(payload.size());
        std::memcpy(b->bytes, payload.data(), payload.size());
        return b;
    }
    // A tree of the given depth, each level holding a value, one blob and
    // (below the leaves) one child tree.
    Tree* tree(uint32_t value, uint32_t depth) {
        Tree* t = create<Tree>(kTreeId);
        t->value = value;
        t->children[t->childCount++] = blob({uint8_t(value), 0xAB});
        if (depth > 1) t->children[t->childCount++] = tree(value + 1, depth - 1);
        // Gives 0 to 8 words, never more than the array holds, and varies with the level: tree(7,
        // 3) has 7 words at the root, 8 in its child and 0 in the grandchild, so an empty nested
        // record is covered too.
        t->wordCount = value % (kTreeWords + 1);
        for (uint32_t i = 0; i < t->wordCount; ++i) t->words[i] = 0x01020304u * (i + 1) + value;
        return t;
    }
    void destroy(void* object) { TypeRegistry_destroyObject(engine, object); }

    // The stored bytes of an object through a callback stream, as a file is.
    Bytes store(void* object, uint64_t flags = 0) {
        Bytes out;
        // The callback travels as a void pointer, so the compiler cannot check its signature;
        // appendTo has to match what the stream calls. The address of out is the context, which is
        // why the stream is destroyed before out is returned.
        StreamCallbackParams params = {reinterpret_cast<void*>(&appendTo), &out};
        CallbackOutputStream stream;
        EXPECT_TRUE(InPlace_constructWith(engine, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                                          sizeof params));
        // A non-fatal check, so after a failed store the stream is still destroyed and the caller
        // gets whatever bytes were written.
        EXPECT_TRUE(ObjectWriter_storeObject(engine, &stream.base, object, flags)) << std::hex << lastError();
        InPlace_destroy(engine, &stream);
        return out;
    }
    // May be called many times for one object; each call appends to the vector and reports all n
    // bytes as taken.
    static uint64_t appendTo(const void* bytes, uint64_t n, void* context) {
        auto* out = static_cast<Bytes*>(context);
        out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
        return n;
    }
};

// Equal content, children included.
inline void expectSameTree(const Tree* a, const Tree* b) {
    // Only b is checked for null, so a must be a valid tree. A failing ASSERT leaves just the
    // current call; in a recursive call, the parent goes on to its next child.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->value, b->value);
    // The counts must match before the loops, which index b with a's counts.
    ASSERT_EQ(a->childCount, b->childCount);
    ASSERT_EQ(a->wordCount, b->wordCount);
    for (uint32_t i = 0; i < a->wordCount; ++i) EXPECT_EQ(a->words[i], b->words[i]);
    for (uint32_t i = 0; i < a->childCount; ++i) {
        // The ids are compared before either pointer is cast. A child that is not a tree is taken
        // to be a blob, so a new child class needs its own branch here.
        ASSERT_EQ(Object_record(a->children[i])->id, Object_record(b->children[i])->id);
        if (Object_record(a->children[i])->id == kTreeId) {
            expectSameTree(static_cast<const Tree*>(a->children[i]), static_cast<const Tree*>(b->children[i]));
        } else {
            const Blob* x = static_cast<const Blob*>(a->children[i]);
            const Blob* y = static_cast<const Blob*>(b->children[i]);
            // Compares only the size bytes in use; loadedVersion is left out, so a tree built by
            // hand can equal a loaded one.
            EXPECT_EQ(Bytes(x->bytes, x->bytes + x->size), Bytes(y->bytes, y->bytes + y->size));
        }
    }
}

// ---- Sources: the same bytes from memory, a callback or a storage ---------

enum class Source { Memory, OneBytePerRead, Storage };
inline const char* sourceName(Source source) {
    switch (source) {
        case Source::Memory:
            return "memory";
        case Source::OneBytePerRead:
            return "one byte per read";
        case Source::Storage:
            return "storage";
    }
    return "?";
}

// An input stream over the bytes, made in place; the storage holds a copy.
class SourceStream {
public:
    // The streams read from the member copy bytes_, so the caller's vector may go away. They also
    // point into this object, which can be neither copied nor moved: it declares a destructor and
    // holds a unique_ptr.
    SourceStream(EngineCore* engine, Source kind, const Bytes& bytes) : engine_(engine), kind_(kind), bytes_(bytes) {
        switch (kind) {
            case Source::Memory:
                EXPECT_TRUE(MemoryInputStream_init(engine, &memory_, bytes_.data(), bytes_.size()));
                stream_ = &memory_.base;
                break;
            case Source::OneBytePerRead: {
                StreamCallbackParams params = {reinterpret_cast<void*>(&oneByte), this};
                callback_ = std::make_unique<CallbackInputStream>();
                EXPECT_TRUE(InPlace_constructWith(engine, callback_.get(), sizeof *callback_,
                                                  &CallbackInputStream_classTable, &params, sizeof params));
                stream_ = &callback_->base;
                break;
            }
            case Source::Storage:
                EXPECT_TRUE(MemoryStorage_init(engine, &storage_));
                // An empty source skips the write and leaves the storage as it was initialised.
                if (!bytes_.empty()) {
                    EXPECT_EQ(Storage_write(engine, &storage_.base, bytes_.data(), bytes_.size()), bytes_.size());
                }
                // Goes back to the start after writing, so that the reader begins at the first
                // byte and position() counts from 0.
                EXPECT_TRUE(Storage_seek(engine, &storage_.base, 0, kSeekFromStart));
                stream_ = Storage_reader(&storage_.base);
                break;
        }
    }
    // With a storage, stream_ was obtained from storage_, so the storage is what gets destroyed.
    // In the other cases the stream was constructed directly. The callback stream's memory is
    // freed afterwards, when callback_ is destroyed.
    ~SourceStream() {
        if (kind_ == Source::Storage)
            InPlace_destroy(engine_, &storage_);
        else
            InPlace_destroy(engine_, stream_);
    }
    InputStream* stream() { return stream_; }
    MemoryStorage* storage() { return kind_ == Source::Storage ? &storage_ : nullptr; }
    // Bytes consumed so far.
    uint64_t position() {
        switch (kind_) {
            case Source::Memory:
                return memory_.position;
            case Source::OneBytePerRead:
                return callback_->position;
            case Source::Storage:
                return static_cast<uint64_t>(storage_.position);
        }
        return 0;
    }
    // Counts every callback, including those that report the end: reading 3 bytes and then meeting
    // the end takes at least 4 calls. Stays 0 for the other sources.
    uint32_t callbackCalls = 0;

private:
    // The stream asks for a full buffer each time but gets one byte, which forces a new call for
    // each byte of a longer read. Returning 0 marks the end of the bytes.
    static uint64_t oneByte(void* buffer, uint64_t size, void* context) {
        auto* self = static_cast<SourceStream*>(context);
        ++self->callbackCalls;
        EXPECT_EQ(size, kCallbackStreamBufferSize);
        if (self->next_ >= self->bytes_.size()) return 0;
        *static_cast<uint8_t*>(buffer) = self->bytes_[self->next_++];
        return 1;
    }
    EngineCore* engine_;
    Source kind_;
    Bytes bytes_;
    size_t next_ = 0;
    InputStream* stream_ = nullptr;
    MemoryInputStream memory_{};
    std::unique_ptr<CallbackInputStream> callback_;
    MemoryStorage storage_{};
};

// Kept by hand: a new Source value must be added here, as well as to the switches above, for tests
// looping over this array to cover it.
inline constexpr Source kAllSources[] = {Source::Memory, Source::OneBytePerRead, Source::Storage};

}  // namespace qu::test
