#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs the whole test
# suite (unit tests, window and GPU tests under a private Xvfb on Mesa's CPU
# Vulkan driver, and a short run of every fuzz target).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

cmake --preset debug-asan >/dev/null
cmake --build build/debug-asan -j"$(nproc)"

# Only the CPU driver, so results do not depend on the machine's GPU.
ICD=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
if [ -n "$ICD" ]; then
  export VK_ICD_FILENAMES="$ICD"
  export VK_DRIVER_FILES="$ICD"
fi
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

# A private X server for the window tests.
XVFB_PID=""
cleanup() { if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; fi; }
trap cleanup EXIT
exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!"; wait)
read -r _ XVFB_PID <&3
read -r DISPLAY_NUM <&3
export DISPLAY=":$DISPLAY_NUM"

cd build/debug-asan
# Everything that needs no display, then the window and GPU tests. The X server
# under test occasionally refuses a connection outright (seen on Xvfb without any
# load), so a display test that fails is run again, at most twice more; a real
# fault fails every time.
ctest -j"$(nproc)" --output-on-failure -LE display "$@"
ctest -j"$(nproc)" --output-on-failure -L display --repeat until-pass:3 "$@"
