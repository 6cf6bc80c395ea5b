// Seekable byte stores (Storage, type 33, abstract, reference-counted): tell,
// seek, read, write and flush, and two stream views so that the same object
// serves code written against InputStream or OutputStream. The address of
// `readerView` is an InputStream, that of `writerView` an OutputStream.
#pragma once

#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/object/ref_counted_object.h"

namespace qu {

constexpr uint32_t kStorageTypeId = QU_TYPE_STORAGE;

enum StorageWhence : uint32_t {
    kSeekFromStart = 0,
    kSeekFromCurrent = 1,
    kSeekBackFromEnd = 2,  // the offset counts back from the end
};

struct Storage;

struct StorageMethods {
    MethodTable header;  // destroy, type record
    int64_t (*tell)(EngineCore* engine, Storage* storage);
    bool (*seek)(EngineCore* engine, Storage* storage, int64_t offset, uint32_t whence);
    // Fewer bytes at the end, never an error; a NULL buffer only advances.
    uint64_t (*read)(EngineCore* engine, Storage* storage, void* buffer, uint64_t n);
    uint64_t (*write)(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n);
    bool (*flush)(EngineCore* engine, Storage* storage);
};
static_assert(sizeof(StorageMethods) == 7 * sizeof(void*), "destroy, record and five slots");

struct Storage {
    RefCountedObject base;
    const InputStreamMethods* readerView;   // StorageReaderView
    const OutputStreamMethods* writerView;  // StorageWriterView
};
static_assert(offsetof(Storage, readerView) == 16, "the reader view is the third word");
static_assert(offsetof(Storage, writerView) == 24, "the writer view is the fourth word");
static_assert(sizeof(Storage) == 32, "storage layout");

inline const StorageMethods* Storage_methods(const Storage* storage) {
    return reinterpret_cast<const StorageMethods*>(storage->base.methods);
}
inline int64_t Storage_tell(EngineCore* engine, Storage* storage) {
    return Storage_methods(storage)->tell(engine, storage);
}
inline bool Storage_seek(EngineCore* engine, Storage* storage, int64_t offset, uint32_t whence) {
    return Storage_methods(storage)->seek(engine, storage, offset, whence);
}
inline uint64_t Storage_read(EngineCore* engine, Storage* storage, void* buffer, uint64_t n) {
    return Storage_methods(storage)->read(engine, storage, buffer, n);
}
inline uint64_t Storage_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n) {
    return Storage_methods(storage)->write(engine, storage, bytes, n);
}
inline bool Storage_flush(EngineCore* engine, Storage* storage) {
    return Storage_methods(storage)->flush(engine, storage);
}

inline InputStream* Storage_reader(Storage* storage) { return reinterpret_cast<InputStream*>(&storage->readerView); }
inline OutputStream* Storage_writer(Storage* storage) { return reinterpret_cast<OutputStream*>(&storage->writerView); }

// Default constructor and destructor, run by derived storages.
bool Storage_construct(EngineCore* engine, void* object);
void Storage_destroy(EngineCore* engine, void* object);

// When the stream is a storage's reader view: true, with the bytes between
// the storage's position and its size. false for any other stream.
bool StorageReaderView_remaining(EngineCore* engine, InputStream* stream, uint64_t* remaining);

extern const ClassTable Storage_classTable;
extern const TypeRecord Storage_typeRecord;
// Records of the views: they claim the ids of the stream classes so that
// instance tests take a view for a stream; they are never registered.
extern const TypeRecord StorageReaderView_typeRecord;
extern const TypeRecord StorageWriterView_typeRecord;

}  // namespace qu
