# Sourced by the test and benchmark scripts: vek_npm_tool DIR DEST PROBE installs the
# npm packages pinned by DIR/package.json and DIR/package-lock.json and links them at
# DEST/node_modules. The installed copy is kept in the user's cache folder under the
# hash of the package files: npm runs only when the lock file changed, so a fresh
# clone does not install again and an installed copy works offline. PROBE is a file
# under node_modules that shows the install is whole. Returns 1 when it is not.
vek_npm_tool() {
  local dir=$1 dest=$2 probe=$3
  command -v npm >/dev/null 2>&1 || return 1
  local key cache work
  key=$(cat "$dir/package.json" "$dir/package-lock.json" | sha256sum | cut -c1-16)
  cache="${XDG_CACHE_HOME:-$HOME/.cache}/vek-npm/$(basename "$dir")-$key"
  if [ ! -f "$cache/node_modules/$probe" ]; then
    work="$cache.tmp.$$"
    rm -rf "$work"
    mkdir -p "$work"
    cp "$dir/package.json" "$dir/package-lock.json" "$work/"
    if (cd "$work" && npm ci --no-audit --no-fund --loglevel=error); then
      # Another run may have installed the same files meanwhile: either copy is good.
      mv -T "$work" "$cache" 2>/dev/null || rm -rf "$work"
    else
      rm -rf "$work"
    fi
  fi
  [ -f "$cache/node_modules/$probe" ] || return 1
  rm -rf "$dest"
  mkdir -p "$dest"
  cp "$dir/package.json" "$dir/package-lock.json" "$dest/"
  ln -s "$cache/node_modules" "$dest/node_modules"
}
