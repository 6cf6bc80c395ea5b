#!/bin/sh
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz, then runs
# them (tools/fuzz_run.sh: as many at once as there are cores), each for
# SECONDS (default 30) from its seeds in fuzz/corpus/<name>. Fails when a
# target has no seeds or finds a fault; its log and the input that shows it
# are left in build-fuzz/runs/<target>/.
#   sh tools/fuzz.sh [SECONDS] [TARGET...]
# New inputs a run finds go to build-fuzz/runs/<target>/corpus, never into
# the committed seeds. QU_JOBS caps the parallel build jobs.
set -e
cd "$(dirname "$0")/.."
sh tools/deps.sh
seconds=${1:-30}
[ $# -gt 0 ] && shift
dir=build-fuzz
CC=${QU_FUZZ_CC:-clang} CXX=${QU_FUZZ_CXX:-clang++} cmake -S . -B "$dir" -DQU_FUZZ=ON \
  -DQU_BUILD_TESTS=OFF -DQU_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j "${QU_JOBS:-$(nproc)}" --target fuzz_targets

sh tools/fuzz_run.sh "$dir" "$seconds" "$@"
