#!/usr/bin/env bash
# Installs Debian's LV2 validator (lv2_validate from lv2-dev, which runs sord_validate from
# sordi) for the description test. Never fails: where the packages cannot be installed,
# that test skips and says so.
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/install-missing.sh"
if command -v lv2_validate > /dev/null && command -v sord_validate > /dev/null && command -v sordi > /dev/null; then
  exit 0
elif [ "$(id -u)" -ne 0 ] && ! sudo -n true 2> /dev/null; then
  echo "not root and sudo needs a password: lv2-dev and sordi not installed; the LV2 description test will be skipped"
elif ! install_missing lv2-dev sordi; then
  echo "lv2-dev and sordi could not be installed; the LV2 description test will be skipped"
fi
exit 0
