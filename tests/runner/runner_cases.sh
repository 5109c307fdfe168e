#!/usr/bin/env bash
# Checks how the test launcher reports cases from a shard's log: passed,
# failed, skipped, died inside a case, never reached, failed after its cases.
# usage: runner_cases.sh RUNNER
set -u
RUNNER="$1"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export VEK_TEST_BATCH_DIR="$work/batch"
mkdir -p "$VEK_TEST_BATCH_DIR/fake_tests"
printf '#!/bin/sh\necho "ALONE $*"\n' > "$work/fake_tests"; chmod +x "$work/fake_tests"
printf 'S.a\nS.b\nS.c\n' > "$VEK_TEST_BATCH_DIR/fake_tests/cases"
failures=0
expect() { # LOG RC CASE WANT_STATUS WANT_TEXT
  printf "$1" > "$VEK_TEST_BATCH_DIR/fake_tests/shard0.log"
  echo "$2" > "$VEK_TEST_BATCH_DIR/fake_tests/shard0.rc"
  out=$("$RUNNER" "$work/fake_tests" "--gtest_filter=$3" --gtest_also_run_disabled_tests); st=$?
  if [ "$st" -ne "$4" ] || ! grep -qF -- "$5" <<<"$out"; then
    echo "FAIL: case $3 gave status $st, wanted $4 and '$5'; output:"; echo "$out"; failures=$((failures + 1))
  fi
}
ok='[ RUN      ] S.a\n[       OK ] S.a (1 ms)\n'
died="$ok"'[ RUN      ] S.b\nAddressSanitizer: boom\n'
expect "$died" 1 S.a 0 '[       OK ] S.a'
expect "$died" 1 S.b 1 'ended inside this case'
expect "$died" 1 S.c 0 'ALONE --gtest_filter=S.c'
all="$ok"'[ RUN      ] S.b\n[       OK ] S.b (1 ms)\n[ RUN      ] S.c\n[       OK ] S.c (1 ms)\n[==========] 3 tests from 1 test suite ran. (3 ms total)\n[  PASSED  ] 3 tests.\n'
expect "$all" 0 S.b 0 '[       OK ] S.b'
expect "$all"'LeakSanitizer: detected memory leaks\n' 1 S.b 1 'LeakSanitizer'
mixed="$ok"'[ RUN      ] S.b\n[  FAILED  ] S.b (1 ms)\n[ RUN      ] S.c\n[  SKIPPED ] S.c (1 ms)\n[==========] 3 tests from 1 test suite ran. (3 ms total)\n[  FAILED  ] 1 test, listed below:\n'
expect "$mixed" 1 S.a 0 '[       OK ] S.a'
expect "$mixed" 1 S.b 1 '[  FAILED  ] S.b'
expect "$mixed" 1 S.c 0 '[  SKIPPED ] S.c'
# Without a batch folder every case runs alone.
out=$(env -u VEK_TEST_BATCH_DIR "$RUNNER" "$work/fake_tests" --gtest_filter=S.a)
grep -qF 'ALONE --gtest_filter=S.a' <<<"$out" || { echo "FAIL: plain run did not run the case alone"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "all runner cases pass"
exit "$failures"
