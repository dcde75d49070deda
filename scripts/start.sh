#!/usr/bin/env bash
# Starts stepwise on the bundled sample program: installs what is missing, builds the win32
# flavour, and runs stepwise.exe under Wine in the sample's folder with sample.exe on its command
# line. Words given to this script are stepwise's options and go before the program, for example
# `bash scripts/start.sh --no-pause -c "bp 401000"`. No X display is needed; the Wine prefix is a
# private one under build/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build build/win32 -j "$(nproc 2>/dev/null || echo 2)" --target stepwise sample >/dev/null

export WINEPREFIX="$root/build/wineprefix"
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "start: preparing the Wine prefix $WINEPREFIX (once)" >&2
  wineboot -i >/dev/null 2>&1
fi

cd build/win32/samples
exec wine ../src/stepwise.exe "$@" sample.exe
