#!/usr/bin/env bash
# The random walk built with AddressSanitizer (and UndefinedBehaviorSanitizer)
# in build-asan-qt/: our code instrumented, Qt as Debian ships it. Only the
# walk and what it links are built; it reads the sample state of build/.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake -S . -B build-asan-qt -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELAMAR_WITH_QT=ON \
    -DVELAMAR_SANITIZE=ON -DVELAMAR_BENCH=OFF -DVELAMAR_GENERATE_DATA=OFF -DVELAMAR_WERROR=ON \
    -DVELAMAR_SAMPLE_DATA_DIR="$PWD/build/bin" >/dev/null
cmake --build build-asan-qt --target monkey
