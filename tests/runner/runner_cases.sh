#!/usr/bin/env bash
# Checks how the test launcher reports cases from a shard's log: passed,
# failed, skipped, died inside a case, never reached, failed after its cases, in a suite
# that failed outside its cases; and how
# an order seed deals the cases to the shards and orders them.
# usage: runner_cases.sh RUNNER
set -u
RUNNER="$1"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
export VEK_TEST_BATCH_DIR="$work/batch"
mkdir -p "$VEK_TEST_BATCH_DIR/fake_tests"
printf '#!/bin/sh\necho "ALONE $*"\n' > "$work/fake_tests"; chmod +x "$work/fake_tests"
printf 'S.a\nS.b\nS.c\nT.c\n' > "$VEK_TEST_BATCH_DIR/fake_tests/cases"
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
# A suite that failed outside its cases fails each of its cases, with the lines after
# its last case.
suite="$ok"'[ RUN      ] S.b\n[       OK ] S.b (1 ms)\nmain.cpp:9: Failure\nthe test suite left a pointer\n[----------] 2 tests from S (2 ms total)\n[ RUN      ] T.c\n[       OK ] T.c (1 ms)\n[==========] 3 tests from 2 test suites ran. (3 ms total)\n[  PASSED  ] 3 tests.\n[  FAILED  ] S: SetUpTestSuite or TearDownTestSuite\n'
expect "$suite" 1 S.a 1 'the test suite left a pointer'
expect "$suite" 1 S.b 1 'its test suite failed outside its cases'
expect "$suite" 1 T.c 0 '[       OK ] T.c'
mixed="$ok"'[ RUN      ] S.b\n[  FAILED  ] S.b (1 ms)\n[ RUN      ] S.c\n[  SKIPPED ] S.c (1 ms)\n[==========] 3 tests from 1 test suite ran. (3 ms total)\n[  FAILED  ] 1 test, listed below:\n'
expect "$mixed" 1 S.a 0 '[       OK ] S.a'
expect "$mixed" 1 S.b 1 '[  FAILED  ] S.b'
expect "$mixed" 1 S.c 0 '[  SKIPPED ] S.c'
# Without a batch folder every case runs alone.
out=$(env -u VEK_TEST_BATCH_DIR "$RUNNER" "$work/fake_tests" --gtest_filter=S.a)
grep -qF 'ALONE --gtest_filter=S.a' <<<"$out" || { echo "FAIL: plain run did not run the case alone"; failures=$((failures + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A failed case names the seed of the run and the command that runs its shard again
# in the same order.
out=$(VEK_TEST_SEED=5 "$RUNNER" "$work/fake_tests" --gtest_filter=S.b); st=$?
[ "$st" -eq 1 ] || fail "failed case under a seed gave status $st"
grep -qF 'order seed 5 (VEK_TEST_SEED)' <<<"$out" || fail "failed case does not name the seed: $out"
grep -qF "$work/fake_tests '--gtest_filter=" <<<"$out" && grep -qF "'--gtest_shuffle' '--gtest_random_seed=5'" <<<"$out" \
  || fail "failed case does not give the command of its shard: $out"
out=$(VEK_TEST_SEED=5 "$RUNNER" "$work/fake_tests" --gtest_filter=S.a)
grep -qF 'order seed' <<<"$out" && fail "a passed case printed the repeat line: $out"
printf "$mixed" > "$VEK_TEST_BATCH_DIR/fake_tests/shard0.log"
out=$(env -u VEK_TEST_SEED "$RUNNER" "$work/fake_tests" --gtest_filter=S.b)
grep -qF 'listing order' <<<"$out" || fail "failed case without a seed does not say it ran in listing order: $out"
grep -qF 'gtest_shuffle' <<<"$out" && fail "a run without a seed was shuffled: $out"

# Dealing: ten cases in shards of four; a fake executable that prints its arguments
# and fails every case of its filter.
cat > "$work/args_tests" <<'FAKE'
#!/bin/sh
for a in "$@"; do echo "ARG $a"; done
for a in "$@"; do
  case "$a" in --gtest_filter=*) for c in $(echo "${a#--gtest_filter=}" | tr ':' ' '); do
    printf '[ RUN      ] %s\n[  FAILED  ] %s (1 ms)\n' "$c" "$c"; done ;; esac
done
exit 1
FAKE
chmod +x "$work/args_tests"
deal() { # SEED BATCH -> the shards' argument lines, one shard a line
  export VEK_TEST_BATCH_DIR="$work/$2"; mkdir -p "$VEK_TEST_BATCH_DIR/args_tests"
  printf 'T.c0\nT.c1\nT.c2\nT.c3\nT.c4\nT.c5\nT.c6\nT.c7\nT.c8\nU.c9\n' > "$VEK_TEST_BATCH_DIR/args_tests/cases"
  local n; n=$(VEK_TEST_SHARD_SIZE=4 "$RUNNER" --shards "$work/args_tests")
  [ "$n" = 3 ] || fail "ten cases in shards of four gave $n shards"
  for k in 0 1 2; do
    VEK_TEST_SEED="$1" VEK_TEST_SHARD_SIZE=4 "$RUNNER" --run-shard "$work/args_tests" "$k"
    grep '^ARG' "$VEK_TEST_BATCH_DIR/args_tests/shard$k.log" | tr '\n' ' '; echo
  done
}
plain=$(deal "" plain)
[ "$(sed -n 1p <<<"$plain")" = "ARG --gtest_filter=T.c0:T.c3:T.c6:U.c9 ARG --gtest_also_run_disabled_tests " ] \
  || fail "without a seed shard 0 is not every third case in listing order: $plain"
filters() { grep -o 'gtest_filter=[^ ]*' <<<"$1"; }
seven=$(deal 7 seven-a)
[ "$seven" = "$(deal 7 seven-b)" ] || fail "the same seed dealt differently"
[ "$(filters "$seven")" != "$(filters "$(deal 8 eight)")" ] || fail "seeds 7 and 8 dealt alike"
[ "$(filters "$seven")" != "$(filters "$plain")" ] || fail "seed 7 dealt in listing order"
[ "$(grep -c "ARG --gtest_shuffle ARG --gtest_random_seed=7 $" <<<"$seven")" = 3 ] \
  || fail "not every shard is shuffled with seed 7: $seven"
dealt=$(grep -o 'gtest_filter=[^ ]*' <<<"$seven" | cut -d= -f2 | tr ':' '\n' | sort | tr '\n' ' ')
[ "$dealt" = "T.c0 T.c1 T.c2 T.c3 T.c4 T.c5 T.c6 T.c7 T.c8 U.c9 " ] || fail "seed 7 did not deal every case once: $dealt"
# A case reports from the shard its seed dealt it to.
shard_of_c9=$(grep -n 'U\.c9' <<<"$seven" | cut -d: -f1)
export VEK_TEST_BATCH_DIR="$work/seven-a"
out=$(VEK_TEST_SEED=7 VEK_TEST_SHARD_SIZE=4 "$RUNNER" "$work/args_tests" --gtest_filter=U.c9)
grep -qF "shard $((shard_of_c9 - 1)) of" <<<"$out" || fail "U.c9 did not report from shard $((shard_of_c9 - 1)): $out"
# Seeds GoogleTest does not take are refused.
for bad in 0 100000 x7; do
  VEK_TEST_SEED=$bad "$RUNNER" --run-shard "$work/args_tests" 0 2>/dev/null; st=$?
  [ "$st" -eq 2 ] || fail "VEK_TEST_SEED=$bad gave status $st"
done
[ "$failures" -eq 0 ] && echo "all runner cases pass"
exit "$failures"
