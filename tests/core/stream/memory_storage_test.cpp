// Memory storages: seeks, reads and writes across pages, the two stream
// views, and a seeded random run against a plain byte-vector model.
#include "core/stream/memory_storage.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/engine_test_support.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"

using namespace qu;
using namespace qu::test;

namespace {

using Bytes = std::vector<uint8_t>;

// Counts the writes that reach the storage, as the writer view makes them.
std::vector<uint64_t> gWrites;
// The storage's real write slot, saved by the test before it installs Counted_write, which
// forwards to it.
uint64_t (*gMemoryWrite)(EngineCore*, Storage*, const void*, uint64_t) = nullptr;
uint64_t Counted_write(EngineCore* engine, Storage* storage, const void* bytes, uint64_t n) {
    gWrites.push_back(n);
    return gMemoryWrite(engine, storage, bytes, n);
}

// The storage is a member built in place, so a test that destroys it midway must initialise it
// again before TearDown destroys it once more.
class MemoryStorageTest : public EngineTest {
protected:
    MemoryStorage storage{};
    // The same object seen as its base: calls go through `s`, while the tests read size, position
    // and pages from `storage`.
    Storage* s = &storage.base;

    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(MemoryStorage_init(engine, &storage));
    }
    void TearDown() override {
        // The storage needs a live engine to give its pages back, so it goes before the base
        // fixture tears down.
        InPlace_destroy(engine, &storage);
        EngineTest::TearDown();
    }
    // Writes `size` bytes at the current position, so the storage ends up with that size only when
    // it starts empty at position 0. The position is left at the end.
    void fillTo(uint64_t size) {
        Bytes bytes(size);
        for (uint64_t i = 0; i < size; ++i) bytes[i] = uint8_t(i * 31 + 7);
        ASSERT_EQ(Storage_write(engine, s, bytes.data(), size), size);
    }
    // Every byte behind the size, up to the end of the last page, is 0xFF.
    void expectInvariant() {
        // The size must lie within the allocated pages; otherwise the loop below would have
        // nothing to check.
        ASSERT_LE(uint64_t(storage.size), storage.pageCount * kMemoryStoragePageSize);
        for (uint64_t p = uint64_t(storage.size); p < storage.pageCount * kMemoryStoragePageSize; ++p)
            ASSERT_EQ(storage.pages[p / kMemoryStoragePageSize][p % kMemoryStoragePageSize], 0xFF) << p;
    }
};

TEST_F(MemoryStorageTest, SeeksFromEachOrigin) {
    fillTo(20);
    // This origin counts backwards: the target is size - offset, here 20 - 5 = 15. A positive
    // offset therefore stays inside the data and a negative one goes past the end.
    EXPECT_TRUE(Storage_seek(engine, s, 5, kSeekBackFromEnd));
    EXPECT_EQ(Storage_tell(engine, s), 15);
    EXPECT_TRUE(Storage_seek(engine, s, 0, kSeekBackFromEnd));
    EXPECT_EQ(Storage_tell(engine, s), 20);
    EXPECT_TRUE(Storage_seek(engine, s, -8, kSeekFromCurrent));
    EXPECT_EQ(Storage_tell(engine, s), 12);
    EXPECT_FALSE(Storage_seek(engine, s, -1, kSeekFromStart));
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(Storage_tell(engine, s), 12) << "a refused seek leaves the position";
    clearError();
    // The valid origins are 0 to 2. An unknown one is an argument error, unlike the negative
    // target above, which counts as an I/O failure.
    EXPECT_FALSE(Storage_seek(engine, s, 0, 3));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // Targets that do not fit in 64 bits are refused, not wrapped.
    EXPECT_FALSE(Storage_seek(engine, s, INT64_MAX, kSeekFromCurrent));
    // The target would be 20 + 2^63, one of the sums that a plain signed subtraction cannot hold.
    EXPECT_FALSE(Storage_seek(engine, s, INT64_MIN, kSeekBackFromEnd));
    EXPECT_EQ(Storage_tell(engine, s), 12);
    // Refused seeks must not have extended the storage either.
    EXPECT_EQ(storage.size, 20);
}

