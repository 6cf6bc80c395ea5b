/*
 * Keeps a block of bytes in a reference-counted object and moves such blocks whole between memory
 * and storage streams. Loading measures the stream, reads it into a new buffer and passes that to
 * Blob_adopt, which creates the object through the type registry; the registry path ends in
 * Blob_construct, which takes the buffer over or copies it. Storing writes the bytes back out in
 * as many pieces as the storage needs. The buffer has one owner at a time, and each failure path
 * depends on knowing who that is.
 */
#include "io/media/blob.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

// Frees copied and adopted bytes alike with CoreServices_free, so an adopted buffer must come from
// the matching allocator. The base part is torn down last.
void Blob_destroy(EngineCore* engine, void* object) {
    auto* blob = static_cast<Blob*>(object);
    CoreServices_free(engine, blob->bytes);
    blob->bytes = nullptr;
    RefCountedObject_destroy(engine, object);
}

const MethodTable Blob_methods = {Blob_destroy, &Blob_typeRecord};
const ConstructorTable Blob_constructors = {nullptr, nullptr, Blob_construct};
const ClassTable Blob_classTable = ClassKit_table(ClassKit_instanceSize<Blob>, &Blob_methods, &Blob_constructors);

}  // namespace

// The size is compared before params is read, so a block of another layout is never taken for
// BlobParams. Null bytes are accepted only with size 0, which gives an empty blob with a null
// pointer.
bool Blob_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (size != sizeof(BlobParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    if (!params) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const auto* p = static_cast<const BlobParams*>(params);
    if (p->size && !p->bytes) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    uint8_t* bytes = nullptr;
    if (p->size) {
        // Adopting keeps the caller's pointer; otherwise the blob gets its own copy and the
        // caller's buffer stays the caller's.
        if (p->adopt) {
            bytes = static_cast<uint8_t*>(p->bytes);
        } else {
            bytes = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, p->size));
            if (!bytes) return false;
            std::memcpy(bytes, p->bytes, p->size);
        }
    }
    if (!RefCountedObject_construct(engine, object)) {
        // Only a copy made here is freed. Adopted bytes still belong to the caller on failure, and
        // Blob_adopt frees them; freeing them here too would be a double free.
        if (!p->adopt) CoreServices_free(engine, bytes);
        return false;
    }
    auto* blob = static_cast<Blob*>(object);
    blob->bytes = bytes;
    blob->size = p->size;
    return true;
}

// The caller gives up bytes whatever the outcome: the blob holds them on success, and they are
// freed here on failure. The loader therefore does no cleanup after this call.
Blob* Blob_adopt(EngineCore* engine, uint8_t* bytes, uint32_t size) {
    TypeHandle type = TypeRegistry_find(engine, kBlobTypeId);
    BlobParams params{bytes, size, 1};
    auto* blob = type ? static_cast<Blob*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params))
                      : Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<Blob*>(nullptr));
    if (!blob) CoreServices_free(engine, bytes);
    return blob;
}

void* BinaryMediaHandler_loadFromStream(EngineCore* engine, MediaHandler*, Storage* storage, const char*,
                                        TextPrinter*, uint8_t* shared) {
    if (!Storage_seek(engine, storage, 0, kSeekBackFromEnd)) return nullptr;
    int64_t end = Storage_tell(engine, storage);
    if (end < 0) return nullptr;
    // Blob sizes have 32 bits. Without this test the cast below would cut a stream of 4 GiB + 10
    // bytes down to 10.
    if (static_cast<uint64_t>(end) > UINT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, nullptr);
    auto length = static_cast<uint32_t>(end);
    uint8_t* bytes = nullptr;
    // An empty stream needs no buffer and becomes a blob with null bytes and size 0.
    if (length) {
        if (!Storage_seek(engine, storage, 0, kSeekFromStart)) return nullptr;
        bytes = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, length));
        if (!bytes) return nullptr;
        // A read may deliver less than asked: with length 1000 and a first read of 600, the next
        // one asks for 400 at offset 600.
        for (uint32_t done = 0; done < length;) {
            uint64_t got = Storage_read(engine, storage, bytes + done, length - done);
            // A read that delivers nothing before the length is reached would
            // loop for ever: the file shrank or the driver lies.
            if (got == kAllOnes || got == 0 || got > length - done) {
                CoreServices_free(engine, bytes);
                return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE, nullptr);
            }
            done += static_cast<uint32_t>(got);
        }
    }
    Blob* blob = Blob_adopt(engine, bytes, length);
    // Written only on success; after a failure the caller's value is unchanged.
    if (blob && shared) *shared = 0;
    return blob;
}

// The cast is unchecked, so object must be a Blob, the type that objectType reports. Writing
// starts at the storage's current position, and an empty blob succeeds without a write.
bool BinaryMediaHandler_storeToStream(EngineCore* engine, MediaHandler*, void* object, Storage* storage, const char*,
                                      TextPrinter*) {
    auto* blob = static_cast<Blob*>(object);
    for (uint32_t done = 0; done < blob->size;) {
        uint64_t put = Storage_write(engine, storage, blob->bytes + done, blob->size - done);
        // A write of 0 bytes counts as a failure, since done would not advance and the loop would
        // not end.
        if (put == kAllOnes || put == 0 || put > blob->size - done) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
        done += static_cast<uint32_t>(put);
    }
    return true;
}

namespace {

const MediaTypeInfo kBinaryInfo = {"Binary data", "application/octet-stream", "", nullptr};

const MediaTypeInfo* BinaryMediaHandler_info(EngineCore*, MediaHandler*) { return &kBinaryInfo; }
bool BinaryMediaHandler_flag(EngineCore*, MediaHandler*) { return false; }
uint32_t BinaryMediaHandler_objectType(EngineCore*, MediaHandler*) { return kBlobTypeId; }

const MediaHandlerMethods BinaryMediaHandler_methods = {
    .header = {MediaHandler_destroy, &BinaryMediaHandler_typeRecord},
    .info = BinaryMediaHandler_info,
    .flag = BinaryMediaHandler_flag,
    .objectType = BinaryMediaHandler_objectType,
    .charset = MediaHandler_defaultCharset,
    .loadFromStream = BinaryMediaHandler_loadFromStream,
    .storeToStream = BinaryMediaHandler_storeToStream,
};

// The handler has no state of its own, so it uses the instance size and constructors of
// MediaHandler and differs only in its methods.
const ClassTable BinaryMediaHandler_classTable =
    ClassKit_table(ClassKit_instanceSize<MediaHandler>, &BinaryMediaHandler_methods.header, &MediaHandler_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

// The method tables point to these records and the records lead back to the tables, so the records
// must be declared before the tables that name them.
const TypeRecord Blob_typeRecord = ClassKit_class(kBlobTypeId, kRefCountedObjectTypeId, &Blob_classTable);
const TypeRecord BinaryMediaHandler_typeRecord =
    ClassKit_class(kBinaryMediaHandlerTypeId, kMediaHandlerTypeId, &BinaryMediaHandler_classTable);

}  // namespace qu
