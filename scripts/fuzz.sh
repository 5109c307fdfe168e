#!/usr/bin/env bash
# Runs one fuzz target for as long as asked, on the sanitizer build:
#   bash scripts/fuzz.sh TARGET SECONDS     (e.g. yaml_fuzz 600)
# Without arguments it lists the targets. The corpus grows in
# build/debug-asan/fuzz-corpus/TARGET, the one the test run uses too.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ]; then
  echo "usage: scripts/fuzz.sh TARGET [SECONDS]"
  echo "targets:"; ls tests/fuzz/*_fuzz.cpp | sed 's#.*/##; s#\.cpp$##; s#^#  #'
  exit 2
fi
TARGET="$1"; SECONDS_TO_RUN="${2:-300}"
case "$TARGET" in *[!A-Za-z0-9_]*) echo "bad target name: $TARGET"; exit 2;; esac
[ -f "tests/fuzz/$TARGET.cpp" ] || { echo "no such fuzz target: $TARGET"; exit 2; }
bash scripts/install-deps.sh
cmake --preset debug-asan >/dev/null
cmake --build build/debug-asan -j"${VEK_JOBS:-$(nproc)}" --target vek_fuzz_targets
mkdir -p "build/debug-asan/fuzz-corpus/$TARGET"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
exec "build/debug-asan/bin/$TARGET" -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=4096 \
  "build/debug-asan/fuzz-corpus/$TARGET"
