#!/usr/bin/env bash
# Compiles one shader to SPIR-V, keeping the result in the user's cache folder so a
# fresh clone (or a rebuild) does not run the shader compiler again for a shader it
# already compiled:
#   spirv_cached.sh GLSLC OUT SOURCE INCLUDE_DIR [GLSLC ARGUMENTS...]
# The cache key covers the compiler (path, size, time), its arguments, the source and
# every shared piece (*.glsl) of INCLUDE_DIR, the same set the build rebuilds a
# shader for. VEK_SPIRV_CACHE names another cache folder; an empty one turns it off.
set -euo pipefail
glslc=$1 out=$2 src=$3 incdir=$4
shift 4

compile() { "$glslc" "$@" -I "$incdir" -o "$1" "$src"; }

cache=${VEK_SPIRV_CACHE-${XDG_CACHE_HOME:-$HOME/.cache}/vek-spirv}
mkdir -p "$(dirname "$out")"
if [ -z "$cache" ]; then
  exec "$glslc" "$@" -I "$incdir" -o "$out" "$src"
fi

compiler=$(readlink -f "$(command -v "$glslc")")
key=$({
  echo "glslc $compiler $(stat -L -c '%s %Y' "$compiler")"
  printf 'arg %s\n' "$@"
  echo "source $(basename "$src") $(sha256sum < "$src")"
  for f in "$incdir"/*.glsl; do
    [ -e "$f" ] && echo "include $(basename "$f") $(sha256sum < "$f")"
  done
} | sha256sum | cut -d' ' -f1)
hit="$cache/${key:0:2}/$key.spv"

if [ -f "$hit" ]; then
  cp -f "$hit" "$out.tmp.$$"
  mv -f "$out.tmp.$$" "$out"
  exit 0
fi
"$glslc" "$@" -I "$incdir" -o "$out.tmp.$$" "$src"
mkdir -p "$(dirname "$hit")"
cp -f "$out.tmp.$$" "$hit.tmp.$$" && mv -f "$hit.tmp.$$" "$hit" || rm -f "$hit.tmp.$$"
mv -f "$out.tmp.$$" "$out"
