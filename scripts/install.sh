#!/usr/bin/env bash
# Installs the built Vorlune.vst3 and Vorlune.lv2 bundles, or removes them.
# Usage: scripts/install.sh [--uninstall] [--prefix DIR]
#   without --prefix: into the user's folders, ~/.vst3 and ~/.lv2
#   with --prefix DIR: into DIR/lib/vst3 and DIR/lib/lv2 (for example /usr/local;
#   run with sudo when DIR is not writable)
# Builds nothing: run scripts/build.sh first. VORLUNE_ARTEFACTS names another
# folder of built bundles than build/Vorlune_artefacts/Release.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
artefacts=${VORLUNE_ARTEFACTS:-"$root/build/Vorlune_artefacts/Release"}

usage() { sed -n '2,6s/^# \{0,1\}//p' "$0"; exit "$1"; }

uninstall=0
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --uninstall) uninstall=1 ;;
    --prefix)
      [ $# -ge 2 ] || { echo "error: --prefix needs a directory" >&2; exit 2; }
      prefix=$2; shift ;;
    --prefix=*) prefix=${1#--prefix=} ;;
    -h|--help) usage 0 ;;
    *) echo "error: unknown option '$1'" >&2; usage 2 >&2 ;;
  esac
  shift
done

if [ -n "$prefix" ]; then
  destinations=("$prefix/lib/vst3" "$prefix/lib/lv2")
else
  destinations=("$HOME/.vst3" "$HOME/.lv2")
fi
bundles=(VST3/Vorlune.vst3 LV2/Vorlune.lv2)

for i in 0 1; do
  name=$(basename "${bundles[$i]}")
  target="${destinations[$i]}/$name"
  if [ "$uninstall" -eq 1 ]; then
    if [ -e "$target" ]; then
      rm -rf "$target"
      echo "Removed $target"
    else
      echo "Not installed: $target"
    fi
    continue
  fi
  source_bundle="$artefacts/${bundles[$i]}"
  [ -d "$source_bundle" ] || { echo "error: $source_bundle not built; run scripts/build.sh first" >&2; exit 1; }
  mkdir -p "${destinations[$i]}"
  # Copy beside the old bundle and swap, so a host never sees half a bundle.
  rm -rf "$target.new"
  cp -r "$source_bundle" "$target.new"
  rm -rf "$target"
  mv "$target.new" "$target"
  echo "Installed $target"
done
