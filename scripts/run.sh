#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it with the
# given command line (--vek95-data <dir>, --vek98-data <dir>, --resource-root <dir>).
# With --generated vek95 (or vek98) as its first arguments it also builds
# vek-test-install, writes that edition's generated installation (synthetic data for
# trying the program, no game data) under build/generated/ and plays it, with a user
# folder of its own there (build/generated/home-vek95 or home-vek98), so that your own
# settings and pilots are neither used nor changed; the other arguments go to the program.
# Each step prints one line; what the package check, the configuration and the build
# print goes to build/run.log, whose last lines are shown when a step fails. The
# first build takes several minutes.
# VEK_JOBS caps the build processes (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/run.sh [--vek95-data <dir>] [--vek98-data <dir>] [--resource-root <dir>]" >&2
  echo "       bash scripts/run.sh --generated vek95|vek98 [program options]" >&2
}

EDITION=""
if [ "${1:-}" = --generated ]; then
  EDITION=${2:-}
  if [ "$EDITION" != vek95 ] && [ "$EDITION" != vek98 ]; then
    echo "== run.sh: --generated takes the edition to play, vek95 or vek98${EDITION:+, not '$EDITION'}" >&2
    usage
    exit 2
  fi
  shift 2
fi

LOG=build/run.log
JOBS=${VEK_JOBS:-$(nproc)}
mkdir -p build
: > "$LOG"

step() { echo "== run.sh: $*"; }

# Runs a step's command with its output appended to the log; on failure says so,
# shows the log's last lines and ends the script with the command's exit code.
logged() {
  local what=$1
  shift
  local rc=0
  "$@" >> "$LOG" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "== run.sh: $what failed (exit code $rc); the last lines of $LOG:" >&2
    tail -n 40 "$LOG" >&2
    exit "$rc"
  fi
}

TARGETS=(vek)
WHAT=vek
if [ -n "$EDITION" ]; then
  TARGETS+=(vek-test-install)
  WHAT="vek and vek-test-install"
fi

step "checking the packages the program needs (scripts/install-deps.sh; output in $LOG)"
logged "the package check" bash scripts/install-deps.sh
step "configuring the optimised build in build/release"
logged "configuring" cmake --preset release
step "building $WHAT with $JOBS jobs (the full build log is $LOG; the first build takes several minutes, later ones only what changed)"
logged "the build" cmake --build build/release -j"$JOBS" --target "${TARGETS[@]}"

if [ -z "$EDITION" ]; then
  step "starting build/release/bin/vek $*"
  exec build/release/bin/vek "$@"
fi

# The generated installation, written afresh (whole or not at all), and a user folder of
# its own that keeps the settings and pilots made while trying it.
GEN=build/generated
HOME_DIR=$GEN/home-$EDITION
mkdir -p "$HOME_DIR"
if [ "$EDITION" = vek95 ]; then
  step "writing the generated VEK95 installation (synthetic data for trying the program) into $GEN/vek95"
  logged "writing the installation" build/release/bin/vek-test-install "$GEN/vek95"
  ARGS=(--vek95-data "$GEN/vek95")
else
  step "writing the generated VEK98 installation (synthetic data for trying the program) into $GEN/vek98, its resources into $GEN/vek98-resources"
  logged "writing the installation" build/release/bin/vek-test-install --vek98 "$GEN/vek98" "$GEN/vek98-resources"
  ARGS=(--vek98-data "$GEN/vek98" --resource-root "$GEN/vek98-resources")
  # Its rooms and its flight are those of the VEK98 edition (the shipped settings choose
  # VEK95); a choice made later in the settings window is kept.
  CONFIG=$HOME_DIR/Brenfold/Corvane/config.yaml
  if [ ! -e "$CONFIG" ]; then
    mkdir -p "$(dirname "$CONFIG")"
    printf 'version: 6\nfrontend:\n  version: vek98\nflight:\n  version: vek98\n' > "$CONFIG"
  fi
fi
ARGS+=("$@")
step "starting build/release/bin/vek ${ARGS[*]} (its settings and pilots in $HOME_DIR)"
XDG_DATA_HOME=$PWD/$HOME_DIR exec build/release/bin/vek "${ARGS[@]}"
