#!/usr/bin/env bash
# Builds the flight scenario tool (and only the libraries it needs) in the release
# preset and checks that every scenario gives the same world hash there as in the
# sanitizer build (the kept golden hashes are checked there by the flight tests): the
# flight must compute the same values in every build. Run by the test command after the
# sanitizer build; exits non-zero on a difference.
set -euo pipefail
cd "$(dirname "$0")/.."

SAN=build/debug-asan/bin/flight_scenario
REL=build/release/bin/flight_scenario
FRAMES=300
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT

cmake --preset release >/dev/null
cmake --build build/release --target flight_scenario -j"$(nproc)"

# The last line of a run is its hash; a run that fails has none (its messages shown).
last_line() {
  local line
  line=$("$@" 2>"$LOG" | tail -n 1 || true)
  [ "${line#hash }" != "$line" ] || cat "$LOG" >&2
  echo "$line"
}

passed=0
failed=0
for scenario in $("$SAN" --list); do
  for options in "--rate native --edition vek95" "--rate unlocked --edition vek98"; do
    # shellcheck disable=SC2086
    san=$(last_line "$SAN" --scenario "$scenario" --frames "$FRAMES" $options)
    # shellcheck disable=SC2086
    rel=$(last_line "$REL" --scenario "$scenario" --frames "$FRAMES" $options)
    if [ "$san" = "$rel" ] && [ "${san#hash }" != "$san" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "flight scenario $scenario ($options): sanitizer build '$san', release build '$rel'"
    fi
  done
done
echo "flight scenario release hashes: $passed alike, $failed different"
[ "$failed" -eq 0 ]
