#!/usr/bin/env bash
# Pictures of the program's windows, drawn by the program itself under a
# virtual X server: the main window, splash, about box, each tab of a results
# window and its print preview go to build/screenshots/; the README's picture
# (the main window with the 2011 governor election open on its map) to docs/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run test
bash scripts/build.sh -DVELAMAR_TESTS=ON
out="$PWD/build/screenshots"
rm -rf "$out"
mkdir -p "$out" docs
VELAMAR_SHOTS_DIR="$out" xvfb-run -a -s "-screen 0 1400x900x24" \
    build/bin/velamar-screenshots
# The same windows at a screen scale of two, with a large font and with the
# high-contrast palette: escala2-*.png, letra-grande-*.png, alto-contraste-*.png.
for variant in escala2 letra-grande alto-contraste; do
    scale=1
    [ "$variant" = escala2 ] && scale=2
    QT_SCALE_FACTOR=$scale VELAMAR_SHOTS_VARIANT=$variant VELAMAR_SHOTS_DIR="$out" \
        xvfb-run -a -s "-screen 0 2800x1800x24" \
        build/bin/velamar-screenshots --gtest_filter='Screenshots.AccessibleVariant'
done
# The message of an export to a folder that cannot be written, over its window.
VELAMAR_SHOTS_DIR="$out" xvfb-run -a -s "-screen 0 1400x900x24" \
    build/bin/fault_tests --gtest_filter='FaultInjection.AFolderThatCannotBeWritten'
cp "$out/results-map.png" docs/main-window.png
echo "screenshots in $out; README picture docs/main-window.png"
