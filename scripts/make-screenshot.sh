#!/usr/bin/env bash
# Draws the editor at 1x into docs/vorlune-editor.png, the README's picture.
# Builds the render tool if needed; needs no display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target vorlune-render
mkdir -p "$root/docs"
cd "$root"
build/vorlune-render --snapshot docs/vorlune-editor.png
echo "Wrote $root/docs/vorlune-editor.png"
