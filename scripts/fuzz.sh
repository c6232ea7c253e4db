#!/usr/bin/env bash
# Builds the state loader's libFuzzer target with clang in build-fuzz/ and runs it
# in one process (no forked jobs) for a given number of executions (default one
# million).
# Usage: scripts/fuzz.sh [executions] [extra libFuzzer flags...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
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
cmake --build "$build" --target vorlune-state-fuzzer -j2

work="$build/corpus"
mkdir -p "$work"
"$build/vorlune-state-fuzzer" -runs="$runs" -max_len=8192 -timeout=10 -rss_limit_mb=4096 \
    -dict="$root/fuzz/state.dict" -artifact_prefix="$build/" -print_final_stats=1 "$@" \
    "$work" "$root/fuzz/corpus"
