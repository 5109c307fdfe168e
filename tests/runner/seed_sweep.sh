#!/usr/bin/env bash
# Looks for test cases that lean on what an earlier case in the same process left
# behind, or on a value nobody set (build the tree first; this is not part of
# scripts/test.sh):
#   bash tests/runner/seed_sweep.sh [-n SEEDS] [-s FIRST] [-j JOBS] [--shards-only|--repeat-only]
#                              [--with-program] [-d DISPLAY] [EXECUTABLE...]
# For each test executable (a name or a path ending in it; default: every one in the
# build's sharded-tests.txt):
# - its shards as the test command deals and orders them (tests/runner/vek_test_runner.cpp)
#   for SEEDS order seeds (default 30; twice as many for the cockpit, flight, frontend
#   and classic library ones). The seeds are FIRST, FIRST + 7919, ... (mod 99999); FIRST
#   is drawn from the clock unless given, and printed;
# - and once the whole executable with --gtest_repeat=2 --gtest_shuffle (each case twice
#   in one process).
# Every process starts as bin/EXECUTABLE from the build folder, the way a developer
# starts it there. The real program's window tests (VekProgram*: each starts the
# program in a process of its own, so their order leaks nothing, and each takes
# minutes) are left out unless --with-program; leaving them out deals
# app_display_tests' other cases differently from the test command. At most JOBS test
# processes (default 4) run at a time, each window test process on an X server of its
# own (Xvfb; with -d, the servers :DISPLAY to :DISPLAY + JOBS - 1, else the first free
# numbers). A failed case prints its seed and the command that runs its shard again in
# the same order; the logs of failed shards stay in BUILD/seed-sweep/. Exit status 1
# when any case failed.
# VEK_BUILD_DIR names the build tree (default build/debug-asan; a relative path is taken
# from the folder the sweep is started in). The sanitizer build reports what it finds.
# A build without sanitizers (say gcc Debug, and one with -ftrivial-auto-var-init=pattern
# so that a local variable nobody set holds the same wrong bytes every time) runs with
# MALLOC_PERTURB_ (default 254, unless the environment sets it): glibc then fills each
# allocation with the byte's complement (1) and each freed block with the byte, so that
# heap memory nobody set also reads the same every time, not what an earlier case left.
set -euo pipefail
CALLER=$PWD
cd "$(dirname "$0")/../.."
ROOT=$PWD
BUILD=$(cd "$CALLER" && realpath "${VEK_BUILD_DIR:-$ROOT/build/debug-asan}")

SEEDS=30
FIRST=""
JOBS=4
MODE=both
WITH_PROGRAM=0
DISPLAY_FIRST=""
EXES=()
while [ $# -gt 0 ]; do
  case "$1" in
    -n) SEEDS="$2"; shift 2;;
    -s) FIRST="$2"; shift 2;;
    -j) JOBS="$2"; shift 2;;
    --shards-only) MODE=shards; shift;;
    --repeat-only) MODE=repeat; shift;;
    --with-program) WITH_PROGRAM=1; shift;;
    -d) DISPLAY_FIRST="$2"; shift 2;;
    -h|--help) sed -n '2,31p' "$0"; exit 0;;
    -*) echo "unknown option $1" >&2; exit 2;;
    *) EXES+=("${1##*/}"); shift;;
  esac
done
[ -x "$BUILD/bin/vek_test_runner" ] || { echo "no test build in $BUILD: build it first (cmake --preset debug-asan)" >&2; exit 2; }
SANITIZED=0
grep -q '^VEK_SANITIZE:BOOL=ON$' "$BUILD/CMakeCache.txt" 2>/dev/null && SANITIZED=1
[ ${#EXES[@]} -gt 0 ] || mapfile -t EXES < "$BUILD/sharded-tests.txt"
if [ -z "$FIRST" ]; then FIRST=$(( $(date +%s%N | cut -c1-16 | sed 's/^0*//') % 99999 + 1 )); fi

# The test command's environment (scripts/test.sh).
ICD=$(ls /usr/share/vulkan/icd.d/lvp_icd*.json 2>/dev/null | head -n 1 || true)
if [ -n "$ICD" ]; then export VK_ICD_FILENAMES="$ICD" VK_DRIVER_FILES="$ICD"; fi
export LSAN_OPTIONS="suppressions=$ROOT/tests/lsan.supp:print_suppressions=0"
# Beside the test command's options: a pointer a case leaves on its own stack frame is
# reported where a later case reads it, whatever the stack held by then.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_release_to_os_interval_ms=-1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
if [ "$SANITIZED" = 0 ]; then export MALLOC_PERTURB_="${MALLOC_PERTURB_:-254}"; fi
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"

OUT=$BUILD/seed-sweep/run-$$

mkdir -p "$OUT"
cd "$BUILD"

# One X server per job; a window test process holds one by a lock on its file.
XVFB_PIDS=()
cleanup() { for p in "${XVFB_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
: > "$OUT/displays"
for j in $(seq "$JOBS"); do
  if [ -n "$DISPLAY_FIRST" ]; then
    num=$(( DISPLAY_FIRST + j - 1 ))
    Xvfb ":$num" -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null &
    pid=$!
    for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$num" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$num" ] || { echo "no X server on :$num" >&2; exit 2; }
  else
    exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp -noreset 2>/dev/null & echo "pid $!"; wait)
    read -r _ pid <&3
    read -r num <&3
    exec 3<&-
  fi
  XVFB_PIDS+=("$pid")
  echo ":$num" >> "$OUT/displays"
  : > "$OUT/display$num.lock"
done

seed_list() { # count
  local i
  for i in $(seq 0 $(( $1 - 1 ))); do echo $(( (FIRST - 1 + i * 7919) % 99999 + 1 )); done
}
seeds_for() { # exe
  case "$1" in
    game_cockpit_tests|game_flight_tests|game_frontend_tests|ravik_tests) seed_list $(( SEEDS * 2 ));;
    *) seed_list "$SEEDS";;
  esac
}
cases_of() { # exe: the cases in listing order, as the runner lists them
  local filter='*'
  [ "$WITH_PROGRAM" = 1 ] || filter='-VekProgram*'
  "bin/$1" --gtest_list_tests --gtest_filter="$filter" | awk '/^[^ ]/{s=$1} /^  [^ ]/{print s $1}'
}

