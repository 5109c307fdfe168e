#!/usr/bin/env bash
# The build's step that places the outside npm tools of the tests (the KTX2 reader and
# the glTF validator, pinned by tests/tools/ktx-parse) in the build tree:
# outside_tools.sh DIR DEST PROBE (see scripts/npm_tool.sh). Without npm, or offline
# before the first install, it only warns: the tests that run those tools then say
# what is missing.
set -u
# shellcheck source=scripts/npm_tool.sh
. "$(dirname "$0")/npm_tool.sh"
if ! vek_npm_tool "$1" "$2" "$3"; then
  echo "warning: could not install the outside npm tools into $2 (npm missing or offline); the outside reader tests will say so" >&2
fi
exit 0
