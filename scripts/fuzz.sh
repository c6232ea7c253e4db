#!/usr/bin/env bash
# Builds a libFuzzer target with clang in build-fuzz/ and runs it in one process (no
# forked jobs) for a given number of executions (default one million).
#   state: the plug-in's state loader (the default)
#   xml:   the guarded XML reader that every XML from outside goes through
# Usage: scripts/fuzz.sh [state|xml] [executions] [extra libFuzzer flags...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=state
case "${1:-}" in
  state|xml) target=$1; shift ;;
esac
runs=${1:-1000000}
shift || true

# The plain build's set-up also fetches JUCE and the common packages.
"$root/scripts/build.sh" --target help > /dev/null

source "$root/scripts/install-missing.sh"
install_missing clang libclang-rt-14-dev

build="$root/build-fuzz"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVORLUNE_FUZZ=ON \
        -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

case "$target" in
  state) binary=vorlune-state-fuzzer; seeds="$root/fuzz/corpus"; extra=(-max_len=8192 -dict="$root/fuzz/state.dict") ;;
  # The seeds hold a file just past the reader's 1 MB cap.
  xml) binary=vorlune-xml-fuzzer; seeds="$root/fuzz/xml-corpus"; extra=(-max_len=1100000) ;;
esac
cmake --build "$build" --target "$binary" -j2

work="$build/corpus-$target"
mkdir -p "$work"
"$build/$binary" -runs="$runs" -timeout=10 -rss_limit_mb=4096 "${extra[@]}" \
    -artifact_prefix="$build/" -print_final_stats=1 "$@" "$work" "$seeds"
