// Feeds the crypto service's RSA key import (DER) and, with a fixed public
// key, its signature verification.
// Byte 0 even: the rest is a DER key; an imported key must export, import
// again and export the same bytes.
// Byte 0 odd: byte 1 the padding (1 or 3), byte 2 the hash id (1 or 2),
// then the digest and the signature; the answer must be 0 or 1, and a
// signature that verifies must stop verifying when a byte changes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crypto/crypto_service.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"

namespace {

// Turns each fuzzer input into either a key round trip or a signature check, and aborts the
// process on the first broken expectation. The engine and the key imported from this array are
// created once and shared by later inputs, while keys imported from input bytes belong to one run
// and are freed at its end. Both paths reach the service through the same engine pointer.
const uint8_t kFixedPublicKey[] = {
    0x30, 0x81, 0x89, 0x02, 0x81, 0x81, 0x00, 0xd6, 0x22, 0x61, 0x04, 0xd8,
    0x7c, 0x9e, 0x86, 0x69, 0x0f, 0xe4, 0x3d, 0xf3, 0x8b, 0x3b, 0x8d, 0xb5,
    0x93, 0x84, 0xfa, 0x1b, 0xc1, 0x32, 0xeb, 0x14, 0x50, 0x24, 0xa1, 0x74,
    0x0f, 0xbe, 0xd3, 0xde, 0xd9, 0x56, 0x3f, 0x47, 0x82, 0x4a, 0xd4, 0xc8,
    0x33, 0x67, 0x5c, 0xf8, 0x8e, 0xe7, 0xdf, 0xa0, 0x61, 0x23, 0xeb, 0xa0,
    0x48, 0x53, 0xdc, 0xde, 0x41, 0x5d, 0xcc, 0x25, 0x75, 0xe5, 0x14, 0x99,
    0xb9, 0xe2, 0x8e, 0x57, 0xc1, 0x9e, 0xb2, 0xe7, 0x42, 0x7d, 0x68, 0x40,
    0x2b, 0x59, 0x2f, 0xcc, 0xc2, 0xc0, 0x2b, 0x04, 0x31, 0xc7, 0x16, 0x95,
    0xcc, 0xc6, 0x5d, 0x14, 0xce, 0x52, 0x58, 0x69, 0x06, 0xbd, 0x32, 0x49,
    0x55, 0x07, 0xe1, 0xe5, 0xba, 0xce, 0xe7, 0x88, 0x92, 0x7e, 0xed, 0x5f,
    0xee, 0x09, 0x73, 0xe7, 0x55, 0xd0, 0x40, 0xf8, 0x68, 0xe6, 0x39, 0x20,
    0x19, 0xf5, 0x39, 0x02, 0x03, 0x01, 0x00, 0x01,
};

EngineCore* Fuzz_engine() {
    // Initialised on the first call only, so a null result also stays and each later input returns
    // early.
    static EngineCore* engine = qu::EngineCore_create(nullptr, nullptr, nullptr);
    return engine;
}

void Fuzz_check(bool condition) {
    // Unlike assert, this still fires when NDEBUG is defined, and the abort is what the fuzzer
    // records as a crash.
    if (!condition) std::abort();
}

// Exports in two passes: a null buffer of size 0 asks for the length, then a buffer of exactly
// that length must be filled with the same count returned.
std::vector<uint8_t> Key_export(EngineCore* engine, RsaKey* key, uint32_t type) {
    const int32_t size = qu::CryptoService_rsaExportKey(engine, key, type, nullptr, 0);
    Fuzz_check(size > 0);
    std::vector<uint8_t> der(static_cast<size_t>(size));
    Fuzz_check(qu::CryptoService_rsaExportKey(engine, key, type, der.data(), static_cast<uint32_t>(size)) == size);
    return der;
}

void Fuzz_import(EngineCore* engine, const uint8_t* data, size_t size) {
    RsaKey* key = qu::CryptoService_rsaImportKey(engine, data, static_cast<uint32_t>(size));
    if (!key) {
        Fuzz_check(qu::Error_current(engine) != QU_ERR_NONE);
        return;
    }
    // The length query doubles as a probe: a positive answer for the private form means the key
    // has private parts, so the round trip covers them too.
    const bool isPrivate = qu::CryptoService_rsaExportKey(engine, key, QU_CRYPTO_RSA_PRIVATE, nullptr, 0) > 0;
    const uint32_t type = isPrivate ? QU_CRYPTO_RSA_PRIVATE : QU_CRYPTO_RSA_PUBLIC;
    const std::vector<uint8_t> first = Key_export(engine, key, type);
    RsaKey* again = qu::CryptoService_rsaImportKey(engine, first.data(), static_cast<uint32_t>(first.size()));
    Fuzz_check(again != nullptr);
    // Compared with the first export, not with the input, whose encoding may differ from what the
    // exporter writes.
    Fuzz_check(Key_export(engine, again, type) == first);
    Fuzz_check(Key_export(engine, again, QU_CRYPTO_RSA_PUBLIC) == Key_export(engine, key, QU_CRYPTO_RSA_PUBLIC));
    qu::CryptoService_rsaFreeKey(engine, again);
    qu::CryptoService_rsaFreeKey(engine, key);
}

void Fuzz_verify(EngineCore* engine, const uint8_t* data, size_t size) {
    static RsaKey* key = qu::CryptoService_rsaImportKey(engine, kFixedPublicKey, sizeof kFixedPublicKey);
    Fuzz_check(key != nullptr);
    if (size < 2) return;
    // Only the low bit of each selector counts: bytes 3 and 2 pick PSS and SHA-1.
    const int32_t padding = data[0] & 1 ? QU_CRYPTO_PAD_PSS : QU_CRYPTO_PAD_PKCS1_V15;
    const uint32_t hashId = data[1] & 1 ? QU_CRYPTO_HASH_SHA256 : QU_CRYPTO_HASH_SHA1;
    const size_t digestSize = hashId == QU_CRYPTO_HASH_SHA256 ? 32 : 20;
    data += 2;
    size -= 2;
    // With SHA-1, 30 bytes left here split into a 20-byte digest and a 10-byte signature; exactly
    // 20 leave an empty signature.
    if (size < digestSize) return;
    std::vector<uint8_t> signature(data + digestSize, data + size);
    signature.push_back(0);  // never a NULL pointer, even when empty
    // Leaves out the extra zero byte, which is not part of the signature.
    const uint32_t length = static_cast<uint32_t>(signature.size() - 1);
    const int32_t valid = qu::CryptoService_rsaVerify(engine, key, signature.data(), length, data,
                                                      static_cast<int32_t>(digestSize), padding, hashId);
    Fuzz_check(valid == 0 || valid == 1);
    if (valid == 1) {
        signature[length - 1] ^= 1;
        Fuzz_check(qu::CryptoService_rsaVerify(engine, key, signature.data(), length, data,
                                               static_cast<int32_t>(digestSize), padding, hashId) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    if (!engine || size == 0) return 0;
    if (data[0] & 1) Fuzz_verify(engine, data + 1, size - 1);
    else Fuzz_import(engine, data + 1, size - 1);
    return 0;
}
