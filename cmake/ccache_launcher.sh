#!/usr/bin/env bash
# Launcher of every compile when ccache is installed (CMAKE_<LANG>_COMPILER_LAUNCHER):
#   ccache_launcher.sh CHECKOUT CCACHE COMPILER ARGUMENTS...
# Runs the compile through ccache with paths taken relative to the checkout, so a
# fresh clone in another folder hits the objects an earlier build made.
#
# Precompiled headers (the GoogleTest header of the test executables):
# - the header itself is always made by the compiler, never taken from the cache: it
#   names the files it was made from by their full path, and a copy made in another
#   checkout would point at files there;
# - next to it goes HEADER.pch.sum, a checksum of everything the header is made of
#   (the compiler, its arguments with the checkout's path taken out, the contents of
#   every file it read), which ccache hashes in place of the header (pch_external_checksum).
#   The objects that use the header are then hits in another checkout too, and misses
#   as soon as anything the header is made of changes.
set -euo pipefail
checkout=$1
ccache=$2
shift 2
export CCACHE_BASEDIR="$checkout" CCACHE_NOHASHDIR=1 CCACHE_PCH_EXTSUM=1
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime

# "-Xclang -include -Xclang FILE" (the precompiled header's own header) is not
# rewritten by ccache: name it relative to the build folder.
args=()
emit_pch=0
out=""
dep=""
n=$#
all=("$@")
for ((i = 0; i < n; i++)); do
  a=${all[i]}
  case "$a" in
    -emit-pch) emit_pch=1 ;;
    -o) out=${all[i + 1]:-} ;;
    -MF) dep=${all[i + 1]:-} ;;
  esac
  if [ "$a" = "-Xclang" ] && [ $((i + 3)) -lt "$n" ] && [ "${all[i + 1]}" = "-include" ] &&
     [ "${all[i + 2]}" = "-Xclang" ] && [ "${all[i + 3]#"$PWD"/}" != "${all[i + 3]}" ]; then
    args+=(-Xclang -include -Xclang "${all[i + 3]#"$PWD"/}")
    i=$((i + 3))
    continue
  fi
  args+=("$a")
done

if [ "$emit_pch" -eq 0 ]; then
  exec "$ccache" "${args[@]}"
fi

[ -n "$out" ] && rm -f "$out.sum"
"${args[@]}"
[ -n "$out" ] && [ -n "$dep" ] && [ -f "$dep" ] || exit 0

pch_sum() {
  local compiler files
  compiler=$(command -v "${args[0]}")
  compiler=$(readlink -f "$compiler")
  # The files the header was made from, as the compiler's dependency file lists them.
  mapfile -t files < <(sed -e 's/\\$//' -e '1s/^[^:]*://' "$dep" | tr -s ' \t' '\n' | grep -v '^$')
  [ "${#files[@]}" -gt 0 ] || return 1
  local stamp hashes sum
  stamp=$(stat -L -c '%s %Y' "$compiler") || return 1
  # Every file must be read: a checksum that missed one could hide a change.
  hashes=$(sha256sum -- "${files[@]}") || return 1
  sum=$({
    echo "compiler $compiler $stamp"
    printf 'arg %s\n' "${args[@]//"$checkout"/.}"
    printf '%s\n' "${hashes//"  $checkout/"/  ./}"
  } | sha256sum | cut -d' ' -f1) || return 1
  echo "$sum" > "$out.sum.tmp" && mv -f "$out.sum.tmp" "$out.sum"
}
# Without a checksum ccache hashes the header itself: slower to share, never wrong.
pch_sum || rm -f "$out.sum" "$out.sum.tmp"
exit 0
