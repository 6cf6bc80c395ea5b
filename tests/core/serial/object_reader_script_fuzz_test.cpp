// Loaders driven by the data they read: a class whose payload is a script of
// reader operations (records begun, ended and left, nested objects, reads,
// skips, peeks and borrows of sizes taken from the data), so that damaged
// input steers the reader through any order of calls a loader may make.
// Every load must end in a whole object or a failure with a code, without a
// large allocation, a grown storage or lost memory.
#include <gtest/gtest.h>

#include <random>

#include "core/fuzz_settings.h"
#include "core/object/in_place.h"
#include "core/stream/record_stream.h"
#include "core/serialization_test_support.h"
#include "core/type/class_kit.h"

using namespace qu;
using namespace qu::test;

namespace {

// Registers a class whose loader reads a byte, takes it modulo 12 as an operation on the reader
// and repeats, so random bytes choose the order of the calls. The test builds such inputs by hand
// with record(), since the class cannot be stored, nests records and objects in one another,
// damages some lengths and cuts some images short. Nested objects have the same type, so a script
// that reads one runs the loader again inside itself. Each image is loaded from every source with
// two sizes of the parameter block, under the same memory checks.
constexpr uint32_t kScriptId = 3010;

struct Script {
    RefCountedObject base;
    uint32_t steps;
};

// Most results of the reader calls are ignored, so a script goes on after a refused call and
// reaches the reader in states an orderly loader would not. The loop ends when no operation byte
// can be read, at the one operation that returns, or after 48 steps, which bounds the work per
// object.
bool Script_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    uint8_t buffer[64];
    for (uint32_t step = 0; step < 48; ++step) {
        uint8_t op = 0;
        if (!InputStream_readByte(engine, reader->currentStream, &op)) return false;
        static_cast<Script*>(object)->steps++;
        switch (op % 12) {
            case 0: ObjectReader_beginRecord(engine, reader, nullptr, nullptr); break;
            case 1: ObjectReader_endRecord(engine, reader); break;
            case 2: ObjectReader_leaveRecord(engine, reader); break;
            case 3:
                // May recurse into this loader; the child is destroyed at once, as nothing else
                // would own it.
                if (void* child = ObjectReader_readObject(engine, reader)) TypeRegistry_destroyObject(engine, child);
                break;
            case 4: {
                // The remainder keeps the count between 0 and 63, so the read fits the buffer of
                // 64 bytes.
                uint8_t n = 0;
                if (InputStream_readByte(engine, reader->currentStream, &n))
                    InputStream_read(engine, reader->currentStream, buffer, 1, n % sizeof buffer);
                break;
            }
            case 5: {
                // The count is a full 32-bit value from the data and the unit is 1, 2, 4 or 8: op
                // 0xC5 gives operation 5 with unit 8, so a skip may ask for nearly 32 GiB.
                uint32_t n = 0;
                if (InputStream_read(engine, reader->currentStream, &n, 4, 1))
                    InputStream_skip(engine, reader->currentStream, 1u << (op >> 6), n);
                break;
            }
            case 6: InputStream_peek(engine, reader->currentStream, 1, op >> 4); break;
            case 7:
                // A loader takes the bytes it borrows by skipping them.
                if (const uint8_t* inPlace = ObjectReader_borrowBytes(engine, reader))
                    if (InputStream_skip(engine, reader->currentStream, 1, 2)) {
                        // Reads the second borrowed byte for real, as volatile keeps the access;
                        // it is done after the skip has shown that two bytes were there.
                        volatile uint8_t last = inPlace[1];
                        (void)last;
                    }
                break;
            case 8: {
                uint64_t pad = InputStream_alignPadding(engine, reader->currentStream, 1u << (op >> 5));
                InputStream_skip(engine, reader->currentStream, 1, pad);
                break;
            }
            // The largest element is 16 bytes, and three of them take 48 of the 64.
            case 9: InputStream_read(engine, reader->currentStream, buffer, 2u << (op >> 6), 3); break;
            case 10: {
                uint16_t mark, version;
                uint32_t length;
                ObjectReader_getRecordInfo(engine, reader, &mark, &version, &length);
                break;
            }
            // Only remainder 11 comes here, and the top bit decides: 0x0B fails the load, 0x8F
            // ends it well.
            default: return op & 0x80;  // done, well or badly
        }
    }
    return true;
}
uint16_t Script_storageVersion(EngineCore*, void*) { return 1; }
bool Script_store(EngineCore*, void*, ObjectWriter*) { return false; }
constexpr ISerializable kScriptSerializable = {Script_load, Script_storageVersion, Script_store, nullptr};

