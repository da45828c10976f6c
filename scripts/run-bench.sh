#!/usr/bin/env bash
# Sets up, builds and runs the benchmarks (Release build in build/bench).
#   scripts/run-bench.sh                  every benchmark
#   scripts/run-bench.sh NAME [ARGS...]   one benchmark, e.g. objectdb_bench;
#                                         ARGS go to Google Benchmark
#                                         (e.g. --benchmark_filter=Scan)
# TIVANE_BUILD_DIR, when set, names another build folder than build/bench.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t names < <(find "$root/bench" -maxdepth 1 -name '*_bench.cpp' -printf '%f\n' |
                       sed 's/\.cpp$//' | sort)
if [ $# -ge 1 ]; then
  name=$1
  shift
  if ! printf '%s\n' "${names[@]}" | grep -qx -- "$name"; then
    echo "run-bench: no benchmark '$name'; there are: ${names[*]}" >&2
    exit 2
  fi
  names=("$name")
fi

"$root/scripts/setup.sh"
# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
dir="${TIVANE_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$dir" -G Ninja "${tivane_cache_flags[@]}" -DCMAKE_BUILD_TYPE=Release -DTIVANE_BUILD_TESTS=OFF \
  -DTIVANE_BUILD_BENCH=ON
env "${tivane_build_env[@]}" cmake --build "$dir" -j "$(nproc)" --target "${names[@]}"
for name in "${names[@]}"; do
  echo "=== $name"
  "$dir/bin/$name" "$@"
done
