#!/usr/bin/env bash
# scripts/install.sh into a user home and under a prefix, again over an existing
# install, and back out; bad options fail without touching anything.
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
  ls -a "$vst3_dir" "$lv2_dir" | grep -q '\.new$' && fail "$what: a half-copied bundle was left behind"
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

[ "$failures" -eq 0 ] && echo "install script installs, reinstalls and uninstalls"
exit $(( failures > 0 ))
