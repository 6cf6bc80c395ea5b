// What the RSA functions need of a generator before they draw from it.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// True when the generator is a Fortuna generator that received enough
// entropy, made ready when it was not yet; else false with
// QU_ERR_INVALID_ARGUMENT (none, or another kind) or QU_ERR_INVALID_STATE
// (too little entropy).
bool CryptoRandom_prepare(EngineCore* engine, RandomGenerator* generator);

}  // namespace qu
