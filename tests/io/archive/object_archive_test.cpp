// Object archives against a model of their format: the exact storage bytes
// after random runs of add, remove, get and commit, at the storage's start
// and behind other bytes; header versions, repair of damaged indexes,
// offsets that do not name a record, the nested stored form in both byte
// orders, every cut of an image, and allocation failures.
#include <optional>
#include <random>

#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "ink/view/ink_view.h"
#include "io/archive/object_archive.h"
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// The archive format written out from its description, one storage write
// at a time, so that bytes of an older, longer index stay behind a new one.
struct ArchiveModel {
    // The whole storage as it should look, including any bytes in front of the archive.
    Bytes image;
    // dataStart is the first byte behind the 16-byte header. dataSize covers the records, removed
    // ones included, but not the index, so it is also the offset at which the next record goes.
    uint64_t dataStart = 0, dataSize = 0;
    // Set while the index on the storage does not match live. It starts out true, so the first
    // commit of an empty archive still writes a count of 0.
    bool stale = true;
    std::vector<uint64_t> live;                // offsets of the live entries
    // Removed entries stay in here. Lookup by offset remains unambiguous because dataSize never
    // shrinks and no offset is used twice.
    std::vector<std::pair<uint64_t, Bytes>> payloads;  // offset, payload

    explicit ArchiveModel(Bytes prefix = {}) : image(std::move(prefix)) {
        uint64_t base = image.size();
        // Header: mark, version, four zero bytes and the data size, which stays 0 until the first
        // commit.
        write(base, ByteModel(false).u16(0xFE80).u16(259).u32(0).put<uint64_t>(0).bytes());
        dataStart = base + 16;
    }
    void write(uint64_t at, const Bytes& bytes) {
        // The image grows but is never cut, which is what keeps the tail of a longer, older index
        // in place.
        if (image.size() < at + bytes.size()) image.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), image.begin() + long(at));
    }
    void add(const Bytes& payload) {
        ByteModel record(false);
        record.u16(0xFE81).u16(256).u32(uint32_t(payload.size()));
        Bytes bytes = record.bytes();
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        // The record goes where the data ends, over the start of any index written there before. A
        // payload of 30 bytes takes 38 with its 8-byte head, so after a first record at offset 0
        // the next one lies at offset 38.
        write(dataStart + dataSize, bytes);
        live.push_back(dataSize);
        payloads.push_back({dataSize, payload});
        dataSize += bytes.size();
        stale = true;
    }
    // Writes the index, a count followed by one offset per live entry, behind the last record,
    // then the data size into the last eight bytes of the header. Without changes since the last
    // commit it writes nothing.
    void commit() {
        if (!stale) return;
        ByteModel index(false);
        index.put<uint64_t>(live.size());
        for (uint64_t offset : live) index.put<uint64_t>(offset);
        write(dataStart + dataSize, index.bytes());
        write(dataStart - 8, ByteModel(false).put<uint64_t>(dataSize).bytes());
        stale = false;
    }
    Bytes get(size_t i) {
        // Reading commits pending changes first, as the archive does: the random runs compare the
        // storage bytes after each get.
        commit();
        for (auto& [offset, payload] : payloads)
            if (offset == live[i]) return payload;
        return {};
    }
    void remove(size_t i) {
        commit();
        // Removal overwrites the record's mark, low byte first, and leaves head and payload in
        // place. Since the commit came before, the index on the storage still names the record
        // until the next commit.
        write(dataStart + live[i], {0x82, 0xFE});
        // Later entries move down by one, so an index into live is valid only until the next
        // removal.
        live.erase(live.begin() + long(i));
        stale = true;
    }
};

// The stored record of the empty ink every view of these tests wraps.
Bytes gInkRecord;

