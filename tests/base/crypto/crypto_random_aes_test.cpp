/*
 * Tests the random generator, AES in ECB mode, element sorting and the registration of the crypto
 * service. A generator goes through create, entropy, read and destroy, and RSA key generation,
 * signing and encryption depend on it being ready, so several tests follow that chain. AES results
 * are compared with published vectors and with OpenSSL, and sorting with std::sort. Further tests
 * replace or limit the allocator to watch how objects are freed and how refused memory is
 * reported, and one runs the service on four threads.
 */
#include <algorithm>
#include <cstring>
#include <thread>

#include "core/engine/default_engine.h"
#include "core/type/type_registry.h"
#include "tests/base/crypto/crypto_test_support.h"

namespace qu::test {
namespace {

using CryptoRandom = CryptoTest;
using CryptoAes = CryptoTest;
using CryptoSort = CryptoTest;
using CryptoRegistration = CryptoTest;

TEST_F(CryptoRandom, EntropyArgumentsAreChecked) {
    // Kind 1 is not a known generator and must give null with an error, not fall back to the
    // default.
    EXPECT_EQ(crypto().randomCreate(engine, 1), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    RandomGenerator* generator = crypto().randomCreate(engine, QU_CRYPTO_RANDOM_FORTUNA);
    ASSERT_NE(generator, nullptr);
    uint8_t bytes[33] = {1};
    // The buffer really holds 33 bytes, so it is the length alone that is refused; 0 is refused as
    // well.
    EXPECT_FALSE(crypto().randomAddEntropy(engine, generator, bytes, 33));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_FALSE(crypto().randomAddEntropy(engine, generator, bytes, 0));
    EXPECT_FALSE(crypto().randomAddEntropy(engine, nullptr, bytes, 8));
    // Null bytes with a valid length are no error: the service then finds the entropy itself, as
    // the differing draws in OutputFollowsTheEntropy show.
    EXPECT_TRUE(crypto().randomAddEntropy(engine, generator, nullptr, 16));
    crypto().randomDestroy(engine, generator);
}

// Fortuna calls itself ready from its start; the service waits for 32
// bytes of entropy, and nothing that needs randomness runs before.
TEST_F(CryptoRandom, GeneratorIsReadyOnlyAfterEnoughEntropy) {
    RandomGenerator* generator = crypto().randomCreate(engine, QU_CRYPTO_RANDOM_FORTUNA);
    ASSERT_NE(generator, nullptr);
    uint8_t out[16];
    const uint8_t digest[20] = {};
    // The key is made with a second, ready generator, so the failures below can only come from the
    // one that still lacks entropy.
    RandomGenerator* seededGenerator = seeded();
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, seededGenerator, 65537);
    ASSERT_NE(key, nullptr);
    uint8_t signature[128];
    // These are running totals: nothing is added at first, then 16 bytes, then 15 more to reach
    // 31, one short of the limit.
    for (uint32_t added : {0u, 16u, 31u}) {
        if (added) {
            ASSERT_TRUE(crypto().randomAddEntropy(engine, generator, nullptr, added == 16 ? 16 : 15));
        }
        EXPECT_FALSE(crypto().randomReady(engine, generator)) << added;
        EXPECT_FALSE(crypto().randomRead(engine, generator, out, sizeof out));
        EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
        EXPECT_EQ(crypto().rsaGenerateKey(engine, 128, generator, 65537), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
        EXPECT_EQ(crypto().rsaSign(engine, key, digest, 20, QU_CRYPTO_PAD_PSS, generator, 1, signature, 128), -1);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
        EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, "x", 1, signature, 128), -1);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    }
    // One more byte brings the total to 32.
    ASSERT_TRUE(crypto().randomAddEntropy(engine, generator, nullptr, 1));
    // Reading makes a generator with enough entropy ready by itself.
    EXPECT_TRUE(crypto().randomRead(engine, generator, out, sizeof out));
    EXPECT_TRUE(crypto().randomReady(engine, generator));
    // The same call failed three times in the loop; only the generator's state has changed since.
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, "x", 1, signature, 128), 128);
    crypto().rsaFreeKey(engine, key);
    crypto().randomDestroy(engine, generator);
    crypto().randomDestroy(engine, seededGenerator);
}

