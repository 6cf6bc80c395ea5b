/*
 * Checks the digests of the crypto service: id 1 gives 20 bytes, id 2 gives 32 and id 0 is a
 * 256-byte checksum digest. Two helpers compute a digest in one call or in pieces through init,
 * update and final, and the tests require both ways to agree. Expected values come from published
 * vectors, from CRCs computed with libtomcrypt, and from Python and OpenSSL run as separate
 * programs. Size queries and failures are read from the return value, which is the digest size or
 * -1.
 */
#include <tomcrypt.h>

#include <cstring>

#include "tests/base/crypto/crypto_test_support.h"

namespace qu::test {
namespace {

using CryptoDigest = CryptoTest;

Bytes Digest_oneShot(EngineCore* engine, int32_t id, const Bytes& input) {
    // 256 bytes hold the largest digest, that of id 0; the result is then cut to the size
    // returned.
    Bytes out(256);
    int32_t size = crypto().hash(engine, id, input.data(), static_cast<int32_t>(input.size()), out.data(), 256);
    // A failed call gives an empty result, which cannot equal a real digest; casting -1 to size_t
    // would ask for a huge buffer.
    out.resize(size < 0 ? 0 : static_cast<size_t>(size));
    return out;
}

Bytes Digest_pieces(EngineCore* engine, int32_t id, const Bytes& input, size_t piece) {
    CryptoHashState state;
    EXPECT_GT(crypto().hashInit(engine, id, &state), 0);
    // The piece must not be 0, or the loop would never advance. The last piece takes what is left,
    // and for empty input no update runs, so final follows init directly.
    for (size_t at = 0; at < input.size(); at += piece)
        crypto().hashUpdate(engine, id, &state, input.data() + at, static_cast<uint32_t>(std::min(piece, input.size() - at)));
    Bytes out(32);
    out.resize(static_cast<size_t>(crypto().hashFinal(engine, id, &state, out.data(), 32)));
    return out;
}

TEST_F(CryptoDigest, Fips180Vectors) {
    const std::string million(1000000, 'a');
    // The 56-byte text matters for padding: with one marker byte and an 8-byte length it needs 65
    // bytes, one more than a block, so a second block is required.
    struct Case {
        std::string text;
        int32_t id;
        const char* digest;
    } cases[] = {
        {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {million, 1, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"abc", 2, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", 2, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 2,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {million, 2, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        Bytes input(c.text.begin(), c.text.end());
        EXPECT_EQ(Bytes_toHex(Digest_oneShot(engine, c.id, input)), c.digest) << c.id << " " << c.text.size();
        // Seven does not divide the 64-byte block: the tenth piece covers bytes 63 to 69 and
        // crosses the boundary, so the state has to carry partial blocks over. The million bytes
        // end with a piece of one byte.
        EXPECT_EQ(Bytes_toHex(Digest_pieces(engine, c.id, input, 7)), c.digest) << c.id << " " << c.text.size();
    }
}

TEST_F(CryptoDigest, SizeQueriesAndBadArguments) {
    uint8_t out[10];
    // The fill value shows whether a call that reports a too small buffer has written to it
    // anyway.
    std::memset(out, 0xAB, sizeof out);
    // Ten bytes cannot hold the digest, so the call returns the 32 bytes needed and leaves the
    // buffer alone. This is a size answer, not an error.
    EXPECT_EQ(crypto().hash(engine, 2, "abc", 3, out, 10), 32);
    EXPECT_EQ(out[0], 0xAB);
    EXPECT_EQ(crypto().hash(engine, 1, "abc", 3, nullptr, 0), 20);
    EXPECT_EQ(crypto().hash(engine, 0, "abc", 3, nullptr, 0), 256);
    // The ids end at 2, and an id outside the range gives -1, not a size.
    EXPECT_EQ(crypto().hash(engine, 3, "abc", 3, out, 10), -1);
    EXPECT_EQ(crypto().hash(engine, -1, "abc", 3, out, 10), -1);
    EXPECT_EQ(crypto().hash(engine, 2, "abc", -3, out, 10), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(crypto().hash(engine, 2, nullptr, 3, out, 10), -1);
    CryptoHashState state;
    // Id 0 works in the one-shot call but has no incremental form, so init refuses it.
    EXPECT_EQ(crypto().hashInit(engine, 0, &state), -1);
    EXPECT_EQ(crypto().hashInit(engine, 3, &state), -1);
    EXPECT_EQ(crypto().hashInit(engine, 2, nullptr), -1);
    EXPECT_EQ(crypto().hashInit(engine, 2, &state), 32);
    EXPECT_EQ(crypto().hashUpdate(engine, 2, &state, nullptr, 4), -1);
    // A null pointer is accepted when the length is 0, because there is nothing to read; with
    // length 4 the line above expects a refusal.
    EXPECT_EQ(crypto().hashUpdate(engine, 2, &state, nullptr, 0), 32);
    // A state that was never initialised is refused, not walked past its end.
    std::memset(&state, 0xFF, sizeof state);
    EXPECT_EQ(crypto().hashUpdate(engine, 2, &state, "abc", 3), -1);
}

TEST_F(CryptoDigest, FinalWithShortBufferLeavesStateUsable) {
    for (int32_t id : {1, 2}) {
        CryptoHashState state;
        ASSERT_GT(crypto().hashInit(engine, id, &state), 0);
        ASSERT_GT(crypto().hashUpdate(engine, id, &state, "ab", 2), 0);
        uint8_t small[4];
        // Four bytes are too few, so this call must only report the size. Had it closed the state,
        // the padding would be mixed in before "c" arrives and the result would not be the digest
        // of "abc".
        const int32_t size = crypto().hashFinal(engine, id, &state, small, sizeof small);
        EXPECT_EQ(size, id == 1 ? 20 : 32);
        // A null buffer of size 0 asks for the size again and must leave the state open too.
        EXPECT_EQ(crypto().hashFinal(engine, id, &state, nullptr, 0), size);
        ASSERT_GT(crypto().hashUpdate(engine, id, &state, "c", 1), 0);
        Bytes out(32);
        out.resize(static_cast<size_t>(crypto().hashFinal(engine, id, &state, out.data(), 32)));
        EXPECT_EQ(out, Digest_oneShot(engine, id, Bytes{'a', 'b', 'c'})) << id;
    }
}

TEST_F(CryptoDigest, StateBlockHoldsTheLibraryState) {
    unsigned int size = 0;
    // The library is asked at run time how large its state is. Callers keep the state in a fixed
    // block, and a larger library state would be written past its end.
    ASSERT_EQ(crypt_get_size("hash_state", &size), 0);
    EXPECT_LE(size, QU_CRYPTO_HASH_STATE_SIZE);
}

// The checksum digest of a 64-byte text, from its definition:
// chunks of 2 bytes, word i the CRC of the first 2(i+1) bytes, word 32 + j
// the CRC of the last 2(j+1) bytes taken chunk by chunk from the end.
TEST_F(CryptoDigest, ChecksumDigestOfSixtyFourBytes) {
    const Bytes input = Bytes_random(64, 7);
    const Bytes digest = Digest_oneShot(engine, 0, input);
    ASSERT_EQ(digest.size(), 256u);
    auto word = [&](int i) {
        uint32_t w;
        // The word is copied out in the machine's own byte order, and memcpy avoids reading
        // through a misaligned pointer.
        std::memcpy(&w, digest.data() + 4 * i, 4);
        return w;
    };
    auto crcOf = [](const Bytes& bytes) {
        unsigned char out[4];
        crc32_state state;
        crc32_init(&state);
        crc32_update(&state, bytes.data(), bytes.size());
        crc32_finish(&state, out, 4);
        // crc32_finish puts the highest byte first, so the number is put together from out[0]
        // downwards.
        return static_cast<uint32_t>(out[0]) << 24 | out[1] << 16 | out[2] << 8 | out[3];
    };
    EXPECT_EQ(word(0), crcOf(Bytes(input.begin(), input.begin() + 2)));
    EXPECT_EQ(word(31), crcOf(input));
    EXPECT_EQ(word(32), crcOf(Bytes(input.end() - 2, input.end())));
    Bytes reordered;
    // Chunks are taken from the end, but the two bytes within each keep their order: 62, 63, then
    // 60, 61, and at last 0, 1.
    for (int j = 0; j < 32; ++j) reordered.insert(reordered.end(), input.end() - 2 * (j + 1), input.end() - 2 * j);
    EXPECT_EQ(word(63), crcOf(reordered));
    // Without input no chunk is summed and all 64 words stay 0, but the digest still has its full
    // size.
    EXPECT_EQ(Digest_oneShot(engine, 0, Bytes{}), Bytes(256, 0));
}

TEST_F(CryptoDigest, ChecksumDigestMatchesZlibModel) {
    QU_NEEDS_PYTHON();
    TempDir dir;
    // Below 32 bytes the model uses the whole input as one chunk. Above that, leftovers matter:
    // 100 bytes give chunks of 3, so the forward words never cover the last 4 bytes and the
    // backward words never cover the first 4.
    const size_t lengths[] = {0, 1, 5, 31, 32, 33, 64, 100, 1000, 4099};
    std::string script =
        "import sys, zlib, struct\n"
        "def digest(b):\n"
        "    n = len(b); L, N = n // 32, 32\n"
        "    if L == 0: L, N = n, 1\n"
        "    w = [0] * 64\n"
        "    if n:\n"
        "        c = 0\n"
        "        for i in range(N): c = zlib.crc32(b[i*L:(i+1)*L], c); w[i] = c\n"
        "        c = 0\n"
        "        for j in range(N): c = zlib.crc32(b[n-(j+1)*L:n-j*L], c); w[N+j] = c\n"
        "    return struct.pack('<64I', *w)\n"
        "for name in sys.argv[1:]:\n"
        "    open(name + '.out', 'wb').write(digest(open(name, 'rb').read()))\n";
    File_write(dir.file("model.py"), Bytes(script.begin(), script.end()));
    std::string command = kPython + " " + dir.file("model.py");
    std::vector<Bytes> inputs;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        inputs.push_back(Bytes_random(lengths[i], static_cast<uint32_t>(i)));
        File_write(dir.file("in" + std::to_string(i)), inputs.back());
        // All the inputs go on one command line, so Python starts once and writes one .out file
        // beside each.
        command += " " + dir.file("in" + std::to_string(i));
    }
    ASSERT_TRUE(Oracle_run(command));
    for (size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(Digest_oneShot(engine, 0, inputs[i]), File_read(dir.file("in" + std::to_string(i) + ".out")))
            << lengths[i];
}

TEST_F(CryptoDigest, RandomDataMatchesOpensslAndHashlib) {
    QU_NEEDS_OPENSSL();
    QU_NEEDS_PYTHON();
    TempDir dir;
    // Lengths 55 and 56 lie on either side of the padding limit: 55 + 1 + 8 fills one 64-byte
    // block exactly, while 56 spills into a second.
    for (size_t length : {1u, 55u, 56u, 64u, 1000u, 65537u}) {
        const Bytes input = Bytes_random(length, static_cast<uint32_t>(length));
        File_write(dir.file("in"), input);
        for (const char* name : {"sha1", "sha256"}) {
            const int32_t id = std::string(name) == "sha1" ? 1 : 2;
            ASSERT_TRUE(Oracle_run(kOpenssl + " dgst -" + name + " -binary -out " + dir.file("ossl") + " " + dir.file("in")));
            ASSERT_TRUE(Oracle_run(kPython + " -c \"import hashlib,sys; open(sys.argv[2],'wb').write(hashlib." + name +
                                   "(open(sys.argv[1],'rb').read()).digest())\" " + dir.file("in") + " " + dir.file("py")));
            const Bytes ours = Digest_oneShot(engine, id, input);
            EXPECT_EQ(ours, File_read(dir.file("ossl"))) << name << " " << length;
            EXPECT_EQ(ours, File_read(dir.file("py"))) << name << " " << length;
            // Adding 1 keeps the piece above zero even for length 1. A length of 1000 gives pieces
            // of 334, 334 and 332 bytes.
            EXPECT_EQ(Digest_pieces(engine, id, input, 1 + length / 3), ours) << name << " " << length;
        }
    }
}

}  // namespace
}  // namespace qu::test
