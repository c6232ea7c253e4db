#!/usr/bin/env bash
# Installs what is missing, builds Vorlune, installs the plug-ins into ~/.vst3
# and ~/.lv2 and renders a demo through the installed VST3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

"$root/scripts/install.sh"

demo="$root/build/demo"
mkdir -p "$demo"
"$root/build/vorlune-demo-input" "$demo/plucks.wav" 8
"$root/build/vorlune-render" --plugin "$HOME/.vst3/Vorlune.vst3" "$demo/plucks.wav" "$demo/plucks-cloud.wav"
"$root/build/vorlune-render" --plugin "$HOME/.vst3/Vorlune.vst3" --set bypassCloud=1 --set harmony=3 --set chorus=1 \
    "$demo/plucks.wav" "$demo/plucks-direct.wav"
echo "Demo input:  $demo/plucks.wav"
echo "Demo output: $demo/plucks-cloud.wav (default settings), $demo/plucks-direct.wav (cloud off, shimmer, chorus I)"
