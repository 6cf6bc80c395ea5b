/*
 * Checks the service's RSA calls from two sides: openssl signs, encrypts and writes key files that
 * the service must accept, and the other way round, while malformed input is built by hand with
 * LibTomCrypt's own calls. One set of openssl keys is made on first use and shared by the whole
 * process, together with the directory where tests exchange files with the command line. The
 * fixture wraps the C-style calls so that a failed operation shows as an empty byte vector. A test
 * imports or makes a key, uses it, and gives it back through rsaFreeKey while the engine still
 * exists.
 */
#include <cstring>

#include "base/crypto/crypto_library.h"
#include "tests/base/crypto/crypto_test_support.h"

namespace qu::test {
namespace {

// Keys made by openssl once for the suite: DER and PEM forms of a 2048-bit
// and a 1024-bit key.
struct OpensslKeys {
    // Removed only when the static keys are destroyed at process exit, so the PEM files stay
    // usable for openssl commands and tests can put their scratch files beside them.
    TempDir dir;
    bool made = false;
    Bytes der2048, publicDer2048, der1024;
    // Any failing command returns early and leaves made false, which turns the tests that need
    // keys into skips instead of failures.
    OpensslKeys() {
        if (kOpenssl.empty()) return;
        // Each size leaves four files: .pem and .pub for openssl's own use, .der and .pubder for
        // the service to import.
        for (const char* bits : {"2048", "1024"}) {
            const std::string name = std::string("k") + bits;
            if (!Oracle_run(kOpenssl + " genrsa -traditional -out " + dir.file(name + ".pem") + " " + bits) ||
                !Oracle_run(kOpenssl + " rsa -traditional -in " + dir.file(name + ".pem") + " -outform DER -out " +
                            dir.file(name + ".der")) ||
                !Oracle_run(kOpenssl + " rsa -in " + dir.file(name + ".pem") + " -pubout -out " + dir.file(name + ".pub")) ||
                !Oracle_run(kOpenssl + " rsa -in " + dir.file(name + ".pem") + " -RSAPublicKey_out -outform DER -out " +
                            dir.file(name + ".pubder")))
                return;
        }
        der2048 = File_read(dir.file("k2048.der"));
        publicDer2048 = File_read(dir.file("k2048.pubder"));
        der1024 = File_read(dir.file("k1024.der"));
        // File_read gives an empty vector for a file it cannot open, so the test for emptiness
        // also catches output that never appeared.
        made = !der2048.empty() && !der1024.empty();
    }
    // The function-local static delays the slow key generation until the first test that asks, and
    // runs it once per process.
    static const OpensslKeys& get() {
        static const OpensslKeys keys;
        return keys;
    }
};

class CryptoRsa : public CryptoTest {
protected:
    // Belongs to the fixture: made after the engine in SetUp and destroyed before the base
    // TearDown, because randomDestroy still takes the engine.
    RandomGenerator* generator = nullptr;
    void SetUp() override {
        CryptoTest::SetUp();
        generator = seeded();
    }
    void TearDown() override {
        crypto().randomDestroy(engine, generator);
        CryptoTest::TearDown();
    }
    RsaKey* import(const Bytes& der) {
        return crypto().rsaImportKey(engine, der.data(), static_cast<uint32_t>(der.size()));
    }
    // An error becomes an empty vector, so callers check the size before using the result. The
    // keys signed with here give 128 or 256 bytes, well inside the 512 offered.
    Bytes sign(RsaKey* key, const Bytes& digest, uint32_t padding, uint32_t hashId) {
        Bytes out(512);
        int32_t n = crypto().rsaSign(engine, key, digest.data(), static_cast<uint32_t>(digest.size()), padding,
                                     generator, hashId, out.data(), 512);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    // Passes the three answers on unchanged: 1 for valid, 0 for a signature that does not match,
    // -1 for bad arguments. Tests depend on telling 0 from -1.
    int32_t verify(RsaKey* key, const Bytes& signature, const Bytes& digest, int32_t padding, uint32_t hashId) {
        return crypto().rsaVerify(engine, key, signature.data(), static_cast<uint32_t>(signature.size()),
                                  digest.data(), static_cast<int32_t>(digest.size()), padding, hashId);
    }
    // Plaintext longer than one block is split by the service, so the result may be several key
    // lengths long; 4096 bytes hold sixteen blocks of a 2048-bit key.
    Bytes encrypt(RsaKey* key, uint32_t padding, int32_t hashId, const Bytes& plain, const std::string& label = "") {
        Bytes out(4096);
        int32_t n = crypto().rsaEncrypt(engine, key, padding, generator, hashId, label.data(),
                                        static_cast<uint32_t>(label.size()), plain.data(),
                                        static_cast<int32_t>(plain.size()), out.data(), 4096);
        out.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return out;
    }
    // Returns the raw count as well as the bytes, since an empty plain alone could mean failure or
    // an empty message. It overwrites plain before the call, so tests that look at what a failure
    // leaves in the buffer call rsaDecrypt directly.
    int32_t decrypt(RsaKey* key, uint32_t padding, uint32_t hashId, const Bytes& cipher, Bytes* plain,
                    const std::string& label = "") {
        plain->assign(4096, 0);
        int32_t n = crypto().rsaDecrypt(engine, key, padding, hashId, label.data(), static_cast<uint32_t>(label.size()),
                                        cipher.data(), static_cast<int32_t>(cipher.size()), plain->data(), 4096);
        plain->resize(n < 0 ? 0 : static_cast<size_t>(n));
        return n;
    }
    // Meant for ids 1 (SHA-1, 20 bytes) and 2 (SHA-256, 32 bytes), which fit the buffer. A
    // negative answer would be cast to a huge size and make resize throw.
    Bytes digestOf(int32_t hashId, const Bytes& data) {
        Bytes out(32);
        out.resize(static_cast<size_t>(crypto().hash(engine, hashId, data.data(), static_cast<int32_t>(data.size()), out.data(), 32)));
        return out;
    }
};

// Use it directly in a test body, before anything is allocated: it declares keys in that scope,
// and GTEST_SKIP returns from the enclosing function. The last statement lacks its semicolon,
// which the caller supplies.
#define QU_NEEDS_KEYS()                                                   \
    QU_NEEDS_OPENSSL();                                                   \
    const OpensslKeys& keys = OpensslKeys::get();                         \
    if (!keys.made) GTEST_SKIP() << "openssl could not make the keys"

TEST_F(CryptoRsa, ImportedKeysExportAsOpensslWroteThem) {
    QU_NEEDS_KEYS();
    RsaKey* key = import(keys.der2048);
    ASSERT_NE(key, nullptr);
    // A null buffer with capacity 0 asks for the size only.
    const int32_t size = crypto().rsaExportKey(engine, key, QU_CRYPTO_RSA_PRIVATE, nullptr, 0);
    EXPECT_EQ(size, static_cast<int32_t>(keys.der2048.size()));
    Bytes out(static_cast<size_t>(size));
    // Ten bytes are too few, yet the answer is still the full size. A caller must compare the
    // answer with its capacity before reading the buffer.
    EXPECT_EQ(crypto().rsaExportKey(engine, key, QU_CRYPTO_RSA_PRIVATE, out.data(), 10), size);
    EXPECT_EQ(crypto().rsaExportKey(engine, key, QU_CRYPTO_RSA_PRIVATE, out.data(), static_cast<uint32_t>(out.size())), size);
    EXPECT_EQ(out, keys.der2048);
    out.assign(1024, 0);
    out.resize(static_cast<size_t>(crypto().rsaExportKey(engine, key, QU_CRYPTO_RSA_PUBLIC, out.data(), 1024)));
    EXPECT_EQ(out, keys.publicDer2048);
    EXPECT_EQ(crypto().rsaExportKey(engine, key, 2, out.data(), 1024), -1);
    // Import takes the public form too. Such a key has no private part, so asking for a private
    // export must fail.
    RsaKey* publicKey = import(keys.publicDer2048);
    ASSERT_NE(publicKey, nullptr);
    EXPECT_EQ(crypto().rsaExportKey(engine, publicKey, QU_CRYPTO_RSA_PRIVATE, out.data(), 1024), -1);
    crypto().rsaFreeKey(engine, publicKey);
    crypto().rsaFreeKey(engine, key);
}

// Every prefix of a key's DER, and no bytes at all, give NULL and a code
// (the library aborts the process on a NULL input: the service never passes
// one).
TEST_F(CryptoRsa, TruncatedDerIsRefusedWithACode) {
    QU_NEEDS_KEYS();
    // Starts at 0, so a valid pointer with no bytes is covered, and stops one short of the whole
    // key, which would import.
    for (size_t length = 0; length < keys.der1024.size(); ++length) {
        // Cleared on each pass; otherwise the code left by the previous length would satisfy the
        // check even if this call set none.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        EXPECT_EQ(crypto().rsaImportKey(engine, keys.der1024.data(), static_cast<uint32_t>(length)), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT) << length;
    }
    EXPECT_EQ(crypto().rsaImportKey(engine, nullptr, 100), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

// The service is given a digest while openssl hashes the data file itself, so agreement also
// proves that the hash ids mean what the options say.
TEST_F(CryptoRsa, SignaturesCrossWithOpenssl) {
    QU_NEEDS_KEYS();
    const OpensslKeys& k = keys;
    RsaKey* key = import(k.der2048);
    ASSERT_NE(key, nullptr);
    const Bytes data = Bytes_random(1000, 11);
    File_write(k.dir.file("data"), data);
    // The PSS options name a salt of 8 bytes. openssl refuses a signature whose salt has another
    // length, so these cases fix the service's salt length as well.
    struct Case {
        uint32_t padding;
        uint32_t hashId;
        const char* options;
    } cases[] = {
        {QU_CRYPTO_PAD_PKCS1_V15, 1, "-sha1"},
        {QU_CRYPTO_PAD_PKCS1_V15, 2, "-sha256"},
        {QU_CRYPTO_PAD_PSS, 1, "-sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:8"},
        {QU_CRYPTO_PAD_PSS, 2, "-sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:8"},
    };
    for (const Case& c : cases) {
        const Bytes digest = digestOf(static_cast<int32_t>(c.hashId), data);
        const Bytes ours = sign(key, digest, c.padding, c.hashId);
        // 2048 bits are 256 bytes; stopping here keeps an empty result of a failed signing from
        // reaching openssl.
        ASSERT_EQ(ours.size(), 256u);
        File_write(k.dir.file("ours.sig"), ours);
        // Only the exit status counts. Oracle_run silences stderr, and the redirection here drops
        // the verdict printed on stdout.
        EXPECT_TRUE(Oracle_run(kOpenssl + " dgst " + c.options + " -verify " + k.dir.file("k2048.pub") +
                               " -signature " + k.dir.file("ours.sig") + " " + k.dir.file("data") + " >/dev/null"))
            << c.options;
        ASSERT_TRUE(Oracle_run(kOpenssl + " dgst " + c.options + " -sign " + k.dir.file("k2048.pem") + " -out " +
                               k.dir.file("theirs.sig") + " " + k.dir.file("data")));
        const Bytes theirs = File_read(k.dir.file("theirs.sig"));
        EXPECT_EQ(verify(key, theirs, digest, static_cast<int32_t>(c.padding), c.hashId), 1) << c.options;
        EXPECT_EQ(verify(key, ours, digest, static_cast<int32_t>(c.padding), c.hashId), 1) << c.options;
    }
    crypto().rsaFreeKey(engine, key);
}

// Both paddings mix in random bytes, so ciphertexts cannot be compared directly. Each side
// decrypts what the other encrypted, and the plaintexts are compared.
TEST_F(CryptoRsa, CiphertextsCrossWithOpenssl) {
    QU_NEEDS_KEYS();
    const OpensslKeys& k = keys;
    RsaKey* key = import(k.der2048);
    ASSERT_NE(key, nullptr);
    // For OAEP the one hash id stands for both the label hash and the MGF1 hash, hence the two
    // matching openssl options.
    struct Case {
        uint32_t padding;
        int32_t hashId;
        const char* options;
    } cases[] = {
        {QU_CRYPTO_PAD_PKCS1_V15, 0, "-pkeyopt rsa_padding_mode:pkcs1"},
        {QU_CRYPTO_PAD_OAEP, 1, "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha1 -pkeyopt rsa_mgf1_md:sha1"},
        {QU_CRYPTO_PAD_OAEP, 2,
         "-pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256"},
    };
    for (const Case& c : cases) {
        // The seed differs from case to case, so a decrypted file left over from an earlier pass
        // cannot match the present plaintext.
        const Bytes plain = Bytes_random(100, c.padding * 10 + static_cast<uint32_t>(c.hashId));
        File_write(k.dir.file("plain"), plain);
        const Bytes ours = encrypt(key, c.padding, c.hashId, plain);
        ASSERT_EQ(ours.size(), 256u);
        File_write(k.dir.file("ours.enc"), ours);
        ASSERT_TRUE(Oracle_run(kOpenssl + " pkeyutl -decrypt -inkey " + k.dir.file("k2048.pem") + " " + c.options +
                               " -in " + k.dir.file("ours.enc") + " -out " + k.dir.file("ours.dec")))
            << c.options;
        EXPECT_EQ(File_read(k.dir.file("ours.dec")), plain) << c.options;
        ASSERT_TRUE(Oracle_run(kOpenssl + " pkeyutl -encrypt -pubin -inkey " + k.dir.file("k2048.pub") + " " +
                               c.options + " -in " + k.dir.file("plain") + " -out " + k.dir.file("theirs.enc")));
        Bytes back;
        EXPECT_EQ(decrypt(key, c.padding, static_cast<uint32_t>(c.hashId), File_read(k.dir.file("theirs.enc")), &back),
                  100)
            << c.options;
        EXPECT_EQ(back, plain) << c.options;
    }
    crypto().rsaFreeKey(engine, key);
}

// A signature is valid only when the answer is 1; every damaged one is 0,
// not -1, whatever the library's reason; -1 stays for bad arguments.
TEST_F(CryptoRsa, InvalidSignaturesAnswerZero) {
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 65537);
    ASSERT_NE(key, nullptr);
    const Bytes digest = digestOf(2, Bytes{'x'});
    for (uint32_t padding : {QU_CRYPTO_PAD_PKCS1_V15, QU_CRYPTO_PAD_PSS}) {
        const Bytes good = sign(key, digest, padding, 2);
        ASSERT_EQ(good.size(), 128u);
        EXPECT_EQ(verify(key, good, digest, static_cast<int32_t>(padding), 2), 1);
        // Steps of 9 over 128 bytes touch offsets 0, 9, 18 up to 126, fifteen places from the most
        // significant end to near the last byte.
        for (size_t at = 0; at < good.size(); at += 9) {
            Bytes flipped = good;
            flipped[at] ^= 0x10;
            EXPECT_EQ(verify(key, flipped, digest, static_cast<int32_t>(padding), 2), 0) << padding << "@" << at;
        }
        // With a padding scheme, a signature one byte short counts as invalid and answers 0; the
        // raw check answers -1 for the same mistake.
        EXPECT_EQ(verify(key, Bytes(good.begin(), good.end() - 1), digest, static_cast<int32_t>(padding), 2), 0);
        EXPECT_EQ(verify(key, Bytes(128, 0xFF), digest, static_cast<int32_t>(padding), 2), 0);  // above N
        EXPECT_EQ(verify(key, Bytes(128, 0), digest, static_cast<int32_t>(padding), 2), 0);
        Bytes otherDigest = digest;
        otherDigest[0] ^= 1;
        EXPECT_EQ(verify(key, good, otherDigest, static_cast<int32_t>(padding), 2), 0);
        // A digest whose length is not its hash's, an id out of range.
        EXPECT_EQ(verify(key, good, Bytes(digest.begin(), digest.begin() + 20), static_cast<int32_t>(padding), 2), -1);
        // The digest is empty on purpose: if id 7 were looked up as a hash of size 0, the lengths
        // would agree, so comparing lengths is not enough to refuse the call.
        EXPECT_EQ(verify(key, good, Bytes{}, static_cast<int32_t>(padding), 7), -1);
        EXPECT_EQ(verify(key, good, digest, static_cast<int32_t>(padding), 1000000), -1);
    }
    EXPECT_EQ(verify(nullptr, Bytes(128), digest, 1, 2), -1);
    // Padding 2 is the encryption padding, OAEP. It cannot verify anything, so this is a bad
    // argument and not an invalid signature.
    EXPECT_EQ(verify(key, Bytes(128), digest, 2, 2), -1);
    crypto().rsaFreeKey(engine, key);
}

TEST_F(CryptoRsa, SigningChecksItsArguments) {
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 65537);
    ASSERT_NE(key, nullptr);
    const Bytes digest = digestOf(1, Bytes{'x'});
    uint8_t out[128];
    // The raw check makes no signatures.
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, QU_CRYPTO_PAD_RAW, generator, 1, out, 128), -1);
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, QU_CRYPTO_PAD_OAEP, generator, 1, out, 128), -1);
    // 19 bytes are one short of SHA-1; the next call offers 20 bytes as hash 2, which needs 32.
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 19, 1, generator, 1, out, 128), -1);
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, 1, generator, 2, out, 128), -1);
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 0, 1, generator, 9, out, 128), -1);
    // PSS draws a random salt and so needs a generator. The calls below pass none and succeed,
    // because PKCS#1 v1.5 signatures are deterministic.
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, QU_CRYPTO_PAD_PSS, nullptr, 1, out, 128), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, 1, nullptr, 1, nullptr, 0), 128);
    // One byte too few still answers 128, the same as the size query above and the successful call
    // below. The return value alone does not say that a signature was written.
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, 1, nullptr, 1, out, 127), 128);
    EXPECT_EQ(crypto().rsaSign(engine, key, digest.data(), 20, 1, nullptr, 1, out, 128), 128);
    // Exporting and importing the public half gives a key without a private exponent, which must
    // not sign.
    uint8_t der[400];
    const int32_t n = crypto().rsaExportKey(engine, key, QU_CRYPTO_RSA_PUBLIC, der, sizeof der);
    ASSERT_GT(n, 0);
    RsaKey* publicKey = crypto().rsaImportKey(engine, der, static_cast<uint32_t>(n));
    ASSERT_NE(publicKey, nullptr);
    EXPECT_EQ(crypto().rsaSign(engine, publicKey, digest.data(), 20, 1, nullptr, 1, out, 128), -1);
    crypto().rsaFreeKey(engine, publicKey);
    crypto().rsaFreeKey(engine, key);
}

