#!/usr/bin/env bash
# Redraws the README's pictures with the render tool's snapshot: the editor (default
# settings, 1x), and the program box's menu over it with a few example presets.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh" --target vorlune-render
mkdir -p "$root/docs"
render="$root/build/vorlune-render"
"$render" --snapshot "$root/docs/vorlune.png"

presets=$(mktemp -d)
trap 'rm -rf "$presets"' EXIT
export VORLUNE_PRESET_FOLDER="$presets"
mkdir -p "$presets/Pads" "$presets/Drums"
"$render" --snapshot "$presets/scratch.png" --program Heaven --set pitch=7 --save-preset "$presets/Pads/Glass Choir.vorlune" > /dev/null
"$render" --snapshot "$presets/scratch.png" --program Drizzle --set grain=60 --save-preset "$presets/Pads/Warm Rain.vorlune" > /dev/null
"$render" --snapshot "$presets/scratch.png" --program "Broken Robot" --save-preset "$presets/Drums/Bit Shed.vorlune" > /dev/null
"$render" --snapshot "$presets/scratch.png" --program Cumulus --set smear=0.8 --save-preset "$presets/My Pad.vorlune" > /dev/null
"$render" --snapshot "$presets/scratch.png" --program "Slow Motion" --save-preset "$presets/night drive.vorlune" > /dev/null
"$render" --snapshot "$root/docs/program-menu.png" --menu --preset "My Pad" --set smear=0.55
