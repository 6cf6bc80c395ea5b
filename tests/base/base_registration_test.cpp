// The basic services every engine registers are found through the engine and
// reached through its dispatch.
#include <gtest/gtest.h>

#include "base/charset/charset_registry.h"
#include "base/hash/hash_service.h"
#include "base/text/text_utils.h"
#include "base/unicode/unicode_data.h"
#include "core/type/type_registry.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {

using BaseRegistration = EngineTest;

// Ties each service's numeric type id to its dispatch slot and its type record, so that a swapped
// slot or a missing registration shows up with the id in the failure message.
TEST_F(BaseRegistration, DispatchedServicesAreRegisteredAndCompleted) {
    struct Case {
        uint32_t id;
        ServiceSlot slot;
        const TypeRecord* record;
    } cases[] = {
        {36, kSlotCharsetRegistry, &CharsetRegistry_typeRecord},
        {96, kSlotUnicodeData, &UnicodeData_typeRecord},
        {55, kSlotTextUtils, &TextUtils_typeRecord},
        {60, kSlotHashService, &HashService_typeRecord},
    };
    for (const Case& c : cases) {
        EXPECT_NE(TypeRegistry_find(engine, c.id), nullptr) << c.id;
        EXPECT_EQ(TypeRegistry_getRecord(engine, c.id), c.record) << c.id;
        // Compares addresses, not contents: the slot must hold the very table its record
        // publishes, as kSlotTextUtils must for the record found under id 55.
        EXPECT_EQ(EngineCore_dispatch(engine)->tables[c.slot], c.record->publicTable) << c.id;
    }
}

}  // namespace qu::test
