#!/usr/bin/env bash
# Builds the fuzz targets with clang in build/fuzz (libraries instrumented too) and runs each
# for a bounded time: run.sh [total seconds, default 60], split evenly among the targets.
# Exits non-zero when a target crashes; the crash input is left in build/fuzz/crashes/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
total=${1:-60}
build="$root/build/fuzz"
sanitize="-fsanitize=address,undefined -fsanitize=fuzzer-no-link -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g"

mapfile -t targets < <(cd "$root/fuzz" && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz/*_fuzz.cpp" >&2
  exit 1
fi
command -v clang++ >/dev/null || { echo "fuzz: clang++ is missing (scripts/setup.sh)" >&2; exit 1; }

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" >"$build.configure.log" 2>&1 ||
  { tail -n 30 "$build.configure.log" >&2; echo "fuzz: configure failed" >&2; exit 1; }
cmake --build "$build" -j6 --target "${targets[@]}"

per=$(( total / ${#targets[@]} ))
[ "$per" -ge 1 ] || per=1
mkdir -p "$build/crashes"
status=0
for target in "${targets[@]}"; do
  seeds="$root/fuzz/corpus/${target%_fuzz}"
  work="$build/corpus/$target"
  mkdir -p "$work"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "fuzz: $target for $per s"
  if ! "$build/fuzz/$target" -max_total_time="$per" -timeout=10 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" "${args[@]}" \
       >"$build/$target.log" 2>&1; then
    tail -n 40 "$build/$target.log" >&2
    echo "fuzz: $target CRASHED (inputs in $build/crashes/)" >&2
    status=1
  else
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/$target.log" | tail -n 2 || true
  fi
done
exit $status