// Declared ahead because the tables form a ring: the method table points to this record, which
// points through the class table back to the method table.
extern const TypeRecord kScriptRecord;
constexpr MethodTable kScriptMethods = {RefCountedObject_destroy, &kScriptRecord};
constexpr ConstructorTable kScriptConstructors = {constructZeroed<Script>, nullptr, nullptr};
constexpr ClassTable kScriptClass = {ClassKit_instanceSize<Script>,
                                     &kScriptMethods,
                                     &kScriptConstructors,
                                     answerSerializable<&kScriptSerializable>,
                                     nullptr,
                                     nullptr};
constexpr TypeRecord kScriptRecord = testRecord(QU_TYPE_CLASS, kScriptId, &kScriptClass);

class ScriptFuzzTest : public SerializationTest {
protected:
    std::mt19937 random{Fuzz_setting("FUZZ_SEED", 3010)};

    void SetUp() override {
        SerializationTest::SetUp();
        // The engine comes from the base SetUp, and without this entry the type id in the images
        // would not be found.
        ASSERT_TRUE(TypeRegistry_register(engine, &kScriptRecord));
    }

    static void put16(Bytes& out, uint16_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); }
    static void put32(Bytes& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }

    // A record of random script bytes, nested records and nested objects;
    // its length field is right most of the time.
    Bytes record(bool object, int depth) {
        Bytes body;
        if (object) {
            put32(body, kScriptId);
            put16(body, 0);
            put16(body, 1);
        }
        int pieces = int(random() % 6);
        for (int i = 0; i < pieces; ++i) {
            // At depth 6 kinds 0 and 1 give plain bytes like the others, which ends the recursion.
            uint32_t kind = random() % 8;
            if (kind == 0 && depth < 6) {
                Bytes nested = record(true, depth + 1);
                body.insert(body.end(), nested.begin(), nested.end());
            } else if (kind == 1 && depth < 6) {
                Bytes nested = record(false, depth + 1);
                body.insert(body.end(), nested.begin(), nested.end());
            } else {
                for (uint32_t n = 1 + random() % 6; n > 0; --n) body.push_back(uint8_t(random()));
            }
        }
        Bytes out;
        static const uint16_t marks[] = {0xFE10, 0xFE20, 0xFEA0, 0xFEBA};
        put16(out, object ? uint16_t(0xFE90) : marks[random() % 4]);
        put16(out, object && random() % 8 == 0 ? 0x0100 : 0x0101);
        uint32_t length = uint32_t(body.size());
        // About one length in ten is redrawn. Two times in three it moves by -8 to +7, where an
        // empty body with -8 wraps to 0xFFFFFFF8; otherwise it becomes an arbitrary 32-bit value.
        if (random() % 10 == 0) length = random() % 3 ? length + random() % 16 - 8 : uint32_t(random());
        put32(out, length);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

TEST_F(ScriptFuzzTest, LoadersSteeredByDamagedDataFailCleanly) {
    const uint32_t rounds = Fuzz_setting("FUZZ_ROUNDS", 400);
    for (uint32_t round = 0; round < rounds; ++round) {
        Bytes bytes = record(true, 0);
        if (random() % 4 == 0 && !bytes.empty()) bytes.resize(random() % bytes.size());
        for (Source source : kAllSources)
            for (int mode = 0; mode < 2; ++mode) {
                SCOPED_TRACE(testing::Message() << "round " << round << " from " << sourceName(source) << " mode "
                                                << mode);
                SourceStream in(engine, source, bytes);
                clearError();
                engine->statistics.peakBytes = engine->statistics.liveBytes;
                uint64_t liveBefore = engine->statistics.liveBytes;
                ObjectReader reader;
                ObjectReaderSourceParams params = {in.stream(), 0x5EED, 0};
                ASSERT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                                  mode ? sizeof params : sizeof(ObjectReaderParams)));
                void* object = ObjectReader_readObject(engine, &reader);
                if (object) {
                    destroy(object);
                } else {
                    EXPECT_NE(lastError(), QU_ERR_NONE) << "a failed load leaves a code";
                }
                InPlace_destroy(engine, &reader);
                EXPECT_LT(engine->statistics.peakBytes - liveBefore, 256u * 1024) << "no large allocation";
                if (MemoryStorage* storage = in.storage()) {
                    EXPECT_EQ(uint64_t(storage->size), bytes.size()) << "the storage did not grow";
                }
                if (HasFailure()) return;
            }
    }
}

}  // namespace
