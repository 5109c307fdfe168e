#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it with the
# given command line (--vek95-data <dir>, --vek98-data <dir>, --resource-root <dir>).
# Each step prints one line; what the package check, the configuration and the build
# print goes to build/run.log, whose last lines are shown when a step fails. The
# first build takes several minutes.
# VEK_JOBS caps the build processes (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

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

step "checking the packages the program needs (scripts/install-deps.sh; output in $LOG)"
logged "the package check" bash scripts/install-deps.sh
step "configuring the optimised build in build/release"
logged "configuring" cmake --preset release
step "building vek with $JOBS jobs (the full build log is $LOG; the first build takes several minutes, later ones only what changed)"
logged "the build" cmake --build build/release -j"$JOBS" --target vek
step "starting build/release/bin/vek $*"
exec build/release/bin/vek "$@"