// The legacy raw check: 256 bytes least significant first, 2048-bit keys
// only, the signature below N, every byte of the result compared.
TEST_F(CryptoRsa, RawCheckOfLegacySignatures) {
    QU_NEEDS_KEYS();
    RsaKey* key = import(keys.der2048);
    ASSERT_NE(key, nullptr);
    const Bytes expected = Bytes_random(256, 5);
    // Signs with the private key directly, since the service makes no raw signatures. The input is
    // least significant byte first while the library wants the reverse: block[0] goes to m[255]
    // and block[251] to m[4]. The top four bytes of m stay zero, which keeps the number below a
    // 2048-bit N.
    auto rawSign = [&](const Bytes& block) {
        uint8_t m[256] = {};
        for (int i = 0; i < 252; ++i) m[255 - i] = block[i];
        uint8_t s[256];
        unsigned long length = sizeof s;
        EXPECT_EQ(rsa_exptmod(m, 256, s, &length, PK_PRIVATE, &key->key), CRYPT_OK);
        Bytes signature(256);
        for (int i = 0; i < 256; ++i) signature[i] = s[255 - i];
        return signature;
    };
    const Bytes signature = rawSign(expected);
    // Bytes 252 to 255 of expected never entered the signed block, and the answer is still 1, so
    // those four are not matched against the result.
    EXPECT_EQ(verify(key, signature, expected, 0, 0), 1);
    Bytes flipped = signature;
    flipped[100] ^= 4;
    EXPECT_EQ(verify(key, flipped, expected, 0, 0), 0);
    Bytes other = expected;
    // 251 is the last index that rawSign copies, so this alters the most significant byte that was
    // signed.
    other[251] ^= 1;
    EXPECT_EQ(verify(key, signature, other, 0, 0), 0);
    // N itself would raise to 0 and pass against a zero block.
    Bytes modulus(256);
    ASSERT_EQ(mp_to_ubin(static_cast<mp_int*>(key->key.N), modulus.data(), 256, nullptr), MP_OKAY);
    Bytes modulusLsbFirst(modulus.rbegin(), modulus.rend());
    EXPECT_EQ(verify(key, modulusLsbFirst, Bytes(256, 0), 0, 0), 0);
    // The raw check goes with hash id 0 and a signature of exactly 256 bytes; departing from
    // either is a bad argument, -1.
    EXPECT_EQ(verify(key, signature, expected, 0, 1), -1);
    EXPECT_EQ(verify(key, Bytes(signature.begin(), signature.end() - 1), expected, 0, 0), -1);
    crypto().rsaFreeKey(engine, key);
    RsaKey* small = import(keys.der1024);
    ASSERT_NE(small, nullptr);
    // The signature has the right length here. The 1024-bit key is what gets refused.
    EXPECT_EQ(verify(small, Bytes(256, 1), expected, 0, 0), -1);
    crypto().rsaFreeKey(engine, small);
}

