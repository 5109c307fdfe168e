#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs the whole test
# suite (unit tests, window and GPU tests under a private Xvfb on Mesa's CPU
# Vulkan driver, and a short run of every fuzz target).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

# ccache keeps its objects in the user's cache folder; paths are relative to the
# checkout, so a fresh clone reuses what an earlier build compiled.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"

cmake --preset debug-asan >/dev/null
cmake --build build/debug-asan -j"$(nproc)"

# The outside KTX2 reader (npm package pinned by its lock file) in the build tree;
# reinstalled only when the lock file changed, so an installed copy works offline.
KTX_PARSE=build/debug-asan/tools/ktx-parse
if command -v npm >/dev/null 2>&1 &&
   { [ ! -f "$KTX_PARSE/node_modules/ktx-parse/package.json" ] ||
     ! cmp -s tests/tools/ktx-parse/package-lock.json "$KTX_PARSE/package-lock.json"; }; then
  mkdir -p "$KTX_PARSE"
  cp tests/tools/ktx-parse/package.json tests/tools/ktx-parse/package-lock.json "$KTX_PARSE/"
  (cd "$KTX_PARSE" && npm ci --no-audit --no-fund --loglevel=error) ||
    echo "warning: could not install ktx-parse; the outside KTX2 reader test will fail"
fi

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
# Everything that needs no display (the fuzz targets share one fixed budget of
# wall time), then the window and GPU tests one at a time. No test is ever run
# twice: a test that fails once fails the run.
ctest -j"$(nproc)" --output-on-failure -LE display "$@"
ctest -j"$(nproc)" --output-on-failure -L display "$@"
