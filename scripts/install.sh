#!/usr/bin/env bash
# Installs Vorlune, or removes it.
# Usage: install.sh [--uninstall] [--prefix DIR]
#   without --prefix: into the user's folders, ~/.vst3 and ~/.lv2 (and from a release
#   tarball also ~/.local/bin and ~/.local/share)
#   with --prefix DIR: into DIR/lib/vst3 and DIR/lib/lv2 (and DIR/bin and DIR/share)
#   (for example /usr/local; run with sudo when DIR is not writable)
# In the source tree it installs the two plug-in bundles that scripts/build.sh built
# (VORLUNE_ARTEFACTS names another folder than build/Vorlune_artefacts/Release); it
# builds nothing. Beside the tree of a release tarball it installs that whole tree.
# Installs everything or nothing: a failure or a signal part-way undoes this run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

usage() { sed -n '2,7s/^# \{0,1\}//p' "$0"; exit "$1"; }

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

# Where each folder of the installed tree goes: the user's folders, or under the prefix.
destination_of() {
  local folder=$1
  if [ "$prefix_given" -eq 1 ]; then
    echo "$prefix/$folder"
    return
  fi
  case "$folder" in
    lib/vst3) echo "$HOME/.vst3" ;;
    lib/lv2) echo "$HOME/.lv2" ;;
    *) echo "$HOME/.local/$folder" ;;
  esac
}

# What to install: sources[i] goes to targets[i], inside destinations[i].
sources=()
targets=()
destinations=()
add_item() {
  local source=$1 folder=$2 destination
  destination=$(destination_of "$folder")
  sources+=("$source")
  destinations+=("$destination")
  targets+=("$destination/$(basename "$source")")
}
if [ -d "$here/lib/vst3/Vorlune.vst3" ]; then
  tree=$here
  add_item "$tree/lib/vst3/Vorlune.vst3" lib/vst3
  add_item "$tree/lib/lv2/Vorlune.lv2" lib/lv2
  while IFS= read -r file; do
    add_item "$tree/$file" "$(dirname "$file")"
  done < <(cd "$tree" && find bin share -type f | sort)
else
  artefacts=${VORLUNE_ARTEFACTS:-"$(cd "$here/.." && pwd)/build/Vorlune_artefacts/Release"}
  add_item "$artefacts/VST3/Vorlune.vst3" lib/vst3
  add_item "$artefacts/LV2/Vorlune.lv2" lib/lv2
fi
# The files without which a host cannot load a bundle.
required_files() {
  case "$(basename "$1")" in
    Vorlune.vst3) echo "Contents/$(uname -m)-linux/Vorlune.so" ;;
    Vorlune.lv2) echo "manifest.ttl dsp.ttl libVorlune.so" ;;
  esac
}

if [ "$uninstall" -eq 1 ]; then
  for target in "${targets[@]}"; do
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
for i in "${!sources[@]}"; do
  source_item=${sources[$i]}
  target=${targets[$i]}
  if [ -d "$source_item" ]; then
    for file in $(required_files "$source_item"); do
      [ -s "$source_item/$file" ] \
        || { echo "error: $source_item is not built (no $file); run scripts/build.sh first; nothing installed" >&2; exit 1; }
    done
    if [ -L "$target" ] || { [ -e "$target" ] && [ ! -d "$target" ]; }; then
      echo "error: $target is not a bundle folder (a link or a file); remove it first; nothing installed" >&2
      exit 1
    fi
  else
    [ -f "$source_item" ] || { echo "error: $source_item is missing; nothing installed" >&2; exit 1; }
    if [ -d "$target" ]; then
      echo "error: $target is a folder; remove it first; nothing installed" >&2
      exit 1
    fi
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
    if [ -e "${staging[$i]}/old" ] || [ -L "${staging[$i]}/old" ]; then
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

for i in "${!sources[@]}"; do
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
  # VST3 hosts, nor desktops and shells, look for what they load.
  staging[$i]=$(mktemp -d "$destination/.vorlune.XXXXXX")
  cp -r "${sources[$i]}" "${staging[$i]}/new"
done

for i in "${!sources[@]}"; do
  target=${targets[$i]}
  swapping=$i
  if [ -e "$target" ] || [ -L "$target" ]; then
    mv "$target" "${staging[$i]}/old"
  fi
  mv "${staging[$i]}/new" "$target"
done

finished=1
for i in "${!sources[@]}"; do
  rm -rf "${staging[$i]}"
  echo "Installed ${targets[$i]}"
done