TEST_F(CryptoRsa, MultiBlockEncryption) {
    QU_NEEDS_KEYS();
    RsaKey* key = import(keys.der2048);
    ASSERT_NE(key, nullptr);
    const Bytes plain = Bytes_random(246, 9);
    // PKCS#1 v1.5 costs 11 bytes per block, so a 256-byte key carries 245. The 245 bytes fill one
    // block, and one byte more needs a second: 512.
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, plain.data(), 245, nullptr, 0), 256);
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, plain.data(), 246, nullptr, 0), 512);
    for (uint32_t padding : {1u, 2u}) {
        const Bytes cipher = encrypt(key, padding, 2, plain);
        ASSERT_EQ(cipher.size(), 512u);
        // OAEP with SHA-256 costs 2 x 32 + 2 = 66 bytes, leaving 190. The 246 bytes split into 245
        // + 1 or 190 + 56, two blocks either way.
        const int32_t capacity = padding == 1 ? 245 : 256 - 66;
        // A size query cannot know the real length before decoding, so it answers the upper bound,
        // 490 or 380, although only 246 bytes come out.
        EXPECT_EQ(crypto().rsaDecrypt(engine, key, padding, 2, nullptr, 0, cipher.data(), 512, nullptr, 0), 2 * capacity);
        Bytes back;
        EXPECT_EQ(decrypt(key, padding, 2, cipher, &back), 246);
        EXPECT_EQ(back, plain);
        // A short block before the last is refused.
        Bytes shortFirst = encrypt(key, padding, 2, Bytes(plain.begin(), plain.begin() + 10));
        Bytes tail = encrypt(key, padding, 2, Bytes(plain.begin(), plain.begin() + 10));
        shortFirst.insert(shortFirst.end(), tail.begin(), tail.end());
        EXPECT_EQ(decrypt(key, padding, 2, shortFirst, &back), -1);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    }
    Bytes back;
    EXPECT_EQ(decrypt(key, 1, 0, Bytes(255, 1), &back), -1);  // not a whole number of blocks
    crypto().rsaFreeKey(engine, key);
}