# The work: "shard SEED EXE INDEX" and "repeat SEED EXE" lines.
WORK=$OUT/work
: > "$WORK"
how="sanitizers"
[ "$SANITIZED" = 1 ] || how="no sanitizers, MALLOC_PERTURB_=$MALLOC_PERTURB_"
echo "seed sweep of $BUILD ($how): first seed $FIRST, $SEEDS seeds ($(( SEEDS * 2 )) for cockpit, flight, frontend, ravik), $JOBS jobs"
for exe in "${EXES[@]}"; do
  [ -x "bin/$exe" ] || { echo "no such test executable: $exe" >&2; exit 2; }
  cases_of "$exe" > "$OUT/$exe.cases"
  n=0
  if [ "$MODE" != repeat ]; then
    for seed in $(seeds_for "$exe"); do
      dir=$OUT/seed$seed
      if [ ! -d "$dir" ]; then
        mkdir -p "$dir"
        cp "$OUT/displays" "$dir/displays"
        # The runner locks displayN.lock in its batch folder: every seed's folder
        # points at the same lock files, so no two processes share a server.
        for l in "$OUT"/display*.lock; do ln -s "$l" "$dir/${l##*/}"; done
      fi
      mkdir -p "$dir/$exe"
      cp "$OUT/$exe.cases" "$dir/$exe/cases"
      shards=$(VEK_TEST_BATCH_DIR=$dir VEK_TEST_SEED=$seed bin/vek_test_runner --shards "bin/$exe")
      for k in $(seq 0 $(( shards - 1 ))); do echo "shard $seed $exe $k" >> "$WORK"; n=$((n + 1)); done
    done
  fi
  [ "$MODE" = shards ] || { echo "repeat $FIRST $exe" >> "$WORK"; n=$((n + 1)); }
  echo "  $exe: $(wc -l < "$OUT/$exe.cases") cases, $n processes"
done

# One piece of work; prints a line per failure and leaves its log.
work() { # kind seed exe [index]
  local kind=$1 seed=$2 exe=$3 index=${4:-}
  if [ "$kind" = shard ]; then
    local dir=$OUT/seed$seed
    VEK_TEST_BATCH_DIR=$dir VEK_TEST_SEED=$seed bin/vek_test_runner --run-shard "bin/$exe" "$index"
    local log=$dir/$exe/shard$index.log rc
    rc=$(cat "$dir/$exe/shard$index.rc")
    if [ "$rc" = 0 ] && ! grep -q '^\[  FAILED  \]' "$log"; then rm -f "$log"; return 0; fi
    # The failed cases, else the one the process ended in, else the last one: the
    # runner reports each from the shard's log with the command that repeats the shard.
    local names
    names=$(grep -oP '^\[  FAILED  \] \K[^ ]+(?= \()' "$log" | sort -u || true)
    [ -n "$names" ] || names=$(grep -oP '^\[ RUN      \] \K.*' "$log" | tail -n 1 || true)
    echo "FAILED: $exe seed $seed shard $index (status $rc), log $log"
    local c
    for c in $names; do
      VEK_TEST_BATCH_DIR=$dir VEK_TEST_SEED=$seed bin/vek_test_runner "bin/$exe" --gtest_filter="$c" \
        | grep -E '^(vek_test_runner|  bin/|\[  FAILED)|Failure$|ERROR: |runtime error|^SUMMARY' | sed 's/^/  /' || true
    done
  else
    local log=$OUT/repeat-$exe.log filter='*' fd display="" d
    [ "$WITH_PROGRAM" = 1 ] || filter='-VekProgram*'
    if [[ "$exe" == *_display_tests ]]; then
      # Waits for a free X server.
      while [ -z "$display" ]; do
        while read -r d; do
          exec {fd}>>"$OUT/display${d#:}.lock"
          if flock -n "$fd"; then display=$d; break; fi
          exec {fd}>&-
        done < "$OUT/displays"
        [ -n "$display" ] || sleep 1
      done
    fi
    local cmd=("bin/$exe" "--gtest_filter=$filter" --gtest_repeat=2 --gtest_shuffle "--gtest_random_seed=$seed")
    if DISPLAY=$display "${cmd[@]}" > "$log" 2>&1; then rm -f "$log"
    else
      echo "FAILED: $exe twice in one process (status $?), log $log"
      grep -E '^\[  FAILED  \]' "$log" | sort -u | sed 's/^/  /' || true
      echo "  again: ${cmd[*]}"
    fi
    [ -z "$display" ] || exec {fd}>&-
  fi
}
export -f work
export OUT WITH_PROGRAM

# Display processes first (the longest), then the rest, the largest executables first.
{ grep ' [a-z0-9_]*_display_tests' "$WORK" || true; grep -v ' [a-z0-9_]*_display_tests' "$WORK" || true; } \
  | xargs -P "$JOBS" -L 1 bash -c 'work "$@"' work | tee "$OUT/failures"
if [ -s "$OUT/failures" ]; then
  echo "seed sweep: FAILED (first seed $FIRST; $OUT/failures)"
  exit 1
fi
echo "seed sweep: every case passed (first seed $FIRST)"
