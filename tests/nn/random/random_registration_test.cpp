// Engines made for callers register the random-number service with the
// module types and reach it by id.
#include <gtest/gtest.h>

#include "library/engine_create.h"
#include "core/type/type_registry.h"
#include "tests/nn/counting_allocator.h"
#include "nn/random/random_service.h"

namespace qu::test {

// A fresh engine, counted from after the shared numeric test engine, whose
// blocks stay for the whole run of this program.
TEST(RandomRegistration, FoundByIdWithItsPublicTable) {
    CountingAllocator counter;
    const int64_t bytes = CountingMemory::liveBytes.load();
    EngineCore* engine = EngineCore_create(&CountingMemory::functions, nullptr, nullptr);
    ASSERT_NE(engine, nullptr);
    ASSERT_TRUE(Engine_registerModuleTypes(engine));
    ASSERT_NE(TypeRegistry_find(engine, 73), nullptr);
    auto* functions = static_cast<const RandomServiceFunctions*>(TypeRegistry_getFunctionTable(engine, 73));
    ASSERT_EQ(functions, &kRandomServiceFunctions);
    RandomState state;
    functions->seed(engine, &state, 0);
    EXPECT_EQ(functions->next(engine, &state), 0x75BF966008E7F6EBull);
    EngineCore_destroy(engine);
    EXPECT_EQ(counter.live(), 0);
    EXPECT_EQ(CountingMemory::liveBytes.load(), bytes);
}

}  // namespace qu::test
