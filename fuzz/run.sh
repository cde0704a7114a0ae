#!/usr/bin/env bash
# Builds the fuzz targets (clang's libFuzzer with ASan and UBSan) into
# build-fuzz/ and runs them one after the other, each for up to SECONDS
# (default 60) and, when FUZZ_RUNS is set, up to that many executions.
# FUZZ_TIMEOUT (default 10) is the seconds one input may take before it counts
# as a hang; a long run beside other work may raise it, since a process that
# gets no CPU for a while looks hung to the fuzzer's wall clock.
# New inputs go to build-fuzz/corpus/<target>/, the seeds of fuzz/seeds/ are
# only read; a failing input is kept in build-fuzz/crashes/<target>/.
# Prints one line per target and fails when any target found a fault.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift $(($# > 0 ? 1 : 0))
build=build-fuzz

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DHALVORA_FUZZ=ON >/dev/null
fi
cmake --build "$build" -j2 >/dev/null

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=0
printf '%-14s %12s %8s %8s  %s\n' target executions seconds corpus result
for target in "${targets[@]}"; do
  corpus=$build/corpus/$target crashes=$build/crashes/$target log=$build/logs/$target.log
  mkdir -p "$corpus" "$crashes" "$build/logs"
  result=clean
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" -timeout="${FUZZ_TIMEOUT:-10}" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$crashes/" \
    "$corpus" "fuzz/seeds/$target" >"$log" 2>&1 || { result="FAULT (see $log)"; failed=1; }
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
  size=$(find "$corpus" -type f | wc -l)
  printf '%-14s %12s %8s %8s  %s\n' "$target" "${runs:-?}" "${time:-?}" "$size" "$result"
done
exit "$failed"
