#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer build and runs the whole test
# suite (unit tests, window and GPU tests under a private Xvfb on Mesa's CPU
# Vulkan driver, and a short run of every fuzz target).
# VEK_JOBS caps the build and test processes (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

# Each step's start, in seconds since the run began (where the time goes).
RUN_START=$SECONDS
step() { echo "== test.sh +$((SECONDS - RUN_START))s: $*"; }

# The order of the cases: the shards are dealt and shuffled by one seed per run
# (tests/runner/vek_test_runner.cpp), so a case that leans on what an earlier case
# left behind fails. A failure names its seed, and that seed gives the same order again.
VEK_TEST_SEED="${VEK_TEST_SEED:-$(( $(date +%s%N | cut -c1-16 | sed 's/^0*//') % 99999 + 1 ))}"
if ! [[ "$VEK_TEST_SEED" =~ ^[1-9][0-9]{0,4}$ ]]; then
  echo "VEK_TEST_SEED must be a number from 1 to 99999" >&2
  exit 2
fi
export VEK_TEST_SEED
echo "== test.sh: case order seed $VEK_TEST_SEED (VEK_TEST_SEED=$VEK_TEST_SEED bash scripts/test.sh runs the same order)"

step "packages"
bash scripts/install-deps.sh

# ccache keeps its objects in the user's cache folder; paths are relative to the
# checkout, so a fresh clone reuses what an earlier build compiled.
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"

step "configure"
cmake --preset debug-asan >/dev/null
step "build"
cmake --build build/debug-asan -j"${VEK_JOBS:-$(nproc)}"

# The outside KTX2 reader and glTF validator (npm packages pinned by their lock file) in
# the build tree, installed through the user's cache folder (scripts/npm_tool.sh).
step "outside tools"
# shellcheck source=scripts/npm_tool.sh
. scripts/npm_tool.sh
if ! vek_npm_tool tests/tools/ktx-parse build/debug-asan/tools/ktx-parse ktx-parse/package.json; then
  echo "warning: could not install ktx-parse and gltf-validator; the outside reader tests will fail"
fi

# Only the CPU driver, so results do not depend on the machine's GPU.
ICD=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
if [ -n "$ICD" ]; then
  export VK_ICD_FILENAMES="$ICD"
  export VK_DRIVER_FILES="$ICD"
fi
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# The allocator keeps the pages it has freed instead of handing them back to the system
# every few seconds: the driver's and the program's per-frame buffers otherwise fault
# their pages in again and again (a tenth of a whole-program test's time). Detection
# is the same; only the processes' resident memory stays at its peak.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_release_to_os_interval_ms=-1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

JOBS=${VEK_JOBS:-$(nproc)}

# Private X servers for the window tests, one per core: the display tests of
# one process share a server, and processes never share one. -noreset: a server
# that resets when its last client leaves refuses a program started right after the
# previous one quit ("x11 not available").
#
# Xvfb reports no refresh rate (the program then paces its frames at 60 Hz, with a
# warning); each server here is given a display mode of 30 Hz through RandR, so the
# programs under test pace their frames to the display's measured rate (in a still
# room some 37 pictures a second, the frontend's clock waking the loop between
# refreshes, instead of 57). On the CPU's Vulkan driver every picture is composed
# whole on the CPU, and the whole-program cases spend most of the run doing that: a
# still room on the large screen costs 1.0 core instead of 1.4. What the cases sample
# is the same at any rate. A server whose mode cannot be set keeps its own (a warning;
# the tests hold at 60 Hz too).
step "X servers"
XVFB_PIDS=()
DISPLAYS=()
BACKGROUND_PIDS=()
cleanup() {
  for p in "${BACKGROUND_PIDS[@]}"; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
}
trap cleanup EXIT
# start_xvfb WIDTH HEIGHT: starts a server with a screen of that size at 30 Hz; its
# display goes to XVFB_DISPLAY.
start_xvfb() {
  local w=$1 h=$2 pid num
  exec 3< <(Xvfb -displayfd 1 -screen 0 "${w}x${h}x24" -nolisten tcp -noreset 2>/dev/null & echo "pid $!"; wait)
  read -r _ pid <&3
  read -r num <&3
  exec 3<&-
  XVFB_PIDS+=("$pid")
  XVFB_DISPLAY=":$num"
  # A mode of the screen's size whose pixel clock gives 30 Hz: (w + 100) x (h + 100)
  # pixels a frame, 30 frames a second.
  local clock
  clock=$(awk -v w="$w" -v h="$h" 'BEGIN { printf "%.4f", (w + 100) * (h + 100) * 30 / 1000000 }')
  if ! { DISPLAY=$XVFB_DISPLAY xrandr --newmode "${w}x${h}_30" "$clock" "$w" $((w + 20)) $((w + 60)) $((w + 100)) \
           "$h" $((h + 20)) $((h + 60)) $((h + 100)) &&
         DISPLAY=$XVFB_DISPLAY xrandr --addmode screen "${w}x${h}_30" &&
         DISPLAY=$XVFB_DISPLAY xrandr --output screen --mode "${w}x${h}_30"; } >/dev/null 2>&1; then
    echo "warning: the X server $XVFB_DISPLAY keeps its own display mode (no 30 Hz)"
  fi
}
for _ in $(seq "$JOBS"); do
  start_xvfb 1920 1080
  DISPLAYS+=("$XVFB_DISPLAY")
done
export DISPLAY="${DISPLAYS[0]}"

