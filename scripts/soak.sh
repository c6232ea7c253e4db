#!/usr/bin/env bash
# Runs the random-automation soak through the processor and through the built bundle.
# Short by default (as in the test suite); --long runs each for six minutes.
# Usage: scripts/soak.sh [--long | SECONDS_EACH]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=25
case "${1:-}" in
  --long) seconds=360 ;;
  "") ;;
  *) seconds=$1 ;;
esac

"$root/scripts/build.sh" --target vorlune-plugin-tests vorlune-host-tests
export VORLUNE_SOAK_SECONDS="$seconds"
"$root/build/tests/vorlune-plugin-tests" --gtest_filter='ProcessorSoak.*'
"$root/build/tests/vorlune-host-tests" --gtest_filter='HostedSoak.*'
