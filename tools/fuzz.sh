#!/bin/sh
# Builds every fuzz target (fuzz/*_fuzz.cpp) with clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer into build-fuzz, then runs
# them all at once, each for SECONDS (default 30) from its seed corpus.
# Fails when any target finds a fault; its log and the input that shows it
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

targets="$*"
if [ -z "$targets" ]; then
  for source in fuzz/*_fuzz.cpp; do targets="$targets $(basename "$source" .cpp)"; done
fi
pids=""
for target in $targets; do
  run="$dir/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  seeds="fuzz/corpus/$target"
  [ -d "$seeds" ] || seeds=""
  "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/" "$run/corpus" $seeds >"$run/log" 2>&1 &
  pids="$pids $!:$target"
done
failed=""
for entry in $pids; do
  pid=${entry%%:*}
  target=${entry#*:}
  if wait "$pid"; then
    echo "$target: $(grep -m1 '^stat::number_of_executed_units' "$dir/runs/$target/log" | sed 's/.*: *//') runs, no finding"
  else
    echo "$target: FAILED (see $dir/runs/$target/log)"
    grep -m3 -E 'ERROR|runtime error|SUMMARY|Test unit written' "$dir/runs/$target/log" || true
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed"
  exit 1
fi