TEST_F(MemoryStorageTest, SeekPastTheEndExtendsWithFF) {
    ASSERT_TRUE(Storage_seek(engine, s, 5000, kSeekFromStart));
    // 5000 bytes need two pages of 4096.
    EXPECT_EQ(storage.pageCount, 2u);
    EXPECT_EQ(storage.size, 5000);
    EXPECT_EQ(storage.position, 5000);
    ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
    // Starts as zeros, so a 0xFF found here must have come from the storage.
    Bytes out(6000, 0);
    // The second page reaches to 8192, but the fill behind the size is not data: a read of 6000
    // stops at 5000.
    EXPECT_EQ(Storage_read(engine, s, out.data(), out.size()), 5000u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5000), Bytes(5000, 0xFF));
    expectInvariant();
}

// The pages of a storage that goes serve the next ones, at most 1 MB of
// them per engine; a page taken again holds 0xFF behind the size and the
// written bytes before it, as a new one does.
TEST_F(MemoryStorageTest, PagesOfAStorageThatWentServeTheNextOne) {
    fillTo(2 * 1024 * 1024 + 100);  // 513 pages
    int64_t live = CountingMemory::liveBlocks.load();
    InPlace_destroy(engine, &storage);
    // 256 pages of 4096 bytes make up the 1 MB limit. The other 257 of the 513 are freed.
    EXPECT_EQ(MemoryStorage_cachedPages(engine), 256u);
    EXPECT_EQ(CountingMemory::liveBlocks.load(), live - 257 - 1) << "the rest and the page list are freed";
    ASSERT_TRUE(MemoryStorage_init(engine, &storage));
    const uint8_t three[3] = {1, 2, 3};
    ASSERT_EQ(Storage_write(engine, s, three, 3), 3u);
    // Position 9000 lies on the third page, so three pages leave the cache: 256 - 3 = 253.
    ASSERT_TRUE(Storage_seek(engine, s, 9000, kSeekFromStart));
    EXPECT_EQ(MemoryStorage_cachedPages(engine), 253u);
    // In the old pattern the byte at offset 3 of each page was 100, so 0xFF here shows that a
    // reused page is filled again behind the written bytes.
    EXPECT_EQ(Bytes(storage.pages[0], storage.pages[0] + 4), Bytes({1, 2, 3, 0xFF}));
    ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
    Bytes out(9000);
    ASSERT_EQ(Storage_read(engine, s, out.data(), out.size()), 9000u);
    EXPECT_EQ(Bytes(out.begin() + 3, out.end()), Bytes(8997, 0xFF));
    expectInvariant();
}