// An ink view's stored payload: flags, the ink's record, the length, the
// bytes.
Bytes viewPayload(const Bytes& selection, uint8_t flag) {
    // Ink is always present, hence the constant 2. With the flag set, 40 bytes give 1 + 2 + 16 =
    // 19 and 256 bytes give 1 + 2 + 32 = 35; an empty selection has neither length bit nor length
    // field.
    uint16_t flags = uint16_t((flag ? 1 : 0) + 2 + (selection.empty() ? 0 : selection.size() > 255 ? 32 : 16));
    Bytes out = ByteModel(false).u16(flags).bytes();
    out.insert(out.end(), gInkRecord.begin(), gInkRecord.end());
    ByteModel length(false);
    if (flags & 16) length.u8(uint8_t(selection.size()));
    if (flags & 32) length.u16(uint16_t(selection.size()));
    out.insert(out.end(), length.bytes().begin(), length.bytes().end());
    out.insert(out.end(), selection.begin(), selection.end());
    return out;
}

// Fixture for archives over memory storages. SetUp makes one ink that the views share and stores
// its record in gInkRecord, which viewPayload needs to predict payloads. Storages, archives and
// views made by the helpers each carry one reference that drop() gives back.
class ObjectArchiveTest : public InkTest {
protected:
    void SetUp() override {
        InkTest::SetUp();
        ink = make(QU_TYPE_FLAT_INK_FLOAT);
        ASSERT_NE(ink, nullptr);
        // The fixture's own reference keeps the ink alive while views come and go; TearDown
        // releases it.
        RefCountedObject_addRef(engine, ink);
        gInkRecord = store(ink);
    }
    void TearDown() override {
        drop(ink);
        InkTest::TearDown();
    }
    void* ink = nullptr;

