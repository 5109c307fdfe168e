#!/usr/bin/env bash
# Runs one fuzz target for its share of the test command's fuzz budget:
#   fuzz_for.sh SECONDS FUZZER CORPUS      (SECONDS may have decimals, e.g. 1.7)
# libFuzzer counts -max_total_time in whole seconds and stops only once more than
# that has passed, so a target given one second runs for two. Here the fuzzer is
# asked to stop when SECONDS have passed, with SIGUSR1, on which libFuzzer ends its
# run normally (a fault found before then still fails the test); -max_total_time
# stays as the bound should the request come too early. SIGUSR1 is ignored until
# libFuzzer has installed its own handler, so an early request cannot kill it.
set -u
secs=$1
fuzzer=$2
corpus=$3
case "$secs" in '' | *[!0-9.]* | *.*.*) echo "fuzz_for.sh: bad number of seconds: $secs" >&2; exit 2 ;; esac
whole=${secs%.*}
# The target's own files go to a folder of this run's, removed when it ends: a run
# stopped on request ends without the target's clean-up.
work=$(mktemp -d "${TMPDIR:-/tmp}/vek-fuzz-run.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
trap '' USR1
TMPDIR=$work "$fuzzer" -max_total_time=$((${whole:-0} + 1)) -rss_limit_mb=4096 -print_final_stats=0 "$corpus" &
pid=$!
(sleep "$secs" && kill -USR1 "$pid") >/dev/null 2>&1 &
timer=$!
wait "$pid"
rc=$?
kill "$timer" 2>/dev/null
exit "$rc"
