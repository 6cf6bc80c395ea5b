// Stored object records: any bytes loaded through the object reader from a
// memory stream, a callback stream that gives one byte per call and a
// storage, as one load or through a reader with a source context. Every
// source and way agrees (the same object, or a failure with the same error
// code, which a storage may give as its own); nothing
// is lost; a storage source never grows. A loaded object stored in either
// byte order loads again and stores to the same bytes.
#include <memory>

#include "core/object/in_place.h"
#include "core/object/ref_counted_object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/serial/serializable.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/stream/storage.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// ---- A storable class: payload bytes, child objects, a nested record -------

constexpr uint32_t kNodeId = 3100;
// Node_load refuses a nested record that carries any other mark, so Node_store has to write this
// same value.
constexpr uint16_t kWordsMark = 0xFE20;
// These are the capacities of Node's fixed arrays, and Node_load compares the stored counts with
// them before it fills an array. Four words make the longest accepted nested record 16 bytes.
constexpr uint32_t kPayloadMax = 32, kChildrenMax = 3, kWordsMax = 4;

// A Node owns its children, and childCount says how many slots hold a live object. Array slots
// past the counts stay uninitialised, so a reader must stop at size, childCount or wordCount.
struct Node {
    RefCountedObject base;
    uint32_t value;
    uint16_t size;
    uint8_t payload[kPayloadMax];
    uint16_t childCount;
    void* children[kChildrenMax];
    uint32_t wordCount;
    uint32_t words[kWordsMax];
};

bool Node_refuse(EngineCore* engine) { return Error_fail(engine, QU_ERR_IO_FAILURE); }

// Reads the fields in the order Node_store writes them. Loading a child can lead back here when
// the child is a Node too. A false return may leave the node half filled, but childCount still
// tells Node_destroy what to free.
bool Node_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    Node* node = static_cast<Node*>(object);
    InputStream* in = reader->currentStream;
    uint16_t count = 0;
    if (!InputStream_read(engine, in, &node->value, 4, 1) || !InputStream_read(engine, in, &node->size, 2, 1))
        return false;
    // This check has to stand between reading the size and reading the payload: 32 bytes fill the
    // array exactly, 33 would run past its end.
    if (node->size > kPayloadMax) return Node_refuse(engine);
    if (!InputStream_read(engine, in, node->payload, 1, node->size) || !InputStream_read(engine, in, &count, 2, 1))
        return false;
    if (count > kChildrenMax) return Node_refuse(engine);
    // The stored total stays in a local, and childCount rises only once a slot is filled. If three
    // children are announced and the second fails to load, childCount is 1 and Node_destroy frees
    // just children[0].
    for (; node->childCount < count; ++node->childCount) {
        void* child = ObjectReader_readObject(engine, reader);
        if (!child) return false;
        node->children[node->childCount] = child;
    }
    uint16_t mark = 0;
    uint32_t length = 0;
    // The padding is skipped before the record is opened, matching the fill Node_store makes at
    // the same point. Changing one side alone would put the reader at the wrong byte for the
    // record header.
    if (!InputStream_skip(engine, in, 1, InputStream_alignPadding(engine, in, 8)) ||
        !ObjectReader_beginRecord(engine, reader, &mark, nullptr) ||
        !ObjectReader_getRecordInfo(engine, reader, nullptr, nullptr, &length))
        return false;
    // The length must be whole words that fit the array: 12 gives a wordCount of 3, 20 is over the
    // limit of 16, and 6 is not a multiple of 4. A length of 0 passes and leaves no words.
    if (mark != kWordsMark || length > 4 * kWordsMax || length % 4) return Node_refuse(engine);
    node->wordCount = length / 4;
    // The stream is taken from the reader again after beginRecord, not from the earlier local, so
    // the words come through whatever stream the open record uses.
    return InputStream_read(engine, reader->currentStream, node->words, 4, node->wordCount) &&
           ObjectReader_endRecord(engine, reader);
}

uint16_t Node_storageVersion(EngineCore*, void*) { return 1; }

// Checks no limits itself. It relies on counts within the array bounds, which hold after
// Node_construct and after a successful Node_load.
bool Node_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    Node* node = static_cast<Node*>(object);
    OutputStream* out = writer->currentStream;
    if (!OutputStream_write(engine, out, &node->value, 4, 1) || !OutputStream_write(engine, out, &node->size, 2, 1) ||
        !OutputStream_write(engine, out, node->payload, 1, node->size) ||
        !OutputStream_write(engine, out, &node->childCount, 2, 1))
        return false;
    for (uint32_t i = 0; i < node->childCount; ++i)
        if (!ObjectWriter_writeObject(engine, writer, node->children[i])) return false;
    // The record's length is declared before its content, so it must equal what the next write
    // produces: three words declare 12 bytes.
    return OutputStream_fill(engine, out, 1, OutputStream_alignPadding(engine, out, 8)) &&
           ObjectWriter_beginRecord(engine, writer, kWordsMark, 1, 4 * node->wordCount) &&
           OutputStream_write(engine, writer->currentStream, node->words, 4, node->wordCount) &&
           ObjectWriter_endRecord(engine, writer);
}

