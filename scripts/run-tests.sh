#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/run-tests.sh [release|asan] [build-dir]
# release: Release build with warnings as errors; asan: AddressSanitizer and
# UndefinedBehaviorSanitizer build. Without an argument both run in turn.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

run_one() {
  local kind=$1 dir=$2
  local flags=(-G Ninja -DTIVANE_WERROR=ON -DTIVANE_BUILD_BENCH=ON)
  case "$kind" in
    release) flags+=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVANE_SANITIZE=ON -DTIVANE_BUILD_BENCH=OFF) ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
  esac
  echo "=== $kind build in $dir"
  cmake -S "$root" -B "$dir" "${flags[@]}"
  cmake --build "$dir" -j "$jobs"
  echo "=== $kind tests"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
}

if [ $# -ge 1 ]; then
  run_one "$1" "${2:-$root/build/$1}"
else
  run_one release "$root/build/release"
  run_one asan "$root/build/asan"
fi
