#!/bin/bash
# Runs every fuzz target for FUZZ_SECONDS, FUZZ_JOBS of them at once, each on
# one core. New inputs go to build-fuzz/fuzz-corpus/<target>; an input that
# breaks a target is kept as tests/fuzz/corpus/<target>/crash-... (or leak-,
# timeout-, oom-), where the tests replay it. FUZZ_MERGE=1 then adds the new
# inputs that reach code the kept corpus does not to tests/fuzz/corpus.
set -u
cd "$(dirname "$0")/../.."
bin=build-fuzz/tests/fuzz
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-4}
targets=$(cd $bin && ls fuzz_* | sed 's/^fuzz_//')

run() {
  local target=$1
  mkdir -p build-fuzz/fuzz-corpus/$target
  $bin/fuzz_$target -max_total_time=$seconds -timeout=10 -print_final_stats=1 \
    -artifact_prefix=tests/fuzz/corpus/$target/ \
    build-fuzz/fuzz-corpus/$target tests/fuzz/corpus/$target >build-fuzz/fuzz-$target.log 2>&1
  local status=$?
  local runs=$(sed -n 's/^stat::number_of_executed_units: *//p' build-fuzz/fuzz-$target.log)
  local rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' build-fuzz/fuzz-$target.log)
  local reached=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' build-fuzz/fuzz-$target.log | tail -1)
  printf '%-12s %10s runs %7s exec/s  %s\n' "$target" "${runs:-?}" "${rate:-?}" "$reached"
  if [ $status -ne 0 ]; then
    echo "$target: FOUND A FAULT, see build-fuzz/fuzz-$target.log"
    grep -E 'Property broken|ERROR:|runtime error|artifact' build-fuzz/fuzz-$target.log | head -5
  fi
  return $status
}
export -f run
export bin seconds

printf '%s\n' $targets | xargs -P "$jobs" -I{} bash -c 'run {}'
status=$?
if [ "${FUZZ_MERGE:-0}" = 1 ]; then
  for target in $targets; do
    $bin/fuzz_$target -merge=1 tests/fuzz/corpus/$target build-fuzz/fuzz-corpus/$target \
      >/dev/null 2>&1
  done
fi
exit $status
