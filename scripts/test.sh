#!/usr/bin/env bash
# Builds everything and runs the test suite; extra arguments go to ctest.
#   --sanitize         build into build-asan/ with AddressSanitizer and
#                      UndefinedBehaviorSanitizer and run the suite there
#   --thread-sanitize  build the plug-in tests into build-tsan/ with
#                      ThreadSanitizer and run the concurrency test
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mode=plain
case "${1:-}" in
  --sanitize) mode=address; shift ;;
  --thread-sanitize) mode=thread; shift ;;
esac

case "$mode" in
  plain)
    "$root/scripts/build.sh"
    ctest --test-dir "$root/build" --output-on-failure -j 2 "$@"
    ;;
  address)
    export VORLUNE_BUILD_DIR="$root/build-asan" VORLUNE_CONFIGURE_ARGS="-DVORLUNE_SANITIZE=address"
    "$root/scripts/build.sh"
    # Any report fails the test that caused it.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:halt_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    ctest --test-dir "$VORLUNE_BUILD_DIR" --output-on-failure -j 2 "$@"
    ;;
  thread)
    export VORLUNE_BUILD_DIR="$root/build-tsan" VORLUNE_CONFIGURE_ARGS="-DVORLUNE_SANITIZE=thread"
    "$root/scripts/build.sh" --target vorlune-plugin-tests
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    "$VORLUNE_BUILD_DIR/tests/vorlune-plugin-tests" --gtest_filter='Concurrency.*' "$@"
    ;;
esac
