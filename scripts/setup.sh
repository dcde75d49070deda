#!/usr/bin/env bash
# Installs what building and testing stepwise needs on a Debian machine, and only what is
# missing: the host and cross compilers, Wine with its 32-bit part, the X server and tools the
# end-to-end tests drive, the test and benchmark libraries, the peer disassemblers, clang with
# its fuzzing runtime, and LLVM's assembler. Runs as root, or through sudo. Safe to run again.
set -euo pipefail

packages=(
  cmake make g++ binutils python3
  g++-mingw-w64-i686
  wine wine32:i386
  xvfb xdotool x11-utils
  googletest libgtest-dev libbenchmark-dev
  libzydis-dev libcapstone-dev
  clang llvm lld libclang-rt-14-dev
)

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "setup: needs root (or sudo) to install packages" >&2
  exit 1
fi

installed() {
  [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

if ! command -v dpkg >/dev/null 2>&1 || ! command -v apt-get >/dev/null 2>&1; then
  echo "setup: this script knows Debian's apt only; install by hand: ${packages[*]}" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${as_root[@]}" dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  installed "$package" || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything needed is installed"
  exit 0
fi

log=$(mktemp /tmp/stepwise-setup.XXXXXX.log)
export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]} (log: $log)"
if ! "${as_root[@]}" apt-get update -q >"$log" 2>&1; then
  tail -n 20 "$log" >&2
  echo "setup: apt-get update failed" >&2
  exit 1
fi
# The clang runtime that carries libFuzzer goes by the version of clang.
if [[ " ${missing[*]} " == *" libclang-rt-14-dev "* ]] &&
   ! apt-cache show libclang-rt-14-dev >/dev/null 2>&1; then
  missing=("${missing[@]/libclang-rt-14-dev/libclang-rt-dev}")
fi
if ! "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
     -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \
     "${missing[@]}" >>"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "setup: apt-get install failed" >&2
  exit 1
fi
echo "setup: done"