    // After the write the position is at the end of the bytes. An archive opened right away
    // therefore starts a new header behind them; a test that wants to open an existing image seeks
    // to its start first.
    Storage* newStorage(const Bytes& bytes = {}) {
        auto* s = make<Storage>(QU_TYPE_MEMORY_STORAGE);
        EXPECT_NE(s, nullptr);
        RefCountedObject_addRef(engine, s);
        if (!bytes.empty()) {
            EXPECT_EQ(Storage_write(engine, s, bytes.data(), bytes.size()), bytes.size());
        }
        return s;
    }
    void drop(void* object) {
        // Null is accepted, so a refused open needs no separate branch in the tests.
        if (object) RefCountedObject_releaseRef(engine, object, true);
    }
    Bytes bytesOf(Storage* s) {
        auto* m = reinterpret_cast<MemoryStorage*>(s);
        Bytes out(size_t(m->size));
        // The archive works on the same storage, so the position is put back after the read and
        // looking at the bytes does not disturb it.
        int64_t at = m->position;
        Storage_seek(engine, s, 0, kSeekFromStart);
        Storage_read(engine, s, out.data(), out.size());
        Storage_seek(engine, s, at, kSeekFromStart);
        return out;
    }
    ObjectArchive* open(Storage* s, bool repair = false) {
        // The archive begins at the storage's current position. The leading 1 is the version of
        // the parameters; the test of the parameters shows that 2 is refused.
        ObjectArchiveParams params = {1, s, uint8_t(repair)};
        auto* a = static_cast<ObjectArchive*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, QU_TYPE_OBJECT_ARCHIVE), &params, sizeof params));
        if (a) RefCountedObject_addRef(engine, a);
        return a;
    }
    // A view without ink carrying the bytes and the flag.
    InkView* view(const Bytes& selection, uint8_t flag) {
        auto* v = make<InkView>(QU_TYPE_INK_VIEW);
        if (!v) return nullptr;
        RefCountedObject_addRef(engine, v);
        if (!selection.empty()) {
            // The buffer comes from the engine's allocator, not from the vector, which belongs to
            // the caller.
            v->selection = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, selection.size()));
            std::copy(selection.begin(), selection.end(), v->selection);
        }
        v->selectionLength = uint16_t(selection.size());
        v->flag = flag;
        // The view holds the fixture's shared ink with a reference of its own. That is why
        // viewPayload can put the same ink record into each payload.
        v->ink = ink;
        RefCountedObject_addRef(engine, ink);
        return v;
    }
    bool add(ObjectArchive* a, const Bytes& selection, uint8_t flag) {
        InkView* v = view(selection, flag);
        bool added = v && ObjectArchive_add(engine, a, v);
        // The view is given up right after the add, so later reads of the entry cannot lean on the
        // object passed in.
        drop(v);
        return added;
    }
    // The payload of what get returns, in the model's terms.
    std::optional<Bytes> got(ObjectArchive* a, int64_t i) {
        auto* v = static_cast<InkView*>(ObjectArchive_get(engine, a, i));
        // A refused entry becomes nullopt, which differs from every payload of the model, so a
        // comparison with the model fails instead of crashing.
        if (!v) return std::nullopt;
        EXPECT_NE(v->ink, nullptr);
        Bytes payload = viewPayload(Bytes(v->selection, v->selection + v->selectionLength), v->flag);
        // The returned view got no reference here and is destroyed directly rather than dropped.
        TypeRegistry_destroyObject(engine, v);
        return payload;
    }
    static Bytes selectionOf(std::mt19937& random) {
        // About a third of the selections are empty; the others are split between 0 to 39 bytes
        // and 256 to 305 bytes. This reaches all three forms of the length: none, one byte and two
        // bytes.
        Bytes s(random() % 3 == 0 ? 0 : random() % 2 ? random() % 40 : 256 + random() % 50);
        for (auto& b : s) b = uint8_t(random());
        return s;
    }
    // An image of three entries, the middle one removed, committed.
    Bytes threeEntries(ArchiveModel& model) {
        Storage* s = newStorage();
        ObjectArchive* a = open(s);
        for (int i = 0; i < 3; ++i) {
            // Selections of 5, 6 and 7 bytes filled with 1, 2 and 3, so entries differ in size and
            // content and a mix-up shows.
            Bytes sel(size_t(5 + i), uint8_t(i + 1));
            EXPECT_TRUE(add(a, sel, 1));
            model.add(viewPayload(sel, 1));
        }
        // Removing first commits an index of three entries, 8 + 3 * 8 = 32 bytes. The commit after
        // it writes two entries, 24 bytes, over the same place, so the image ends with 8 bytes of
        // the older index.
        EXPECT_TRUE(ObjectArchive_remove(engine, a, 1));
        model.remove(1);
        EXPECT_TRUE(ObjectArchive_commit(engine, a));
        model.commit();
        drop(a);
        Bytes bytes = bytesOf(s);
        drop(s);
        EXPECT_EQ(bytes, model.image);
        return bytes;
    }
};

TEST_F(ObjectArchiveTest, AnEmptyStorageGetsAHeaderAndAZeroDataSize) {
    Storage* s = newStorage();
    ObjectArchive* a = open(s);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bytesOf(s), ArchiveModel().image);
    // Opening writes the header alone; the count appears with the first commit and makes it 24
    // bytes.
    EXPECT_EQ(bytesOf(s).size(), 16u);
    EXPECT_EQ(ObjectArchive_getCount(engine, a), 0u);
    ASSERT_TRUE(ObjectArchive_commit(engine, a));
    EXPECT_EQ(bytesOf(s), (ByteModel(false).u16(0xFE80).u16(259).u32(0).put<uint64_t>(0).put<uint64_t>(0).bytes()));
    drop(a);
    drop(s);
}

