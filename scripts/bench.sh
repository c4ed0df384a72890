#!/usr/bin/env bash
# Builds the benchmarks (and only what they need) and runs them; each compares
# its cases against a baseline run alongside, doing the same work. At the end a
# table lists every ratio with its limit. The exit status is non-zero when a
# benchmark failed (its sides read different values, or it crashed); a ratio
# past its limit is reported, not fatal, since this machine may be shared.
# Arguments go to every benchmark (e.g. --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/deps.sh build run bench
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELAMAR_WITH_QT=ON \
    -DVELAMAR_TESTS=OFF -DVELAMAR_BENCH=ON >/dev/null
cmake --build build-bench --target benchmarks
# Half the benchmarks run at national scale: the file and layer are generated
# once (about a minute) unless VELAMAR_NATIONAL_DIR names a folder with them.
if [[ -z "${VELAMAR_NATIONAL_DIR:-}" ]]; then
    export VELAMAR_NATIONAL_DIR="$PWD/build-bench/national"
    if [[ ! -f "$VELAMAR_NATIONAL_DIR/NACIONAL2012.cds" || ! -f "$VELAMAR_NATIONAL_DIR/secciones.lay" ]]; then
        echo "== generating the national data in $VELAMAR_NATIONAL_DIR"
        build-bench/bin/quenara --national "$VELAMAR_NATIONAL_DIR"
    fi
fi
export VELAMAR_DUCKDB_DIR="${VELAMAR_DUCKDB_DIR:-$PWD/build-bench/duckdb}"
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=()
for b in build-bench/bin/bench_*; do
    name=$(basename "$b")
    echo "== $name"
    run=("$b")
    # The start-up benchmark shows real windows: under an X server of its own
    # when there is no display (without one it uses Qt's offscreen platform).
    if [[ "$name" == bench_startup && -z "${DISPLAY:-}" ]] && command -v xvfb-run >/dev/null; then
        run=(xvfb-run -a -s "-screen 0 1600x1000x24" "$b")
    fi
    if ! "${run[@]}" "$@" 2>&1 | tee "$logs/$name.log"; then
        failed+=("$name")
    fi
done

echo
echo "== summary"
printf '%-26s %-62s %8s %6s  %s\n' benchmark ratio value limit verdict
for log in "$logs"/*.log; do
    name=$(basename "$log" .log)
    awk -v bench="$name" '
        /^ratio / {
            line = $0
            sub(/^ratio /, "", line)
            split(line, parts, " = ")
            what = parts[1]
            value = parts[2] + 0
            limit = "-"
            if (match(line, /at most [0-9.]+/)) limit = substr(line, RSTART + 8, RLENGTH - 8)
            verdict = limit == "-" ? "(no limit)" : (value <= limit + 0 ? "within" : "NOT within")
            printf "%-26s %-62s %8.3f %6s  %s\n", bench, what, value, limit, verdict
        }' "$log"
done
for name in "${failed[@]}"; do
    printf '%-26s %s\n' "$name" "FAILED (see its output above)"
done
((${#failed[@]} == 0))
