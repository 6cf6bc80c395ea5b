// Seeded random damage to stored object records: bytes flipped, set, cut,
// inserted and spliced in valid images of both byte orders, loaded from
// every kind of source, with and without borrowing. A load either gives a
// whole object or fails with a code; nothing is allocated in bulk, a storage
// source never grows, and no memory is lost.
#include <gtest/gtest.h>

#include <random>

#include "core/fuzz_settings.h"
#include "core/object/in_place.h"
#include "core/stream/record_stream.h"
#include "core/serialization_test_support.h"

using namespace qu;
using namespace qu::test;

namespace {

// Builds a pool of eight valid images, damages a copy of one of them in each round and loads the
// result from every source in three modes: the plain load call, a reader that allows borrowing,
// and a reader with a source context. One random generator runs through all the rounds, so a
// round's input depends on those before it, and the same seed gives the same inputs again. The
// pool itself stays unchanged, since mutate() works on a copy and only reads pieces of other
// images.
class ObjectReaderFuzzTest : public SerializationTest {
protected:
    std::vector<Bytes> seeds() {
        std::vector<Bytes> all;
        for (uint64_t flags : {uint64_t(0), kObjectWriterBigEndian}) {
            Tree* t = tree(5, 4);
            all.push_back(store(t, flags));
            destroy(t);
            // The tree settings are global, so this one goes back to 0 before the blob and the
            // next byte order are stored; otherwise the first tree of the big-endian round would
            // carry trailing data too.
            gTree.trailing = 5;
            t = tree(2, 2);
            all.push_back(store(t, flags));
            destroy(t);
            gTree.trailing = 0;
            Blob* b = blob({1, 2, 3, 4, 5, 6, 7});
            all.push_back(store(b, flags));
            destroy(b);
            Borrower* borrower = create<Borrower>(kBorrowerId);
            borrower->count = 6;
            for (uint32_t i = 0; i < 6; ++i) borrower->copy[i] = 0x11111111u * i;
            borrower->data = borrower->copy;
            all.push_back(store(borrower, flags));
            destroy(borrower);
        }
        return all;
    }

    static Bytes mutate(const Bytes& seed, const std::vector<Bytes>& pool, std::mt19937& random) {
        Bytes bytes = seed;
        int edits = 1 + int(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // An earlier edit may have emptied the image; 0 then avoids a remainder by zero and is
            // still a valid place to insert.
            size_t at = bytes.empty() ? 0 : random() % bytes.size();
            switch (random() % 7) {
                case 0:  // one bit
                    if (!bytes.empty()) bytes[at] ^= uint8_t(1u << (random() % 8));
                    break;
                case 1:  // a byte of a telling value
                    if (!bytes.empty()) {
                        static const uint8_t telling[] = {0x00, 0xFF, 0xFE, 0x90, 0xA0, 0x7F, 0x80, 0x01};
                        bytes[at] = telling[random() % sizeof telling];
                    }
                    break;
                case 2:  // a 32-bit field of a telling value
                    if (bytes.size() >= 4) {
                        static const uint32_t telling[] = {0, 1, 7, 8, 9, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF8,
                                                           0xFFFFFFFF, 0x10000};
                        uint32_t v = telling[random() % (sizeof telling / sizeof telling[0])];
                        // Drawn anew so that four bytes fit: with 10 bytes the last start is 6,
                        // which covers 6 to 9.
                        at = random() % (bytes.size() - 3);
                        std::memcpy(&bytes[at], &v, 4);
                    }
                    break;
                case 3:  // cut
                    bytes.resize(at);
                    break;
                case 4:  // insert
                    bytes.insert(bytes.begin() + long(at), uint8_t(random()));
                    break;
                case 5:  // remove
                    if (!bytes.empty()) bytes.erase(bytes.begin() + long(at));
                    break;
                case 6: {  // splice a piece of another image in
                    const Bytes& other = pool[random() % pool.size()];
                    if (other.empty()) break;
                    size_t from = random() % other.size();
                    // At least one byte, at most 24 and no further than the end of the other
                    // image: with 30 bytes and a start at 20, n lies between 1 and 10.
                    size_t n = 1 + random() % std::min<size_t>(24, other.size() - from);
                    bytes.insert(bytes.begin() + long(at), other.begin() + long(from), other.begin() + long(from + n));
                    break;
                }
            }
        }
        return bytes;
    }

    void load(const Bytes& bytes, Source source, int mode) {
        SourceStream in(engine, source, bytes);
        clearError();
        engine->statistics.peakBytes = engine->statistics.liveBytes;
        uint64_t liveBefore = engine->statistics.liveBytes;
        void* object;
        if (mode == 0) {
            object = ObjectReader_loadObject(engine, in.stream(), 0);
        } else {
            // Borrowing allowed, or a source context whose memory may be kept.
            ObjectReader reader;
            // One block serves both modes, since the size handed over below selects the
            // constructor: the shorter one reads the second field as leave to borrow, the full one
            // as the source context.
            ObjectReaderSourceParams params = {in.stream(), mode == 1 ? 1u : 0x5EEDu, 0};
            ASSERT_TRUE(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params,
                                              mode == 1 ? sizeof(ObjectReaderParams) : sizeof params));
            object = ObjectReader_readObject(engine, &reader);
            // The reader goes before the object does, so a loaded object must not depend on it. It
            // may still point into the bytes, which the caller keeps until load() returns.
            InPlace_destroy(engine, &reader);
        }
        if (object) {
            destroy(object);
        } else {
            EXPECT_NE(lastError(), QU_ERR_NONE) << "a failed load leaves a code";
        }
        EXPECT_LT(engine->statistics.peakBytes - liveBefore, 64u * 1024) << "no large allocation";
        if (MemoryStorage* storage = in.storage()) {
            EXPECT_EQ(uint64_t(storage->size), bytes.size()) << "the storage did not grow";
        }
    }
};

TEST_F(ObjectReaderFuzzTest, DamagedImagesFailCleanlyFromEverySource) {
    std::vector<Bytes> pool = seeds();
    std::mt19937 random(Fuzz_setting("FUZZ_SEED", 20261226));
    const uint32_t rounds = Fuzz_setting("FUZZ_ROUNDS", 600);
    for (uint32_t round = 0; round < rounds; ++round) {
        Bytes bytes = mutate(pool[round % pool.size()], pool, random);
        for (Source source : kAllSources)
            for (int mode = 0; mode < 3; ++mode) {
                SCOPED_TRACE(testing::Message() << "round " << round << " from " << sourceName(source) << " mode "
                                                << mode);
                load(bytes, source, mode);
                // The ASSERT in load() leaves only that function, so the loop has to look for a
                // failure itself.
                if (HasFailure()) return;
            }
    }
}

}  // namespace
