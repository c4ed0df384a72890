#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run
bash scripts/build.sh -DVELAMAR_TESTS=OFF -DVELAMAR_BENCH=OFF
exec build/bin/velamar "$@"
