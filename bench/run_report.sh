#!/usr/bin/env bash
# Times `korvant report` on a 30,000 x 100 analysis (stages 2 to 5, five factors, method P),
# parallel analysis included, beside the analysis itself.
#
#   bench/run_report.sh [--runs N] [BINARY]
#
# BINARY defaults to build/korvant; --runs sets how often each is timed (default 7; medians are
# shown, with the largest peak memory). The raw data file is the one bench/run_pipeline.sh uses,
# made by the same generator, in $BENCH_DIR/30k (default /tmp/korvant-bench).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
runs=7
binary=""
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        -h | --help) sed -n '2,9p' "$0"; exit 0 ;;
        *) binary=$1 ;;
    esac
    shift
done
binary=${binary:-$repo/build/korvant}
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")
bench_dir=${BENCH_DIR:-/tmp/korvant-bench}
dir=$bench_dir/30k
[ -x "$binary" ] || { echo "no korvant binary at $binary (build it first)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install -y time)" >&2; exit 1; }
mkdir -p "$dir"

# The generator of run_pipeline.sh, taken from it so that both benchmarks analyse the same file.
sed -n "/^cat >\"\$bench_dir\/generate.new.cpp\" <<'EOF'$/,/^EOF$/p" "$repo/bench/run_pipeline.sh" |
    sed '1d;$d' >"$bench_dir/report-generate.cpp"
if [ ! -x "$bench_dir/report-generate" ] ||
    ! cmp -s "$bench_dir/report-generate.cpp" "$bench_dir/report-generate.used.cpp"; then
    g++ -O2 -o "$bench_dir/report-generate" "$bench_dir/report-generate.cpp"
    cp "$bench_dir/report-generate.cpp" "$bench_dir/report-generate.used.cpp"
    rm -f "$dir/SURVEY.dat"
fi
if [ ! -s "$dir/SURVEY.dat" ]; then
    echo "generating 30000 x 100 in $dir ..." >&2
    "$bench_dir/report-generate" 30000 100 >"$dir/SURVEY.tmp" && mv "$dir/SURVEY.tmp" "$dir/SURVEY.dat"
fi
printf 'SURVEY\r\nC:\\\r\nP\r\n' >"$dir/hsekeep.dat"

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# COMMAND...: one timed run in $dir; sets wall (s) and rss (MB).
timed() {
    local start end
    start=$EPOCHREALTIME
    (cd "$dir" && /usr/bin/time -f '%M' -o "$dir/rss.out" "$@" >/dev/null 2>"$dir/stderr.out") ||
        { echo "failed: $* ($(cat "$dir/stderr.out"))" >&2; exit 1; }
    end=$EPOCHREALTIME
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rss=$(awk 'END { printf "%.1f", $1 / 1024 }' "$dir/rss.out")
}

# Stage 3 with five factors: "1" Enter, "5" Enter, "3" Enter to begin, Enter for the summary.
printf '2\r3\r1\r5\r3\r\r4\r5\r9\r' >"$dir/keys.in"
analysis=()
report=()
peak=0
for ((i = 1; i <= runs; i++)); do
    timed sh -c "'$binary' <keys.in"
    analysis+=("$wall")
    timed env SOURCE_DATE_EPOCH=1700000000 "$binary" report
    report+=("$wall")
    peak=$(awk -v a="$peak" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')
done
analysis_median=$(printf '%s\n' "${analysis[@]}" | median)
report_median=$(printf '%s\n' "${report[@]}" | median)

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u +%Y-%m-%d)"
echo "binary: $binary"
echo "30000 x 100, five factors, method P; median of $runs runs, taken in turn:"
printf '  whole analysis (stages 2-5)  %s s\n' "$analysis_median"
printf '  korvant report               %s s   peak %s MB   page %s KB\n' "$report_median" "$peak" \
    "$(awk -v s="$(stat -c %s "$dir/SURVEY.html")" 'BEGIN { printf "%.0f", s / 1024 }')"
awk -v r="$report_median" -v a="$analysis_median" \
    'BEGIN { printf "  report / analysis            %.2f\n", r / a }'