// The base is destroyed last because the loop still reads the node's own fields.
void Node_destroy(EngineCore* engine, void* object) {
    Node* node = static_cast<Node*>(object);
    for (uint32_t i = 0; i < node->childCount; ++i) TypeRegistry_destroyObject(engine, node->children[i]);
    RefCountedObject_destroy(engine, object);
}

// With the counts at zero a new node can be stored or destroyed at once, and the arrays need no
// clearing because nothing reads past the counts.
bool Node_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    Node* node = static_cast<Node*>(object);
    node->value = node->size = node->childCount = 0;
    node->wordCount = 0;
    return true;
}

constexpr ISerializable kNodeSerializable = {Node_load, Node_storageVersion, Node_store, nullptr};
// This query is the only way to Node_load and Node_store, which nothing else here calls directly.
// Any other interface id gets a null answer.
const void* Node_query(EngineCore*, uint32_t id) { return id == kISerializableTypeId ? &kNodeSerializable : nullptr; }

// The tables form a circle: the record points to the class table, that to the method table, and
// that back to the record. Declaring the record first lets the circle close.
extern const TypeRecord kNodeRecord;
constexpr MethodTable kNodeMethods = {Node_destroy, &kNodeRecord};
constexpr ConstructorTable kNodeConstructors = {Node_construct, nullptr, nullptr};
constexpr ClassTable kNodeClass = {ClassKit_instanceSize<Node>, &kNodeMethods, &kNodeConstructors, Node_query,
                                   nullptr, nullptr};
constexpr TypeRecord kNodeRecord = {QU_TYPE_CLASS, 0, kNodeId, kRefCountedObjectTypeId, QU_TYPE_ID_NONE, 0,
                                    &kNodeClass, nullptr, nullptr, nullptr, 0, 0, nullptr};

// ---- Sources ----------------------------------------------------------------

enum class Source { Memory, OneBytePerRead, Storage };

// Borrows the bytes, so they and the feed itself must outlive the stream that reads through it.
struct OneByteFeed {
    const Bytes* bytes;
    size_t next;
    static uint64_t read(void* buffer, uint64_t size, void* self) {
        auto* feed = static_cast<OneByteFeed*>(self);
        // A return of 0 means the end of the data. Otherwise one byte is given whatever was asked
        // for, so a 4-byte field takes four calls to fill.
        if (size == 0 || feed->next >= feed->bytes->size()) return 0;
        *static_cast<uint8_t*>(buffer) = (*feed->bytes)[feed->next++];
        return 1;
    }
};

// The member that does not apply keeps a fixed value, error 0 after a load and stored empty after
// a failure, so equality can compare all three without looking at which case it is.
struct Outcome {
    bool loaded;
    uint32_t error;  // when not loaded
    Bytes stored;    // when loaded: the object stored again, little-endian
    bool operator==(const Outcome& other) const {
        return loaded == other.loaded && error == other.error && stored == other.stored;
    }
};

// Reached through a void pointer cast, so the compiler cannot check that this signature fits the
// stream's callback type. Returning n reports that every byte was taken.
uint64_t appendTo(const void* bytes, uint64_t n, void* context) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
    return n;
}

// The object stays the caller's. The callback writes into the local buffer, which is why the
// stream is destroyed before the buffer is returned.
Bytes store(EngineCore* engine, void* object, uint64_t flags) {
    Bytes out;
    StreamCallbackParams params = {reinterpret_cast<void*>(&appendTo), &out};
    auto stream = std::make_unique<CallbackOutputStream>();
    FUZZ_CHECK(InPlace_constructWith(engine, stream.get(), sizeof *stream, &CallbackOutputStream_classTable, &params,
                                     sizeof params));
    FUZZ_CHECK(ObjectWriter_storeObject(engine, &stream->base, object, flags));
    InPlace_destroy(engine, stream.get());
    return out;
}

