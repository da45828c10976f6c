#!/usr/bin/env bash
# Sets up, builds and runs every test.
#   scripts/run-tests.sh [release|asan] [build-dir]
# release: Release build with warnings as errors; asan: AddressSanitizer and
# UndefinedBehaviorSanitizer build. Without an argument both run in turn.
# At its end (also when a phase fails) it prints the wall time of each phase.
# Among the tests, Install.* installs the build into a prefix of the build
# folder and builds and runs tests/consumer against it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

# The arguments are checked before anything is installed or built.
usage() { sed -n '2,9s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
  ''|release|asan) ;;
  *) echo "run-tests: unknown argument '$1'; see scripts/run-tests.sh --help" >&2; exit 2 ;;
esac
if [ $# -gt 2 ]; then
  echo "run-tests: too many arguments; see scripts/run-tests.sh --help" >&2
  exit 2
fi

timings=()
phase_start=0
start_phase() { phase_start=$EPOCHREALTIME; }
end_phase() {
  timings+=("$(awk -v k="$1" -v p="$2" -v a="$phase_start" -v b="$EPOCHREALTIME" \
                 'BEGIN { printf "%-8s %-10s %8.1f s", k, p, b - a }')")
}
print_timings() {
  local status=$?
  echo "=== wall time by phase (on $jobs cores)"
  printf '%s\n' "${timings[@]}"
  return $status
}
trap print_timings EXIT

start_phase
"$root/scripts/setup.sh" all
end_phase all set-up
# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"

# No kernel folder includes another folder's private header
# (docs/architecture.md).
start_phase
python3 "$root/scripts/check-boundaries.py"
end_phase all boundaries

run_one() {
  local kind=$1 dir=$2
  # The benchmarks are built by scripts/run-bench.sh, not here: they run no
  # test and cost a tenth of the Release build.
  local flags=(-G Ninja "${tivane_library_flags[@]}" "${tivane_cache_flags[@]}"
               "${tivane_compiler_flags[@]}")
  case "$kind" in
    release) flags+=(-DCMAKE_BUILD_TYPE=Release) ;;
    asan) flags+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVANE_SANITIZE=ON) ;;
    *) echo "unknown build kind: $kind" >&2; exit 2 ;;
  esac
  echo "=== $kind build in $dir"
  tivane_forget_other_compiler "$dir"
  start_phase
  cmake -S "$root" -B "$dir" "${flags[@]}"
  end_phase "$kind" configure
  start_phase
  env "${tivane_build_env[@]}" cmake --build "$dir" -j "$jobs"
  end_phase "$kind" build
  echo "=== $kind tests"
  # ctest starts the tests it knows to be long first, from the costs it
  # recorded in an earlier run; a fresh build folder has none, and the long
  # sample-host tests, last in the list, would then run alone at the end.
  # scripts/test-costs/ holds the costs of the tests that take a second or
  # more, as a start; ctest keeps its own record up to date from then on.
  local costs="$dir/Testing/Temporary/CTestCostData.txt"
  if [ ! -s "$costs" ]; then
    mkdir -p "$(dirname "$costs")"
    cp "$root/scripts/test-costs/$kind.txt" "$costs"
  fi
  start_phase
  # intercept_tls_get_addr=0: g++ 12's sanitizer run-time can record a bogus
  # dynamic TLS block through its __tls_get_addr hook (seen in the sample
  # host's select), and LeakSanitizer's exit scan then dies on it ("Tracer
  # caught signal 11"). Without the hook the leak scan still covers static TLS,
  # and nothing held only in dynamic TLS counts as reachable: it is stricter.
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:handle_sigill=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=error
  end_phase "$kind" test
}

if [ $# -ge 1 ]; then
  run_one "$1" "${2:-$root/build/$1}"
else
  run_one release "$root/build/release"
  run_one asan "$root/build/asan"
fi
