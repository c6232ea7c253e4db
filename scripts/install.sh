#!/usr/bin/env bash
# Installs the built Vorlune.vst3 and Vorlune.lv2 bundles, or removes them.
# Usage: scripts/install.sh [--uninstall] [--prefix DIR]
#   without --prefix: into the user's folders, ~/.vst3 and ~/.lv2
#   with --prefix DIR: into DIR/lib/vst3 and DIR/lib/lv2 (for example /usr/local;
#   run with sudo when DIR is not writable)
# Builds nothing: run scripts/build.sh first. VORLUNE_ARTEFACTS names another
# folder of built bundles than build/Vorlune_artefacts/Release.
# Installs both bundles or neither: a failure or a signal part-way undoes this run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
artefacts=${VORLUNE_ARTEFACTS:-"$root/build/Vorlune_artefacts/Release"}

usage() { sed -n '2,6s/^# \{0,1\}//p' "$0"; exit "$1"; }

uninstall=0
prefix_given=0
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --uninstall) uninstall=1 ;;
    --prefix)
      [ $# -ge 2 ] || { echo "error: --prefix needs a directory" >&2; exit 2; }
      prefix_given=1; prefix=$2; shift ;;
    --prefix=*) prefix_given=1; prefix=${1#--prefix=} ;;
    -h|--help) usage 0 ;;
    *) echo "error: unknown option '$1'" >&2; usage 2 >&2 ;;
  esac
  shift
done
# An empty prefix would otherwise mean /lib, or the home folder by accident.
if [ "$prefix_given" -eq 1 ] && [ -z "$prefix" ]; then
  echo "error: --prefix needs a directory, not an empty name" >&2
  exit 2
fi

if [ "$prefix_given" -eq 1 ]; then
  destinations=("$prefix/lib/vst3" "$prefix/lib/lv2")
else
  destinations=("$HOME/.vst3" "$HOME/.lv2")
fi
bundles=(VST3/Vorlune.vst3 LV2/Vorlune.lv2)
targets=("${destinations[0]}/Vorlune.vst3" "${destinations[1]}/Vorlune.lv2")
# The files without which a host cannot load a bundle.
required_files=("Contents/$(uname -m)-linux/Vorlune.so" "manifest.ttl dsp.ttl libVorlune.so")

if [ "$uninstall" -eq 1 ]; then
  for i in 0 1; do
    target=${targets[$i]}
    if [ -e "$target" ] || [ -L "$target" ]; then
      rm -rf "$target"
      echo "Removed $target"
    else
      echo "Not installed: $target"
    fi
  done
  exit 0
fi

# Everything is checked before anything is written.
for i in 0 1; do
  source_bundle="$artefacts/${bundles[$i]}"
  for file in ${required_files[$i]}; do
    [ -s "$source_bundle/$file" ] \
      || { echo "error: $source_bundle is not built (no $file); run scripts/build.sh first; nothing installed" >&2; exit 1; }
  done
  target=${targets[$i]}
  if [ -L "$target" ] || { [ -e "$target" ] && [ ! -d "$target" ]; }; then
    echo "error: $target is not a bundle folder (a link or a file); remove it first; nothing installed" >&2
    exit 1
  fi
done

# What this run wrote, so that a failure can take it back.
created_folders=()
staging=()
swapping=-1
finished=0

roll_back() {
  local i target
  for i in "${!staging[@]}"; do
    target=${targets[$i]}
    if [ "$i" -le "$swapping" ] && [ ! -e "${staging[$i]}/new" ]; then
      rm -rf "$target"
    fi
    if [ -e "${staging[$i]}/old" ]; then
      mv "${staging[$i]}/old" "$target"
    fi
    rm -rf "${staging[$i]}"
  done
  for ((i = ${#created_folders[@]} - 1; i >= 0; i--)); do
    rmdir "${created_folders[$i]}" 2> /dev/null || true
  done
}
on_exit() {
  local status=$?
  if [ "$finished" -eq 0 ]; then
    trap '' INT TERM HUP
    roll_back
    echo "error: installation failed; nothing installed" >&2
    [ "$status" -ne 0 ] || status=1
  fi
  exit "$status"
}
trap on_exit EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for i in 0 1; do
  destination=${destinations[$i]}
  new_folders=()
  missing=$destination
  while [ ! -d "$missing" ]; do
    new_folders=("$missing" "${new_folders[@]}")
    missing=$(dirname "$missing")
  done
  created_folders+=("${new_folders[@]}")
  mkdir -p "$destination"
  # The copy grows inside a hidden folder under a plain name, where neither LV2 nor
  # VST3 hosts look for bundles.
  staging[$i]=$(mktemp -d "$destination/.vorlune.XXXXXX")
  cp -r "$artefacts/${bundles[$i]}" "${staging[$i]}/new"
done

for i in 0 1; do
  target=${targets[$i]}
  swapping=$i
  if [ -e "$target" ]; then
    mv "$target" "${staging[$i]}/old"
  fi
  mv "${staging[$i]}/new" "$target"
done

finished=1
for i in 0 1; do
  rm -rf "${staging[$i]}"
  echo "Installed ${targets[$i]}"
done
