// RSA signatures and encryption of the crypto service.
#include <cstring>

#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_random.h"
#include "base/crypto/crypto_service.h"
#include "base/crypto/rsa_key.h"

namespace qu {
namespace {

constexpr uint32_t kRawCheckBytes = 256;  // the raw check's 2048-bit blocks
// Bytes of the caller's expected block that take part; the remaining four positions are compared
// with zero instead.
constexpr uint32_t kRawCheckCompared = 252;

int Padding_signature(uint32_t padding) {
    return padding == QU_CRYPTO_PAD_PKCS1_V15 ? LTC_PKCS_1_V1_5 : LTC_PKCS_1_PSS;
}

// The raw legacy check: signature bytes least significant first, raised to
// e modulo a 2048-bit N; the 256-byte result must be the first 252 bytes
// of the expected block followed by four zero bytes, all compared.
int32_t RawCheck_verify(EngineCore* engine, RsaKey* key, const uint8_t* signature, uint32_t length,
                        const uint8_t* expected, int32_t expectedLength, uint32_t hashId) {
    // This check has no hash and no padding to parse, so hash id 0 and exact sizes are required.
    // The loops below index up to 255 in both buffers without further tests.
    if (hashId != 0 || length != kRawCheckBytes || expectedLength != static_cast<int32_t>(kRawCheckBytes) ||
        mp_count_bits(RsaKey_number(key->key.N)) != 2048)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    uint8_t block[kRawCheckBytes];
    // The big number functions read the most significant byte first, so signature[255] becomes
    // block[0].
    for (uint32_t i = 0; i < kRawCheckBytes; ++i) block[i] = signature[kRawCheckBytes - 1 - i];
    mp_int s;
    if (mp_init(&s) != MP_OKAY) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, -1);
    // A value s and s + N give the same power modulo N, so without this test one signature could
    // be written in two ways. A value that is not below N makes the signature invalid (0), not an
    // argument error (-1).
    const bool belowModulus = mp_from_ubin(&s, block, kRawCheckBytes) == MP_OKAY &&
                              mp_cmp(&s, RsaKey_number(key->key.N)) == MP_LT;
    mp_clear(&s);
    if (!belowModulus) return 0;
    unsigned long resultLength = sizeof block;
    // Input and output share block. The result is padded with leading zeros to the size of the
    // modulus, so resultLength is 256 even for a small value.
    int status = rsa_exptmod(block, kRawCheckBytes, block, &resultLength, PK_PUBLIC, &key->key);
    if (status == CRYPT_MEM) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, -1);
    if (status != CRYPT_OK || resultLength != kRawCheckBytes) return 0;
    // block is most significant first: byte i of the expected block, least
    // significant first, is block[255 - i].
    uint8_t difference = 0;
    // Differences are gathered over all 256 bytes with no early exit. For i from 252 to 255 the
    // bytes read are block[3] down to block[0], the most significant ones, and they must be zero.
    for (uint32_t i = 0; i < kRawCheckBytes; ++i) {
        const uint8_t want = i < kRawCheckCompared ? expected[i] : 0;
        difference |= static_cast<uint8_t>(block[kRawCheckBytes - 1 - i] ^ want);
    }
    return difference == 0 ? 1 : 0;
}

// All ones when a is zero, else zero; no branch on the value.
inline uint32_t Mask_isZero(uint32_t a) { return static_cast<uint32_t>(0) - ((a - 1) >> 31 & ~a >> 31 & 1); }
// The exclusive or is zero exactly when both values are equal: 2 and 2 give all ones, 0 and 2 give
// zero.
inline uint32_t Mask_isEqual(uint32_t a, uint32_t b) { return Mask_isZero(a ^ b); }
// All ones when a >= b (both below 2^31).
inline uint32_t Mask_atLeast(uint32_t a, uint32_t b) { return static_cast<uint32_t>(0) - (((a - b) >> 31) ^ 1); }