# The fuzz targets share one minute of wall time, split evenly (in tenths of a
# second, at least half a second each).
FUZZ_TARGETS=$(ls tests/fuzz/*_fuzz.cpp | wc -l)
ROUNDS=$(( (FUZZ_TARGETS + JOBS - 1) / JOBS ))
FUZZ_TENTHS=$(( ROUNDS > 0 ? 600 / ROUNDS : 600 ))
FUZZ_TENTHS=$(( FUZZ_TENTHS > 5 ? FUZZ_TENTHS : 5 ))
export VEK_FUZZ_SECONDS="$((FUZZ_TENTHS / 10)).$((FUZZ_TENTHS % 10))"

# The flight scenarios give the same world hashes in the release build. The check
# builds its release tool and runs beside the tests (its compiles and runs fill the
# cores the test processes leave idle); the run waits for it before CTest.
step "release flight hashes (beside the tests)"
HASH_LOG=$(mktemp)
bash scripts/flight_release_hashes.sh > "$HASH_LOG" 2>&1 &
HASH_PID=$!
BACKGROUND_PIDS+=("$HASH_PID")
# hash_result: waits for the check, shows its output and fails the run when it failed.
hash_result() {
  local rc=0
  wait "$HASH_PID" || rc=$?
  cat "$HASH_LOG"
  rm -f "$HASH_LOG"
  if [ "$rc" -ne 0 ]; then
    echo "the release flight hash check FAILED (exit status $rc)"
    exit 1
  fi
}

cd build/debug-asan
if [ $# -eq 0 ]; then
  # The whole suite: each test executable runs in shards of cases, one process
  # per shard, as many at a time as there are cores (display shards first, they
  # are the longest); CTest then reports every case by name from the shards'
  # logs. See tests/runner/vek_test_runner.cpp.
  export VEK_TEST_BATCH_DIR="$PWD/test-batch/run-$$"
  rm -rf test-batch
  mkdir -p "$VEK_TEST_BATCH_DIR"
  printf '%s\n' "${DISPLAYS[@]}" > "$VEK_TEST_BATCH_DIR/displays"
  # The real program's window tests once more on a smaller screen (1024x768; the
  # servers above are 1920x1080), each case in its own process on its own X server:
  # what they sample must hold at any window size (920x690 here, 1296x972 there). The
  # CPU driver composes every frame whole, so its time goes with the window's pixels:
  # a still room costs 0.8 of a core here (1.2 on a 1280x1024 screen, 1.4 on the large
  # one). One case at a time (each runs the whole program under the sanitizers on the
  # CPU's Vulkan driver, and several at once stretch each to many minutes), beside the
  # test shards. The two first missions flown from registration to quitting run on the
  # large screen only: on this one their rooms' places and clicks are the room walks'
  # (every room of both editions), and the flight's remastered and classic pictures
  # are drawn there by the VEK98 battle cases; each of the two costs minutes of the
  # two-core run.
  step "test shards, and beside them the program window tests on a 1024x768 screen"
  SMALL_CASES=()
  while read -r c; do SMALL_CASES+=("$c"); done < <(bin/app_display_tests --gtest_list_tests \
    --gtest_filter='VekProgram*:-VekProgramPlay.ANewPilotFlies*' | awk '/^[^ ]/{s=$1} /^  /{print s $1}')
  SMALL_RUNS=()
  for c in "${SMALL_CASES[@]}"; do
    start_xvfb 1024 768
    SMALL_RUNS+=("$XVFB_DISPLAY" "$c")
  done
  SMALL_OUT="$VEK_TEST_BATCH_DIR/1024x768.out"
  printf '%s %s\n' "${SMALL_RUNS[@]}" | LOGS="$VEK_TEST_BATCH_DIR" xargs -P 1 -n 2 sh -c \
    'if env -u VEK_TEST_BATCH_DIR DISPLAY="$0" bin/app_display_tests --gtest_filter="$1" > "$LOGS/1024x768-$1.log" 2>&1
     then echo "1024x768 screen: $1 passed"
     else cat "$LOGS/1024x768-$1.log"; echo "1024x768 screen: $1 FAILED"; exit 255; fi' > "$SMALL_OUT" 2>&1 &
  SMALL_PID=$!
  BACKGROUND_PIDS+=("$SMALL_PID")

  RUNNER=bin/vek_test_runner
  # Only the executables whose cases CTest reports through the runner (the others,
  # such as the ThreadSanitizer one, CTest runs itself: never twice).
  SHARDED=$(sed 's#^#bin/#' sharded-tests.txt)
  # shellcheck disable=SC2086
  for exe in $(ls -S $SHARDED | grep '_display_tests$') $(ls -S $SHARDED | grep -v '_display_tests$'); do
    for k in $(seq 0 $(( $("$RUNNER" --shards "$exe") - 1 ))); do echo "$exe $k"; done
  done | xargs -P "$JOBS" -n 2 "$RUNNER" --run-shard

  step "the shards have ended; waiting for the 1024x768 screen's cases"
  small_rc=0
  wait "$SMALL_PID" || small_rc=$?
  cat "$SMALL_OUT"
  if [ "$small_rc" -ne 0 ]; then
    echo "the program window tests on the 1024x768 screen FAILED"
    exit 1
  fi
fi
step "waiting for the release flight hash check"
hash_result
# Every case is reported by name; no test is ever run twice: a test that fails
# once fails the run.
step "ctest (all but display)"
ctest -j"$JOBS" --output-on-failure -LE display "$@"
step "ctest (display)"
ctest -j"$JOBS" --output-on-failure -L display "$@"
step "done"