// blocks x k in 64 bits: a length whose ciphertext passes 2^31 is refused
// before anything is read or written.
TEST_F(CryptoRsa, SizesAreOverflowSafe) {
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 65537);
    ASSERT_NE(key, nullptr);
    uint8_t byte = 0;
    uint8_t out[128];
    // With 117 bytes per 128-byte block, INT32_MAX needs 18354562 blocks or 2349383936 bytes,
    // which would turn negative in a signed 32-bit count. Only one byte stands behind the pointer,
    // so the refusal has to come before any read.
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, &byte, INT32_MAX, out, 128), -1);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, &byte, -5, out, 128), -1);
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 0, &byte, 1, out, -1), -1);
    // A label length of 5 with a null label; the call after it asks for OAEP with hash id 3, which
    // is refused too.
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 1, generator, 0, nullptr, 5, &byte, 1, out, 128), -1);
    EXPECT_EQ(crypto().rsaEncrypt(engine, key, 2, generator, 3, nullptr, 0, &byte, 1, out, 128), -1);
    // -128 is a multiple of the block size, so a check for whole blocks alone would let it
    // through.
    EXPECT_EQ(crypto().rsaDecrypt(engine, key, 1, 0, nullptr, 0, out, -128, out, 128), -1);
    crypto().rsaFreeKey(engine, key);
}