// The PKCS #1 v1.5 encryption block check over the whole block, in time
// that does not depend on where (or whether) it fails: 0, 2, at least eight
// non-zero bytes, 0, the message. True with the message's offset.
bool V15Block_check(const uint8_t* block, uint32_t k, uint32_t* messageOffset) {
    uint32_t good = Mask_isEqual(block[0], 0) & Mask_isEqual(block[1], 2);
    // Stays all ones until the first zero byte after the two leading bytes, then stays zero for
    // the rest of the loop.
    uint32_t searching = ~0u;
    uint32_t zeroAt = 0;
    for (uint32_t i = 2; i < k; ++i) {
        const uint32_t isZero = Mask_isZero(block[i]);
        // Only the first zero byte passes both masks, so the or stores a single index. In a block
        // with zeros at 10 and 40, i = 10 is stored and 40 is masked out, because searching was
        // cleared at 10.
        zeroAt |= i & searching & isZero;
        searching &= ~isZero;
    }
    // If searching is still all ones, the block has no separator and cannot be good.
    good &= ~searching;
    // The filler starts at index 2 and needs eight bytes, so the earliest separator is at 10 and
    // the earliest message at 11. The offset is written for bad blocks too, and means nothing
    // unless the result is true.
    good &= Mask_atLeast(zeroAt, 10);
    *messageOffset = zeroAt + 1;
    return good != 0;
}

}  // namespace

int32_t CryptoService_rsaSign(EngineCore* engine, RsaKey* key, const void* digest, uint32_t digestLength,
                              uint32_t padding, RandomGenerator* generator, uint32_t hashId, void* out,
                              uint32_t outSize) {
    // Padding 0 verifies legacy signatures only; it never makes one.
    if (!key || !digest || (padding != QU_CRYPTO_PAD_PKCS1_V15 && padding != QU_CRYPTO_PAD_PSS))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    // An unknown hash has size 0 and is refused. The digest must be exactly as long as its hash
    // makes it, as it is signed as given and not hashed here.
    const uint32_t digestSize = CryptoLibrary_digestSize(hashId);
    if (!RsaKey_isPrivate(key) || digestSize == 0 || digestLength != digestSize)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return -1;
    const uint32_t k = RsaKey_modulusBytes(key);
    // A missing or short buffer is a size query: nothing is written and the modulus size comes
    // back. A successful signature has that length too, so the caller must compare the result with
    // outSize to tell the two apart.
    if (!out || outSize < k) return static_cast<int32_t>(k);
    prng_state* prng = nullptr;
    // PSS draws a random salt and needs a ready generator. PKCS #1 v1.5 signatures are
    // deterministic, so for them generator is not touched and may be null.
    if (padding == QU_CRYPTO_PAD_PSS) {
        if (!CryptoRandom_prepare(engine, generator)) return -1;
        prng = &generator->fortuna;
    }
    unsigned long length = outSize;
    int status = rsa_sign_hash_ex(static_cast<const uint8_t*>(digest), digestLength, static_cast<uint8_t*>(out),
                                  &length, Padding_signature(padding), prng, library->fortuna,
                                  CryptoLibrary_hashIndex(library, hashId), QU_CRYPTO_PSS_SALT_LENGTH, &key->key);
    if (status != CRYPT_OK && status != CRYPT_BUFFER_OVERFLOW)
        return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    return static_cast<int32_t>(length);
}