TEST_F(ObjectArchiveTest, RandomRunsWriteTheBytesOfTheModel) {
    for (size_t prefix : {0, 13}) {
        // Fixed seeds, 7 and 20, make a failing step repeatable.
        std::mt19937 random(uint32_t(7 + prefix));
        Bytes before(prefix, 0x5A);
        ArchiveModel model(before);
        Storage* s = newStorage(before);
        ObjectArchive* a = open(s);
        ASSERT_NE(a, nullptr);
        for (int step = 0; step < 300; ++step) {
            size_t count = model.live.size();
            int op = int(random() % 10);
            // Out of ten, four draws add, three get, two remove and one commits. An empty archive
            // always adds, which also keeps the modulo by count below from dividing by zero.
            if (op < 4 || count == 0) {
                Bytes sel = selectionOf(random);
                uint8_t flag = uint8_t(random() % 2);
                ASSERT_TRUE(add(a, sel, flag)) << lastError();
                model.add(viewPayload(sel, flag));
            } else if (op < 7) {
                size_t i = random() % count;
                EXPECT_EQ(got(a, int64_t(i)), model.get(i)) << step;
            } else if (op < 9) {
                size_t i = random() % count;
                ASSERT_TRUE(ObjectArchive_remove(engine, a, int64_t(i)));
                model.remove(i);
            } else {
                ASSERT_TRUE(ObjectArchive_commit(engine, a));
                model.commit();
            }
            // Asked before the bytes are compared, so the comparison also shows that counting does
            // not commit.
            ASSERT_EQ(ObjectArchive_getCount(engine, a), model.live.size());
            ASSERT_EQ(bytesOf(s), model.image) << "step " << step << " prefix " << prefix;
        }
        drop(a);  // commits
        model.commit();
        EXPECT_EQ(bytesOf(s), model.image);

        // The header lies behind the prefix, and opening reads it at the current position.
        ASSERT_TRUE(Storage_seek(engine, s, int64_t(prefix), kSeekFromStart));
        ObjectArchive* again = open(s);
        ASSERT_NE(again, nullptr);
        ASSERT_EQ(ObjectArchive_getCount(engine, again), model.live.size());
        for (size_t i = 0; i < model.live.size(); ++i) EXPECT_EQ(got(again, int64_t(i)), model.get(i));
        drop(again);
        EXPECT_EQ(bytesOf(s), model.image) << "a reopened archive without changes writes nothing";
        drop(s);
    }
}

TEST_F(ObjectArchiveTest, HeaderVersionsAndMarks) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    struct Case {
        uint16_t mark, version;
        bool opens, adds;
    };
    // Versions 256 and 257 are refused, 258 can be read but not added to, and 259 allows both. The
    // mark 0xFEBA is accepted like 0xFE80; 0xFE90 is not.
    for (const Case& c : {Case{0xFE80, 256, false, false}, Case{0xFE80, 257, false, false},
                          Case{0xFE80, 258, true, false}, Case{0xFE80, 259, true, true},
                          Case{0xFEBA, 259, true, true}, Case{0xFE90, 259, false, false}}) {
        Bytes patched = image;
        // Mark and version are the first four bytes of the header, each with its low byte first.
        patched[0] = uint8_t(c.mark), patched[1] = uint8_t(c.mark >> 8);
        patched[2] = uint8_t(c.version), patched[3] = uint8_t(c.version >> 8);
        Storage* s = newStorage(patched);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        ObjectArchive* a = open(s);
        EXPECT_EQ(a != nullptr, c.opens) << std::hex << c.mark << " " << c.version;
        if (a) {
            EXPECT_EQ(ObjectArchive_getCount(engine, a), 2u);
            // Entry 1 is the third one added, as the middle one was removed.
            EXPECT_EQ(got(a, 1), model.get(1));
            EXPECT_EQ(add(a, {1}, 0), c.adds);
            if (!c.adds) {
                EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
            }
        } else {
            EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        }
        drop(a);
        drop(s);
    }
}

