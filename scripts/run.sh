#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it with the
# given command line (--vek95-data <dir>, --vek98-data <dir>, --resource-root <dir>).
# Each step says what it does; the first build takes several minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "== run.sh: $*"; }
step "checking the packages the program needs (scripts/install-deps.sh)"
bash scripts/install-deps.sh
step "configuring the optimised build in build/release"
cmake --preset release >/dev/null
step "building vek (the first build takes several minutes; later ones only what changed)"
cmake --build build/release -j"$(nproc)" --target vek
step "starting build/release/bin/vek $*"
exec build/release/bin/vek "$@"
