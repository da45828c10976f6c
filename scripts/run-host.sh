#!/usr/bin/env bash
# Sets up, builds and runs the sample host, which drives the libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
dir="$root/build/host"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIVANE_BUILD_TESTS=OFF -DTIVANE_BUILD_BENCH=OFF
cmake --build "$dir" -j "$(nproc)" --target tivane_host
"$dir/bin/tivane_host" "$@"
