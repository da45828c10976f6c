#!/usr/bin/env bash
# Runs many random sequences of undoable edits, undos, redos, saves and a
# reopen through the kernel (UndoSequenceTest in kernel_undo_keeps_test),
# more than the test suite runs: sequences 1 to N (1000 by default), split
# over parallel runs. Builds the test in the Release build folder first.
#   scripts/undo-sequences.sh [N] [build-dir]
# UNDO_JOBS sets the number of parallel runs (default: the cores less one).
# Prints each sequence that failed, with its actions, and their count; the
# exit status is 1 when one failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() { sed -n '2,9s/^# \{0,1\}//p' "$0"; }
case "${1:-}" in
  -h|--help) usage; exit 0 ;;
esac
count=${1:-1000}
dir=${2:-$root/build/release}
if ! [[ $count =~ ^[1-9][0-9]*$ ]]; then
  echo "undo-sequences: N must be a positive number, not '$count'; see --help" >&2
  exit 2
fi
jobs=${UNDO_JOBS:-$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "undo-sequences: UNDO_JOBS must be a positive number, not '$jobs'" >&2
  exit 2
fi

# shellcheck source=scripts/compiler-cache.sh
source "$root/scripts/compiler-cache.sh"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -G Ninja "${tivane_library_flags[@]}" "${tivane_cache_flags[@]}" \
    "${tivane_compiler_flags[@]}" -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$dir" -j "$jobs" --target kernel_undo_keeps_test
test="$dir/bin/kernel_undo_keeps_test"

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
per=$(( (count + jobs - 1) / jobs ))
pids=()
for (( first = 1; first <= count; first += per )); do
  last=$(( first + per - 1 < count ? first + per - 1 : count ))
  UNDO_SEQUENCES="$first-$last" "$test" --gtest_filter='UndoSequenceTest.RandomSequences*' \
    > "$logs/$first.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# A failed sequence prints "sequence N:" and then its actions, indented.
failed=0
for (( first = 1; first <= count; first += per )); do
  log="$logs/$first.log"
  if ! grep -q '^\[==========\] 1 test from 1 test suite ran' "$log"; then
    echo "undo-sequences: the run from sequence $first ended without a result:" >&2
    tail -20 "$log" >&2
    failed=$(( failed + 1 ))
  fi
  awk '/^sequence [0-9]+:/ { show = 1; print; next } show && /^  / { print; next } { show = 0 }' \
    "$log"
  failed=$(( failed + $(grep -c '^sequence [0-9]*:' "$log" || true) ))
done
echo "undo-sequences: $failed of $count sequences failed"
[ "$failed" -eq 0 ]
