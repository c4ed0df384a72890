#!/usr/bin/env bash
# A long random walk through the program's windows, offscreen:
#   bash scripts/monkey.sh SEED COUNT          in the normal build (build/)
#   bash scripts/monkey.sh SEED COUNT --asan   under AddressSanitizer (build-asan-qt/)
# A failure prints the seed and the last 50 actions; the same seed and count
# replay the walk. The normal build walks through the documents in the web
# viewer; the sanitizer build has no documents compiled in and walks over
# stand-in document pages.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
if [[ $# -lt 2 ]]; then
    echo "usage: bash scripts/monkey.sh SEED COUNT [--asan]" >&2
    exit 2
fi
seed=$1 count=$2
if [[ ! -f build/bin/config.xml ]]; then
    bash scripts/deps.sh build run test
    bash scripts/build.sh -DVELAMAR_TESTS=ON
fi
if [[ ${3:-} == --asan ]]; then
    bash scripts/asan-monkey-build.sh
    dir=build-asan-qt
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
else
    cmake --build build --target monkey
    dir=build
fi
QT_QPA_PLATFORM=offscreen "$dir/bin/monkey" "$seed" "$count"
