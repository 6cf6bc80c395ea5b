/*
 * Checks the XXH32 row of the hash service against published values: by one-shot call, by
 * incremental state and through the function table in the service's type record. The index passed
 * after the engine selects the algorithm; 0 is XXH32, while the other indexes tried here find no
 * row and hash to 0. An incremental run needs init, update and digest in that order on one
 * HashState. The engine argument is null throughout, so these calls must work without one.
 */
#include "base/hash/hash_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace qu {
namespace {

uint32_t incremental(const std::string& text, size_t piece) {
    HashState state;
    HashService_init(nullptr, 0, &state);
    for (size_t at = 0; at < text.size(); at += piece) {
        // The last piece may be shorter: 17 bytes in pieces of 16 give updates of 16 and 1. Empty
        // text makes no update, so digest then sees a freshly initialised state.
        size_t n = std::min(piece, text.size() - at);
        HashService_update(nullptr, 0, &state, text.data() + at, static_cast<uint32_t>(n));
    }
    return HashService_digest(nullptr, 0, &state);
}

TEST(HashService, PublishedXxh32Values) {
    struct Case {
        std::string text;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0x02CC5D05u},
        {"abc", 0x32D153FFu},
        {"Nobody inspects the spammish repetition", 0xE2293B2Fu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HashService_hash(nullptr, 0, c.text.data(), static_cast<uint32_t>(c.text.size())), c.hash)
            << c.text;
        EXPECT_EQ(incremental(c.text, 1), c.hash) << c.text;
    }
    EXPECT_EQ(HashService_hash(nullptr, 0, nullptr, 0), 0x02CC5D05u);
}

TEST(HashService, IncrementalMatchesOneShotAcrossStripeBoundaries) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += static_cast<char>(i * 7 + 3);
    // XXH32 consumes 16-byte stripes, so lengths just below, on and just above 16 and 32 exercise
    // the bytes left over between updates.
    for (size_t length : {1u, 15u, 16u, 17u, 31u, 32u, 33u, 100u, 300u}) {
        std::string part = text.substr(0, length);
        uint64_t oneShot = HashService_hash(nullptr, 0, part.data(), static_cast<uint32_t>(length));
        EXPECT_LE(oneShot, 0xFFFFFFFFu);
        for (size_t piece : {1u, 3u, 16u, 64u}) EXPECT_EQ(incremental(part, piece), oneShot) << length << "/" << piece;
    }
}

TEST(HashService, AlgorithmRowZeroIsXxh32) {
    const HashAlgorithm* row = HashService_algorithm(nullptr, 0);
    ASSERT_EQ(row, &HashService_algorithms[0]);
    HashState state;
    row->init(nullptr, &state);
    EXPECT_EQ(row->digest(nullptr, &state), 0x02CC5D05u);
    // The reset state: accumulators seeded for seed 0, nothing hashed yet.
    uint32_t words[4];
    std::memcpy(words, state.bytes + 8, sizeof words);
    // With seed 0 the first accumulator is the sum of two XXH32 primes modulo 2^32, 0x9E3779B1 +
    // 0x85EBCA77 = 0x24234428; the last is 0 minus the first prime.
    EXPECT_EQ(words[0], 606290984u);
    EXPECT_EQ(words[1], 0x85EBCA77u);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 1640531535u);
}

TEST(HashService, IndexesOutsideTheTableReachNothing) {
    EXPECT_EQ(HashService_algorithm(nullptr, 1), nullptr);
    EXPECT_EQ(HashService_algorithm(nullptr, -1), nullptr);
    EXPECT_EQ(HashService_hash(nullptr, 1, "abc", 3), 0u);
    HashState state;
    // The known fill would reveal a write to the first byte by init or update.
    std::memset(&state, 0xAB, sizeof state);
    HashService_init(nullptr, 5, &state);
    HashService_update(nullptr, 5, &state, "abc", 3);
    EXPECT_EQ(HashService_digest(nullptr, 5, &state), 0u);
    EXPECT_EQ(state.bytes[0], 0xAB);
}

// Components reach the service through the record's table: each slot,
// called through it, gives the published XXH32 of "abc".
TEST(HashService, ThePublicTableHashesThroughEverySlot) {
    EXPECT_EQ(HashService_typeRecord.id, 60u);
    EXPECT_EQ(HashService_typeRecord.kind, static_cast<uint32_t>(QU_TYPE_SERVICE));
    EXPECT_EQ(HashService_typeRecord.version, 0x01000000u);
    const auto* table = static_cast<const HashServiceFunctions*>(HashService_typeRecord.publicTable);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->hash(nullptr, 0, "abc", 3), 0x32D153FFu);
    HashState state;
    table->init(nullptr, 0, &state);
    table->update(nullptr, 0, &state, "a", 1);
    table->update(nullptr, 0, &state, "bc", 2);
    EXPECT_EQ(table->digest(nullptr, 0, &state), 0x32D153FFu);
    const HashAlgorithm* row = table->algorithm(nullptr, 0);
    ASSERT_NE(row, nullptr);
    row->init(nullptr, &state);
    EXPECT_EQ(row->digest(nullptr, &state), 0x02CC5D05u);
}

}  // namespace
}  // namespace qu