TEST_F(CryptoRandom, OutputFollowsTheEntropy) {
    auto draw = [&](const uint8_t* entropy) {
        // Each draw starts from a new generator, so nothing but the entropy passed in can
        // influence the output.
        RandomGenerator* generator = crypto().randomCreate(engine, 0);
        EXPECT_TRUE(crypto().randomAddEntropy(engine, generator, entropy, 32));
        EXPECT_TRUE(crypto().randomReady(engine, generator));
        Bytes out(64);
        EXPECT_TRUE(crypto().randomRead(engine, generator, out.data(), 64));
        crypto().randomDestroy(engine, generator);
        return out;
    };
    // Exactly 32 bytes are supplied, just enough to make the generator ready without any from the
    // system.
    uint8_t fixed[32] = {1, 2, 3};
    EXPECT_EQ(draw(fixed), draw(fixed));
    // Two draws with null entropy must differ. For 64 random bytes a match by chance is out of the
    // question in practice.
    EXPECT_NE(draw(nullptr), draw(nullptr));
    EXPECT_NE(draw(nullptr), draw(fixed));
}

TEST_F(CryptoRandom, SystemSourceFillsWhatIsAsked) {
    Bytes a(100, 0), b(100, 0);
    EXPECT_EQ(CryptoService_systemRandom(a.data(), 100), 100u);
    EXPECT_EQ(CryptoService_systemRandom(b.data(), 100), 100u);
    EXPECT_NE(a, b);
    // Asking for nothing returns 0, which here is the full amount and not a failure.
    EXPECT_EQ(CryptoService_systemRandom(a.data(), 0), 0u);
}

// Generator states and key schedules are zeroed before they are freed.
TEST(CryptoWipe, StatesAndSchedulesAreZeroedBeforeFree) {
    // This engine gets the watching allocator at creation, so the test makes and destroys its own
    // engine and does not use the fixture's.
    EngineCore* engine = EngineCore_create(&WipeWatch::functions, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    // The counters are static and outlive a single test, so they start from 0 here.
    WipeWatch::watchedFrees = WipeWatch::dirtyFrees = 0;
    RandomGenerator* generator = crypto().randomCreate(engine, 0);
    ASSERT_TRUE(crypto().randomAddEntropy(engine, generator, nullptr, 32));
    uint8_t out[8];
    ASSERT_TRUE(crypto().randomRead(engine, generator, out, 8));
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 3);
    ASSERT_NE(key, nullptr);
    // One pointer is watched at a time, so it is set just before the matching free. The generator
    // can go only now, because the RSA key was made from it.
    WipeWatch::watched = generator;
    crypto().randomDestroy(engine, generator);
    const uint8_t aesKey[16] = {9, 9, 9};
    AesKey* aes = crypto().aesCreateKey(engine, aesKey, 16);
    ASSERT_NE(aes, nullptr);
    WipeWatch::watched = aes;
    crypto().freeKey(engine, aes);
    WipeWatch::watched = key;
    crypto().rsaFreeKey(engine, key);
    // This count gives the next check its meaning: had no watched block been freed, there would be
    // no dirty frees either. Three objects were watched, so three are expected.
    EXPECT_EQ(WipeWatch::watchedFrees, 3);
    EXPECT_EQ(WipeWatch::dirtyFrees, 0);
    EngineCore_destroy(engine);
}

TEST_F(CryptoAes, Fips197Vectors) {
    struct Case {
        uint32_t keyLength;
        const char* cipher;
    } cases[] = {
        {16, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {24, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {32, "8ea2b7ca516745bfeafc49904b496089"},
    };
    const Bytes plain = Bytes_fromHex("00112233445566778899aabbccddeeff");
    Bytes keyBytes(32);
    // The key bytes count up from 0, and each case uses the first 16, 24 or 32 of them, so one
    // array serves all three.
    for (int i = 0; i < 32; ++i) keyBytes[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        AesKey* key = crypto().aesCreateKey(engine, keyBytes.data(), c.keyLength);
        ASSERT_NE(key, nullptr);
        Bytes out(16), back(16);
        EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), 16, out.data(), 16), 16);
        EXPECT_EQ(Bytes_toHex(out), c.cipher) << c.keyLength;
        EXPECT_EQ(crypto().aesDecryptEcb(engine, key, out.data(), 16, back.data(), 16), 16);
        EXPECT_EQ(back, plain);
        crypto().freeKey(engine, key);
    }
}

