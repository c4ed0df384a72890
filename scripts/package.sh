#!/usr/bin/env bash
# Builds the program and its Debian package, build/packages/velamar_VERSION_ARCH.deb
# (cpack's DEB generator over the normal build; library dependencies from
# dpkg-shlibdeps). Prints the package's path last. Arguments go to cmake.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run >&2
bash scripts/build.sh -DVELAMAR_WITH_QT=ON -DVELAMAR_GENERATE_DATA=ON "$@" >&2
out=$(cd build && cpack -G DEB)
deb=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' <<<"$out")
[[ -f "$deb" ]] || { echo "$out" >&2; echo "package.sh: no package was made" >&2; exit 1; }
echo "$deb"
