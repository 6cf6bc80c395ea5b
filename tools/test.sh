#!/bin/sh
# Builds the library, its tests and benchmarks, and runs every test.
# QU_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize instead, without the benchmarks; QU_TSAN=1 builds with
# ThreadSanitizer into build-tsan and fails on any report. QU_JOBS caps the
# parallel build and test jobs (default: every core).
# The plain build turns compiler warnings into errors. QU_REQUIRE_PEERS=1
# (as CI runs it) makes a missing peer or oracle of the tests a configure
# error instead of tests that skip.
# Tests and benchmarks are switched on explicitly: the example script
# configures the same build directory with them off.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
dir=build
flags="-DQU_BUILD_TESTS=ON -DQU_BUILD_BENCH=ON -DQU_WARNINGS_AS_ERRORS=ON"
if [ "${QU_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags="-DQU_BUILD_TESTS=ON -DQU_BUILD_BENCH=OFF -DQU_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
elif [ "${QU_TSAN:-0}" = 1 ]; then
  dir=build-tsan
  flags="-DQU_BUILD_TESTS=ON -DQU_BUILD_BENCH=OFF -DQU_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo"
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
fi
if [ "${QU_REQUIRE_PEERS:-0}" = 1 ]; then flags="$flags -DQU_REQUIRE_PEERS=ON"; else flags="$flags -DQU_REQUIRE_PEERS=OFF"; fi
cmake -S . -B "$dir" $flags >/dev/null
jobs=${QU_JOBS:-$(nproc)}
cmake --build "$dir" -j "$jobs"
cd "$dir"
ctest --output-on-failure --no-tests=error -j "$jobs"