TEST_F(ObjectArchiveTest, RepairCountsTheWholeRecords) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    uint64_t secondRecord = model.live[1];  // the third entry's record
    struct Case {
        const char* what;
        size_t length;
        uint64_t count, dataSize;
    };
    // Header, records, count and two offsets. The bytes of the older index behind this point do
    // not belong to it.
    size_t indexEnd = size_t(16 + model.dataSize + 8 + 8 * 2);
    // The cuts fall into the last offset, into the count, one payload byte behind the third
    // record's head, and into the header's data size. In the third case just the first entry is
    // counted, but the data reaches up to secondRecord: the removed record is passed over by its
    // size, not dropped. With 12 bytes even the header is incomplete and repair starts from an
    // empty archive.
    for (const Case& c : {Case{"index cut", indexEnd - 4, 2, model.dataSize},
                          Case{"count cut", size_t(16 + model.dataSize + 3), 2, model.dataSize},
                          Case{"record cut short", size_t(16 + secondRecord + 9), 1, secondRecord},
                          Case{"data size cut", 12, 0, 0}}) {
        Bytes cut(image.begin(), image.begin() + long(c.length));
        Storage* plain = newStorage(cut);
        ASSERT_TRUE(Storage_seek(engine, plain, 0, kSeekFromStart));
        EXPECT_EQ(open(plain), nullptr) << c.what;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        EXPECT_EQ(bytesOf(plain), cut) << "a refused open writes nothing";
        drop(plain);

        Storage* s = newStorage(cut);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        ObjectArchive* a = open(s, true);
        ASSERT_NE(a, nullptr) << c.what;
        EXPECT_EQ(ObjectArchive_getCount(engine, a), c.count) << c.what;
        // Checked before the commit, so this is what the repair found and not what was written
        // afterwards.
        EXPECT_EQ(a->dataSize, c.dataSize) << c.what;
        if (c.count) {
            EXPECT_EQ(got(a, 0), model.get(0));
        }
        ASSERT_TRUE(ObjectArchive_commit(engine, a));
        // The fresh index lies behind the records found; bytes past it stay.
        ArchiveModel expected;
        // The model takes over the cut bytes and the repaired state. It is still stale from its
        // construction, so commit() writes an index.
        expected.image = cut;
        expected.dataStart = 16;
        expected.dataSize = c.dataSize;
        expected.live.assign(model.live.begin(), model.live.begin() + long(c.count));
        expected.commit();
        EXPECT_EQ(bytesOf(s), expected.image) << c.what;
        drop(a);
        drop(s);
    }
}

// Offsets of a stored index are checked before anything is read or marked
// at them: nothing is written and the entry is refused.
TEST_F(ObjectArchiveTest, OffsetsThatNameNoRecordAreRefusedWithoutWriting) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    // The first offset follows the 8-byte count, which itself follows the records.
    size_t firstOffset = size_t(model.dataStart + model.dataSize + 8);
    // In turn: past the data; so close to its end that the 8-byte record head does not fit; inside
    // the first record, where no mark stands; and 2^64 - 4, where adding the 8 bytes of a head
    // wraps round to 4.
    for (uint64_t bad : {model.dataSize + 100, model.dataSize - 4, uint64_t(4), ~uint64_t(0) - 3}) {
        Bytes patched = image;
        for (int k = 0; k < 8; ++k) patched[firstOffset + size_t(k)] = uint8_t(bad >> (8 * k));
        Storage* s = newStorage(patched);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        ObjectArchive* a = open(s);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(ObjectArchive_get(engine, a, 0), nullptr) << bad;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        EXPECT_FALSE(ObjectArchive_remove(engine, a, 0)) << bad;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        // A refused removal keeps the entry in the count.
        EXPECT_EQ(ObjectArchive_getCount(engine, a), 2u);
        EXPECT_EQ(got(a, 1), model.get(1)) << "the other entry stays readable";
        drop(a);
        // Nothing was changed, so even the drop leaves the storage as it was.
        EXPECT_EQ(bytesOf(s), patched) << bad;
        drop(s);
    }
}

