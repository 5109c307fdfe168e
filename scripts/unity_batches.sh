#!/usr/bin/env bash
# Writes cmake/unity-batches.txt: the sources of the layers' libraries, the test
# executables and the test support that are compiled together, a batch of files per
# compile (a unity build:
# one compiler start, one parse of the shared headers and one copy of each template
# for the whole batch instead of one per file). Run after adding or renaming many test
# files; a file in no batch is simply compiled alone.
#   bash scripts/unity_batches.sh [BATCH_SIZE]     (default 10)
#
# Files of one batch share one scope, so two of them must not declare the same
# file-level name (a helper, a constant, a fixture type, a macro): such files are put
# in different batches. The names are read from the lines that start in the first
# column (the house style indents everything inside a type or function), which is
# where file-level names are declared. A clash the reading misses stops the build with
# "redefinition of ..." naming both files: move one of them to another line.
set -euo pipefail
cd "$(dirname "$0")/.."
export SIZE=${1:-10}
ROOT=$PWD
# Which file goes into which executable: the compile commands of the test build
# configured without batches, in a folder of its own.
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
cmake --preset debug-asan -B "$TMP" -DVEK_UNITY=OFF >/dev/null
DB=$TMP/compile_commands.json
OUT=cmake/unity-batches.txt

# Compiled alone: their names clash through headers the reading does not follow (a
# test header included by another, or two program headers that cannot meet).
# cockpit_rig.cpp: the flight timing header it includes and the app's configuration
# header both declare the update rates.
ALONE='/tests/game/flight/support/flight_checkpoint_state\.cpp$|/tests/game/render/support/scan_rig\.cpp$'
ALONE+='|/tests/game/cockpit/support/cockpit_rig\.cpp$'
# x_screen_display_test.cpp: the X headers' macros (None, Status, Window, ...) must not
# meet other files.
ALONE+='|/tests/app/x_screen_display_test\.cpp$'
# png_file.cpp, cockpit_builder.cpp and x_screen.cpp: compiled with options of their own
# (optimised, see CMakeLists.txt); x_screen.cpp also for the X headers' macros.
ALONE+='|/tests/app/support/x_screen\.cpp$'
ALONE+='|/tests/support/png_file\.cpp$|/tests/game/cockpit/support/cockpit_builder\.cpp$'

# The layers' libraries (vek_<layer>, cmake/VekLayers.cmake).
LAYERS=$(sed -n 's/^  "\([a-z0-9]*\) .*/\1/p' cmake/VekLayers.cmake | paste -sd'|')
[ -n "$LAYERS" ] || { echo "no layers read from cmake/VekLayers.cmake" >&2; exit 1; }

# "KEY FILE" for every source of the layers' libraries, the test executables, the
# support libraries and the fuzz targets (vek_fuzz: the build writes each target's
# renamed entry points into its batch, cmake/VekHelpers.cmake). The key is the target,
# and for a layer's source the target and the file's folder: a batch of a layer never
# mixes folders, so it is compiled against one layer's guard (cmake/VekLayers.cmake)
# and with one folder's compile options (the flight's sources have their own).
# shellcheck disable=SC2016
pairs=$(sed -n 's#.* -o CMakeFiles/\([A-Za-z0-9_]*\)\.dir/[^ ]* -c \([^ ]*\)",$#\1 \2#p' "$DB" |
  grep -E "^([a-z0-9_]+_tests|vek_test_support|vek_flight_harness|vek_fuzz|vek_($LAYERS)) " |
  grep -v -E '_tsan_tests |/tests/support/test_main\.cpp$|/tests/support/source_tree\.cpp$' |
  grep -v -E '^vek_fuzz .*/(fuzz_dispatch|fuzz_targets)\.cpp$' |
  grep -v -E "$ALONE" |
  sed "s# $ROOT/# #" |
  awk '{ key = $1; if ($2 ~ /^src\//) { d = $2; sub(/\/[^\/]*$/, "", d); key = key "|" d } print key, $2 }' |
  sort)
# The fuzz targets are small files that each include the headers of the one decoder
# they drive: they are taken in the order of the folder of their first header, so a
# batch holds targets of one subsystem and parses its headers once.
pairs=$(while read -r key file; do
    order=$file
    if [ "$key" = vek_fuzz ]; then
      first=$(sed -n 's|^#include "\([^"]*\)/[^/"]*".*|\1|p' "$file" | head -n 1)
      order="${first%/support}/$file"
    fi
    echo "$key $order $file"
  done <<< "$pairs" | sort -k1,1 -k2,2 | cut -d' ' -f1,3)

