// Seed and rounds of the seeded random tests; FUZZ_SEED and FUZZ_ROUNDS in
// the environment make a different or longer run by hand.
#pragma once

#include <cstdint>
#include <cstdlib>

namespace qu::test {

inline uint32_t Fuzz_setting(const char* name, uint32_t fallback) {
    const char* value = std::getenv(name);
    return value ? uint32_t(std::strtoul(value, nullptr, 10)) : fallback;
}

}  // namespace qu::test
