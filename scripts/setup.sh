#!/usr/bin/env bash
# Installs the Debian packages that are missing, with apt-get (needs root or
# sudo only when something is missing).
#   scripts/setup.sh [host|all]
# host: what building and running the libraries and the sample host needs
#       (scripts/debian-packages.txt; scripts/run-host.sh asks for this set)
# all:  that, and what the tests, fuzzers and benchmarks add
#       (scripts/debian-packages-tests.txt); the default
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
usage() { sed -n '2,9s/^# \{0,1\}//p' "$0"; }
set_name=all
case "${1:-all}" in
  host|all) set_name=${1:-all} ;;
  -h|--help) usage; exit 0 ;;
  *) echo "setup: unknown package set '$1'; see scripts/setup.sh --help" >&2; exit 2 ;;
esac
lists=("$here/debian-packages.txt")
if [ "$set_name" = all ]; then lists+=("$here/debian-packages-tests.txt"); fi
mapfile -t wanted < <(cat "${lists[@]}" | grep -v -E '^\s*(#|$)')
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
