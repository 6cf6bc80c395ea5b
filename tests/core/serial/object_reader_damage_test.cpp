// Damaged input: truncated, oversized and garbage records, tried from every
// kind of source. Each must fail cleanly with a code, allocate nothing large,
// leave a storage source as it was, and lose no memory.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/stream/record_stream.h"
#include "core/serialization_test_support.h"

using namespace qu;
using namespace qu::test;

namespace {

// Patches one small valid object record, and a stored tree, into a list of damaged inputs, each
// with the error codes that count as a right answer, and loads each one from every kind of source.
// An empty code list means that any code will do and that even a successful load is accepted,
// which is needed for random bytes. Each load is measured against engine statistics taken just
// before it. Two further tests look at how far a storage is read when its record is too long and
// at records nested too deeply.
struct DamageCase {
    std::string name;
    Bytes bytes;
    std::vector<uint32_t> codes;  // any of these is the right answer
};

class DamagedInputTest : public SerializationTest {
protected:
    // Bytes 0 to 7 are the record header with the mark 0xFE90 and, at 4, the length 12; it counts
    // the 8 bytes of object header plus the 4 of payload. The type id 0x0BB8 stands at 8 and the
    // stored version at 14, and the patches in cases() rely on these offsets.
    const Bytes image = {0x90, 0xFE, 0x01, 0x01, 0x0C, 0x00, 0x00, 0x00, 0xB8, 0x0B,
                         0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x02, 0x03, 0x04};

    static Bytes with(Bytes bytes, size_t at, std::initializer_list<uint8_t> patch) {
        std::copy(patch.begin(), patch.end(), bytes.begin() + at);
        return bytes;
    }

