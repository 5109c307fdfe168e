#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and starts it with the
# given command line (--vek95-data <dir>, --vek98-data <dir>, --resource-root <dir>).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j"$(nproc)" --target vek
exec build/release/bin/vek "$@"
