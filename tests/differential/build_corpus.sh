#!/usr/bin/env bash
# Compiles the differential test's corpus of SIMD code: corpus/*.c at -O2 with MinGW GCC and
# clang (both 32-bit Windows targets) for SSE4.2, AVX2 and AVX-512, and at -O3 for two recent
# processors (whose tuning also brings the long NOPs with several 66 bytes), into the folder
# given (default build/corpus). Prints the PE files written.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../build/corpus}
mkdir -p "$out"
# clang links with lld against MinGW's runtime libraries.
libgcc=$(dirname "$(i686-w64-mingw32-gcc -print-libgcc-file-name)")
declare -A flags=([sse42]="-msse4.2" [avx2]="-mavx2 -mfma -mbmi -mbmi2 -mpopcnt -mlzcnt -mf16c"
                  [avx512]="-mavx512f -mavx512bw -mavx512vl -mavx512dq -mavx512cd"
                  [icelake]="-O3 -march=icelake-client" [alderlake]="-O3 -march=alderlake")
for src in "$here"/corpus/*.c; do
  name=$(basename "$src" .c)
  for set in sse42 avx2 avx512 icelake alderlake; do
    i686-w64-mingw32-gcc -O2 ${flags[$set]} -o "$out/$name-gcc-$set.exe" "$src" -lm
    echo "$out/$name-gcc-$set.exe"
    if clang --target=i686-w64-windows-gnu -fuse-ld=lld -L"$libgcc" -O2 ${flags[$set]} \
         -o "$out/$name-clang-$set.exe" "$src" 2>"$out/clang.log"; then
      echo "$out/$name-clang-$set.exe"
    else
      echo "clang for $set failed (see $out/clang.log)" >&2
    fi
  done
done