TEST_F(ObjectArchiveTest, ADataSizeNearTwoToTheSixtyFourIsADamagedIndex) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    // The second value, 2^64 - 16, wraps to 0 when the 16 bytes of the header are added. The third
    // puts the index 7 bytes before the end of the image, one byte too few for the count.
    for (uint64_t size : {~uint64_t(0), ~uint64_t(0) - 15, uint64_t(image.size() - 23)}) {
        Bytes patched = image;
        for (int k = 0; k < 8; ++k) patched[8 + size_t(k)] = uint8_t(size >> (8 * k));
        Storage* s = newStorage(patched);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        EXPECT_EQ(open(s), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
        // The refused open may have moved the position, so the start is sought again.
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        ObjectArchive* a = open(s, true);
        ASSERT_NE(a, nullptr);
        // Repair does not rely on the stored size: it finds the records again and arrives at the
        // true one.
        EXPECT_EQ(ObjectArchive_getCount(engine, a), 2u);
        EXPECT_EQ(a->dataSize, model.dataSize);
        drop(a);
        drop(s);
    }
}

TEST_F(ObjectArchiveTest, ParametersAndArguments) {
    Storage* s = newStorage();
    TypeHandle type = TypeRegistry_find(engine, QU_TYPE_OBJECT_ARCHIVE);
    void* notStorage = make(QU_TYPE_INK_VIEW);
    struct Case {
        uint32_t version;
        void* storage;
        uint64_t size;
        uint32_t code;
    };
    // 24 is the size that fits version 1. A wrong version or size is reported as a missing
    // constructor, while a null or unsuitable storage gets an error of its own.
    for (const Case& c : {Case{2, s, 24, QU_ERR_NO_SUCH_CONSTRUCTOR}, Case{1, s, 16, QU_ERR_NO_SUCH_CONSTRUCTOR},
                          Case{1, nullptr, 24, QU_ERR_INVALID_ARGUMENT},
                          Case{1, notStorage, 24, QU_ERR_INVALID_OBJECT_KIND}}) {
        ObjectArchiveParams params = {c.version, c.storage, 0};
        EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &params, c.size), nullptr);
        EXPECT_EQ(lastError(), c.code) << c.version << " " << c.size;
    }
    // None of the refused creations wrote a header.
    EXPECT_TRUE(bytesOf(s).empty());
    ObjectArchive* a = open(s);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(ObjectArchive_add(engine, a, s));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    EXPECT_FALSE(ObjectArchive_add(engine, a, nullptr));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    ASSERT_TRUE(add(a, {1, 2}, 0));
    // With one entry, 1 is the first index past the end; the negative values must not turn into
    // large valid ones.
    for (int64_t i : {int64_t(-1), int64_t(1), INT64_MIN}) {
        EXPECT_EQ(ObjectArchive_get(engine, a, i), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_OUT_OF_RANGE);
        EXPECT_FALSE(ObjectArchive_remove(engine, a, i));
        EXPECT_EQ(lastError(), QU_ERR_OUT_OF_RANGE);
    }
    // A storage in place of an archive counts as 0 and sets an error, so 0 alone does not tell an
    // empty archive from a wrong object.
    EXPECT_EQ(ObjectArchive_getCount(engine, s), 0u);
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
    ASSERT_TRUE(ObjectArchive_remove(engine, a, 0));
    ASSERT_TRUE(ObjectArchive_commit(engine, a));
    EXPECT_EQ(ObjectArchive_getCount(engine, a), 0u);
    drop(a);
    TypeRegistry_destroyObject(engine, notStorage);
    drop(s);
}

// The nested form as the object writer frames it, byte order included.
Bytes nestedForm(const ArchiveModel& model, bool big) {
    ByteModel m(big);
    // Header and count are written in the stream's byte order, while records and offsets are
    // copied from the image as they stand, low byte first in both forms.
    m.u16(0xFE80).u16(259).u32(0).put<uint64_t>(model.dataSize);
    Bytes payload = m.bytes();
    payload.insert(payload.end(), model.image.begin() + long(model.dataStart),
                   model.image.begin() + long(model.dataStart + model.dataSize));
    Bytes count = ByteModel(big).put<uint64_t>(model.live.size()).bytes();
    payload.insert(payload.end(), count.begin(), count.end());
    // Skips the count in the image, which was already written above in the chosen order.
    auto index = model.image.begin() + long(model.dataStart + model.dataSize + 8);
    payload.insert(payload.end(), index, index + long(8 * model.live.size()));
    ByteModel record(big);
    // Copied byte by byte, so the record's byte order does not turn anything a second time.
    for (uint8_t b : payload) record.u8(b);
    // The record's own header follows the byte order; the payload above is
    // already in stream order.
    return record.record(QU_TYPE_OBJECT_ARCHIVE, 256);
}