// Every block that does not decode gives the same code, whichever check
// failed, and leaves no plaintext behind.
TEST_F(CryptoRsa, DecodingFailuresLookAlike) {
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 65537);
    ASSERT_NE(key, nullptr);
    // Applies the bare public operation to a block of the test's choosing, which is how wrong
    // padding gets past the encoder. The first byte is 0 or 1, so the block stays below N, whose
    // top bit is set.
    auto rawEncrypt = [&](const Bytes& block) {
        Bytes out(128);
        unsigned long length = 128;
        EXPECT_EQ(rsa_exptmod(block.data(), 128, out.data(), &length, PK_PUBLIC, &key->key), CRYPT_OK);
        return out;
    };
    // Lays out first byte, type byte, then 0x5A filler with the zero separator at zeroAt. A zeroAt
    // of 0 means no separator at all.
    auto block = [](uint8_t first, uint8_t second, size_t zeroAt) {
        Bytes b(128, 0x5A);
        b[0] = first;
        b[1] = second;
        if (zeroAt) b[zeroAt] = 0;
        return b;
    };
    Bytes plain;
    // Bytes 2 to 9 are the eight padding bytes that PKCS#1 v1.5 requires as a minimum, byte 10 is
    // the separator, and 11 to 127 are the 117 bytes of message.
    EXPECT_EQ(decrypt(key, 1, 0, rawEncrypt(block(0, 2, 10)), &plain), 117);
    EXPECT_EQ(plain, Bytes(117, 0x5A));
    // In order: wrong type byte, wrong first byte, no separator, a separator after seven padding
    // bytes, and one after none.
    const Bytes bad[] = {block(0, 1, 10), block(1, 2, 10), block(0, 2, 0), block(0, 2, 9), block(0, 2, 2)};
    for (const Bytes& b : bad) {
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        // The filler makes any write visible: a single block that fails must leave the caller's
        // buffer untouched.
        Bytes out(128, 0x77);
        EXPECT_EQ(crypto().rsaDecrypt(engine, key, 1, 0, nullptr, 0, rawEncrypt(b).data(), 128, out.data(), 128), -1);
        EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
        EXPECT_EQ(out, Bytes(128, 0x77));
    }
    const Bytes message = Bytes_random(20, 4);
    // A wrong label and a damaged ciphertext fail in different parts of OAEP decoding, yet must
    // report the same code as the bad blocks above.
    Bytes cipher = encrypt(key, 2, 1, message, "label");
    ASSERT_EQ(cipher.size(), 128u);
    EXPECT_EQ(decrypt(key, 2, 1, cipher, &plain, "label"), 20);
    EXPECT_EQ(decrypt(key, 2, 1, cipher, &plain, "other"), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    cipher[50] ^= 1;
    EXPECT_EQ(decrypt(key, 2, 1, cipher, &plain, "label"), -1);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // Valid first block, bad second: the first block's plaintext is wiped.
    Bytes two = encrypt(key, 1, 0, Bytes(117, 3));
    Bytes badBlock = rawEncrypt(block(0, 1, 10));
    two.insert(two.end(), badBlock.begin(), badBlock.end());
    // 234 is 2 x 117, the full upper bound, so the call gets past the capacity check and reaches
    // decoding. Any leftover byte of value 3 would show against the zeros.
    Bytes out(234, 0);
    EXPECT_EQ(crypto().rsaDecrypt(engine, key, 1, 0, nullptr, 0, two.data(), 256, out.data(), 234), -1);
    EXPECT_EQ(out, Bytes(234, 0));
    crypto().rsaFreeKey(engine, key);
}

