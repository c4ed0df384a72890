#!/usr/bin/env bash
# Installs the Debian packages of the given roles that are missing:
#   scripts/deps.sh build run        (build, run, test, fuzz, bench; see scripts/packages/)
# Recommended packages are left out so that each role pulls in only what it needs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
(($#)) || set -- build run
missing=()
npm_packages=()
for role in "$@"; do
    list="$here/packages/$role.txt"
    [[ -f "$list" ]] || { echo "deps.sh: no package list for role '$role'" >&2; exit 2; }
    while read -r pkg folder _; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if [[ "$pkg" == npm:* ]]; then
            npm_packages+=("${pkg#npm:} $folder")
            continue
        fi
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
# Packages of the npm registry, each into a folder of its own under the
# project. Not fatal when npm is missing or the registry fails: what needs the
# package says so when it runs.
for entry in "${npm_packages[@]}"; do
    read -r spec folder <<<"$entry"
    name=${spec%@*}
    version=${spec##*@}
    folder="$here/../$folder"
    installed="$folder/node_modules/$name/package.json"
    if [[ -f "$installed" ]] && grep -q "\"version\": *\"$version\"" "$installed"; then
        continue
    fi
    if ! command -v npm >/dev/null; then
        echo "deps.sh: npm is not installed: $spec not installed (the case that needs it says so)" >&2
        continue
    fi
    echo "Installing $spec into $folder"
    mkdir -p "$folder"
    npm install --prefix "$folder" --no-audit --no-fund --save-exact "$spec" ||
        echo "deps.sh: $spec could not be installed (the case that needs it says so)" >&2
done
