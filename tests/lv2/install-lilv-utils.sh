#!/usr/bin/env bash
# Installs Debian's lilv-utils for the LV2 tool tests. Never fails: where the
# package cannot be installed, those tests skip and say so.
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/install-missing.sh"
if command -v lv2info > /dev/null && command -v lv2apply > /dev/null; then
  exit 0
elif [ "$(id -u)" -ne 0 ] && ! sudo -n true 2> /dev/null; then
  echo "not root and sudo needs a password: lilv-utils not installed; the LV2 tool tests will be skipped"
elif ! install_missing lilv-utils; then
  echo "lilv-utils could not be installed; the LV2 tool tests will be skipped"
fi
exit 0
