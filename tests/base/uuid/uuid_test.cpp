// UUIDs: the SplitMix64 reference draws, the text layout, per-engine
// sequences, and no duplicate among many threads sharing one engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/uuid/uuid.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {
namespace {

using UuidBytes = std::array<uint8_t, 16>;

// Also checks that Uuid_format returns the buffer it was given. The conversion to std::string
// relies on the terminating zero, so kUuidTextSize has to leave room for it behind the 36
// characters.
std::string text(const UuidBytes& uuid) {
    char buffer[kUuidTextSize];
    EXPECT_EQ(Uuid_format(nullptr, uuid.data(), buffer), buffer);
    return buffer;
}

class UuidTest : public EngineTest {
protected:
    UuidBytes next(EngineCore* e = nullptr) {
        UuidBytes uuid{};
        Uuid_generate(e ? e : engine, uuid.data());
        return uuid;
    }
    // Reaches the engine's own generator through the registry, so that a test can set or read it.
    UuidState* state() { return static_cast<UuidState*>(TypeRegistry_find(engine, kUuidTypeId)); }
};

}  // namespace

TEST_F(UuidTest, SplitMix64FromStateZero) {
    UuidBytes uuid;
    Uuid_fromGenerator(0, uuid.data());
    uint64_t first;
    std::memcpy(&first, uuid.data(), 8);
    // The mask drops bits 52 to 55, the high half of byte 6 on a little-endian host, where the
    // version digit replaces random bits. The drawn byte 0x20 becomes 0x40, seen as "40e2" in the
    // text.
    EXPECT_EQ(first & ~(uint64_t(0xF0) << 48), 0xE220A8397B1DCDAFull & ~(uint64_t(0xF0) << 48));
    EXPECT_EQ(text(uuid), "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
    ASSERT_NE(state(), nullptr);
    state()->generator = 0;
    EXPECT_EQ(text(next()), "afcd1d7b-39a8-40e2-b465-b9a16a9e786e");
    // One UUID takes two 64-bit draws, and each draw advances the state by the same constant.
    EXPECT_EQ(state()->generator, 2 * 0x9E3779B97F4A7C15ull);
}

TEST_F(UuidTest, TextLayout) {
    UuidBytes counting;
    // Counting bytes show that the text follows memory order, with no field swapped.
    for (uint8_t i = 0; i < 16; ++i) counting[i] = i;
    EXPECT_EQ(text(counting), "00010203-0405-0607-0809-0a0b0c0d0e0f");
    for (int i = 0; i < 200; ++i) {
        const std::string t = text(next());
        ASSERT_EQ(t.size(), 36u);
        // Character 14 opens the third group and holds version 4. Character 19 opens the fourth,
        // where the top bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(t[14], '4');
        EXPECT_NE(std::string("89ab").find(t[19]), std::string::npos) << t;
    }
}

TEST_F(UuidTest, EnginesAndCallsDrawDifferentValues) {
    EngineCore* other = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    const UuidBytes a = next(), b = next(), c = next(other);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(b, c);
    EngineCore_destroy(other);
}

TEST_F(UuidTest, SeedingCompletesTheClockAndThreadServicesFirst) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, kUuidTypeId);
    ASSERT_NE(record, nullptr);
    std::vector<uint32_t> required;
    for (const TypeDependency* d = record->requires_; d; d = d->next) required.push_back(d->typeId);
    // Sorted so that the order of the dependency list doesn't matter.
    std::sort(required.begin(), required.end());
    EXPECT_EQ(required, (std::vector<uint32_t>{56, 57}));
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, kUuidTypeId), &Uuid_functions);
}

TEST(UuidWithoutItsType, AnEngineWithoutTheTypeGivesTheNilUuid) {
    // Answering nullptr for an offered record keeps that type out of the engine; the others pass
    // unchanged.
    const TypeRegistrationHook leaveOut = [](EngineCore*, const TypeRecord* offered, bool, void*) {
        return offered->id == kUuidTypeId ? nullptr : offered;
    };
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, leaveOut, nullptr);
    ASSERT_NE(engine, nullptr);
    UuidBytes uuid;
    // A non-zero fill proves that the nil UUID is written and not merely left over.
    uuid.fill(0x55);
    Uuid_generate(engine, uuid.data());
    EXPECT_EQ(uuid, UuidBytes{});
    EngineCore_destroy(engine);
}

TEST_F(UuidTest, ConcurrentThreadsNeverShareAUuid) {
    constexpr int kThreads = 16, kEach = 100000;
    ASSERT_NE(state(), nullptr);  // completed before the threads race for it
    std::vector<UuidBytes> all(size_t(kThreads) * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this, &all, t] {
            // Each thread fills its own stretch of the vector, so the generator is the only thing
            // they contend for.
            for (int i = 0; i < kEach; ++i) Uuid_generate(engine, all[size_t(t) * kEach + i].data());
        });
    for (std::thread& thread : threads) thread.join();
    // Sorting brings equal values side by side, whichever threads drew them.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace qu::test
