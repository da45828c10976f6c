#!/usr/bin/env bash
# Sets up, builds (clang, warnings as errors) and runs one libFuzzer target.
#   scripts/run-fuzz.sh NAME [SECONDS] [ARGS...]
# NAME is a target of fuzz/ (e.g. job_file_fuzzer); SECONDS defaults to 60;
# ARGS go to libFuzzer (e.g. -jobs=4).
#
# The committed seed corpus fuzz/NAME_seed_corpus is only read: the run starts
# from a copy of it in build/fuzz/corpus-NAME, where the new inputs the fuzzer
# finds go (kept from run to run), and crashes go to build/fuzz/artifacts-NAME.
# TIVANE_BUILD_DIR, when set, names another build folder than build/fuzz.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

mapfile -t names < <(find "$root/fuzz" -maxdepth 1 -name '*_fuzzer.cpp' -printf '%f\n' |
                       sed 's/\.cpp$//' | sort)
if [ $# -lt 1 ] || ! printf '%s\n' "${names[@]}" | grep -qx -- "$1"; then
  echo "usage: scripts/run-fuzz.sh NAME [SECONDS] [ARGS...]" >&2
  echo "fuzz targets: ${names[*]}" >&2
  exit 2
fi
name=$1
seconds=${2:-60}
shift $(($# >= 2 ? 2 : 1))
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "run-fuzz: SECONDS must be a whole number, not '$seconds'" >&2
  exit 2
fi

"$root/scripts/setup.sh"
# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
dir="${TIVANE_BUILD_DIR:-$root/build/fuzz}"
cmake -S "$root" -B "$dir" -G Ninja "${tivane_cache_flags[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTIVANE_WERROR=ON \
  -DTIVANE_BUILD_FUZZ=ON -DTIVANE_BUILD_TESTS=OFF -DTIVANE_BUILD_BENCH=OFF
env "${tivane_build_env[@]}" cmake --build "$dir" -j "$(nproc)" --target "$name"

seeds="$root/fuzz/${name}_seed_corpus"
corpus="$dir/corpus-$name"
artifacts="$dir/artifacts-$name"
mkdir -p "$corpus" "$artifacts"
if [ -d "$seeds" ]; then
  cp -rn "$seeds"/. "$corpus"/
fi
# Leaks inside fontconfig and FreeType (their process-wide state) are not
# ours: the suppression file names those libraries only.
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan-suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
echo "=== $name for $seconds s; new inputs go to $corpus"
"$dir/bin/$name" -max_total_time="$seconds" -artifact_prefix="$artifacts/" "$@" "$corpus"
