#!/usr/bin/env bash
# Times two builds side by side in one run, alternating run by run so that the machine's load
# falls on both alike: stages 2 and 5 on the 1,000,000 x 100 file, on one core (taskset -c 0)
# and on all, then the whole analysis of 30,000 x 100 against the numpy pipeline.
#
#   bench/compare_stages.sh [--repeats N] OLD_BINARY NEW_BINARY
#
# Uses the files that bench/run_pipeline.sh generates in $BENCH_DIR (default
# /tmp/korvant-bench); run that once first. Prints medians, MB/s of raw data (stage 5 reads the
# file twice), the ratio old / new and the largest peak resident memory.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
repeats=5
binaries=()
while [ $# -gt 0 ]; do
    case "$1" in
        --repeats) repeats=$2; shift ;;
        -h | --help) sed -n '2,10p' "$0"; exit 0 ;;
        *) binaries+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
    esac
    shift
done
[ ${#binaries[@]} -eq 2 ] || { echo "usage: $0 [--repeats N] OLD NEW" >&2; exit 1; }
bench_dir=${BENCH_DIR:-/tmp/korvant-bench}
numpy_script=${NUMPY_PIPELINE:-$repo/../shared/bench/numpy_pipeline.py}
numpy_python=${NUMPY_PYTHON:-/usr/bin/python3}
for dir in "$bench_dir/30k" "$bench_dir/1m"; do
    [ -s "$dir/SURVEY.dat" ] || { echo "no $dir/SURVEY.dat: run bench/run_pipeline.sh first" >&2; exit 1; }
done

# BINARY DIR KEYS [CPU]: sets wall (s) and rss (MB) of one headless run.
run() {
    local binary=$1 dir=$2 keys=$3 cpu=${4:-} start end pin=()
    [ -n "$cpu" ] && pin=(taskset -c "$cpu")
    printf '%b' "$keys" >"$dir/keys.in"
    start=$EPOCHREALTIME
    (cd "$dir" && "${pin[@]}" /usr/bin/time -f '%M' -o "$dir/rss.out" "$binary" <keys.in >/dev/null 2>&1) ||
        echo "$binary exited $? in $dir" >&2
    end=$EPOCHREALTIME
    wall=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    rss=$(awk 'END { printf "%.1f", $1 / 1024 }' "$dir/rss.out")
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Stage 5 needs the results of stages 2 to 4.
for dir in "$bench_dir/30k" "$bench_dir/1m"; do
    run "${binaries[1]}" "$dir" '2\r3\r1\r5\r3\r\r4\r9\r'
done

size=$(stat -c %s "$bench_dir/1m/SURVEY.dat")
printf '%-26s %9s %9s %9s %9s %7s %9s\n' "1000000 x 100" "old s" "new s" "old MB/s" "new MB/s" "ratio" "peak MB"
for cpu in 0 ""; do
    for stage in 2 5; do
        declare -a times0=() times1=()
        peak=0
        for ((r = 1; r <= repeats; r++)); do
            for b in 0 1; do
                run "${binaries[$b]}" "$bench_dir/1m" "${stage}\r9\r" "$cpu"
                if [ "$b" -eq 0 ]; then times0+=("$wall"); else times1+=("$wall"); fi
                peak=$(awk -v a="$peak" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')
            done
        done
        old=$(printf '%s\n' "${times0[@]}" | median)
        new=$(printf '%s\n' "${times1[@]}" | median)
        passes=$([ "$stage" -eq 5 ] && echo 2 || echo 1)
        awk -v o="$old" -v n="$new" -v s="$size" -v p="$passes" -v st="$stage" -v c="${cpu:-all}" -v m="$peak" \
            'BEGIN { printf "%-26s %9.3f %9.3f %9.1f %9.1f %7.2f %9s\n", "stage " st ", cores " c, o, n,
                     s * p / 1e6 / o, s * p / 1e6 / n, o / n, m }'
    done
done

echo
echo "whole analysis 30000 x 100 (stages 2-5, 5 factors, P), medians of $repeats:"
declare -a whole0=() whole1=() numpy=()
for ((r = 1; r <= repeats; r++)); do
    for b in 0 1; do
        run "${binaries[$b]}" "$bench_dir/30k" '2\r3\r1\r5\r3\r\r4\r5\r9\r'
        if [ "$b" -eq 0 ]; then whole0+=("$wall"); else whole1+=("$wall"); fi
    done
    start=$EPOCHREALTIME
    "$numpy_python" "$numpy_script" "$bench_dir/30k/SURVEY.dat" 5 "$bench_dir/30k/numpy" >/dev/null
    end=$EPOCHREALTIME
    numpy+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
old=$(printf '%s\n' "${whole0[@]}" | median)
new=$(printf '%s\n' "${whole1[@]}" | median)
np=$(printf '%s\n' "${numpy[@]}" | median)
awk -v o="$old" -v n="$new" -v p="$np" \
    'BEGIN { printf "  old %.3f s, new %.3f s, numpy %.3f s; old / numpy %.3f, new / numpy %.3f\n", o, n, p, o / p, n / p }'
