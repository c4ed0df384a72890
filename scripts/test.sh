#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
# first the Qt-free modules under AddressSanitizer + UndefinedBehaviorSanitizer,
# then every test of the normal build.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELAMAR_WITH_QT=OFF \
    -DVELAMAR_SANITIZE=ON -DVELAMAR_BENCH=OFF -DVELAMAR_GENERATE_DATA=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

bash scripts/build.sh
ctest --test-dir build --output-on-failure -j"$jobs"