int32_t CryptoService_rsaVerify(EngineCore* engine, RsaKey* key, const void* signature, uint32_t length,
                                const void* digest, int32_t digestLength, int32_t padding, uint32_t hashId) {
    // The result has three values: 1 for a valid signature, 0 for an invalid one, -1 for a call
    // that could not be carried out. A caller that only tests for non-zero would take -1 for
    // valid.
    if (!key || !signature || !digest || digestLength < 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const auto* sig = static_cast<const uint8_t*>(signature);
    const auto* expected = static_cast<const uint8_t*>(digest);
    // The raw check branches off before the digest size test, because its hash id of 0 names no
    // hash and its expected block is 256 bytes long.
    if (padding == static_cast<int32_t>(QU_CRYPTO_PAD_RAW))
        return RawCheck_verify(engine, key, sig, length, expected, digestLength, hashId);
    if (padding != static_cast<int32_t>(QU_CRYPTO_PAD_PKCS1_V15) && padding != static_cast<int32_t>(QU_CRYPTO_PAD_PSS))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const uint32_t digestSize = CryptoLibrary_digestSize(hashId);
    if (digestSize == 0 || static_cast<uint32_t>(digestLength) != digestSize)
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return -1;
    int valid = 0;
    int status = rsa_verify_hash_ex(sig, length, expected, static_cast<unsigned long>(digestLength),
                                    Padding_signature(static_cast<uint32_t>(padding)),
                                    CryptoLibrary_hashIndex(library, hashId), QU_CRYPTO_PSS_SALT_LENGTH, &valid,
                                    &key->key);
    // Running out of memory says nothing about the signature, so it is kept apart from the verdict
    // of 0.
    if (status == CRYPT_MEM) return Error_fail(engine, QU_ERR_OUT_OF_MEMORY, -1);
    // Whatever the library says of a signature it could not accept (an
    // invalid packet, a size, a value not below N) makes it invalid.
    return status == CRYPT_OK && valid == 1 ? 1 : 0;
}

namespace {

// Block capacity of a padding for a modulus of k bytes; 0 when the padding
// or hash does not fit.
uint32_t Padding_capacity(uint32_t padding, int64_t hashId, uint32_t k) {
    // The 11 bytes are the leading 0 and 2, eight filler bytes and the separator. A 256-byte
    // modulus leaves room for 245.
    if (padding == QU_CRYPTO_PAD_PKCS1_V15) return k > 11 ? k - 11 : 0;
    if (padding != QU_CRYPTO_PAD_OAEP) return 0;
    const uint32_t h = CryptoLibrary_digestSize(hashId);
    // OAEP spends two hash lengths and two bytes. With k = 256 and a 32-byte hash, 190 bytes
    // remain; with k = 128 and a 64-byte hash, 128 >= 126 gives 0, where the subtraction below
    // would wrap.
    if (h == 0 || 2 * h >= k - 2) return 0;
    return k - 2 * h - 2;
}

// How a text is split: k is the modulus size and so the size of one encrypted block, capacity the
// most message bytes one block carries. The block count has 64 bits so that its products with
// either size do not wrap.
struct BlockPlan {
    uint32_t k;
    uint32_t capacity;
    uint64_t blocks;
};

}  // namespace

int32_t CryptoService_rsaEncrypt(EngineCore* engine, RsaKey* key, uint32_t padding, RandomGenerator* generator,
                                 int32_t hashId, const void* label, uint32_t labelLength, const void* bytes,
                                 int32_t length, void* out, int32_t outSize) {
    if (!key || !bytes || length < 1 || outSize < 0 || (!label && labelLength > 0))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    BlockPlan plan{RsaKey_modulusBytes(key), 0, 0};
    plan.capacity = Padding_capacity(padding, hashId, plan.k);
    if (plan.capacity == 0) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    // Rounds up, so a partly filled last block counts. For 500 bytes at a capacity of 245, 744 /
    // 245 gives 3 blocks, which take 768 bytes with a 256-byte modulus.
    plan.blocks = (static_cast<uint64_t>(length) + plan.capacity - 1) / plan.capacity;
    const uint64_t needed = plan.blocks * plan.k;
    // The size is returned as int32_t, where a larger one would turn negative and read as an
    // error.
    if (needed > INT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, -1);
    // The size query is answered before the generator is looked at, so it works without a ready
    // one.
    if (!out || static_cast<uint64_t>(outSize) < needed) return static_cast<int32_t>(needed);
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return -1;
    if (!CryptoRandom_prepare(engine, generator)) return -1;
    const int libraryPadding = padding == QU_CRYPTO_PAD_OAEP ? LTC_PKCS_1_OAEP : LTC_PKCS_1_V1_5;
    // PKCS #1 v1.5 encryption uses no hash. The caller's hash id is ignored there and the SHA-1
    // index merely fills the argument.
    const int hashIndex = padding == QU_CRYPTO_PAD_OAEP ? CryptoLibrary_hashIndex(library, hashId) : library->sha1;
    const auto* input = static_cast<const uint8_t*>(bytes);
    auto* output = static_cast<uint8_t*>(out);
    for (uint64_t b = 0; b < plan.blocks; ++b) {
        const uint64_t at = b * plan.capacity;
        // The last piece is what is left: in the 500-byte example, block 2 starts at 490 and takes
        // 10 bytes. Each output block is longer than its piece, so out must not overlap bytes, or
        // input would be overwritten before it is read.
        const uint64_t piece = static_cast<uint64_t>(length) - at < plan.capacity ? length - at : plan.capacity;
        // Room on entry, bytes written on return, so it is set again for each block.
        unsigned long written = plan.k;
        int status = rsa_encrypt_key_ex(input + at, piece, output + b * plan.k, &written,
                                        static_cast<const uint8_t*>(label), labelLength, &generator->fortuna,
                                        library->fortuna, hashIndex, libraryPadding, &key->key);
        if (status != CRYPT_OK || written != plan.k) return CryptoLibrary_fail(engine, status, QU_ERR_INTERNAL, -1);
    }
    return static_cast<int32_t>(needed);
}

int32_t CryptoService_rsaDecrypt(EngineCore* engine, RsaKey* key, uint32_t padding, uint32_t hashId,
                                 const void* label, uint32_t labelLength, const void* bytes, int32_t length,
                                 void* out, int32_t outSize) {
    if (!key || !bytes || length < 1 || outSize < 0 || (!label && labelLength > 0))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    BlockPlan plan{RsaKey_modulusBytes(key), 0, 0};
    plan.capacity = Padding_capacity(padding, hashId, plan.k);
    // The input has to be whole blocks of k bytes; a remainder is refused before any block is
    // decrypted.
    if (plan.capacity == 0 || static_cast<uint32_t>(length) % plan.k != 0 || !RsaKey_isPrivate(key))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    plan.blocks = static_cast<uint32_t>(length) / plan.k;
    // An upper bound, since the last block's length is known only after decryption. The 768 bytes
    // from a 500-byte text ask for room for 735, and the final result is 500. The buffer must have
    // the full bound even so.
    const uint64_t needed = plan.blocks * plan.capacity;
    if (!out || static_cast<uint64_t>(outSize) < needed) return static_cast<int32_t>(needed);
    const CryptoLibrary* library = CryptoLibrary_get(engine);
    if (!library) return -1;
    const auto* input = static_cast<const uint8_t*>(bytes);
    auto* output = static_cast<uint8_t*>(out);
    uint8_t block[QU_CRYPTO_RSA_MAX_BYTES];
    uint64_t produced = 0;
    uint32_t failure = QU_ERR_NONE;
    for (uint64_t b = 0; b < plan.blocks && failure == QU_ERR_NONE; ++b) {
        const uint8_t* cipher = input + b * plan.k;
        unsigned long blockLength = plan.k;
        uint32_t messageOffset = 0;
        uint32_t messageLength = 0;
        int status;
        bool decoded;
        if (padding == QU_CRYPTO_PAD_OAEP) {
            int valid = 0;
            // On return blockLength is the message length and the message starts at block[0], so
            // messageOffset stays 0.
            status = rsa_decrypt_key_ex(cipher, plan.k, block, &blockLength, static_cast<const uint8_t*>(label),
                                        labelLength, CryptoLibrary_hashIndex(library, hashId), LTC_PKCS_1_OAEP,
                                        &valid, &key->key);
            decoded = status == CRYPT_OK && valid == 1;
            messageLength = static_cast<uint32_t>(blockLength);
        } else {
            // The plain private operation leaves the padding in place, and V15Block_check then
            // finds the message. A separator at index 10 gives offset 11 and a length of 256 - 11
            // = 245; one in the last byte gives an empty message.
            status = rsa_exptmod(cipher, plan.k, block, &blockLength, PK_PRIVATE, &key->key);
            decoded = status == CRYPT_OK && blockLength == plan.k && V15Block_check(block, plan.k, &messageOffset);
            messageLength = plan.k - messageOffset;
        }
        // One code for every block that does not decode, whichever check
        // failed and whichever block it was.
        if (status == CRYPT_MEM) failure = QU_ERR_OUT_OF_MEMORY;
        else if (!decoded || messageLength > plan.capacity) failure = QU_ERR_INVALID_ARGUMENT;
        else if (b + 1 < plan.blocks && messageLength != plan.capacity) failure = QU_ERR_INVALID_ARGUMENT;
        else {
            // Reached only if the block decoded and, unless it is the last, is completely full, as
            // rsaEncrypt makes them. The messages are joined without gaps.
            std::memcpy(output + produced, block + messageOffset, messageLength);
            produced += messageLength;
        }
    }
    CryptoLibrary_wipe(block, sizeof block);
    if (failure != QU_ERR_NONE) {
        // Blocks before the bad one were already copied out. They are erased, so a failed call
        // leaves no part of the text behind.
        CryptoLibrary_wipe(output, produced);
        return Error_fail(engine, failure, -1);
    }
    return static_cast<int32_t>(produced);
}

}  // namespace qu
