#!/bin/sh
# Builds the library, its tests and benchmarks, and runs every test.
# QU_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize instead.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
dir=build
flags=""
if [ "${QU_SANITIZE:-0}" = 1 ]; then
  dir=build-sanitize
  flags="-DQU_SANITIZE=ON -DQU_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug"
fi
cmake -S . -B "$dir" $flags >/dev/null
cmake --build "$dir" -j "$(nproc)"
cd "$dir"
ctest --output-on-failure -j "$(nproc)"
