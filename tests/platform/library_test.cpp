/*
 * Checks that the directory lookup gives an absolute path without a trailing slash, and that
 * failures show in the return value.
 */
#include "platform/platform.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace qu::platform;

TEST(Library, DirectoryOfOwnCode) {
    char dir[4096];
    ASSERT_TRUE(Library_directoryOf(reinterpret_cast<const void*>(&Library_directoryOf), dir, sizeof dir));
    EXPECT_EQ(dir[0], '/');
    EXPECT_NE(dir[std::strlen(dir) - 1], '/');
    // Room for one character plus the terminator, so the lookup must fail rather than cut the path
    // short.
    char tiny[2];
    EXPECT_FALSE(Library_directoryOf(reinterpret_cast<const void*>(&Library_directoryOf), tiny, sizeof tiny));
}

TEST(Library, RefusesEmptyAndMissing) {
    EXPECT_EQ(Library_open(""), nullptr);
    EXPECT_EQ(Library_open(nullptr), nullptr);
    EXPECT_EQ(Library_open("/nonexistent/libnothing.so"), nullptr);
    EXPECT_FALSE(Library_close(nullptr));
}
