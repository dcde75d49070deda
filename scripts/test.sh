#!/usr/bin/env bash
# Every test of stepwise, layer by layer: the machine's set-up, the host and win32 builds, the
# host tests under CTest (unit, differential, round-trip and peer tests), the fuzz targets for a
# minute each when fuzz/run.sh exists, and the end-to-end scenarios under Wine. Every layer
# runs even when an earlier one failed; the end lists how long each took and which failed, and
# the exit code is non-zero if any did.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root" || exit 1
jobs=$(nproc 2>/dev/null || echo 2)
logs="$root/build/logs"

names=()
results=()
seconds=()

# run_layer NAME COMMAND...: runs one layer, notes its time and result.
run_layer() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS
  "$@"
  local status=$?
  names+=("$name")
  results+=("$status")
  seconds+=($((SECONDS - start)))
  if [ "$status" -eq 0 ]; then
    echo "=== $name: ok ($((SECONDS - start)) s)"
  else
    echo "=== $name: FAILED with status $status ($((SECONDS - start)) s)"
  fi
}

# quietly LOG COMMAND...: runs a command with its output in a log; shows the log's end on
# failure, and the count of compiler warnings either way.
quietly() {
  local log=$1
  shift
  mkdir -p "$logs"
  "$@" >"$log" 2>&1
  local status=$?
  local warnings
  warnings=$(grep -c 'warning:' "$log" || true)
  [ "$warnings" -gt 0 ] && echo "($warnings compiler warnings; see $log)"
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log"
  fi
  return "$status"
}

build() {
  local preset=$1
  quietly "$logs/$preset-configure.log" cmake --preset "$preset" &&
    quietly "$logs/$preset-build.log" cmake --build "build/$preset" -j "$jobs"
}

host_tests() {
  ctest --test-dir build/host --output-on-failure -j "$jobs" --timeout 600 --no-tests=error
}

# A minute for each fuzz target (run.sh splits its total among them).
fuzz() {
  local targets
  targets=$(ls fuzz/*_fuzz.cpp | wc -l)
  bash fuzz/run.sh $((60 * targets))
}

end_to_end() {
  python3 tests/e2e/run_e2e.py --build build/win32
}

# The record by blocks against the single-stepping record, under Wine: the debuggees of
# tests/blockrecord, the C-runtime program of the benchmarks and two of Wine's own console
# programs give the same record files both ways.
block_record() {
  local work="$root/build/blockrecord"
  local wine_programs=/usr/lib/i386-linux-gnu/wine/i386-windows
  mkdir -p "$work" && cp "$wine_programs/hostname.exe" "$wine_programs/attrib.exe" "$work/" &&
    (cd "$work" && WINEPREFIX="$root/build/blockrecord-wineprefix" WINEARCH=win32 WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=" wine "$root/build/win32/tests/blockrecord/blockrecord_diff.exe" \
      "$root"/build/win32/tests/blockrecord/debuggees/*.exe \
      "$root/build/win32/bench/win32/debuggees/crtprogram.exe" hostname.exe attrib.exe)
}

# scripts/start.sh with no X display: the sample runs to its end with its name on the command line.
start_without_display() {
  local out
  out=$(printf 'g\n' | env -u DISPLAY bash scripts/start.sh --batch 2>&1)
  local status=$?
  if [ "$status" -ne 0 ] || ! grep -q "sample: the sum of the squares of 1..10 is    385" <<<"$out"; then
    tail -n 20 <<<"$out"
    return 1
  fi
}

run_layer "setup" bash scripts/setup.sh
run_layer "build host" build host
run_layer "build win32" build win32
run_layer "host tests (ctest)" host_tests
if [ -f fuzz/run.sh ]; then
  run_layer "fuzz (60 s a target)" fuzz
fi
run_layer "end-to-end (Wine)" end_to_end
run_layer "block record (Wine)" block_record
run_layer "start.sh without a display" start_without_display

echo
echo "Layer                      Time    Result"
passed=0
failed=0
for i in "${!names[@]}"; do
  if [ "${results[$i]}" -eq 0 ]; then
    outcome=ok
    passed=$((passed + 1))
  else
    outcome="FAILED (${results[$i]})"
    failed=$((failed + 1))
  fi
  printf '%-26s %5d s  %s\n' "${names[$i]}" "${seconds[$i]}" "$outcome"
done
echo "layers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
