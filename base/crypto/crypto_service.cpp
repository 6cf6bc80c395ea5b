#include "base/crypto/crypto_service.h"

namespace qu {

const CryptoServiceFunctions CryptoService_functions = {
    CryptoService_hash,
    CryptoService_hashInit,
    CryptoService_hashUpdate,
    CryptoService_hashFinal,
    CryptoService_randomCreate,
    CryptoService_randomDestroy,
    CryptoService_randomAddEntropy,
    CryptoService_randomReady,
    CryptoService_randomRead,
    CryptoService_rsaGenerateKey,
    CryptoService_rsaFreeKey,
    CryptoService_rsaExportKey,
    CryptoService_rsaImportKey,
    CryptoService_rsaKeyFromPrimes,
    CryptoService_rsaKeyFromModulus,
    CryptoService_rsaSign,
    CryptoService_rsaVerify,
    CryptoService_rsaEncrypt,
    CryptoService_rsaDecrypt,
    CryptoService_aesCreateKey,
    CryptoService_freeKey,
    CryptoService_aesEncryptEcb,
    CryptoService_aesDecryptEcb,
};

// No class table and no per-engine state: the service has no instances.
const TypeRecord CryptoService_typeRecord =
    ClassKit_service(kCryptoServiceTypeId, &CryptoService_functions, {.version = kCryptoServiceVersion});

}  // namespace qu
