#!/usr/bin/env bash
# Installs what is missing, builds Vorlune, installs the plug-in into ~/.vst3
# and renders a demo through it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"

bundle="$root/build/Vorlune_artefacts/Release/VST3/Vorlune.vst3"
mkdir -p "$HOME/.vst3"
rm -rf "$HOME/.vst3/Vorlune.vst3"
cp -r "$bundle" "$HOME/.vst3/"
echo "Installed $HOME/.vst3/Vorlune.vst3"

demo="$root/build/demo"
mkdir -p "$demo"
"$root/build/vorlune-demo-input" "$demo/plucks.wav" 8
"$root/build/vorlune-render" --plugin "$HOME/.vst3/Vorlune.vst3" "$demo/plucks.wav" "$demo/plucks-cloud.wav"
"$root/build/vorlune-render" --plugin "$HOME/.vst3/Vorlune.vst3" --set bypassCloud=1 --set harmony=3 --set chorus=1 \
    "$demo/plucks.wav" "$demo/plucks-direct.wav"
echo "Demo input:  $demo/plucks.wav"
echo "Demo output: $demo/plucks-cloud.wav (default settings), $demo/plucks-direct.wav (cloud off, shimmer, chorus I)"
