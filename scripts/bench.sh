#!/usr/bin/env bash
# Builds and runs the benchmarks; each reports its ratio against a baseline run alongside.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELAMAR_WITH_QT=ON >/dev/null
cmake --build build-bench
# Half the benchmarks run at national scale: the file and layer are generated
# once (about a minute) unless VELAMAR_NATIONAL_DIR names a folder with them.
if [[ -z "${VELAMAR_NATIONAL_DIR:-}" ]]; then
    export VELAMAR_NATIONAL_DIR="$PWD/build-bench/national"
    if [[ ! -f "$VELAMAR_NATIONAL_DIR/NACIONAL2012.cds" || ! -f "$VELAMAR_NATIONAL_DIR/secciones.lay" ]]; then
        echo "== generating the national data in $VELAMAR_NATIONAL_DIR"
        build-bench/bin/quenara --national "$VELAMAR_NATIONAL_DIR"
    fi
fi
for b in build-bench/bin/bench_*; do
    echo "== $(basename "$b")"
    "$b" "$@"
done
