/*
 * Holds the TextUtils type record and the order of its function table in place, since callers that
 * reach a function by its slot number would get a different one if an entry moved.
 */
#include <gtest/gtest.h>

#include "base/text/text_utils.h"

namespace qu {
namespace {

TEST(TextUtilsTable, RecordAndSlotOrder) {
    EXPECT_EQ(TextUtils_typeRecord.id, 55u);
    EXPECT_EQ(TextUtils_typeRecord.kind, static_cast<uint32_t>(QU_TYPE_SERVICE));
    EXPECT_EQ(TextUtils_typeRecord.version, 0x01010000u);
    EXPECT_EQ(TextUtils_typeRecord.publicTable, &TextUtils_functions);
    // Viewing the table as an array of pointers lets a slot be checked by number.
    const void* const* slots = reinterpret_cast<const void* const*>(&TextUtils_functions);
    EXPECT_EQ(slots[0], reinterpret_cast<const void*>(&TextUtils_length));
    EXPECT_EQ(slots[13], reinterpret_cast<const void*>(&TextUtils_matchKeyword));
    EXPECT_EQ(slots[23], reinterpret_cast<const void*>(&TextUtils_formatDouble));
    EXPECT_EQ(slots[25], reinterpret_cast<const void*>(&TextUtils_readLine));
    EXPECT_EQ(slots[29], reinterpret_cast<const void*>(&TextUtils_base64Decode));
}

}  // namespace
}  // namespace qu
