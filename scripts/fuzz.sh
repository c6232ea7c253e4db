#!/usr/bin/env bash
# Builds the state loader's libFuzzer target with clang in build-fuzz/ and runs it
# in one process (no forked jobs) for a given number of executions (default one
# million).
# Usage: scripts/fuzz.sh [executions] [extra libFuzzer flags...]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-1000000}
shift || true
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

# The plain build's set-up also fetches JUCE and the common packages.
"$root/scripts/build.sh" --target help > /dev/null

missing=()
for p in clang libclang-rt-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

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
