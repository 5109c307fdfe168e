#!/usr/bin/env bash
# Launcher of every GoogleTest executable (CTest runs each registered test case
# as `test-runner.sh EXE --gtest_filter=Suite.Case ...`).
#
# Plain runs (no VEK_TEST_BATCH_DIR): the test case runs alone in its own
# process, exactly as asked.
#
# Batch runs (scripts/test.sh sets VEK_TEST_BATCH_DIR): starting a sanitizer
# process costs far more than most test cases, so the cases of each executable
# are split into shards and each shard runs once, in one process; the launcher
# of a case then reports that case's own result and output from the shard's log.
# A case whose shard never reached it (the process died earlier) runs alone. A
# shard process that fails after its cases passed (a leak report at exit, a
# crash in tear-down) fails every case of the shard: nothing is ever run again
# to get a pass.
#
#   test-runner.sh --run-shard EXE INDEX   run one shard (used by scripts/test.sh)
#   test-runner.sh --shards EXE            print the shard count of EXE
set -uo pipefail

SHARD_SIZE="${VEK_TEST_SHARD_SIZE:-24}"
SHARD_TIMEOUT="${VEK_TEST_SHARD_TIMEOUT:-900}"

batch_dir_of() { echo "$VEK_TEST_BATCH_DIR/$(basename "$1")"; }

# The executable's cases in listing order, one full name per line (cached).
list_cases() {
  local exe="$1" dir; dir=$(batch_dir_of "$exe")
  mkdir -p "$dir"
  (
    flock 9
    if [ ! -s "$dir/cases" ]; then
      "$exe" --gtest_list_tests 2>/dev/null | awk '
        /^[^ ]/ { suite = $1; next }
        /^  [^ ]/ { print suite $1 }' > "$dir/cases.tmp" && mv "$dir/cases.tmp" "$dir/cases"
    fi
  ) 9>"$dir/cases.lock"
  cat "$dir/cases"
}

shard_count() {
  local n; n=$(list_cases "$1" | wc -l)
  echo $(( n == 0 ? 1 : (n + SHARD_SIZE - 1) / SHARD_SIZE ))
}

# Takes a free display of the run (scripts/test.sh starts one X server per
# core and lists them in $VEK_TEST_BATCH_DIR/displays), holding it on fd 8.
take_display() {
  local list="$VEK_TEST_BATCH_DIR/displays" d
  [ -s "$list" ] || return 0
  while true; do
    while read -r d; do
      exec 8>"$VEK_TEST_BATCH_DIR/display${d#:}.lock"
      if flock -n 8; then export DISPLAY="$d"; return 0; fi
      exec 8>&-
    done < "$list"
    sleep 0.2
  done
}

# Runs shard INDEX of EXE once (later callers find it done).
run_shard() {
  local exe="$1" index="$2" dir shards filter
  dir=$(batch_dir_of "$exe")
  shards=$(shard_count "$exe")
  (
    flock 9
    [ -f "$dir/shard$index.rc" ] && exit 0
    filter=$(list_cases "$exe" | awk -v n="$shards" -v k="$index" '(NR - 1) % n == k' | paste -sd: -)
    if [ -n "$filter" ]; then
      case "$(basename "$exe")" in *_display_tests) take_display;; esac
      timeout -k 10 "$SHARD_TIMEOUT" "$exe" --gtest_filter="$filter" --gtest_also_run_disabled_tests \
        > "$dir/shard$index.log" 2>&1
      echo $? > "$dir/shard$index.rc"
    else
      : > "$dir/shard$index.log"; echo 0 > "$dir/shard$index.rc"
    fi
  ) 9>"$dir/shard$index.lock"
}

if [ "${1:-}" = "--run-shard" ]; then run_shard "$2" "$3"; exit 0; fi
if [ "${1:-}" = "--shards" ]; then shard_count "$2"; exit 0; fi

exe="$1"; shift
case " $* " in *" --gtest_list_tests"*) exec "$exe" "$@";; esac
[ -n "${VEK_TEST_BATCH_DIR:-}" ] || exec "$exe" "$@"
case_name=""
for a in "$@"; do case "$a" in --gtest_filter=*) case_name="${a#--gtest_filter=}";; esac; done
case "$case_name" in ""|*[*?:]*|-*) exec "$exe" "$@";; esac

# Few processes per case: this runs once for every case of the suite.
dir=$(batch_dir_of "$exe")
[ -s "$dir/cases" ] || list_cases "$exe" > /dev/null
read -r index total < <(awk -v c="$case_name" '$0 == c && i == "" { i = NR - 1 } END { print (i == "" ? -1 : i), NR }' "$dir/cases")
[ "$index" -ge 0 ] || exec "$exe" "$@"
shards=$(( total == 0 ? 1 : (total + SHARD_SIZE - 1) / SHARD_SIZE ))
shard=$(( index % shards ))
[ -f "$dir/shard$shard.rc" ] || run_shard "$exe" "$shard"
log="$dir/shard$shard.log"
read -r rc < "$dir/shard$shard.rc"

# The case's own lines, from its RUN line to its result line, then one word:
# ok, skipped, failed, died (RUN without a result) or absent (never ran).
mapfile -t section < <(awk -v c="$case_name" '
  $0 == "[ RUN      ] " c { on = 1 }
  on { print }
  on && index($0, "[       OK ] " c " (") == 1 { r = "ok"; exit }
  on && index($0, "[  SKIPPED ] " c " (") == 1 { r = "skipped"; exit }
  on && index($0, "[  FAILED  ] " c " (") == 1 { r = "failed"; exit }
  END { print (r != "" ? r : (on ? "died" : "absent")) }' "$log")
result="${section[${#section[@]}-1]}"
unset 'section[${#section[@]}-1]'
case "$result" in
  absent)
    if [ "$rc" -ne 0 ]; then
      echo "test-runner: the shard process ended (status $rc) before this case ran; running it alone"
    fi
    exec "$exe" "$@";;
  ok|skipped)
    printf '%s\n' "${section[@]}"
    # A failed case or a crash explains a failed status; a status that nothing
    # explains came after the last case (a leak report, a crash in tear-down).
    if [ "$rc" -ne 0 ] && ! grep -q '^\[  FAILED  \]' "$log" && grep -q '^\[==========\] .* ran\.' "$log"; then
      echo "test-runner: this case passed, but its shard process ($(basename "$exe"), shard $shard) failed with status $rc after it; the end of the shard's output:"
      awk '/^\[==========\] .* ran\./ { tail = 1 } tail { print }' "$log" | tail -n 60
      exit 1
    fi
    exit 0;;
  failed)
    printf '%s\n' "${section[@]}"; exit 1;;
  *)
    # The process died inside this case (sanitizer report, abort, time-out).
    printf '%s\n' "${section[@]}"
    echo "test-runner: the process ended inside this case (status $rc)"
    exit 1;;
esac
