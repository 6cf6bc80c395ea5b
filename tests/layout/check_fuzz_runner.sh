#!/bin/sh
# The fuzz runner against fake targets in a scratch tree: every target gets
# its committed seed folder, no more run at once than allowed, a target
# without seeds fails the run before any starts, and a finding fails it.
#   sh check_fuzz_runner.sh <tools/fuzz_run.sh>
set -e
runner=$1
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/tools" "$tree/fuzz/corpus" "$tree/build/fuzz" "$tree/state/running"
cp "$runner" "$tree/tools/fuzz_run.sh"
for name in alpha beta gamma; do
  : >"$tree/fuzz/${name}_fuzz.cpp"
  mkdir -p "$tree/fuzz/corpus/$name"
  echo seed >"$tree/fuzz/corpus/$name/seed"
  cat >"$tree/build/fuzz/${name}_fuzz" <<FAKE
#!/bin/sh
state="$tree/state"
for last; do :; done
echo "\$last" >"\$state/seeds.$name"
mkdir "\$state/running/$name"
ls "\$state/running" | wc -l >>"\$state/concurrency"
sleep 0.3
rmdir "\$state/running/$name"
echo "stat::number_of_executed_units: 5"
[ ! -e "\$state/fail.$name" ]
FAKE
  chmod +x "$tree/build/fuzz/${name}_fuzz"
done
fail() { echo "FAIL: $*"; exit 1; }

QU_FUZZ_JOBS=2 sh "$tree/tools/fuzz_run.sh" "$tree/build" 1 >"$tree/out" 2>&1 || { cat "$tree/out"; fail "a clean run failed"; }
for name in alpha beta gamma; do
  [ "$(cat "$tree/state/seeds.$name")" = "fuzz/corpus/$name" ] || fail "$name did not run from fuzz/corpus/$name"
done
most=$(sort -n "$tree/state/concurrency" | tail -1)
[ "$most" -le 2 ] || fail "$most targets ran at once, allowed 2"

touch "$tree/state/fail.beta"
if QU_FUZZ_JOBS=2 sh "$tree/tools/fuzz_run.sh" "$tree/build" 1 beta >"$tree/out" 2>&1; then fail "a finding passed"; fi
grep -q "beta_fuzz: FAILED" "$tree/out" || fail "the finding was not reported"
rm "$tree/state/fail.beta"

rm -r "$tree/fuzz/corpus/gamma"
rm -f "$tree/state/seeds."*
if sh "$tree/tools/fuzz_run.sh" "$tree/build" 1 >"$tree/out" 2>&1; then fail "a target without seeds passed"; fi
grep -q "without seeds: fuzz/corpus/gamma" "$tree/out" || fail "the missing seeds were not named"
[ -z "$(ls "$tree/state" | grep seeds)" ] || fail "targets started although one had no seeds"
echo "fuzz runner: ok"
