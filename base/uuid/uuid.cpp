/*
 * Seeds one 64-bit generator in each engine's state block and turns two successive draws of it
 * into a version-4 UUID. Uuid_initState needs the clock and the thread service, so the type record
 * names both as requirements. Uuid_generate reserves two steps of the generator atomically, and
 * Uuid_fromGenerator computes the bytes from the reserved value alone, touching no shared state.
 */
#include "base/uuid/uuid.h"

#include <atomic>
#include <cstring>

#include "core/engine/engine_core.h"
#include "core/thread/clock.h"
#include "core/thread/thread_service.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

// Process-wide: engines seeded in the same microsecond still differ.
uint64_t gSeedingCounter = 0;

// SplitMix64's output step. Xor-shifts and multiplications by odd constants can be undone, so two
// different inputs never give the same output.
uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void putLittleEndian(uint64_t z, uint8_t* out) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(z >> (8 * i));
}

uint64_t Uuid_stateSize() { return sizeof(UuidState); }

const TypeStateDescriptor Uuid_stateDescriptor = {Uuid_stateSize, Uuid_initState, nullptr, nullptr, nullptr};

// Completed first: seeding reads the clock and the calling thread's id.
const TypeDependency Uuid_requiresThreads = {kThreadServiceTypeId, 0, nullptr};
const TypeDependency Uuid_requires = {kClockTypeId, 0, &Uuid_requiresThreads};

}  // namespace

bool Uuid_initState(EngineCore* engine, void* state) {
    const auto* clock = EngineCore_service<ClockFunctions>(engine, kSlotClock);
    const auto* threads = EngineCore_service<ThreadServiceFunctions>(engine, kSlotThreadService);
    const uint64_t t = static_cast<uint64_t>(clock->now(engine));
    // Relaxed order is enough: what matters is that each call gets a different count back.
    const uint64_t c = std::atomic_ref(gSeedingCounter).fetch_add(1, std::memory_order_relaxed);
    const uint64_t id = threads->currentThreadId(nullptr);
    static_cast<UuidState*>(state)->generator = reinterpret_cast<uintptr_t>(state) * 0x5851F42D4C957F2Dull +
                                                (c + t) * 0x0B046976F22528F5ull + id +
                                                reinterpret_cast<uintptr_t>(engine) * 0x685F98A2018FADE9ull;
    return true;
}

void Uuid_fromGenerator(uint64_t generator, uint8_t* uuid) {
    putLittleEndian(mix(generator + kGolden), uuid);
    // The version and variant bits go in after the draw that fills their byte, which would
    // overwrite them. 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    uuid[6] = static_cast<uint8_t>((uuid[6] & 0x0F) | 0x40);
    putLittleEndian(mix(generator + 2 * kGolden), uuid + 8);
    uuid[8] = static_cast<uint8_t>((uuid[8] & 0x3F) | 0x80);
}

void Uuid_generate(EngineCore* engine, uint8_t* uuid) {
    auto* state = static_cast<UuidState*>(TypeRegistry_find(engine, kUuidTypeId));
    if (!state) {
        // Left out of this engine by a registration hook: the nil UUID.
        std::memset(uuid, 0, kUuidSize);
        return;
    }
    // fetch_add returns the old value: starting at G, one call draws at G + 1 and G + 2 steps, the
    // next at G + 3 and G + 4.
    const uint64_t before = std::atomic_ref(state->generator).fetch_add(2 * kGolden, std::memory_order_relaxed);
    Uuid_fromGenerator(before, uuid);
}

char* Uuid_format(EngineCore*, const uint8_t* uuid, char* text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    char* out = text;
    for (uint32_t i = 0; i < kUuidSize; ++i) {
        // Dashes before these bytes give groups of 8-4-4-4-12 digits; with the terminator, text
        // must hold 37 bytes.
        if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
        *out++ = kDigits[uuid[i] >> 4];
        *out++ = kDigits[uuid[i] & 15];
    }
    *out = '\0';
    return text;
}

const UuidFunctions Uuid_functions = {Uuid_generate, Uuid_format};

const TypeRecord Uuid_typeRecord = ClassKit_service(
    kUuidTypeId, &Uuid_functions, {.stateDescriptor = &Uuid_stateDescriptor, .requires_ = &Uuid_requires});

}  // namespace qu
