#!/usr/bin/env bash
# Builds the Debian package and checks it: the desktop entry and the AppStream
# metadata validate, lintian reports no error, and the package unpacked into a
# temporary root lists the elections catalogue and draws a map from its own
# installed data, without writing into its folders.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run test
deb=$(bash scripts/package.sh | tail -n 1)
echo "check-package: $deb"

fail() { echo "check-package: $*" >&2; exit 1; }

depends=$(dpkg-deb -f "$deb" Depends)
for pkg in fonts-liberation fonts-dejavu-core qt6-qpa-plugins qt6-translations-l10n libqt6widgets6; do
    grep -Eq "(^|, )$pkg( |,|$)" <<<"$depends" || fail "Depends lacks $pkg: $depends"
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/*.desktop
appstreamcli validate-tree --no-net "$root"
lintian_args=(--fail-on error)
[[ "$(id -u)" -ne 0 ]] || lintian_args+=(--allow-root)
lintian "${lintian_args[@]}" "$deb"

# The commands on the PATH are links into the program folder; each finds the
# data at its installed place from there, and leaves the installed tree alone.
listing() { find "$root/usr" -printf '%p %s %T@\n' | sort; }
before=$(listing)
out="$root/out"
mkdir "$out"
elections=$("$root/usr/bin/velamar-data" catalogue | wc -l)
[[ "$elections" -eq 55 ]] || fail "the installed catalogue lists $elections elections, not 55"
"$root/usr/bin/velamar-data" render MUNICIPIO "$out/municipios.png" --width 320 --height 240 --labels
[[ "$(head -c 8 "$out/municipios.png" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] ||
    fail "render wrote no PNG picture"
[[ "$before" == "$(listing)" ]] || fail "running the installed commands changed the installed tree"
echo "check-package: ok ($elections elections, $(stat -c %s "$out/municipios.png") bytes of map)"