TEST_F(CryptoAes, PartialBlocksAreZeroPadded) {
    const uint8_t keyBytes[16] = {1};
    AesKey* key = crypto().aesCreateKey(engine, keyBytes, 16);
    ASSERT_NE(key, nullptr);
    const Bytes plain = Bytes_random(17, 3);
    // 17 bytes round up to two blocks, so the size query answers 32.
    EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), 17, nullptr, 0), 32);
    Bytes cipher(32, 0xEE);
    EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), 17, cipher.data(), 31), 32);
    // A buffer one byte short must stay untouched as a whole, not receive the one block that would
    // fit.
    EXPECT_EQ(cipher, Bytes(32, 0xEE));
    EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), 17, cipher.data(), 32), 32);
    Bytes back(32);
    EXPECT_EQ(crypto().aesDecryptEcb(engine, key, cipher.data(), 32, back.data(), 32), 32);
    Bytes expected = plain;
    // Decryption gives back full blocks: the 17 original bytes and 15 zeros. The padding carries
    // no length, so a caller has to keep the original size itself.
    expected.resize(32, 0);
    EXPECT_EQ(back, expected);
    // Encryption pads a partial block, but decryption cannot: 17 bytes of ciphertext are not whole
    // blocks and are refused.
    EXPECT_EQ(crypto().aesDecryptEcb(engine, key, cipher.data(), 17, back.data(), 32), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(crypto().aesDecryptEcb(engine, key, cipher.data(), 32, back.data(), 16), 32);
    EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), -1, cipher.data(), 32), -1);
    // Rounding up past the 32-bit range is refused, not wrapped.
    EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), INT32_MAX, cipher.data(), 32), -1);
    // INT32_MAX rounds up to 2147483648, one more than the return type can hold. The input has
    // only 17 bytes, so the refusal must come before any of it is read.
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    crypto().freeKey(engine, key);
    // The array has 16 bytes, so lengths 17 and 33 must be refused by their value before the key
    // is read.
    for (uint32_t length : {0u, 15u, 17u, 33u}) EXPECT_EQ(crypto().aesCreateKey(engine, keyBytes, length), nullptr);
    EXPECT_EQ(crypto().aesCreateKey(engine, nullptr, 16), nullptr);
}

TEST_F(CryptoAes, RandomDataMatchesOpenssl) {
    QU_NEEDS_OPENSSL();
    TempDir dir;
    for (uint32_t keyLength : {16u, 24u, 32u}) {
        const Bytes keyBytes = Bytes_random(keyLength, keyLength);
        // 592 bytes are 37 whole blocks, as -nopad requires; with a partial block the two sides
        // would not be comparable.
        const Bytes plain = Bytes_random(16 * 37, keyLength + 1);
        File_write(dir.file("in"), plain);
        const std::string cipherName = "aes-" + std::to_string(keyLength * 8) + "-ecb";
        ASSERT_TRUE(Oracle_run(kOpenssl + " enc -" + cipherName + " -nopad -K " + Bytes_toHex(keyBytes) + " -in " +
                               dir.file("in") + " -out " + dir.file("out")));
        AesKey* key = crypto().aesCreateKey(engine, keyBytes.data(), keyLength);
        ASSERT_NE(key, nullptr);
        Bytes ours(plain.size());
        EXPECT_EQ(crypto().aesEncryptEcb(engine, key, plain.data(), static_cast<int32_t>(plain.size()), ours.data(),
                                          static_cast<int32_t>(ours.size())),
                  static_cast<int32_t>(plain.size()));
        EXPECT_EQ(ours, File_read(dir.file("out"))) << cipherName;
        crypto().freeKey(engine, key);
    }
}

// A comparison function is not told the element size, so each one has its own length built in and
// must be paired with the matching size in the table below.
int compareBytes(const void* a, const void* b) { return std::memcmp(a, b, 5); }
int compareWide(const void* a, const void* b) { return std::memcmp(a, b, 64); }
int compareByte(const void* a, const void* b) { return *static_cast<const uint8_t*>(a) - *static_cast<const uint8_t*>(b); }

