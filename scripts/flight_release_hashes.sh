#!/usr/bin/env bash
# Builds the flight scenario tool (and only the libraries it needs) in the release
# preset and checks that every scenario gives the same world hash there as in the
# sanitizer build (the kept golden hashes are checked there by the flight tests): the
# flight must compute the same values in every build. Each scenario runs its own length,
# to the end of what it shows (an arrival's jump alone takes some 565 frames). Run by the
# test command after the sanitizer build; exits non-zero on a difference.
set -euo pipefail
cd "$(dirname "$0")/.."

SAN=build/debug-asan/bin/flight_scenario
REL=build/release/bin/flight_scenario
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

cmake --preset release >/dev/null
cmake --build build/release --target flight_scenario -j"${VEK_JOBS:-$(nproc)}"

# The last line of a run is its hash; a run that fails has none (its messages shown).
# last_line NAME COMMAND...: the line goes to $TMP/NAME.
last_line() {
  local name=$1 line
  shift
  line=$("$@" 2>"$TMP/$name.log" | tail -n 1 || true)
  [ "${line#hash }" != "$line" ] || cat "$TMP/$name.log" >&2
  echo "$line" > "$TMP/$name"
}

passed=0
failed=0
for scenario in $("$SAN" --list); do
  for options in "--rate native --edition vek95" "--rate unlocked --edition vek98"; do
    # The two builds' runs side by side (each runs on one core).
    # shellcheck disable=SC2086
    last_line san "$SAN" --scenario "$scenario" $options &
    # shellcheck disable=SC2086
    last_line rel "$REL" --scenario "$scenario" $options
    wait
    san=$(cat "$TMP/san")
    rel=$(cat "$TMP/rel")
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
