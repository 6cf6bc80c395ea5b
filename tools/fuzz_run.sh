#!/bin/sh
# Runs built fuzz targets, each for SECONDS from its committed seeds in
# fuzz/corpus/<name> (the target is <name>_fuzz), at most as many at once
# as there are cores (QU_FUZZ_JOBS lowers it). A target without seeds fails
# the run before anything starts: a run from an empty corpus would pass for
# a check it never was. Fails when any target finds a fault; its log and the
# input that shows it are left in DIR/runs/<target>/, and new inputs a run
# finds go to DIR/runs/<target>/corpus, never into the committed seeds.
#   sh tools/fuzz_run.sh DIR SECONDS [TARGET...]
set -e
cd "$(dirname "$0")/.."
dir=$1
seconds=$2
shift 2
targets=""
for target in "$@"; do targets="$targets ${target%_fuzz}_fuzz"; done
if [ -z "$targets" ]; then
  for source in fuzz/*_fuzz.cpp; do targets="$targets $(basename "$source" .cpp)"; done
fi
missing=""
for target in $targets; do
  seeds="fuzz/corpus/${target%_fuzz}"
  if [ ! -d "$seeds" ] || [ -z "$(ls -A "$seeds")" ]; then missing="$missing $seeds"; fi
done
if [ -n "$missing" ]; then
  echo "fuzz targets without seeds:$missing"
  exit 1
fi

jobs=${QU_FUZZ_JOBS:-$(nproc)}
failed=""
running=""
# Waits for the oldest run and reports it (its own names: sh has no locals).
finish() {
  oldest=${running%% *}
  running=${running#"$oldest"}
  running=${running# }
  oldestPid=${oldest%%:*}
  oldestTarget=${oldest#*:}
  if wait "$oldestPid"; then
    echo "$oldestTarget: $(grep -m1 '^stat::number_of_executed_units' "$dir/runs/$oldestTarget/log" | sed 's/.*: *//') runs, no finding"
  else
    echo "$oldestTarget: FAILED (see $dir/runs/$oldestTarget/log)"
    grep -m3 -E 'ERROR|runtime error|SUMMARY|Test unit written' "$dir/runs/$oldestTarget/log" || true
    failed="$failed $oldestTarget"
  fi
}
count=0
for target in $targets; do
  if [ "$count" -ge "$jobs" ]; then
    finish
    count=$((count - 1))
  fi
  run="$dir/runs/$target"
  rm -rf "$run"
  mkdir -p "$run/corpus"
  "$dir/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/" "$run/corpus" "fuzz/corpus/${target%_fuzz}" >"$run/log" 2>&1 &
  running="${running:+$running }$!:$target"
  count=$((count + 1))
done
while [ -n "$running" ]; do finish; done
if [ -n "$failed" ]; then
  echo "fuzz findings in:$failed"
  exit 1
fi
