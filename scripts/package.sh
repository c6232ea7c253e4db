#!/usr/bin/env bash
# Builds what the package holds and writes, with CPack,
#   build/package/vorlune_<version>_amd64.deb             (Debian and its derivatives)
#   build/package/vorlune-<version>-linux-x86_64.tar.gz   (other distributions; holds install.sh)
# Times in the packages come from the last commit (SOURCE_DATE_EPOCH, unless already set),
# so two builds of one commit give the same bytes. VORLUNE_BUILD_DIR names another build
# directory, as for scripts/build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/install-missing.sh"
# dpkg-shlibdeps computes the package's dependencies; CPack finds the binaries it reads with file.
install_missing dpkg-dev file

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2> /dev/null) \
    || { echo "error: $root is not a git checkout; set SOURCE_DATE_EPOCH to the release's time" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH

build=${VORLUNE_BUILD_DIR:-$root/build}
"$root/scripts/build.sh" --target Vorlune_VST3 Vorlune_LV2 Vorlune_Standalone vorlune-render vorlune-package-files
rm -rf "$build/package"
(cd "$build" && cpack --config CPackConfig.cmake > cpack.log) \
  || { cat "$build/cpack.log" >&2; echo "error: CPack failed" >&2; exit 1; }
ls -1 "$build"/package/vorlune*
