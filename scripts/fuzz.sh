#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs one: scripts/fuzz.sh TARGET [SECONDS]
# The corpus grows in fuzz/corpus-TARGET (not committed); tests/data seeds it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-300}
bash scripts/deps.sh build fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELAMAR_WITH_QT=OFF -DVELAMAR_FUZZ=ON -DVELAMAR_TESTS=OFF -DVELAMAR_GENERATE_DATA=OFF >/dev/null
cmake --build build-fuzz --target "$target"
mkdir -p "fuzz/corpus-$target"
seeds=()
[[ -d "tests/data/$target" ]] && seeds+=("tests/data/$target")
exec build-fuzz/bin/"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    "fuzz/corpus-$target" "${seeds[@]}"