    std::vector<DamageCase> cases() {
        // Two codes are right because the sources notice a missing end at different moments: a
        // storage refuses the record when it is opened, while a stream finds out when it runs dry.
        const std::vector<uint32_t> endOrBad = {QU_ERR_END_OF_DATA, QU_ERR_IO_FAILURE};
        std::vector<DamageCase> all;
        for (size_t n = 0; n < image.size(); ++n)
            all.push_back({"truncated to " + std::to_string(n), Bytes(image.begin(), image.begin() + n), endOrBad});
        all.push_back({"length all ones", with(image, 4, {0xFF, 0xFF, 0xFF, 0xFF}), endOrBad});
        all.push_back({"length below the object header", with(image, 4, {0x04, 0, 0, 0}), {QU_ERR_IO_FAILURE}});
        all.push_back({"mark of no record", with(image, 0, {0x12, 0x34}), {QU_ERR_IO_FAILURE}});
        all.push_back({"mark FE FE", with(image, 0, {0xFE, 0xFE}), {QU_ERR_IO_FAILURE}});
        all.push_back({"record that is no object", with(image, 0, {0x20, 0xFE}), {QU_ERR_IO_FAILURE}});
        all.push_back({"unknown type", with(image, 8, {0x34, 0x12}), {QU_ERR_NO_SUCH_TYPE}});
        all.push_back({"newer stored form", with(image, 14, {0x07}), {QU_ERR_IO_FAILURE}});
        all.push_back({"all zeros", Bytes(64, 0x00), {QU_ERR_IO_FAILURE}});
        all.push_back({"all 0xFF", Bytes(64, 0xFF), {QU_ERR_IO_FAILURE}});

        // A tree whose loader succeeds, but whose record claims far more bytes
        // than there are: closing it must not skip into nowhere.
        Tree* t = tree(2, 2);
        Bytes stored = store(t);
        destroy(t);
        all.push_back({"tree with length all ones", with(stored, 4, {0xF0, 0xFF, 0xFF, 0xFF}), endOrBad});
        // The same with its nested word record claiming too much.
        for (size_t at = 16; at + 8 <= stored.size(); ++at)
            if (stored[at] == uint8_t(kTreeWordsMark) && stored[at + 1] == 0xFE) {
                // The length field lies 4 bytes behind the start of the mark; these bytes read as
                // 0x40000000, about 1 GiB, far beyond the enclosing record.
                all.push_back({"nested record too long", with(stored, at + 4, {0x00, 0x00, 0x00, 0x40}), endOrBad});
                all.push_back({"nested record mark damaged", with(stored, at, {0x77, 0x77}), {QU_ERR_IO_FAILURE}});
            }
        // Garbage after a valid start, and garbage throughout.
        std::mt19937 random(7);
        for (int i = 0; i < 24; ++i) {
            Bytes noise(size_t(random() % 80));
            for (uint8_t& b : noise) b = uint8_t(random());
            Bytes prefixed = noise;
            // Both bytes go in at the front, so the second of the mark is inserted first; the
            // result starts 90 FE.
            prefixed.insert(prefixed.begin(), image[1]);
            prefixed.insert(prefixed.begin(), image[0]);
            all.push_back({"garbage " + std::to_string(i), noise, {}});
            all.push_back({"garbage after a mark " + std::to_string(i), prefixed, {}});
        }
        return all;
    }
};

TEST_F(DamagedInputTest, EveryCaseFailsCleanlyFromEverySource) {
    for (const DamageCase& c : cases())
        for (Source source : kAllSources) {
            SCOPED_TRACE(c.name + " from " + sourceName(source));
            SourceStream in(engine, source, c.bytes);
            clearError();
            // The peak is pulled down to the present level, otherwise an earlier and larger load
            // would show up in the difference checked below. The source is built first so that its
            // own memory belongs to the starting level.
            engine->statistics.peakBytes = engine->statistics.liveBytes;
            uint64_t liveBefore = engine->statistics.liveBytes;
            void* object = ObjectReader_loadObject(engine, in.stream(), 0);
            if (object) {
                // Random bytes may form a valid record; then it must be a whole one.
                EXPECT_TRUE(c.codes.empty()) << "damaged input loaded";
                destroy(object);
                continue;
            }
            uint32_t code = lastError();
            EXPECT_NE(code, QU_ERR_NONE) << "a failed load leaves a code";
            if (!c.codes.empty()) {
                EXPECT_NE(std::find(c.codes.begin(), c.codes.end(), code), c.codes.end()) << std::hex << code;
            }
            EXPECT_LT(engine->statistics.peakBytes - liveBefore, 64u * 1024) << "no large allocation";
            if (MemoryStorage* storage = in.storage()) {
                EXPECT_EQ(uint64_t(storage->size), c.bytes.size()) << "the storage did not grow";
            }
        }
}

TEST_F(DamagedInputTest, OversizedRecordInAStorageFailsBeforeAnySkip) {
    Bytes bytes = with(image, 4, {0xFF, 0xFF, 0xFF, 0xFF});
    SourceStream in(engine, Source::Storage, bytes);
    EXPECT_EQ(ObjectReader_loadObject(engine, in.stream(), 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
    EXPECT_EQ(in.position(), 8u) << "nothing consumed beyond the header";
    EXPECT_EQ(in.storage()->pageCount, 1u) << "the storage did not grow";
}

TEST_F(DamagedInputTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    for (uint32_t depth : {200u, 300u}) {
        SCOPED_TRACE(depth);
        Tree* t = tree(0, depth);
        Bytes bytes = store(t);
        for (Source source : {Source::Memory, Source::Storage}) {
            SourceStream in(engine, source, bytes);
            clearError();
            Tree* loaded = static_cast<Tree*>(ObjectReader_loadObject(engine, in.stream(), 0));
            // The reader's limit decides which outcome a depth must have, so the test still holds
            // if the limit is changed, though it may then no longer cover both sides.
            if (depth < kMaxRecordDepth) {
                ASSERT_NE(loaded, nullptr) << std::hex << lastError();
                expectSameTree(t, loaded);
                destroy(loaded);
            } else {
                EXPECT_EQ(loaded, nullptr);
                EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
            }
        }
        destroy(t);
    }
}

}  // namespace