TEST_F(CryptoRsa, KeysFromAModulus) {
    // The top bit makes the modulus exactly 2048 bits long and the low bit makes it odd, so later
    // refusals come from the argument under test.
    const Bytes modulus = [] {
        Bytes m = Bytes_random(256, 8);
        m[0] |= 0x80;
        m[255] |= 1;
        return m;
    }();
    // One byte below and one above the accepted range of 128 to 512. The 0xC3 filler sets both the
    // top and the low bit, leaving the size as the only reason to refuse.
    for (uint64_t total : {127u, 513u}) {
        Bytes m(total, 0xC3);
        EXPECT_EQ(crypto().rsaKeyFromModulus(engine, m.data(), 1, total, 1, 65537), nullptr) << total;
    }
    // 128 bytes whose first is zero make a 1016-bit modulus: refused.
    Bytes shortModulus(modulus.begin(), modulus.begin() + 128);
    shortModulus[0] = 0;
    EXPECT_EQ(crypto().rsaKeyFromModulus(engine, shortModulus.data(), 1, 128, 1, 65537), nullptr);
    for (uint32_t e : {0u, 1u, 2u, 65536u}) EXPECT_EQ(crypto().rsaKeyFromModulus(engine, modulus.data(), 1, 256, 1, e), nullptr) << e;
    EXPECT_EQ(crypto().rsaKeyFromModulus(engine, modulus.data(), 1, 256, 3, 65537), nullptr);
    // Element size times count wraps in 64 bits: 2^63 + 1 times 2 gives 2, and 2^32 times 2^32 on
    // the next call gives 0. Both must be refused without reading that far.
    EXPECT_EQ(crypto().rsaKeyFromModulus(engine, modulus.data(), UINT64_MAX / 2 + 2, 2, 1, 65537), nullptr);
    EXPECT_EQ(crypto().rsaKeyFromModulus(engine, modulus.data(), 1ull << 32, 1ull << 32, 1, 65537), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // Order 2: elements most significant first, each reversed; the
    // caller's bytes stay as they were.
    Bytes reversed = modulus;
    // Turns bytes 0 1 2 3 into 3 2 1 0 within each 4-byte element, while the elements keep their
    // order.
    for (size_t at = 0; at < 256; at += 4) std::reverse(reversed.begin() + at, reversed.begin() + at + 4);
    const Bytes before = reversed;
    RsaKey* a = crypto().rsaKeyFromModulus(engine, modulus.data(), 1, 256, 1, 65537);
    RsaKey* b = crypto().rsaKeyFromModulus(engine, reversed.data(), 4, 64, 2, 65537);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reversed, before);
    uint8_t derA[400], derB[400];
    // The public DER holds both modulus and exponent, so equal exports prove that the two layouts
    // gave the same key.
    const int32_t n = crypto().rsaExportKey(engine, a, QU_CRYPTO_RSA_PUBLIC, derA, sizeof derA);
    ASSERT_GT(n, 0);
    EXPECT_EQ(crypto().rsaExportKey(engine, b, QU_CRYPTO_RSA_PUBLIC, derB, sizeof derB), n);
    EXPECT_EQ(std::memcmp(derA, derB, static_cast<size_t>(n)), 0);
    crypto().rsaFreeKey(engine, a);
    crypto().rsaFreeKey(engine, b);
}

