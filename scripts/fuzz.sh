#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them:
#   scripts/fuzz.sh TARGET [SECONDS]   one target (default 300 s)
#   scripts/fuzz.sh all [SECONDS]      every target in turn, then a summary line each
# The corpus grows in fuzz/corpus-TARGET (not committed); tests/data/TARGET seeds it.
# A finding (crash, leak, timeout, out of memory) is minimised and kept as
# tests/data/TARGET/found-HASH with a placeholder line in that folder's
# expected.txt: the developer fixes the fault and writes the expected outcome,
# and the normal tests replay it from then on.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
target=${1:?usage: scripts/fuzz.sh TARGET|all [SECONDS]}
seconds=${2:-300}
bash scripts/deps.sh build fuzz
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVELAMAR_WITH_QT=OFF -DVELAMAR_FUZZ=ON -DVELAMAR_TESTS=OFF -DVELAMAR_GENERATE_DATA=OFF >/dev/null
if [[ "$target" == all ]]; then
    # The targets this build has (those needing Qt only when it was found).
    mapfile -t targets < <(ninja -C build-fuzz -t targets all | sed -n 's/^\(fuzz_[a-z_]*\): phony$/\1/p')
    cmake --build build-fuzz --target "${targets[@]}"
else
    cmake --build build-fuzz --target "$target"
    targets=("$target")
fi

placeholder="FILL IN the expected outcome, once the fault is fixed"
logs=build-fuzz/fuzz-logs
mkdir -p "$logs"
summary=()

# Keeps one finding: minimised, under the target's corpus, with a placeholder line.
keep_finding() {
    local t=$1 artifact=$2 kind hash dest
    kind=$(basename "$artifact" | cut -d- -f1)
    local minimised="$logs/$t-minimised"
    rm -f "$minimised"
    if [[ "$kind" == crash || "$kind" == leak ]]; then
        build-fuzz/bin/"$t" -minimize_crash=1 -max_total_time=60 -runs=100000 \
            -exact_artifact_path="$minimised" "$artifact" >"$logs/$t-minimise.log" 2>&1 || true
    fi
    [[ -s "$minimised" ]] || cp "$artifact" "$minimised"
    hash=$(sha1sum "$minimised" | cut -c1-12)
    mkdir -p "tests/data/$t"
    dest="tests/data/$t/found-$kind-$hash.bin"
    cp "$minimised" "$dest"
    local index="tests/data/$t/expected.txt"
    [[ -f "$index" ]] || printf '# file<TAB>expected outcome\n' >"$index"
    grep -q "^$(basename "$dest")	" "$index" || printf '%s\t%s\n' "$(basename "$dest")" "$placeholder" >>"$index"
    echo "$dest"
}

for t in "${targets[@]}"; do
    mkdir -p "fuzz/corpus-$t" "$logs/$t-artifacts"
    rm -f "$logs/$t-artifacts"/*
    seeds=()
    [[ -d "tests/data/$t" ]] && seeds+=("tests/data/$t")
    echo "== $t: $seconds s"
    status=0
    build-fuzz/bin/"$t" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 -artifact_prefix="$logs/$t-artifacts/" \
        "fuzz/corpus-$t" "${seeds[@]}" >"$logs/$t.log" 2>&1 || status=$?
    log="$logs/$t.log"
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    [[ -n "$runs" ]] || runs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
    fresh=$(sed -n 's/^stat::new_units_added: *//p' "$log" | tail -1)
    [[ -n "$fresh" ]] || fresh=$(grep -c ' NEW ' "$log" || true)
    cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -1 | cut -d' ' -f2)
    found=()
    for a in "$logs/$t-artifacts"/*; do
        [[ -f "$a" ]] && found+=("$(keep_finding "$t" "$a")")
    done
    line="$t: runs ${runs:-0}, coverage ${cov:-?} edges, new inputs ${fresh:-0}, findings ${#found[@]}"
    if ((${#found[@]})); then
        line+=" -> kept as ${found[*]}: fix, then fill in its line in tests/data/$t/expected.txt"
    elif ((status != 0)); then
        line+=" (the fuzzer stopped with status $status; see $log)"
    fi
    summary+=("$line")
    echo "$line"
done

echo
echo "== summary ($seconds s per target; logs in $logs)"
printf '%s\n' "${summary[@]}"
