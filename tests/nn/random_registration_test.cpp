// Engines made for callers register the random-number service with the
// module types and reach it by id.
#include <gtest/gtest.h>

#include "core/engine_create.h"
#include "core/type_registry.h"
#include "nn/random_service.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {

using RandomRegistration = EngineTest;

TEST_F(RandomRegistration, FoundByIdWithItsPublicTable) {
    ASSERT_TRUE(Engine_registerModuleTypes(engine));
    ASSERT_NE(TypeRegistry_find(engine, 73), nullptr);
    auto* functions = static_cast<const RandomServiceFunctions*>(TypeRegistry_getFunctionTable(engine, 73));
    ASSERT_EQ(functions, &kRandomServiceFunctions);
    RandomState state;
    functions->seed(engine, &state, 0);
    EXPECT_EQ(functions->next(engine, &state), 0x75BF966008E7F6EBull);
}

}  // namespace qu::test