TEST_F(CryptoSort, SortsLikeTheStandardSort) {
    struct Case {
        uint64_t size;
        CryptoCompare compare;
    } cases[] = {{1, compareByte}, {5, compareBytes}, {64, compareWide}};
    for (const Case& c : cases) {
        for (size_t count : {1u, 2u, 3u, 10u, 257u}) {
            Bytes data = Bytes_random(count * c.size, static_cast<uint32_t>(count));
            if (c.size == 1) for (size_t i = 0; i < count; i += 3) data[i] = 7;  // repeats
            std::vector<Bytes> expected;
            for (size_t i = 0; i < count; ++i) expected.emplace_back(data.begin() + i * c.size, data.begin() + (i + 1) * c.size);
            // Comparing byte vectors gives the same order as memcmp, since both go by unsigned
            // bytes from the front. Equal elements are identical, so the order among them cannot
            // be seen.
            std::sort(expected.begin(), expected.end());
            // The third argument is the index of the last element, not the count: 257 elements are
            // passed as 256, and a single one as 0.
            ASSERT_TRUE(CryptoService_sortElements(engine, data.data(), static_cast<int64_t>(count) - 1, c.size, c.compare));
            for (size_t i = 0; i < count; ++i)
                EXPECT_EQ(Bytes(data.begin() + i * c.size, data.begin() + (i + 1) * c.size), expected[i]) << c.size << "/" << count;
        }
    }
    uint8_t wide[65 * 2] = {};
    // Elements may be at most 64 bytes: that size is sorted above, and 65 is refused.
    EXPECT_FALSE(CryptoService_sortElements(engine, wide, 1, 65, compareWide));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

// The service has no state of its own: threads that each hold their own
// generator, keys and hash states run side by side.
TEST_F(CryptoTest, ThreadsWithTheirOwnObjectsRunSideBySide) {
    auto work = [this](uint32_t seed, bool* ok) {
        RandomGenerator* generator = crypto().randomCreate(engine, 0);
        // Failures are gathered in a flag and not checked on the spot. Each later step tests it
        // first, so nothing runs on an object that was not created.
        bool good = generator && crypto().randomAddEntropy(engine, generator, nullptr, 32);
        const Bytes data = Bytes_random(300, seed);
        uint8_t digest[32], again[32];
        CryptoHashState state;
        good = good && crypto().hash(engine, 2, data.data(), 300, digest, 32) == 32;
        good = good && crypto().hashInit(engine, 2, &state) == 32 &&
               crypto().hashUpdate(engine, 2, &state, data.data(), 300) == 32 &&
               crypto().hashFinal(engine, 2, &state, again, 32) == 32 && std::memcmp(digest, again, 32) == 0;
        AesKey* aes = crypto().aesCreateKey(engine, data.data(), 16);
        uint8_t block[32];
        // 20 bytes are padded to two blocks, which fill the 32-byte buffer exactly.
        good = good && aes && crypto().aesEncryptEcb(engine, aes, data.data(), 20, block, 32) == 32;
        crypto().freeKey(engine, aes);
        RsaKey* key = good ? crypto().rsaGenerateKey(engine, 128, generator, 65537) : nullptr;
        uint8_t signature[128];
        // The key is null whenever an earlier step failed, so testing it carries that failure into
        // the result.
        good = key && crypto().rsaSign(engine, key, digest, 32, 3, generator, 2, signature, 128) == 128 &&
               crypto().rsaVerify(engine, key, signature, 128, digest, 32, 3, 2) == 1;
        // The clean-up runs on every path, so after a failure it can be handed a null key.
        crypto().rsaFreeKey(engine, key);
        crypto().randomDestroy(engine, generator);
        *ok = good;
    };
    bool ok[4] = {};
    std::vector<std::thread> threads;
    // The seed is copied into the thread and each thread writes only its own flag, so the flags
    // need no lock. The array has to live until the joins are done.
    for (uint32_t i = 0; i < 4; ++i) threads.emplace_back(work, i, &ok[i]);
    // The flags may be read only after every thread has been joined.
    for (std::thread& thread : threads) thread.join();
    for (bool each : ok) EXPECT_TRUE(each);
}

// The service's records come from the engine allocator: a refused
// allocation is a NULL with QU_ERR_OUT_OF_MEMORY and loses nothing.
TEST_F(CryptoTest, RefusedAllocationsFailCleanly) {
    const uint8_t keyBytes[16] = {};
    Bytes modulus(128, 0xC1);
    // From here no allocation succeeds, so each of the three calls must fail on its own and report
    // the reason.
    CountingMemory::failAfter = 0;
    EXPECT_EQ(crypto().randomCreate(engine, 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(crypto().aesCreateKey(engine, keyBytes, 16), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    EXPECT_EQ(crypto().rsaKeyFromModulus(engine, modulus.data(), 1, 128, 1, 3), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_OUT_OF_MEMORY);
    // The limit is shared by all users of this allocator, so it is lifted before the test ends and
    // the engine is used again.
    CountingMemory::failAfter = -1;
}

TEST_F(CryptoRegistration, EveryEngineAndTheDefaultEngineHaveTheService) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, QU_TYPE_CRYPTO_SERVICE);
    // Addresses are compared: the registry must hand out the service's own record, not a copy with
    // equal contents. The test stops here if it does not, since the fields are read next.
    ASSERT_EQ(record, &CryptoService_typeRecord);
    EXPECT_EQ(record->kind, static_cast<uint32_t>(QU_TYPE_SERVICE));
    EXPECT_EQ(record->version, 0x02000000u);
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, QU_TYPE_CRYPTO_SERVICE), &CryptoService_functions);
    // The default engine must be obtained successfully before its core is asked for a type.
    ASSERT_TRUE(DefaultEngine_get());
    EXPECT_NE(TypeRegistry_find(DefaultEngine_core(), QU_TYPE_CRYPTO_SERVICE), nullptr);
}

}  // namespace
}  // namespace qu::test
