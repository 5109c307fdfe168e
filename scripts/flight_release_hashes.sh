#!/usr/bin/env bash
# Builds the flight scenario tool (and only the libraries it needs) in the release
# preset and checks that every scenario gives the same world hash there as in the
# sanitizer build (the kept golden hashes are checked there by the flight tests): the
# flight must compute the same values in every build. Each scenario runs its own length,
# to the end of what it shows (an arrival's jump alone takes some 565 frames). The saved
# flight state must be the same bytes too: each scenario's checkpoint file after frame
# 300 (where every scenario flies, its computer craft inside their plans), a recording
# flight's checkpoint file and its run through a checkpoint, and the state images, input
# spool and clip the replay scenarios leave in user storage. Run by
# the test command after the sanitizer build; exits non-zero on a difference.
set -euo pipefail
cd "$(dirname "$0")/.."

SAN=build/debug-asan/bin/flight_scenario
REL=build/release/bin/flight_scenario
CHECKPOINT_AT=300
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

# The two builds' runs side by side (each runs on one core); then their last lines must
# be the same hash. both WHAT ARGS...; the sanitizer run's files go to $TMP/san-*, the
# release run's to $TMP/rel-*: an argument "@OUT@" names that run's own path.
passed=0
failed=0
both() {
  local what=$1
  shift
  rm -rf "$TMP/san-out" "$TMP/rel-out" "$TMP/san-file" "$TMP/rel-file"
  last_line san "$SAN" $(printf '%s\n' "$@" | sed "s|@OUT@|$TMP/san-|") &
  last_line rel "$REL" $(printf '%s\n' "$@" | sed "s|@OUT@|$TMP/rel-|")
  wait
  local san rel
  san=$(cat "$TMP/san")
  rel=$(cat "$TMP/rel")
  if [ "$san" = "$rel" ] && [ "${san#hash }" != "$san" ]; then
    return 0
  fi
  failed=$((failed + 1))
  echo "flight scenario $what: sanitizer build '$san', release build '$rel'"
  return 1
}

# same_files WHAT SAN_PATH REL_PATH: the two builds wrote the same files, byte for byte.
same_files() {
  local what=$1 san=$2 rel=$3 difference
  if [ ! -e "$san" ] || [ ! -e "$rel" ]; then
    failed=$((failed + 1))
    echo "flight scenario $what: no files written"
    return
  fi
  if difference=$(diff -r "$san" "$rel" 2>&1); then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "flight scenario $what: the builds' saved flight states differ:"
    echo "$difference" | head -n 5
    [ -d "$san" ] || cmp -l "$san" "$rel" | head -n 5 || true
  fi
}

for scenario in $("$SAN" --list); do
  for options in "--rate native --edition vek95" "--rate unlocked --edition vek98"; do
    # shellcheck disable=SC2086
    both "$scenario ($options)" --scenario "$scenario" $options && passed=$((passed + 1))
    # The replay scenarios keep no checkpoint; the files they leave are compared below.
    case $scenario in replay-*) continue ;; esac
    # shellcheck disable=SC2086
    if both "$scenario ($options) checkpoint" --scenario "$scenario" $options --checkpoint-at "$CHECKPOINT_AT" \
        --checkpoint-file @OUT@file --stop-at-checkpoint; then
      same_files "$scenario ($options) checkpoint after frame $CHECKPOINT_AT" "$TMP/san-file" "$TMP/rel-file"
    fi
  done
done
# A flight that records and views its recording, through a checkpoint: the player-controls
# flight with the recorder on, its recording played in the viewer and a second recording
# running to the end. Its checkpoint file while it records (the recorder's buffered records and
# its files in it), and the run through a checkpoint in the frame the viewer was asked for.
KEYS="$TMP/recorder.keys"
printf '160 key 99\n200 key 114\n260 key 118\n270 key 112\n330 key 101\n350 key 116\n380 key 99\n' > "$KEYS"
for options in "--rate native --edition vek95" "--rate unlocked --edition vek98"; do
  # shellcheck disable=SC2086
  both "player-controls recording ($options) through a checkpoint" --scenario player-controls $options \
    --keys "$KEYS" --checkpoint-at 261 && passed=$((passed + 1))
  # shellcheck disable=SC2086
  if both "player-controls recording ($options) checkpoint" --scenario player-controls $options --keys "$KEYS" \
      --checkpoint-at 211 --checkpoint-file @OUT@file --stop-at-checkpoint; then
    same_files "player-controls recording ($options) checkpoint after frame 211" "$TMP/san-file" "$TMP/rel-file"
  fi
done
for scenario in replay-roundtrip replay-reentry; do
  if both "$scenario" --scenario "$scenario" --out @OUT@out; then
    same_files "$scenario" "$TMP/san-out" "$TMP/rel-out"
  fi
done
echo "flight scenario release hashes and saved states: $passed alike, $failed different"
[ "$failed" -eq 0 ]