{
  echo "# Unity batches (scripts/unity_batches.sh writes this file): TARGET FILE..., the"
  echo "# files of a line compiled as one. A file on no line is compiled alone."
  while read -r target file; do
    echo "@ $target $file"
    # File-level names: macros, types, aliases, and the name declared by each other line
    # that starts in the first column (before its "(", "=", "[", "{" or ";"), of the
    # file and of the test headers it includes, each with the file that declares it:
    # two files that include the same header share its names without a clash.
    # A layer's source: the layer headers it includes too, so that a file-level name of
    # one file never meets a function of the same name that another file's header
    # declares (an overload would be chosen silently).
    scan=("$file")
    roots=(tests)
    case $file in src/*) roots=(src) ;; esac
    for inc in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
      for cand in "${roots[0]}/$inc" "$(dirname "$file")/$inc"; do
        if [ -f "$cand" ]; then scan+=("$cand"); break; fi
      done
    done
    awk '
      FNR == 1 { origin = FILENAME; in_enum = 0 }
      # The enumerators of an unscoped enum are file-level names too.
      in_enum || /^enum([ \t]+[A-Za-z0-9_]+)?[ \t]*(:[^{]*)?\{/ || (/^enum[ \t]/ && !/^enum[ \t]+(class|struct)[ \t]/ && !/;/) {
        s = $0
        if (!in_enum) {
          if (s ~ /^enum[ \t]+[A-Za-z_]/) { t = s; sub(/^enum[ \t]+/, "", t); sub(/[^A-Za-z0-9_].*/, "", t); print t, origin }
          if (s !~ /\{/) { in_enum = 1; next }
          sub(/^[^{]*\{/, "", s)
        }
        in_enum = (s !~ /\}/); sub(/\}.*/, "", s); gsub(/\/\/.*/, "", s)
        n = split(s, w, /,/)
        for (i = 1; i <= n; i++) { e = w[i]; sub(/=.*/, "", e); gsub(/[ \t]/, "", e); if (e ~ /^[A-Za-z_][A-Za-z0-9_]*$/) print e, origin }
        next
      }
      /^#[ \t]*define[ \t]/ {
        s = $0; sub(/^#[ \t]*define[ \t]+/, "", s); sub(/[^A-Za-z0-9_].*/, "", s)
        if (s !~ /_H_?$/) print s, origin; next
      }
      /^[ \t#\/}]/ || /^$/ { next }
      /^(TEST|TEST_F|TEST_P|TYPED_TEST|INSTANTIATE_|namespace|extern|template|using namespace)/ { next }
      /^(struct|class|enum|union)[ \t]/ {
        s = $0; sub(/^(struct|class|enum|union)[ \t]+(class[ \t]+|struct[ \t]+)?/, "", s)
        sub(/[^A-Za-z0-9_].*/, "", s); if (s != "") print s, origin; next
      }
      /^using[ \t]/ { s = $0; sub(/^using[ \t]+/, "", s); sub(/[^A-Za-z0-9_].*/, "", s); print s, origin; next }
      {
        s = $0; sub(/[(=\[{;].*/, "", s); sub(/[ \t]+$/, "", s)
        if (s ~ /::[A-Za-z0-9_~]*$/ || s ~ /operator/) next
        n = split(s, w, /[^A-Za-z0-9_]+/); if (n > 0 && w[n] != "") print w[n], origin
      }' "${scan[@]}" | sort -u | sed 's/^/= /'
  done <<< "$pairs"
} | awk -v size="$SIZE" '
  # First fit: each file joins the first batch of its target that has room and none
  # of its names declared by another file.
  function place(   b, k, ok) {
    if (cur == "") return
    for (b = 1; b <= nb[tgt]; b++) {
      if (count[tgt, b] >= size) continue
      ok = 1
      for (k in names) if ((tgt, b, k) in used && used[tgt, b, k] != names[k]) { ok = 0; break }
      if (ok) break
    }
    if (b > nb[tgt]) { nb[tgt] = b; count[tgt, b] = 0; files[tgt, b] = "" }
    for (k in names) used[tgt, b, k] = names[k]
    count[tgt, b]++
    files[tgt, b] = files[tgt, b] " " cur
    if (!(tgt in seen)) { seen[tgt] = 1; order[++nt] = tgt }
  }
  /^#/ { print; next }
  /^@ / { place(); delete names; tgt = $2; cur = $3; next }
  /^= / { if (!($2 in names) || names[$2] ~ /\.cpp$/) names[$2] = $3 }
  END {
    place()
    for (t = 1; t <= nt; t++)
      for (b = 1; b <= nb[order[t]]; b++)
        if (count[order[t], b] > 1) { name = order[t]; sub(/\|.*/, "", name); print name files[order[t], b] }
  }' > "$OUT.tmp"
mv -f "$OUT.tmp" "$OUT"
echo "$OUT: $(grep -vc '^#' "$OUT") batches"
