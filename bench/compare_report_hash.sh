#!/usr/bin/env bash
# Times `korvant report` of a 1,000,000 x 100 analysis (stages 2 to 5, five factors, method P)
# beside `openssl dgst -sha256` of its raw data file, for two builds taken in turn in one run,
# so that a change can be shown before and after.
#
#   bench/compare_report_hash.sh [--runs N] [--subjects N] BEFORE AFTER
#
# BEFORE and AFTER are korvant binaries; --runs sets how often each is timed (default 5; medians
# are shown), --subjects the file's size (default 1000000, about 765 MB). The raw data file is
# made by the generator of bench/run_pipeline.sh, in $BENCH_DIR/report-hash (default
# /tmp/korvant-bench); the analysis is run once, with AFTER.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=5
subjects=1000000
binaries=()
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --subjects) subjects=$2; shift ;;
        -h | --help) sed -n '2,11p' "$0"; exit 0 ;;
        *) binaries+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
    esac
    shift
done
[ ${#binaries[@]} -eq 2 ] || { sed -n '2,11p' "$0" >&2; exit 64; }
for binary in "${binaries[@]}"; do
    [ -x "$binary" ] || { echo "no korvant binary at $binary" >&2; exit 1; }
done
bench_dir=${BENCH_DIR:-/tmp/korvant-bench}
dir=$bench_dir/report-hash
mkdir -p "$dir"

# The generator of run_pipeline.sh, taken from it so that the benchmarks analyse the same files.
sed -n "/^cat >\"\$bench_dir\/generate.new.cpp\" <<'EOF'$/,/^EOF$/p" "$repo/bench/run_pipeline.sh" |
    sed '1d;$d' >"$dir/generate.cpp"
if [ ! -x "$dir/generate" ] || ! cmp -s "$dir/generate.cpp" "$dir/generate.used.cpp" ||
    [ "$(head -c 20 "$dir/SURVEY.dat" 2>/dev/null | awk 'NR == 1 { print $1 }')" != "$subjects" ]; then
    g++ -O2 -o "$dir/generate" "$dir/generate.cpp"
    cp "$dir/generate.cpp" "$dir/generate.used.cpp"
    echo "generating $subjects x 100 in $dir ..." >&2
    "$dir/generate" "$subjects" 100 >"$dir/SURVEY.tmp" && mv "$dir/SURVEY.tmp" "$dir/SURVEY.dat"
    rm -f "$dir/SURVEY.rwt"
fi
printf 'SURVEY\r\nC:\\\r\nP\r\n' >"$dir/hsekeep.dat"
if [ ! -s "$dir/SURVEY.rwt" ] || [ "$dir/SURVEY.dat" -nt "$dir/SURVEY.rwt" ]; then
    echo "analysing it ..." >&2
    printf '2\r3\r1\r5\r3\r\r4\r5\r9\r' | (cd "$dir" && "${binaries[1]}" >/dev/null)
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# COMMAND...: one timed run in $dir; sets wall (s).
timed() {
    local start end
    start=$EPOCHREALTIME
    (cd "$dir" && "$@" >/dev/null 2>"$dir/stderr.out") ||
        { echo "failed: $* ($(cat "$dir/stderr.out"))" >&2; exit 1; }
    end=$EPOCHREALTIME
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
}

openssl_times=()
before_times=()
after_times=()
for ((i = 1; i <= runs; i++)); do
    timed openssl dgst -sha256 SURVEY.dat
    openssl_times+=("$wall")
    timed env SOURCE_DATE_EPOCH=1700000000 "${binaries[0]}" report
    before_times+=("$wall")
    timed env SOURCE_DATE_EPOCH=1700000000 "${binaries[1]}" report
    after_times+=("$wall")
done
openssl_median=$(printf '%s\n' "${openssl_times[@]}" | median)
before_median=$(printf '%s\n' "${before_times[@]}" | median)
after_median=$(printf '%s\n' "${after_times[@]}" | median)

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u +%Y-%m-%d)"
echo "$subjects x 100 ($(awk -v s="$(stat -c %s "$dir/SURVEY.dat")" 'BEGIN { printf "%.0f", s / 1e6 }') MB), five factors, method P; median of $runs runs, taken in turn:"
report_line() {
    printf '  %-34s %6.3f s   %4.2fx openssl\n' "$1" "$2" \
        "$(awk -v a="$2" -v b="$openssl_median" 'BEGIN { print a / b }')"
}
printf '  %-34s %6.3f s\n' "openssl dgst -sha256 SURVEY.dat" "$openssl_median"
report_line "korvant report, before" "$before_median"
report_line "korvant report, after" "$after_median"
