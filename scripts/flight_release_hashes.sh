#!/usr/bin/env bash
# Builds the flight scenario tool (and only the libraries it needs) in the release
# preset and checks that every scenario gives the same world hash there as in the
# sanitizer build: the flight must compute the same values at every optimisation level.
# Run by the test command after the sanitizer build; exits non-zero on a difference.
set -euo pipefail
cd "$(dirname "$0")/.."

SAN=build/debug-asan/bin/flight_scenario
REL=build/release/bin/flight_scenario
FRAMES=300

cmake --preset release >/dev/null
cmake --build build/release --target flight_scenario -j"$(nproc)"

passed=0
failed=0
for scenario in $("$SAN" --list); do
  san=$("$SAN" --scenario "$scenario" --frames "$FRAMES" | tail -n 1)
  rel=$("$REL" --scenario "$scenario" --frames "$FRAMES" | tail -n 1)
  if [ "$san" = "$rel" ] && [ -n "$san" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "flight scenario $scenario: sanitizer build '$san', release build '$rel'"
  fi
done
echo "flight scenario release hashes: $passed alike, $failed different"
[ "$failed" -eq 0 ]