// The key checks apply to imported keys as well: an exponent of 1 or an
// even one, or a short modulus, does not enter.
TEST_F(CryptoRsa, ImportedKeysPassTheSameChecks) {
    const Bytes modulus = [] {
        Bytes m = Bytes_random(128, 18);
        m[0] |= 0x80;
        m[127] |= 1;
        return m;
    }();
    // The keys are built and encoded with the library itself, because the service's own
    // constructors refuse these exponents. Of the four, only 3 is odd and greater than 1.
    for (uint8_t e : {1, 2, 4, 3}) {
        rsa_key raw;
        ASSERT_EQ(rsa_set_key(modulus.data(), 128, &e, 1, nullptr, 0, &raw), CRYPT_OK);
        uint8_t der[300];
        unsigned long length = sizeof der;
        ASSERT_EQ(rsa_export(der, &length, PK_PUBLIC, &raw), CRYPT_OK);
        rsa_free(&raw);
        RsaKey* key = crypto().rsaImportKey(engine, der, static_cast<uint32_t>(length));
        EXPECT_EQ(key != nullptr, e == 3) << int(e);
        if (!key) {
            EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
        }
        // Runs for the refused exponents too, so rsaFreeKey has to accept null.
        crypto().rsaFreeKey(engine, key);
    }
    // Placed after the loop, which needs no openssl and so still runs where the program is absent.
    QU_NEEDS_OPENSSL();
    TempDir dir;
    // 768 bits are 96 bytes, below the 128-byte minimum, though the key is well formed otherwise.
    ASSERT_TRUE(Oracle_run(kOpenssl + " genrsa -traditional -out " + dir.file("k.pem") + " 768"));
    ASSERT_TRUE(Oracle_run(kOpenssl + " rsa -traditional -in " + dir.file("k.pem") + " -outform DER -out " + dir.file("k.der")));
    EXPECT_EQ(import(File_read(dir.file("k.der"))), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
}

TEST_F(CryptoRsa, KeysFromPrimes) {
    QU_NEEDS_KEYS();
    RsaKey* reference = import(keys.der2048);
    ASSERT_NE(reference, nullptr);
    // Each prime has 1024 bits, so 256 hex digits and the terminator fit easily.
    char p[600], q[600];
    ASSERT_EQ(mp_to_radix(static_cast<mp_int*>(reference->key.p), p, sizeof p, nullptr, 16), MP_OKAY);
    ASSERT_EQ(mp_to_radix(static_cast<mp_int*>(reference->key.q), q, sizeof q, nullptr, 16), MP_OKAY);
    RsaKey* key = crypto().rsaKeyFromPrimes(engine, p, q, 65537);
    ASSERT_NE(key, nullptr);
    const Bytes digest = digestOf(2, Bytes{'p'});
    // The rebuilt key signs and the imported one verifies, then the reverse for encryption. This
    // shows that the private parts derived from p, q and e belong to the same key.
    for (uint32_t padding : {1u, 3u}) {
        const Bytes signature = sign(key, digest, padding, 2);
        EXPECT_EQ(verify(reference, signature, digest, static_cast<int32_t>(padding), 2), 1);
    }
    Bytes back;
    EXPECT_EQ(decrypt(key, 2, 2, encrypt(reference, 2, 2, Bytes{1, 2, 3}), &back), 3);
    crypto().rsaFreeKey(engine, key);
    const std::string composite(256, 'f');  // 2^1024 - 1 is divisible by 3
    const std::string signedP = std::string("-") + p;
    const std::string plusP = std::string("+") + p;
    const std::string spaced = std::string(" ") + p;
    // Covers a sign or space before the digits, equal primes, composites, bad exponents, an empty
    // string, and a q cut by two digits. The last entry keeps 60 digits of each, 240 bits, so the
    // modulus would be far too short.
    struct Case {
        std::string p, q;
        int64_t e;
    } refused[] = {
        {signedP, q, 65537}, {plusP, q, 65537},     {spaced, q, 65537},   {p, p, 65537},
        {p, composite, 65537}, {composite, q, 65537}, {p, q, 65536},      {p, q, 1},
        {p, q, -65537},      {p, std::string(q).substr(2), 65537},        {"", q, 65537},
        {std::string(p).substr(0, 60), std::string(q).substr(0, 60), 65537},
    };
    for (const Case& c : refused) {
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        EXPECT_EQ(crypto().rsaKeyFromPrimes(engine, c.p.c_str(), c.q.c_str(), c.e), nullptr) << c.p.substr(0, 4) << " " << c.e;
        // Asks only that some error code was set; which one is left open, as the reasons for
        // refusal differ.
        EXPECT_NE(lastError(), QU_ERR_NONE);
    }
    EXPECT_EQ(crypto().rsaKeyFromPrimes(engine, nullptr, q, 65537), nullptr);
    crypto().rsaFreeKey(engine, reference);
}

TEST_F(CryptoRsa, GeneratedKeysAndTheirLimits) {
    // Sizes are in bytes, with the same limits as for a modulus given directly. Zero and negative
    // values must fail as well.
    for (int32_t size : {127, 513, 0, -128}) EXPECT_EQ(crypto().rsaGenerateKey(engine, size, generator, 65537), nullptr);
    for (int64_t e : {int64_t{1}, int64_t{4}, int64_t{-3}}) EXPECT_EQ(crypto().rsaGenerateKey(engine, 128, generator, e), nullptr);
    EXPECT_EQ(crypto().rsaGenerateKey(engine, 128, nullptr, 65537), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    RsaKey* key = crypto().rsaGenerateKey(engine, 128, generator, 65537);
    ASSERT_NE(key, nullptr);
    const Bytes digest = digestOf(1, Bytes{'g'});
    // Signing and verifying with padding 3, PSS, uses both halves of the new key, so a mismatched
    // pair would not answer 1.
    EXPECT_EQ(verify(key, sign(key, digest, 3, 1), digest, 3, 1), 1);
    crypto().rsaFreeKey(engine, key);
}

}  // namespace
}  // namespace qu::test
