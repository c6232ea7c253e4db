#!/usr/bin/env bash
# Idempotent set-up and build: installs what is missing, fetches JUCE 8 once,
# configures Release with Ninja into build/ and builds every target.
# VORLUNE_BUILD_DIR names another build directory and VORLUNE_CONFIGURE_ARGS adds
# configure options (the sanitizer builds of scripts/test.sh use both).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
deps="$root/.deps"
source "$root/scripts/install-missing.sh"

install_missing cmake ninja-build g++ pkg-config dpkg-dev patch ccache xvfb xauth \
          libasound2-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
          libxcursor-dev libxrender-dev libfreetype-dev libfontconfig1-dev \
          libpng-dev libjpeg-dev zlib1g-dev libflac-dev googletest libbenchmark-dev libxtst-dev x11-utils \
          python3 help2man

# JUCE 8 from Debian's source package (suite trixie), through a private apt
# configuration so the machine's own sources stay untouched.
juce_dir="$deps/juce"
if [ ! -f "$juce_dir/.fetched" ]; then
  apt_dir="$deps/apt"
  rm -rf "$apt_dir" "$juce_dir" "$deps/src"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$deps/src"
  machine_sources=/etc/apt/sources.list.d/debian.sources
  [ -f "$machine_sources" ] || { echo "error: $machine_sources not found; cannot locate the Debian archive" >&2; exit 1; }
  # The first stanza of the machine's sources names the main archive.
  uri=$(awk '/^URIs:/ { print $2; exit }' "$machine_sources")
  keyring=$(awk '/^Signed-By:/ { print $2; exit }' "$machine_sources")
  {
    echo "Types: deb-src"
    echo "URIs: $uri"
    echo "Suites: trixie"
    echo "Components: main"
    [ -n "$keyring" ] && echo "Signed-By: $keyring"
  } > "$apt_dir/sources.list.d/juce-src.sources"
  apt_opts=(-o Dir::Etc::sourcelist=/dev/null
            -o Dir::Etc::sourceparts="$apt_dir/sources.list.d"
            -o Dir::State::lists="$apt_dir/lists"
            -o Dir::Cache="$apt_dir/cache"
            -o APT::Sandbox::User=root)
  echo "Fetching the JUCE source package (trixie)..."
  apt-get "${apt_opts[@]}" -qq update
  (cd "$deps/src" && apt-get "${apt_opts[@]}" -qq source juce)
  tree=$(find "$deps/src" -maxdepth 1 -mindepth 1 -type d -name 'juce-*' | head -n 1)
  [ -n "$tree" ] || { echo "error: apt-get source juce produced no source tree" >&2; exit 1; }
  mv "$tree" "$juce_dir"
  rm -rf "$deps/src"
  touch "$juce_dir/.fetched"
fi
# Fixes to the framework that Vorlune needs, applied once each; a patch that reverses
# cleanly is already in place.
for fix in "$root"/scripts/juce-patches/*.patch; do
  if ! patch -d "$juce_dir" -p1 -R -s -f --dry-run < "$fix" > /dev/null 2>&1; then
    patch -d "$juce_dir" -p1 -s -f --no-backup-if-mismatch < "$fix" \
      || { echo "error: $(basename "$fix") does not apply to $juce_dir; remove .deps/ and re-run" >&2; exit 1; }
  fi
done
major=$(sed -n 's/^project(JUCE VERSION \([0-9]*\)\..*/\1/p' "$juce_dir/CMakeLists.txt")
if [ "$major" != "8" ]; then
  echo "error: $juce_dir is JUCE '${major:-unknown}', but Vorlune needs JUCE 8; remove .deps/ and re-run" >&2
  exit 1
fi

export CCACHE_BASEDIR="$root"
export CCACHE_SLOPPINESS=time_macros
export CCACHE_NOHASHDIR=1
# base_dir above already hands the compiler paths relative to the checkout, so the prefix
# maps change nothing in the objects and must not split the cache between checkouts.
export CCACHE_IGNOREOPTIONS="-ffile-prefix-map=*"
build=${VORLUNE_BUILD_DIR:-$root/build}
if [ ! -f "$build/build.ninja" ]; then
  # shellcheck disable=SC2086 # the extra options are meant to split into words
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache ${VORLUNE_CONFIGURE_ARGS:-}
fi
cmake --build "$build" "$@"
