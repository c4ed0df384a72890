#!/usr/bin/env bash
# Installs what is missing, checks the formatting of the sources, builds everything
# and runs the whole test suite:
# every test of the normal build, then the Qt-free modules under
# AddressSanitizer + UndefinedBehaviorSanitizer, reading the sample state that
# the normal build generated, then a random walk through the windows under the
# same sanitizers, and last the Debian package, built and checked.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run test bench
jobs=$(nproc)
bash scripts/check-format.sh

# Developer build: every warning is an error here, not in a user's or packager's build.
bash scripts/build.sh -DVELAMAR_TESTS=ON -DVELAMAR_BENCH=ON -DVELAMAR_WERROR=ON
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELAMAR_WITH_QT=OFF \
    -DVELAMAR_SANITIZE=ON -DVELAMAR_BENCH=OFF -DVELAMAR_GENERATE_DATA=OFF -DVELAMAR_WERROR=ON \
    -DVELAMAR_SAMPLE_DATA_DIR="$PWD/build/bin" >/dev/null
cmake --build build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j"$jobs"

# A random walk through the windows under AddressSanitizer (Qt itself is not
# instrumented; its leaks at exit are not ours to report).
bash scripts/asan-monkey-build.sh
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
    UBSAN_OPTIONS=print_stacktrace=1 build-asan-qt/bin/monkey 2 2000

bash scripts/check-package.sh
