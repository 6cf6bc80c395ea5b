// The crypto service against the same LibTomCrypt calls made directly, in
// one run on one thread: SHA-256, AES-128 ECB blocks, RSA-2048 signing and
// verification (PKCS #1 v1.5, SHA-256). The service adds argument checks,
// not copies: the ratio (direct time / service time) should stay near 1.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "base/crypto/crypto_library.h"
#include "base/crypto/crypto_service.h"
#include "core/engine/engine_core.h"

namespace {

using namespace qu;

// Each crypto operation is measured three ways: through the service, through direct LibTomCrypt
// calls, and as a pair run in turns by Pair_run. All of them share one Fixture, built on first
// use, which holds the input data, the keys, a digest and its signature. Its constructor runs in
// dependency order: the random generator has to be ready before the RSA key is generated, and the
// digest and key must exist before the signature is made. The benchmarks fetch the fixture before
// their loops, so this setup is never timed.
struct Fixture {
    EngineCore* engine = EngineCore_create(nullptr, nullptr, nullptr);
    RandomGenerator* generator = nullptr;
    RsaKey* key = nullptr;
    AesKey* aes = nullptr;
    // The expanded key for the direct AES calls, beside the service's own AesKey.
    symmetric_key schedule{};
    std::vector<uint8_t> data = std::vector<uint8_t>(4096);
    uint8_t digest[32] = {};
    // An RSA signature is as long as the modulus: 2048 bits / 8 = 256 bytes.
    uint8_t signature[256] = {};
    int sha256 = find_hash("sha256");

