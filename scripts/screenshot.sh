#!/usr/bin/env bash
# Redraws the README's picture of the editor (default settings, 1x) with the
# render tool's snapshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target vorlune-render
mkdir -p "$root/docs"
"$root/build/vorlune-render" --snapshot "$root/docs/vorlune.png"
