#!/usr/bin/env bash
# scripts/install.sh into a user home and under a prefix, again over an existing
# install, and back out; bad options fail without touching anything; a missing
# bundle, a failing copy or a signal part-way installs nothing and keeps what was there.
set -uo pipefail
install=$1
export VORLUNE_ARTEFACTS=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

vst3_binary=Vorlune.vst3/Contents/x86_64-linux/Vorlune.so
lv2_files=(Vorlune.lv2/manifest.ttl Vorlune.lv2/dsp.ttl Vorlune.lv2/libVorlune.so)

check_installed() {
  local vst3_dir=$1 lv2_dir=$2 what=$3 f
  [ -f "$vst3_dir/$vst3_binary" ] || fail "$what: no $vst3_dir/$vst3_binary"
  for f in "${lv2_files[@]}"; do
    [ -f "$lv2_dir/$f" ] || fail "$what: no $lv2_dir/$f"
  done
  no_leftovers "$what" "$vst3_dir" "$lv2_dir"
}

# The staging copies are hidden folders beside the bundles.
no_leftovers() {
  local what=$1; shift
  ls -a "$@" 2> /dev/null | grep -q '^\.vorlune\.' && fail "$what: a staging copy was left behind"
}

export HOME="$work/home"
mkdir -p "$HOME"
"$install" > /dev/null || fail "user install failed"
check_installed "$HOME/.vst3" "$HOME/.lv2" "user install"
"$install" > /dev/null || fail "a second user install failed"
check_installed "$HOME/.vst3" "$HOME/.lv2" "second user install"

"$install" --prefix "$work/prefix" > /dev/null || fail "prefix install failed"
check_installed "$work/prefix/lib/vst3" "$work/prefix/lib/lv2" "prefix install"

"$install" --uninstall --prefix "$work/prefix" > /dev/null || fail "prefix uninstall failed"
[ -e "$work/prefix/lib/vst3/Vorlune.vst3" ] || [ -e "$work/prefix/lib/lv2/Vorlune.lv2" ] \
  && fail "prefix uninstall left a bundle"
check_installed "$HOME/.vst3" "$HOME/.lv2" "user install after the prefix uninstall"
"$install" --uninstall > /dev/null || fail "user uninstall failed"
[ -e "$HOME/.vst3/Vorlune.vst3" ] || [ -e "$HOME/.lv2/Vorlune.lv2" ] && fail "user uninstall left a bundle"
"$install" --uninstall > /dev/null || fail "uninstalling twice failed"

for bad in "--bogus" "--prefix"; do
  if "$install" $bad > /dev/null 2>&1; then fail "'$bad' was accepted"; fi
done
[ -e "$HOME/.vst3/Vorlune.vst3" ] && fail "a refused command installed something"

expect_empty_prefix_refused() {
  "$install" "$@" > /dev/null 2> "$work/err" && fail "empty prefix ($*) was accepted"
  grep -q "prefix needs a directory" "$work/err" || fail "empty prefix ($*): message '$(cat "$work/err")'"
}
expect_empty_prefix_refused --prefix ""
expect_empty_prefix_refused --prefix=
[ -e "$HOME/.vst3/Vorlune.vst3" ] || [ -e "$HOME/.lv2/Vorlune.lv2" ] && fail "a refused empty prefix installed into the home folder"

# Broken builds and broken copies. Each case starts from a fresh home, empty or holding
# an earlier install, and must leave it exactly as it was.
artefacts=$VORLUNE_ARTEFACTS
real_cp=$(command -v cp)
vst3_only="$work/vst3-only"
mkdir -p "$vst3_only"
ln -s "$artefacts/VST3" "$vst3_only/VST3"
# An LV2 bundle with a file bigger than any in the VST3 bundle, and a file size limit
# between the two: the VST3 copy succeeds, the LV2 copy fails as on a full disk.
big_lv2="$work/big-lv2"
mkdir -p "$big_lv2/LV2"
ln -s "$artefacts/VST3" "$big_lv2/VST3"
cp -r "$artefacts/LV2/Vorlune.lv2" "$big_lv2/LV2/"
vst3_largest_kb=$(find -L "$artefacts/VST3" -type f -printf '%s\n' | sort -n | tail -1 | awk '{ print int($1 / 1024) + 1 }')
head -c $(( (vst3_largest_kb + 1024) * 1024 )) /dev/zero > "$big_lv2/LV2/Vorlune.lv2/padding"
size_limit_kb=$(( vst3_largest_kb + 512 ))
# A cp that sends the installer SIGTERM as it starts to copy the LV2 bundle, and an mv
# that fails to move the LV2 copy into place (after the VST3 went in).
mkdir -p "$work/signal" "$work/swap"
printf '#!/bin/sh\ncase "$*" in *Vorlune.lv2*) kill -TERM "$PPID" ;; esac\nexec %s "$@"\n' "$real_cp" > "$work/signal/cp"
printf '#!/bin/sh\n[ "${1##*/}" = new ] && [ "${2##*/}" = Vorlune.lv2 ] && exit 1\nexec %s "$@"\n' "$(command -v mv)" > "$work/swap/mv"
chmod +x "$work/signal/cp" "$work/swap/mv"

# Each row: a name, the artefacts folder, and how to run the installer.
cases=(
  "missing LV2 bundle|$vst3_only|plain"
  "copy past a file size limit|$big_lv2|size-limit"
  "SIGTERM during the copy|$artefacts|signal"
  "failing move into place|$artefacts|swap"
)
for row in "${cases[@]}"; do
  IFS='|' read -r what source how <<< "$row"
  for earlier in none installed; do
    export HOME="$work/home-$how-$earlier"
    mkdir -p "$HOME"
    if [ "$earlier" = installed ]; then
      VORLUNE_ARTEFACTS=$artefacts "$install" > /dev/null || fail "$what: the earlier install failed"
      echo earlier > "$HOME/.vst3/Vorlune.vst3/marker"
      echo earlier > "$HOME/.lv2/Vorlune.lv2/marker"
    fi
    before=$(cd "$HOME" && find . -type f -printf '%p %s\n' -o -printf '%p\n' | sort)
    case "$how" in
      plain) VORLUNE_ARTEFACTS=$source "$install" > /dev/null 2> "$work/err" ;;
      size-limit) (ulimit -f "$size_limit_kb"; VORLUNE_ARTEFACTS=$source exec "$install") > /dev/null 2> "$work/err" ;;
      signal|swap) PATH="$work/$how:$PATH" VORLUNE_ARTEFACTS=$source "$install" > /dev/null 2> "$work/err" ;;
    esac
    status=$?
    [ "$status" -ne 0 ] || fail "$what ($earlier): exit status 0"
    grep -q "nothing installed" "$work/err" || fail "$what ($earlier): message '$(cat "$work/err")'"
    after=$(cd "$HOME" && find . -type f -printf '%p %s\n' -o -printf '%p\n' | sort)
    [ "$before" = "$after" ] || fail "$what ($earlier): the home folder changed: $(diff <(echo "$before") <(echo "$after"))"
  done
done

[ "$failures" -eq 0 ] && echo "install script installs, reinstalls and uninstalls; failures install nothing"
exit $(( failures > 0 ))
