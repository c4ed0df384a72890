#!/usr/bin/env bash
# Checks that every C++ source follows the repository's .clang-format, with the
# clang-format of the build machine's Debian release (formatting differs between
# versions). `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
command -v clang-format >/dev/null || bash scripts/deps.sh test
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [[ "${1:-}" == --fix ]]; then
    clang-format -i "${sources[@]}"
else
    clang-format --dry-run --Werror "${sources[@]}"
    echo "formatting: ${#sources[@]} sources follow .clang-format"
fi
