#!/usr/bin/env bash
# Runs the DAW test after installing Debian's Ardour where it is missing; exits 77, which
# CTest reports as skipped, where the package cannot be installed.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/scripts/install-missing.sh"

if ! command -v ardour7-lua >/dev/null || ! command -v ardour7-export >/dev/null; then
  if ! install_missing ardour || ! command -v ardour7-lua >/dev/null; then
    echo "SKIPPED: Debian's package \"ardour\" (Ardour 7 with ardour7-lua and ardour7-export) could not be installed here"
    exit 77
  fi
fi
exec "$@"
