/*
 * Lets a storage be used as an input stream and as an output stream, and supplies the abstract
 * storage class. A view is not an object of its own: it is one word inside the storage that holds
 * a method table pointer, and the view functions step back from its address to reach the storage.
 * Their work then goes to the Storage_ calls, and both views act at the storage's position.
 */
#include "core/stream/storage.h"

#include <algorithm>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/stream/stream_base.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

// The views sit in the third and fourth words of the storage.
Storage* fromReader(InputStream* view) {
    // Valid only for the address of a storage's own readerView field; with any other InputStream
    // the result points at unrelated memory.
    return reinterpret_cast<Storage*>(reinterpret_cast<uint8_t*>(view) - offsetof(Storage, readerView));
}
Storage* fromWriter(OutputStream* view) {
    return reinterpret_cast<Storage*>(reinterpret_cast<uint8_t*>(view) - offsetof(Storage, writerView));
}

// A view lives and dies with its storage.
void View_destroy(EngineCore*, void*) {}

// ---- Reader view ---------------------------------------------------------

bool ReaderView_read(EngineCore* engine, InputStream* view, void* buffer, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    Storage* storage = fromReader(view);
    uint8_t* out = static_cast<uint8_t*>(buffer);
    uint64_t got = 0;
    // A storage may deliver fewer bytes than asked, so reading goes on until n is reached or a
    // read gives 0. With n = 0 the storage is not touched and the result is true.
    while (got < n) {
        // A null buffer stays null for each piece instead of becoming null plus an offset.
        uint64_t step = Storage_read(engine, storage, out ? out + got : nullptr, n - got);
        if (step == 0) break;
        // All ones is a failed read (a stream over driver callbacks answers
        // it), never a count; a count beyond what was asked is no better.
        if (step > n - got) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
        // step is at most n - got here, so got cannot pass n.
        got += step;
    }
    if (got == n) return true;
    // A storage read records nothing at its end; the stream's rule does.
    Error_recordUnlessHeld(engine, QU_ERR_END_OF_DATA);
    return false;
}

bool ReaderView_readByte(EngineCore* engine, InputStream* view, uint8_t* out) {
    return ReaderView_read(engine, view, out, 1, 1);
}

// Both views align from the storage's position.
uint64_t alignFromTell(EngineCore* engine, Storage* storage, uint64_t alignment) {
    int64_t position = Storage_tell(engine, storage);
    // A negative position is taken as 0; cast as it stands, it would become a huge unsigned
    // number.
    return Stream_alignPadding(static_cast<uint64_t>(std::max<int64_t>(position, 0)), alignment);
}

uint64_t ReaderView_alignPadding(EngineCore* engine, InputStream* view, uint64_t alignment) {
    return alignFromTell(engine, fromReader(view), alignment);
}

// A seek: past the end of a storage it extends the storage.
bool ReaderView_skip(EngineCore* engine, InputStream* view, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    // The seek distance is signed, so a larger n would turn negative in the cast and move
    // backwards.
    if (n > uint64_t(INT64_MAX)) {
        Error_recordUnlessHeld(engine, QU_ERR_IO_FAILURE);
        return false;
    }
    return Storage_seek(engine, fromReader(view), static_cast<int64_t>(n), kSeekFromCurrent);
}

// Each request is answered with null, so callers have to read a copy of the bytes.
const uint8_t* ReaderView_peek(EngineCore*, InputStream*, uint64_t, uint64_t) { return nullptr; }

// The address of this table is also what StorageReaderView_remaining recognises a reader view by.
const InputStreamMethods StorageReaderView_methods = {
    {View_destroy, &StorageReaderView_typeRecord},
    InputStream_noInner,
    ReaderView_readByte,
    ReaderView_read,
    ReaderView_alignPadding,
    ReaderView_skip,
    ReaderView_peek,
};

// ---- Writer view ---------------------------------------------------------

bool writeAll(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n) {
    // Unlike the reading loop, a short write is not continued: any result other than n is a
    // failure.
    if (Storage_write(engine, storage, bytes, n) == n) return true;
    Error_recordUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return false;
}

bool WriterView_writeByte(EngineCore* engine, OutputStream* view, uint8_t byte) {
    return writeAll(engine, fromWriter(view), &byte, 1);
}

