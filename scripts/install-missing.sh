# Sourced by the build scripts: install_missing PACKAGE... installs, with
# apt-get --no-install-recommends, only those packages that are not installed
# yet (naming an installed package would upgrade it). Uses sudo when not root.
install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  # Another install running at the same moment holds the package lock: wait for it.
  local wait_for_lock=(-o DPkg::Lock::Timeout=900)
  "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${wait_for_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
}
