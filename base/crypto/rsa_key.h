// The service's RSA key records: made, checked and released in one place,
// so that every key that enters the service passes the same checks.
#pragma once

#include "base/crypto/crypto_library.h"

namespace qu {

constexpr int kRsaMinimumBits = 1024;
constexpr int kRsaMaximumBits = 4096;

// A zeroed record; its numbers are not made yet. NULL with the error recorded.
RsaKey* RsaKey_allocate(EngineCore* engine);
// Makes the record's eight numbers, all zero; false with the error recorded.
bool RsaKey_initNumbers(EngineCore* engine, RsaKey* key);
// Frees the numbers (when made) and the record, both zeroed first.
void RsaKey_release(EngineCore* engine, RsaKey* key, bool numbersMade);
// A modulus of 1024 to 4096 bits and an odd exponent with 3 <= e < N.
bool RsaKey_isAcceptable(const RsaKey* key);
// Answers the key when acceptable; else releases it and answers NULL with
// QU_ERR_INVALID_ARGUMENT.
RsaKey* RsaKey_admit(EngineCore* engine, RsaKey* key);
inline mp_int* RsaKey_number(void* number) { return static_cast<mp_int*>(number); }
// The byte length k of the modulus.
uint32_t RsaKey_modulusBytes(const RsaKey* key);
bool RsaKey_isPrivate(const RsaKey* key);

}  // namespace qu
