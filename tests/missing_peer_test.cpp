// Stands for a test program whose peer library was not found, so that the
// run shows the oracle tests as skipped rather than not at all.
#include <gtest/gtest.h>

TEST(MissingPeer, TheOracleTestsNeedIt) { GTEST_SKIP() << QU_MISSING_PEER << " was not found"; }
