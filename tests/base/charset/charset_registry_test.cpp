#include <gtest/gtest.h>

#include "base/charset/charset_registry.h"

namespace qu {
namespace {

TEST(CharsetRegistry, ById) {
    for (int32_t bad : {0, -1, 13, INT32_MIN}) EXPECT_EQ(CharsetRegistry_byId(nullptr, bad), nullptr) << bad;
    for (int32_t id = 1; id <= 12; ++id) {
        const CharsetCodec* c = CharsetRegistry_byId(nullptr, id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->id, uint64_t(id));
        EXPECT_EQ(CharsetRegistry_byName(nullptr, c->name), c);
    }
}

TEST(CharsetRegistry, ByNameIsExact) {
    const struct {
        const char* name;
        int id;
    } cases[] = {{"UTF-8", 5},     {"utf-8", 0},     {"UTF-8Y", 6},      {"US-ASCII", 1}, {"ISO-8859-15", 3},
                 {"windows-1252", 4}, {"Windows-1252", 0}, {"UTF-16", 7}, {"UTF-32LE", 12}, {"UTF-8 ", 0},
                 {"", 0}};
    for (const auto& c : cases) {
        const CharsetCodec* codec = CharsetRegistry_byName(nullptr, c.name);
        EXPECT_EQ(codec ? int(codec->id) : 0, c.id) << c.name;
    }
    EXPECT_EQ(CharsetRegistry_byName(nullptr, nullptr), nullptr);
}

TEST(CharsetRegistry, UnitSizes) {
    const uint32_t sizes[] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 4, 4, 4};
    for (int32_t id = 1; id <= 12; ++id) EXPECT_EQ(CharsetRegistry_byId(nullptr, id)->unitSize(), sizes[id - 1]);
}

}  // namespace
}  // namespace qu