bool WriterView_write(EngineCore* engine, OutputStream* view, const void* bytes, uint64_t elemSize, uint64_t count) {
    uint64_t n;
    // Zero bytes succeed without a call to the storage, and the bytes pointer is not used then.
    return Stream_byteCount(engine, elemSize, count, &n) && (n == 0 || writeAll(engine, fromWriter(view), bytes, n));
}

uint64_t WriterView_alignPadding(EngineCore* engine, OutputStream* view, uint64_t alignment) {
    return alignFromTell(engine, fromWriter(view), alignment);
}

// Blocks of 8 while more than 8 remain, then the rest in one write.
bool WriterView_fill(EngineCore* engine, OutputStream* view, uint64_t elemSize, uint64_t count) {
    static constexpr uint8_t kFillBlock[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    uint64_t n;
    if (!Stream_byteCount(engine, elemSize, count, &n)) return false;
    Storage* storage = fromWriter(view);
    // The loop stops at 8 or fewer, so the last write never reaches past the block: 20 bytes go
    // out as 8, 8 and 4, and 16 as 8 and 8.
    for (; n > sizeof kFillBlock; n -= sizeof kFillBlock)
        if (!writeAll(engine, storage, kFillBlock, sizeof kFillBlock)) return false;
    return n == 0 || writeAll(engine, storage, kFillBlock, n);
}

bool WriterView_flush(EngineCore* engine, OutputStream* view) { return Storage_flush(engine, fromWriter(view)); }

uint64_t WriterView_position(EngineCore* engine, OutputStream* view) {
    return static_cast<uint64_t>(Storage_tell(engine, fromWriter(view)));
}

const OutputStreamMethods StorageWriterView_methods = {
    {View_destroy, &StorageWriterView_typeRecord},
    OutputStream_noInner,
    WriterView_writeByte,
    WriterView_write,
    WriterView_alignPadding,
    WriterView_fill,
    WriterView_flush,
    WriterView_position,
};

// ---- Storage -------------------------------------------------------------

// Abstract: the slots are filled by the concrete storages.
const StorageMethods Storage_methodTable = {
    {Storage_destroy, &Storage_typeRecord}, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable Storage_constructors = {Storage_construct, nullptr, nullptr};

}  // namespace

bool Storage_construct(EngineCore* engine, void* object) {
    if (!Object_constructBase(engine, object, kRefCountedObjectTypeId)) return false;
    Storage* storage = static_cast<Storage*>(object);
    // These two words are all that the views consist of. The tables are shared by all storages,
    // since the storage is found from the view's address.
    storage->readerView = &StorageReaderView_methods;
    storage->writerView = &StorageWriterView_methods;
    return true;
}

void Storage_destroy(EngineCore* engine, void* object) { Object_destroyBase(engine, object, kRefCountedObjectTypeId); }

bool StorageReaderView_remaining(EngineCore* engine, InputStream* stream, uint64_t* remaining) {
    // The table address is compared because the view's type record carries the general input
    // stream id, which does not single out a storage.
    if (stream->methods != &StorageReaderView_methods) return false;
    Storage* storage = fromReader(stream);
    *remaining = 0;
    // From here on the result is true, which says only that the stream is a storage's view. If a
    // tell or seek fails, *remaining stays 0, as if nothing were left.
    int64_t position = Storage_tell(engine, storage);
    if (position < 0 || !Storage_seek(engine, storage, 0, kSeekBackFromEnd)) return true;
    int64_t size = Storage_tell(engine, storage);
    // The position has to be put back, because the next transfer starts from it. Position 30 in a
    // storage of 100 bytes gives 70.
    if (!Storage_seek(engine, storage, position, kSeekFromStart)) return true;
    if (size > position) *remaining = static_cast<uint64_t>(size - position);
    return true;
}

const ClassTable Storage_classTable =
    ClassKit_table(ClassKit_instanceSize<Storage>, &Storage_methodTable.header, &Storage_constructors);

const TypeRecord Storage_typeRecord =
    ClassKit_abstractClass(kStorageTypeId, kRefCountedObjectTypeId, &Storage_classTable);
// The view records have no class table, because views are set up by Storage_construct and not
// created as objects.
const TypeRecord StorageReaderView_typeRecord =
    ClassKit_abstractClass(kInputStreamTypeId, kObjectTypeId, nullptr);
const TypeRecord StorageWriterView_typeRecord =
    ClassKit_abstractClass(kOutputStreamTypeId, kObjectTypeId, nullptr);

}  // namespace qu
