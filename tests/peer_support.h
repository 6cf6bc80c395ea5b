// Outside programs and libraries the tests compare with. The build passes
// each program's path as a macro, empty when it was not found: a test that
// needs one skips, naming it, rather than vanishing from the run (the
// QU_REQUIRE_PEERS build option turns a missing peer into a configure
// error instead).
#pragma once

#include <gtest/gtest.h>

// Skips the calling test when the program's path is empty.
#define QU_SKIP_WITHOUT(path, name) \
    do {                            \
        if (!*(path)) GTEST_SKIP() << name << " was not found"; \
    } while (0)
