#!/usr/bin/env bash
# Installs the Debian packages of the given roles that are missing:
#   scripts/deps.sh build run        (build, run, test, fuzz, bench; see scripts/packages/)
# Recommended packages are left out so that each role pulls in only what it needs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($#)) || set -- build run
missing=()
for role in "$@"; do
    list="$here/packages/$role.txt"
    [[ -f "$list" ]] || { echo "deps.sh: no package list for role '$role'" >&2; exit 2; }
    while read -r pkg _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done < "$list"
done
if ((${#missing[@]})); then
    sudo=""
    [[ "$(id -u)" -eq 0 ]] || sudo=sudo
    echo "Installing: ${missing[*]}"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi
