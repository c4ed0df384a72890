#!/usr/bin/env bash
# Builds and runs the benchmarks; each reports its ratio against a baseline run alongside.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELAMAR_WITH_QT=ON >/dev/null
cmake --build build-bench
for b in build-bench/bin/bench_*; do
    echo "== $(basename "$b")"
    "$b" "$@"
done