class NestedArchiveTest : public ObjectArchiveTest {
protected:
    // Loads the nested form into a fresh archive over a new storage.
    ObjectArchive* loadNested(const Bytes& bytes, Storage** storage) {
        *storage = newStorage();
        // The archive is opened over its own storage before loading. The storage goes to the
        // caller even when null is returned, and the caller drops it either way.
        ObjectArchive* a = open(*storage);
        if (!a) return nullptr;
        MemoryInputStream in;
        EXPECT_TRUE(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
        // Guards run in reverse order of declaration, so the reader is taken down before the
        // stream it reads from.
        InPlaceGuard inGuard(engine, &in);
        ObjectReader reader;
        ObjectReaderParams params = {&in.base, 0};
        EXPECT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                          sizeof params));
        InPlaceGuard readerGuard(engine, &reader);
        uint32_t typeId = 0;
        uint16_t reserved = 0, version = 0;
        // The record's head is read by hand, in stored order: type, reserved field, version. Then
        // load() gets the existing archive. The chain stops at the first failure, so load() never
        // sees a version that was not read.
        bool loaded = ObjectReader_beginRecord(engine, &reader, nullptr, nullptr) &&
                      InputStream_read(engine, reader.currentStream, &typeId, 4, 1) &&
                      InputStream_read(engine, reader.currentStream, &reserved, 2, 1) &&
                      InputStream_read(engine, reader.currentStream, &version, 2, 1) &&
                      ISerializable_of(engine, a)->load(engine, a, &reader, version);
        if (loaded) return a;
        drop(a);
        return nullptr;
    }
};

TEST_F(NestedArchiveTest, TheNestedFormCarriesTheImageInEitherByteOrder) {
    ArchiveModel model;
    // Just the model is needed here; its image equals the bytes returned.
    threeEntries(model);
    for (bool big : {false, true}) {
        Storage* s = newStorage(model.image);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        ObjectArchive* a = open(s);
        ASSERT_NE(a, nullptr);
        Bytes stored = store(a, big ? kObjectWriterBigEndian : 0);
        EXPECT_EQ(stored, nestedForm(model, big)) << big;
        drop(a);
        drop(s);

        Storage* other = nullptr;
        ObjectArchive* loaded = loadNested(stored, &other);
        ASSERT_NE(loaded, nullptr) << std::hex << lastError();
        EXPECT_EQ(ObjectArchive_getCount(engine, loaded), 2u);
        EXPECT_EQ(got(loaded, 0), model.get(0));
        EXPECT_EQ(got(loaded, 1), model.get(1));
        // Only the current index travels, not the older one's last bytes.
        size_t indexEnd = size_t(16 + model.dataSize + 8 + 8 * model.live.size());
        EXPECT_EQ(bytesOf(other), Bytes(model.image.begin(), model.image.begin() + long(indexEnd)));
        drop(loaded);
        drop(other);
    }
}

