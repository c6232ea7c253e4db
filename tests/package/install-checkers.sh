#!/usr/bin/env bash
# Installs the tools Debian checks packages with, for the package tests only.
set -euo pipefail
source "$(dirname "$0")/../../scripts/install-missing.sh"
install_missing lintian desktop-file-utils appstream man-db bash-completion
