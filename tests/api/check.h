/* The C API tests' check: a failed condition is printed with its place and
   counted; main answers 1 when any failed. */
#ifndef QU_TESTS_API_CHECK_H
#define QU_TESTS_API_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(cond)                                                                  \
    do {                                                                             \
        if (!(cond)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

#endif