    Fixture() {
        // A fixed byte pattern that wraps modulo 256: index 0 gives 7, index 8 gives 255 and index
        // 9 gives 286 - 256 = 30.
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
        generator = CryptoService_randomCreate(engine, 0);
        CryptoService_randomAddEntropy(engine, generator, nullptr, 32);
        CryptoService_randomReady(engine, generator);
        // The size is given in bytes, so 256 makes a 2048-bit key. 65537 is the public exponent.
        key = CryptoService_rsaGenerateKey(engine, 256, generator, 65537);
        const uint8_t aesKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        aes = CryptoService_aesCreateKey(engine, aesKey, 16);
        // Expands the same 16 key bytes as the service key, so both sides encrypt alike. Zero
        // rounds selects the default for the key length, which is 10 for AES-128.
        rijndael_setup(aesKey, 16, 0, &schedule);
        CryptoService_hash(engine, 2, data.data(), 4096, digest, 32);
        // Looks the hash up again after the service calls and replaces the value from the member
        // initializer. The direct RSA calls pass this index to LibTomCrypt, and find_hash returns
        // -1 for a hash that is not registered.
        sha256 = find_hash("sha256");
        CryptoService_rsaSign(engine, key, digest, 32, 1, nullptr, 2, signature, 256);
    }
    // The RSA key is generated once per process, and all benchmarks work with the same key and
    // data.
    static Fixture& get() {
        static Fixture fixture;
        return fixture;
    }
};

void BM_Sha256_4k_Service(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[32];
    for (auto _ : state) benchmark::DoNotOptimize(CryptoService_hash(f.engine, 2, f.data.data(), 4096, out, 32));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Sha256_4k_Service);

void BM_Sha256_4k_Direct(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[32];
    for (auto _ : state) {
        hash_state h;
        // The state has to be initialized for each message, because sha256_done finishes it. The
        // three calls together match the service's single call.
        sha256_init(&h);
        sha256_process(&h, f.data.data(), 4096);
        sha256_done(&h, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Sha256_4k_Direct);

void BM_Aes128Ecb_4k_Service(benchmark::State& state) {
    Fixture& f = Fixture::get();
    std::vector<uint8_t> out(4096);
    for (auto _ : state) benchmark::DoNotOptimize(CryptoService_aesEncryptEcb(f.engine, f.aes, f.data.data(), 4096, out.data(), 4096));
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Aes128Ecb_4k_Service);

void BM_Aes128Ecb_4k_Direct(benchmark::State& state) {
    Fixture& f = Fixture::get();
    std::vector<uint8_t> out(4096);
    for (auto _ : state) {
        // The LibTomCrypt function encrypts one 16-byte block, so 4096 bytes take 256 calls. ECB
        // blocks do not depend on each other, so no state passes between calls except the
        // read-only schedule.
        for (size_t at = 0; at < 4096; at += 16) rijndael_ecb_encrypt(f.data.data() + at, out.data() + at, &f.schedule);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_Aes128Ecb_4k_Direct);

void BM_Rsa2048Sign_Service(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[256];
    for (auto _ : state) benchmark::DoNotOptimize(CryptoService_rsaSign(f.engine, f.key, f.digest, 32, 1, nullptr, 2, out, 256));
}
BENCHMARK(BM_Rsa2048Sign_Service)->Unit(benchmark::kMicrosecond);

void BM_Rsa2048Sign_Direct(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[256];
    for (auto _ : state) {
        // In and out parameter: the buffer size goes in and the signature length comes back, so it
        // is set afresh for each call.
        unsigned long length = sizeof out;
        // PKCS #1 v1.5 signing pads without random bytes, so the generator argument is null and
        // the salt length of 8 has no effect. The key is taken from inside the service's RsaKey,
        // so both sides sign with the same numbers.
        benchmark::DoNotOptimize(rsa_sign_hash_ex(f.digest, 32, out, &length, LTC_PKCS_1_V1_5, nullptr, 0, f.sha256, 8, &f.key->key));
    }
}
BENCHMARK(BM_Rsa2048Sign_Direct)->Unit(benchmark::kMicrosecond);

void BM_Rsa2048Verify_Service(benchmark::State& state) {
    Fixture& f = Fixture::get();
    // The signature was made by the constructor from this same digest and key, so the loop
    // measures a full, matching verification.
    for (auto _ : state) benchmark::DoNotOptimize(CryptoService_rsaVerify(f.engine, f.key, f.signature, 256, f.digest, 32, 1, 2));
}
BENCHMARK(BM_Rsa2048Verify_Service)->Unit(benchmark::kMicrosecond);

void BM_Rsa2048Verify_Direct(benchmark::State& state) {
    Fixture& f = Fixture::get();
    for (auto _ : state) {
        // LibTomCrypt reports validity here, separately from the function's return code, so the
        // flag is cleared before each call.
        int valid = 0;
        rsa_verify_hash_ex(f.signature, 256, f.digest, 32, LTC_PKCS_1_V1_5, f.sha256, 8, &valid, &f.key->key);
        benchmark::DoNotOptimize(valid);
    }
}
BENCHMARK(BM_Rsa2048Verify_Direct)->Unit(benchmark::kMicrosecond);

// The same two calls in alternation, so that the load of a shared machine
// falls on both alike: the counter is direct time / service time.
template <class Service, class Direct>
void Pair_run(benchmark::State& state, Service service, Direct direct) {
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration that is only default-initialized would start with an
    // indeterminate count.
    std::chrono::duration<double> serviceTime{}, directTime{};
    bool serviceFirst = true;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        // The order flips after each iteration, so an advantage of running second, such as data
        // already in the cache, goes to both sides equally.
        serviceFirst ? service() : direct();
        const auto t1 = Clock::now();
        serviceFirst ? direct() : service();
        const auto t2 = Clock::now();
        // The middle time stamp ends the first call and starts the second. With the service first,
        // t0 to t1 is its share; with the direct call first, its share is t1 to t2.
        serviceTime += serviceFirst ? t1 - t0 : t2 - t1;
        directTime += serviceFirst ? t2 - t1 : t1 - t0;
        serviceFirst = !serviceFirst;
    }
    // A ratio of totals, not a mean of ratios. If the direct calls take 9 ms in all and the
    // service calls 10 ms, the counter shows 0.9. The benchmark's own time per iteration covers
    // both calls and the clock reads.
    state.counters["direct/service"] = directTime.count() / serviceTime.count();
}

// Both lambdas write to the same buffer, so neither side gains from where its output lies in
// memory.
void BM_Ratio_Sha256_4k(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[32];
    Pair_run(
        state, [&] { benchmark::DoNotOptimize(CryptoService_hash(f.engine, 2, f.data.data(), 4096, out, 32)); },
        [&] {
            hash_state h;
            sha256_init(&h);
            sha256_process(&h, f.data.data(), 4096);
            sha256_done(&h, out);
            benchmark::DoNotOptimize(out);
        });
}
BENCHMARK(BM_Ratio_Sha256_4k);

void BM_Ratio_Aes128Ecb_4k(benchmark::State& state) {
    Fixture& f = Fixture::get();
    std::vector<uint8_t> out(4096);
    Pair_run(
        state,
        [&] { benchmark::DoNotOptimize(CryptoService_aesEncryptEcb(f.engine, f.aes, f.data.data(), 4096, out.data(), 4096)); },
        [&] {
            for (size_t at = 0; at < 4096; at += 16) rijndael_ecb_encrypt(f.data.data() + at, out.data() + at, &f.schedule);
            benchmark::DoNotOptimize(out.data());
        });
}
BENCHMARK(BM_Ratio_Aes128Ecb_4k);

void BM_Ratio_Rsa2048Sign(benchmark::State& state) {
    Fixture& f = Fixture::get();
    uint8_t out[256];
    Pair_run(
        state, [&] { benchmark::DoNotOptimize(CryptoService_rsaSign(f.engine, f.key, f.digest, 32, 1, nullptr, 2, out, 256)); },
        [&] {
            // Local to the lambda, so each direct call starts with the full buffer size again.
            unsigned long length = sizeof out;
            benchmark::DoNotOptimize(
                rsa_sign_hash_ex(f.digest, 32, out, &length, LTC_PKCS_1_V1_5, nullptr, 0, f.sha256, 8, &f.key->key));
        });
}
BENCHMARK(BM_Ratio_Rsa2048Sign)->Unit(benchmark::kMicrosecond);

void BM_Ratio_Rsa2048Verify(benchmark::State& state) {
    Fixture& f = Fixture::get();
    Pair_run(
        state, [&] { benchmark::DoNotOptimize(CryptoService_rsaVerify(f.engine, f.key, f.signature, 256, f.digest, 32, 1, 2)); },
        [&] {
            // Cleared for each call, as in the separate direct benchmark, so no result carries
            // over from the previous pair.
            int valid = 0;
            rsa_verify_hash_ex(f.signature, 256, f.digest, 32, LTC_PKCS_1_V1_5, f.sha256, 8, &valid, &f.key->key);
            benchmark::DoNotOptimize(valid);
        });
}
BENCHMARK(BM_Ratio_Rsa2048Verify)->Unit(benchmark::kMicrosecond);

}  // namespace
