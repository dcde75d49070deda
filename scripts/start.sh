#!/usr/bin/env bash
# Starts stepwise on the bundled sample program: installs what is missing, builds the win32
# flavour, and runs stepwise.exe under Wine in the sample's folder, so that the open dialog
# shows sample.exe. Needs an X display (DISPLAY); the Wine prefix is a private one under build/.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build build/win32 -j "$(nproc 2>/dev/null || echo 2)" --target stepwise sample >/dev/null

if [ -z "${DISPLAY:-}" ]; then
  echo "start: stepwise shows Windows dialogs and needs an X display; set DISPLAY" >&2
  echo "       (on a machine without one: Xvfb :50 & DISPLAY=:50 bash scripts/start.sh)" >&2
  exit 1
fi

export WINEPREFIX="$root/build/wineprefix"
export WINEARCH=win32
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG="${WINEDEBUG:--all}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "start: preparing the Wine prefix $WINEPREFIX (once)"
  wineboot -i >/dev/null 2>&1
fi

cd build/win32/samples
echo "start: choose sample.exe in the open dialog"
exec wine ../src/stepwise.exe