TEST_F(MemoryStorageTest, WriteAcrossAPageEdge) {
    fillTo(kMemoryStoragePageSize);
    // Position 4090: six of the ten bytes fit on the first page and four go to a new second one,
    // giving a size of 4100.
    ASSERT_TRUE(Storage_seek(engine, s, 6, kSeekBackFromEnd));
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(Storage_write(engine, s, ten, 10), 10u);
    EXPECT_EQ(storage.pageCount, 2u);
    EXPECT_EQ(storage.size, int64_t(kMemoryStoragePageSize + 4));
    EXPECT_EQ(Bytes(storage.pages[0] + 4090, storage.pages[0] + 4096), Bytes({1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(Bytes(storage.pages[1], storage.pages[1] + 5), Bytes({7, 8, 9, 10, 0xFF}));
    expectInvariant();
}

TEST_F(MemoryStorageTest, ReadsStopAtTheEnd) {
    fillTo(100);
    ASSERT_TRUE(Storage_seek(engine, s, 95, kSeekFromStart));
    uint8_t out[10];
    // From 95 only five bytes remain. The short count is the result, and the next read returns 0.
    EXPECT_EQ(Storage_read(engine, s, out, 10), 5u);
    EXPECT_EQ(Storage_read(engine, s, out, 10), 0u);
    EXPECT_EQ(lastError(), QU_ERR_NONE) << "the end is no error";
    ASSERT_TRUE(Storage_seek(engine, s, 90, kSeekFromStart));
    EXPECT_EQ(Storage_read(engine, s, nullptr, 4), 4u) << "a NULL buffer only advances";
    EXPECT_EQ(Storage_tell(engine, s), 94);
}

TEST_F(MemoryStorageTest, ViewsAreStreamsOverTheStorage) {
    InputStream* reader = Storage_reader(s);
    OutputStream* writer = Storage_writer(s);
    // The views are parts of the storage object at fixed offsets, not separate allocations, so
    // they live exactly as long as it does and share its position and size.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(reader), reinterpret_cast<uint8_t*>(s) + 16);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(writer), reinterpret_cast<uint8_t*>(s) + 24);
    EXPECT_TRUE(Object_isInstanceOf(engine, reader, TypeRegistry_find(engine, kInputStreamTypeId)));
    EXPECT_TRUE(Object_isInstanceOf(engine, writer, TypeRegistry_find(engine, kOutputStreamTypeId)));
    // A view stands directly on its storage and wraps no other stream.
    EXPECT_EQ(InputStream_inner(engine, reader), nullptr);
    EXPECT_EQ(OutputStream_inner(engine, writer), nullptr);

    // The values are chosen so that their little-endian bytes read 1 to 8 in order.
    const uint32_t words[2] = {0x04030201, 0x08070605};
    ASSERT_TRUE(OutputStream_write(engine, writer, words, 4, 2));
    ASSERT_TRUE(OutputStream_writeByte(engine, writer, 9));
    EXPECT_EQ(OutputStream_position(engine, writer), 9u);
    EXPECT_EQ(OutputStream_alignPadding(engine, writer, 4), 3u);
    EXPECT_TRUE(OutputStream_flush(engine, writer));
    // Reader and writer move the one position of the storage. Without this seek the reader would
    // start at 9, behind what was written.
    ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
    uint8_t out[9] = {};
    ASSERT_TRUE(InputStream_read(engine, reader, out, 1, 9));
    EXPECT_EQ(Bytes(out, out + 9), Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(InputStream_readByte(engine, reader, out));
    EXPECT_EQ(lastError(), QU_ERR_END_OF_DATA);
    EXPECT_TRUE(InputStream_read(engine, reader, out, 4, 0)) << "nothing asked, nothing missing";
    EXPECT_EQ(InputStream_peek(engine, reader, 1, 0), nullptr) << "storages cannot be borrowed from";
    // A skip is a seek: past the end it extends the storage with 0xFF.
    ASSERT_TRUE(InputStream_skip(engine, reader, 1, 7));
    EXPECT_EQ(storage.size, 16);
    // The skip went from 9 to 16. 16 leaves 1 over a multiple of 5, so 4 bytes are missing.
    EXPECT_EQ(InputStream_alignPadding(engine, reader, 5), 4u);
    expectInvariant();
}

TEST_F(MemoryStorageTest, WriterViewFillsInBlocksOfEight) {
    // The same storage with a write slot that counts its calls.
    static StorageMethods counting;
    // A copy of the class's method table, so replacing a slot leaves other storages alone. It is
    // static because the storage points at it while the test runs.
    counting = *reinterpret_cast<const StorageMethods*>(MemoryStorage_classTable.methodTable);
    // Has to be saved before the slot is replaced, or Counted_write would end up calling itself.
    gMemoryWrite = counting.write;
    counting.write = Counted_write;
    const MethodTable* own = storage.base.base.methods;
    storage.base.base.methods = &counting.header;
    gWrites.clear();
    ASSERT_TRUE(OutputStream_fill(engine, Storage_writer(s), 1, 20));
    // 20 bytes go out as two blocks of 8 and a remainder of 4, not one by one.
    EXPECT_EQ(gWrites, std::vector<uint64_t>({8, 8, 4}));
    // Puts the class's own table back, so that the fixture destroys the storage through it.
    storage.base.base.methods = own;
    EXPECT_EQ(Bytes(storage.pages[0], storage.pages[0] + 20), Bytes(20, 0xFF));
    EXPECT_EQ(storage.size, 20);
}

TEST_F(MemoryStorageTest, FailedGrowthLeavesSizeAndPosition) {
    fillTo(10);
    // 0 lets no further allocation succeed; -1 turns the failures off again.
    CountingMemory::failAfter = 0;
    EXPECT_FALSE(Storage_seek(engine, s, 3 * kMemoryStoragePageSize, kSeekFromStart));
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    const uint8_t byte = 1;
    // The target lies within the existing page, so this seek succeeds even though nothing can be
    // allocated.
    ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekBackFromEnd));
    // From 10 the write would end at 4106, on a second page. It returns 0 instead of the part the
    // first page could hold, because writes are all or nothing.
    EXPECT_EQ(Storage_write(engine, s, &byte, kMemoryStoragePageSize), 0u);
    CountingMemory::failAfter = -1;
    EXPECT_EQ(storage.size, 10);
    EXPECT_EQ(storage.position, 10);
    expectInvariant();
}

// A write leaves the bytes it writes unfilled in new pages; a write that
// fails after adding some pages must still leave 0xFF behind the size.
TEST_F(MemoryStorageTest, WritesThatFailMidwayKeepTheFill) {
    // 0x11 differs from the 0xFF fill, so any byte left behind by a failed write shows up.
    // Starting at 10, the data ends at 12303 and needs three pages besides the first.
    Bytes bytes(3 * kMemoryStoragePageSize + 5, 0x11);
    // Each round permits one allocation more, which moves the point of failure. The write may fail
    // or go through, and both outcomes are checked.
    for (int64_t allowed = 0; allowed < 6; ++allowed) {
        fillTo(10);
        CountingMemory::failAfter = allowed;
        uint64_t written = Storage_write(engine, s, bytes.data(), bytes.size());
        CountingMemory::failAfter = -1;
        if (written == 0) {
            EXPECT_EQ(storage.size, 10) << allowed;
            expectInvariant();
            // Seeking past the end shows the fill, not what was never written.
            ASSERT_TRUE(Storage_seek(engine, s, int64_t(storage.pageCount * kMemoryStoragePageSize), kSeekFromStart));
            // Everything behind the ten bytes of fillTo, up to the end of the last page the failed
            // write left in place.
            Bytes back(storage.pageCount * kMemoryStoragePageSize - 10);
            ASSERT_TRUE(Storage_seek(engine, s, 10, kSeekFromStart));
            ASSERT_EQ(Storage_read(engine, s, back.data(), back.size()), back.size());
            EXPECT_EQ(back, Bytes(back.size(), 0xFF)) << allowed;
        } else {
            EXPECT_EQ(written, bytes.size());
            expectInvariant();
        }
        // A new storage is empty and at position 0, which fillTo relies on in the next round.
        InPlace_destroy(engine, &storage);
        ASSERT_TRUE(MemoryStorage_init(engine, &storage));
    }
}

// Seeded random seeks, reads, writes, skips and fills through the storage and
// its views, each checked against a byte vector with a position.
TEST_F(MemoryStorageTest, AgreesWithAByteVectorModel) {
    // Fixed seeds make a failure repeatable, and the trace names the seed it happened with.
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        MemoryStorage fresh;
        ASSERT_TRUE(MemoryStorage_init(engine, &fresh));
        Storage* t = &fresh.base;
        Bytes model;
        int64_t position = 0;
        std::mt19937 random(seed);
        // Both ends of the range are included.
        auto pick = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
        // The model's rule for growth: new bytes are 0xFF and nothing ever shrinks. Seeks, writes,
        // skips and fills all go through it.
        auto extendTo = [&](int64_t end) {
            if (end > int64_t(model.size())) model.resize(size_t(end), 0xFF);
        };
        for (int step = 0; step < 600; ++step) {
            // The size before the step; the cases below need the old value even after the model
            // has grown.
            int64_t size = int64_t(model.size());
            switch (pick(0, 6)) {
                case 0: {  // seek from any origin, sometimes past the end or before the start
                    uint32_t whence = uint32_t(pick(0, 2));
                    int64_t offset = pick(-3000, 9000);
                    // With size 100 and position 40, an offset of -10 gives -10 from the start, 30
                    // from the current position and 110 from the end.
                    int64_t target = whence == 0 ? offset : whence == 1 ? position + offset : size - offset;
                    // A negative target must be refused, and the model then stays as it was.
                    ASSERT_EQ(Storage_seek(engine, t, offset, whence), target >= 0);
                    if (target >= 0) {
                        extendTo(target);
                        position = target;
                    }
                    break;
                }
                case 1: {  // read directly
                    uint64_t n = uint64_t(pick(0, 10000));
                    Bytes out(n);
                    uint64_t got = Storage_read(engine, t, out.data(), n);
                    // Whatever is left, up to n. The max keeps a negative difference from turning
                    // into a huge unsigned number.
                    uint64_t expected = std::min<uint64_t>(n, uint64_t(std::max<int64_t>(size - position, 0)));
                    ASSERT_EQ(got, expected);
                    ASSERT_TRUE(std::equal(out.begin(), out.begin() + got, model.begin() + position));
                    position += int64_t(got);
                    break;
                }
                case 2:
                case 3: {  // write directly or through the writer view
                    uint64_t n = uint64_t(pick(1, 9000));
                    Bytes bytes(n);
                    for (uint8_t& b : bytes) b = uint8_t(random());
                    if (pick(0, 1))
                        ASSERT_EQ(Storage_write(engine, t, bytes.data(), n), n);
                    else
                        ASSERT_TRUE(OutputStream_write(engine, Storage_writer(t), bytes.data(), 1, n));
                    // The model has to grow before the copy, or the copy would run past the end of
                    // the vector.
                    extendTo(position + int64_t(n));
                    std::copy(bytes.begin(), bytes.end(), model.begin() + position);
                    position += int64_t(n);
                    break;
                }
                case 4: {  // read whole elements through the reader view
                    uint64_t count = uint64_t(pick(0, 2000));
                    Bytes out(count * 4);
                    bool whole = position + int64_t(count * 4) <= size;
                    // The view succeeds only if all elements are there, while the direct read in
                    // case 1 returns a shorter count.
                    ASSERT_EQ(InputStream_read(engine, Storage_reader(t), out.data(), 4, count), whole);
                    if (whole) {
                        ASSERT_TRUE(std::equal(out.begin(), out.end(), model.begin() + position));
                        position += int64_t(count * 4);
                    } else {
                        position = std::max(position, size);  // a short read took what there was
                    }
                    break;
                }
                case 5: {  // skip through the reader view: extends like a seek
                    uint64_t n = uint64_t(pick(0, 6000));
                    ASSERT_TRUE(InputStream_skip(engine, Storage_reader(t), 1, n));
                    position += int64_t(n);
                    extendTo(position);
                    break;
                }
                case 6: {  // fill through the writer view
                    uint64_t n = uint64_t(pick(0, 100));
                    ASSERT_TRUE(OutputStream_fill(engine, Storage_writer(t), 1, n));
                    extendTo(position + int64_t(n));
                    // The fill overwrites existing bytes with 0xFF as well as adding new ones.
                    std::fill(model.begin() + position, model.begin() + position + int64_t(n), 0xFF);
                    position += int64_t(n);
                    break;
                }
            }
            // Position and size are compared after every step. Contents are compared when a step
            // reads them, and in full once the steps are done.
            ASSERT_EQ(Storage_tell(engine, t), position) << "step " << step;
            ASSERT_EQ(fresh.size, int64_t(model.size())) << "step " << step;
        }
        Bytes all(model.size());
        ASSERT_TRUE(Storage_seek(engine, t, 0, kSeekFromStart));
        ASSERT_EQ(Storage_read(engine, t, all.data(), all.size()), all.size());
        EXPECT_EQ(all, model);
        // The page fill must also hold after the whole run: bytes between the size and the end of
        // the last page are still 0xFF.
        for (uint64_t p = model.size(); p < fresh.pageCount * kMemoryStoragePageSize; ++p)
            ASSERT_EQ(fresh.pages[p / kMemoryStoragePageSize][p % kMemoryStoragePageSize], 0xFF);
        // TearDown knows only the fixture's own storage, so this one is destroyed here.
        InPlace_destroy(engine, &fresh);
    }
}

TEST_F(MemoryStorageTest, MadeThroughTheRegistryAndReleasedByReference) {
    void* made = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(Object_isInstanceOf(engine, made, TypeRegistry_find(engine, kStorageTypeId)));
    // The new object comes without a counted reference: this one addRef is matched by a single
    // release, which is already the last.
    ASSERT_TRUE(RefCountedObject_addRef(engine, made));
    const uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(Storage_write(engine, static_cast<Storage*>(made), bytes, 3), 3u);
    RefCountedObject_release(engine, made);  // the last release frees the pages too
}

}  // namespace
