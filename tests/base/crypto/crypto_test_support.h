// Helpers of the crypto tests: the service's table, a temporary directory
// for the command-line oracles (openssl, python3; each found by CMake and
// skipped without it), bytes in and out of files, and memory functions that
// check that a chosen block is zeroed when it is freed.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include "peer_support.h"
#include <vector>

#include "base/crypto/crypto_service.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {

using Bytes = std::vector<uint8_t>;

inline const CryptoServiceFunctions& crypto() { return CryptoService_functions; }

inline Bytes Bytes_random(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

inline Bytes Bytes_fromHex(const std::string& hex) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string Bytes_toHex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return hex;
}

struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/qu-crypto-XXXXXX";
        if (mkdtemp(name)) path = name;
    }
    ~TempDir() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

inline void File_write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes File_read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs an oracle command built from fixed text and temporary paths.
inline bool Oracle_run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

inline const std::string kOpenssl = QU_OPENSSL_PROGRAM;
#define QU_NEEDS_OPENSSL() QU_SKIP_WITHOUT(QU_OPENSSL_PROGRAM, "openssl")
inline const std::string kPython = QU_PYTHON_PROGRAM;
#define QU_NEEDS_PYTHON() QU_SKIP_WITHOUT(QU_PYTHON_PROGRAM, "python3")

// Memory whose free reports whether the watched block was all zero.
struct WipeWatch {
    static inline void* watched = nullptr;
    static inline int watchedFrees = 0;
    static inline int dirtyFrees = 0;
    static void free(void* block) {
        if (block && block == watched) {
            ++watchedFrees;
            const auto* bytes = static_cast<const uint8_t*>(block);
            for (size_t i = 0, n = malloc_usable_size(block); i < n; ++i)
                if (bytes[i] != 0) {
                    ++dirtyFrees;
                    break;
                }
            watched = nullptr;
        }
        CountingMemory::free(block);
    }
    static inline const MemoryFunctions functions = {1, 0, CountingMemory::allocateZeroed, WipeWatch::free,
                                                      CountingMemory::allocate, CountingMemory::reallocate,
                                                      CountingMemory::blockSize};
};

// An engine and a generator seeded from the system source.
class CryptoTest : public EngineTest {
protected:
    RandomGenerator* seeded() {
        RandomGenerator* generator = crypto().randomCreate(engine, QU_CRYPTO_RANDOM_FORTUNA);
        EXPECT_NE(generator, nullptr);
        EXPECT_TRUE(crypto().randomAddEntropy(engine, generator, nullptr, 32));
        EXPECT_TRUE(crypto().randomReady(engine, generator));
        return generator;
    }
};

}  // namespace qu::test
