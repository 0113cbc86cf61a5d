#!/usr/bin/env bash
# Times two builds or more side by side in one run, alternating run by run so that the
# machine's load falls on all alike: stages 2 and 5 on the 1,000,000 x 100 file, on one core
# (taskset -c 0) and on all, then the whole analysis of 30,000 x 100 against the numpy pipeline.
#
#   bench/compare_stages.sh [--repeats N] OLD_BINARY [MIDDLE_BINARY ...] NEW_BINARY
#
# Uses the files that bench/run_pipeline.sh generates in $BENCH_DIR (default
# /tmp/korvant-bench); run that once first. Prints medians and MB/s of raw data (stage 5 reads the
# file twice) per build in the order given, the ratio first / last and the largest peak resident
# memory of each.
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
[ ${#binaries[@]} -ge 2 ] || { echo "usage: $0 [--repeats N] OLD [MIDDLE ...] NEW" >&2; exit 1; }
count=${#binaries[@]}
last=$((count - 1))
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
for ((b = 0; b < count; b++)); do echo "build $b: ${binaries[$b]}"; done
printf '%-22s' "1000000 x 100"
for ((b = 0; b < count; b++)); do printf ' %8s %8s %7s' "$b s" "$b MB/s" "$b MB"; done
printf ' %7s\n' "0 / $last"
for cpu in 0 ""; do
    for stage in 2 5; do
        declare -A times=() peaks=()
        for ((r = 1; r <= repeats; r++)); do
            for ((b = 0; b < count; b++)); do
                run "${binaries[$b]}" "$bench_dir/1m" "${stage}\r9\r" "$cpu"
                times[$b]+="$wall "
                peaks[$b]=$(awk -v a="${peaks[$b]:-0}" -v b="$rss" 'BEGIN { print (b > a) ? b : a }')
            done
        done
        passes=$([ "$stage" -eq 5 ] && echo 2 || echo 1)
        printf '%-22s' "stage $stage, cores ${cpu:-all}"
        for ((b = 0; b < count; b++)); do
            medians[$b]=$(printf '%s\n' ${times[$b]} | median)
            awk -v t="${medians[$b]}" -v s="$size" -v p="$passes" -v m="${peaks[$b]}" \
                'BEGIN { printf " %8.3f %8.1f %7s", t, s * p / 1e6 / t, m }'
        done
        awk -v o="${medians[0]}" -v n="${medians[$last]}" 'BEGIN { printf " %7.2f\n", o / n }'
    done
done

echo
echo "whole analysis 30000 x 100 (stages 2-5, 5 factors, P), medians of $repeats:"
declare -A whole=()
numpy=()
for ((r = 1; r <= repeats; r++)); do
    for ((b = 0; b < count; b++)); do
        run "${binaries[$b]}" "$bench_dir/30k" '2\r3\r1\r5\r3\r\r4\r5\r9\r'
        whole[$b]+="$wall "
    done
    start=$EPOCHREALTIME
    "$numpy_python" "$numpy_script" "$bench_dir/30k/SURVEY.dat" 5 "$bench_dir/30k/numpy" >/dev/null
    end=$EPOCHREALTIME
    numpy+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
np=$(printf '%s\n' "${numpy[@]}" | median)
echo "  numpy $np s"
for ((b = 0; b < count; b++)); do
    t=$(printf '%s\n' ${whole[$b]} | median)
    awk -v b="$b" -v t="$t" -v p="$np" 'BEGIN { printf "  build %s %.3f s, / numpy %.3f\n", b, t, t / p }'
done