TEST_F(NestedArchiveTest, DamagedNestedFormsAreRefused) {
    ArchiveModel model;
    threeEntries(model);
    Bytes good = nestedForm(model, false);
    // 16 bytes of record head and 16 of archive header come before the records; the data size
    // field is at 16 + 8 = 24.
    size_t countAt = 32 + size_t(model.dataSize);
    struct Case {
        const char* what;
        size_t at;
        uint64_t value;
    };
    // 2^61 + 1 offsets of 8 bytes wrap to 8 in 64 bits, so a plain product would look small
    // enough. A count of 3 asks for one offset more than the two stored.
    for (const Case& c : {Case{"count 2^61 + 1", countAt, (uint64_t(1) << 61) + 1}, Case{"count one more", countAt, 3},
                          Case{"data size near 2^64", 24, ~uint64_t(0)},
                          Case{"data size past the record", 24, uint64_t(good.size())}}) {
        Bytes bad = good;
        for (int k = 0; k < 8; ++k) bad[c.at + size_t(k)] = uint8_t(c.value >> (8 * k));
        Storage* other = nullptr;
        int64_t peakBefore = CountingMemory::liveBytes.load();
        EXPECT_EQ(loadNested(bad, &other), nullptr) << c.what;
        // After the refusal less than 1 MiB more may be live, so no buffer sized by the damaged
        // numbers may remain.
        EXPECT_LT(CountingMemory::liveBytes.load() - peakBefore, 1 << 20) << c.what;
        drop(other);
    }
    // Stops short of the full length, as the whole form is the one that loads.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        Bytes bytes(good.begin(), good.begin() + long(cut));
        Storage* other = nullptr;
        EXPECT_EQ(loadNested(bytes, &other), nullptr) << cut;
        drop(other);
    }
}

// Every prefix of an image opens or is refused, with and without repair;
// whatever opens answers every counted entry with a view or a refusal.
TEST_F(ObjectArchiveTest, EveryCutOfAnImageOpensOrIsRefused) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    // The full length is included, so the uncut image goes through the same checks.
    for (size_t length = 0; length <= image.size(); ++length) {
        for (bool repair : {false, true}) {
            Storage* s = newStorage(Bytes(image.begin(), image.begin() + long(length)));
            ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
            ObjectArchive* a = open(s, repair);
            if (a) {
                uint64_t count = ObjectArchive_getCount(engine, a);
                // The removed entry must not come back, even when repair rebuilds the index from
                // the records.
                EXPECT_LE(count, 2u);
                for (uint64_t i = 0; i < count; ++i) {
                    auto* v = ObjectArchive_get(engine, a, int64_t(i));
                    if (v) TypeRegistry_destroyObject(engine, v);
                    else EXPECT_NE(lastError(), QU_ERR_NONE);
                }
            } else {
                EXPECT_NE(lastError(), QU_ERR_NONE) << length;
            }
            drop(a);
            drop(s);
        }
    }
}

TEST_F(ObjectArchiveTest, AllocationFailuresLoseNothing) {
    ArchiveModel model;
    Bytes image = threeEntries(model);
    // Each round allows one allocation more than the last, so the failure moves step by step
    // through open, add, get, remove and commit until a round completes.
    for (int64_t budget = 0;; ++budget) {
        Storage* s = newStorage(image);
        ASSERT_TRUE(Storage_seek(engine, s, 0, kSeekFromStart));
        InkView* v = view({9, 9, 9}, 1);
        // Set after storage and view exist, so the limit meets the archive's calls and not the
        // preparation.
        CountingMemory::failAfter = budget;
        ObjectArchive* a = open(s);
        bool done = a && ObjectArchive_add(engine, a, v);
        // Two entries are stored in the image, so the added view is entry 2. If get fails, entry
        // is null and the line below sets done back to false.
        void* entry = done ? ObjectArchive_get(engine, a, 2) : nullptr;
        done = entry && ObjectArchive_remove(engine, a, 0) && ObjectArchive_commit(engine, a);
        // The limit is lifted before the checks and drops, as dropping the archive can still
        // commit.
        CountingMemory::failAfter = -1;
        if (entry) TypeRegistry_destroyObject(engine, entry);
        if (a) {
            EXPECT_LE(ObjectArchive_getCount(engine, a), 3u);
        }
        drop(a);
        drop(v);
        drop(s);
        if (done) break;
        // Ends the test if no budget is ever enough, instead of looping forever.
        ASSERT_LT(budget, 10000);
    }
}

}  // namespace
}  // namespace qu::test