// Loads the bytes from the source, one way or the other; the object or NULL.
void* load(EngineCore* engine, const Bytes& bytes, Source source, bool withReader) {
    // All the possible sources are declared, but only the one the switch picks is initialised, and
    // only that one may be destroyed at the end.
    MemoryInputStream memory;
    auto callback = std::make_unique<CallbackInputStream>();
    MemoryStorage storage;
    OneByteFeed feed{&bytes, 0};
    InputStream* stream = nullptr;
    switch (source) {
        case Source::Memory:
            FUZZ_CHECK(MemoryInputStream_init(engine, &memory, bytes.data(), bytes.size()));
            stream = &memory.base;
            break;
        case Source::OneBytePerRead: {
            StreamCallbackParams params = {reinterpret_cast<void*>(&OneByteFeed::read), &feed};
            FUZZ_CHECK(InPlace_constructWith(engine, callback.get(), sizeof *callback,
                                             &CallbackInputStream_classTable, &params, sizeof params));
            stream = &callback->base;
            break;
        }
        case Source::Storage:
            FUZZ_CHECK(MemoryStorage_init(engine, &storage));
            if (!bytes.empty()) FUZZ_CHECK(Storage_write(engine, &storage.base, bytes.data(), bytes.size()) == bytes.size());
            // Writing left the position behind the last byte, so without this seek the reader
            // would start at the end of the data.
            FUZZ_CHECK(Storage_seek(engine, &storage.base, 0, kSeekFromStart));
            stream = Storage_reader(&storage.base);
            break;
    }
    // Cleared after the source is set up and right before the load, so the code outcomeOf reads
    // afterwards belongs to this load.
    CoreServices_setError(engine, 0, nullptr);
    void* object;
    if (withReader) {
        ObjectReader reader;
        ObjectReaderSourceParams params = {stream, 0x5EED, 0};
        FUZZ_CHECK(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                         sizeof params));
        object = ObjectReader_readObject(engine, &reader);
        // The reader goes before the stream it was given, which is still in use until then.
        InPlace_destroy(engine, &reader);
    } else {
        object = ObjectReader_loadObject(engine, stream, 0);
    }
    if (source == Source::Storage) {
        FUZZ_CHECK(uint64_t(storage.size) == bytes.size());  // reading never grows it
        InPlace_destroy(engine, &storage);
    } else {
        // The memory and callback streams are destroyed through their base pointer. The storage
        // case differs because its stream comes from Storage_reader and the storage is the thing
        // that was initialised.
        InPlace_destroy(engine, stream);
    }
    return object;
}

// Takes over the object and destroys it. For a null object it reads the engine's current error, so
// it must run directly after the load, before another call can change that code.
Outcome outcomeOf(EngineCore* engine, void* object) {
    if (!object) {
        uint32_t error = CoreServices_getError(engine, nullptr);
        FUZZ_CHECK(error != QU_ERR_NONE);  // a failed load says why
        return {false, error, {}};
    }
    Outcome outcome{true, 0, store(engine, object, 0)};
    TypeRegistry_destroyObject(engine, object);
    return outcome;
}

// The fuzzer calls the entry point many times in one process, and the type is registered only on
// the first call.
bool registered = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    if (!registered) {
        FUZZ_CHECK(TypeRegistry_register(engine, &kNodeRecord));
        registered = true;
    }
    // Measured after the registration, so memory the registry keeps for the type does not count as
    // lost on the first input.
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Bytes bytes(data, data + size);

    // The plain load from memory is the reference. The loop compares the five other pairs of
    // source and way with it.
    Outcome first = outcomeOf(engine, load(engine, bytes, Source::Memory, false));
    for (Source source : {Source::Memory, Source::OneBytePerRead, Source::Storage})
        for (bool withReader : {false, true}) {
            if (source == Source::Memory && !withReader) continue;
            Outcome other = outcomeOf(engine, load(engine, bytes, source, withReader));
            // A storage refuses a record longer than its data before reading
            // it (a skip inside could extend the storage): its code may be
            // its own. Likewise a loader that checks a stored count against
            // what a source of known length still holds refuses up front
            // (QU_ERR_IO_FAILURE) where a callback source runs out of data
            // (QU_ERR_END_OF_DATA): both say the input is damaged.
            if (source == Source::Storage && !other.loaded && !first.loaded) other.error = first.error;
            // The two codes are treated as equal only when both loads failed. A load that succeeds
            // in one way and fails in another is still a mismatch.
            auto damaged = [](uint32_t code) { return code == QU_ERR_IO_FAILURE || code == QU_ERR_END_OF_DATA; };
            if (!other.loaded && !first.loaded && damaged(other.error) && damaged(first.error))
                other.error = first.error;
            if (!(other == first))
                std::fprintf(stderr, "source %d reader %d: loaded %d/%d error %X/%X\n", int(source), int(withReader),
                             other.loaded, first.loaded, other.error, first.error);
            FUZZ_CHECK(other == first);
        }

    if (first.loaded) {
        // Stored again in either order, it loads to what stores the same.
        for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
            // Every round starts from the little-endian bytes of the first load, not from the
            // previous round's output.
            void* object = load(engine, first.stored, Source::Memory, false);
            FUZZ_CHECK(object != nullptr);
            Bytes again = store(engine, object, flags);
            TypeRegistry_destroyObject(engine, object);
            // outcomeOf stores in little-endian order whatever order was read, so the big-endian
            // round can also be compared byte for byte with first.stored.
            Outcome reloaded = outcomeOf(engine, load(engine, again, Source::OneBytePerRead, true));
            FUZZ_CHECK(reloaded.loaded && reloaded.stored == first.stored);
        }
    }
    // By now every object, stream and reader made for this input has been destroyed, so the count
    // must be back where it started.
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
