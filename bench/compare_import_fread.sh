#!/usr/bin/env bash
# Times `korvant import` of a 1,000,000 x 100 CSV (an identifier column, values with three
# decimals, 798 MB: the table of import_bench) against data.table's fread of the same file, at
# one thread and at all of them, for two builds side by side, round after round:
#
#   bench/compare_import_fread.sh [--repeats N] OLD_BINARY NEW_BINARY
#
# The CSV is generated once into $BENCH_DIR/import (default /tmp/korvant-bench). The import runs
# with --id id in a scratch folder (writing NAME.dat and NAME.ids, synced, as always); fread's
# time is R's own system.time of reading the file into a table, without R's start-up. Threads:
# KORVANT_THREADS for the import, setDTthreads for fread. Prints the median seconds of each and
# the ratios to fread's at the same thread count.
set -euo pipefail

repeats=5
binaries=()
while [ $# -gt 0 ]; do
    case "$1" in
        --repeats) repeats=$2; shift ;;
        -h | --help) sed -n '2,12p' "$0"; exit 0 ;;
        *) binaries+=("$(cd "$(dirname "$1")" && pwd)/$(basename "$1")") ;;
    esac
    shift
done
[ ${#binaries[@]} -eq 2 ] || { echo "usage: $0 [--repeats N] OLD NEW" >&2; exit 1; }

folder=${BENCH_DIR:-/tmp/korvant-bench}/import
csv=$folder/1m.csv
mkdir -p "$folder"
if [ ! -s "$csv" ]; then
    python3 - "$csv" <<'PY'
import random, sys
random = random.Random(1)
with open(sys.argv[1] + '.part', 'w', newline='') as out:
    out.write('id,' + ','.join('var%d' % k for k in range(1, 101)) + '\r\n')
    for s in range(1, 1000001):
        values = []
        for _ in range(100):
            v = random.randint(-99999, 999999)
            values.append('%s%d.%03d' % ('-' if v < 0 else '', abs(v) // 1000, abs(v) % 1000))
        out.write('S%d,' % s + ','.join(values) + '\r\n')
PY
    mv "$csv.part" "$csv"
fi
all=$(nproc)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvant-import-fread-XXXXXX")
trap 'rm -rf "$work"' EXIT

Seconds() { python3 -c 'import sys, time; print(repr(time.time()))'; }
ImportTime() {  # binary threads
    rm -rf "$work/run" && mkdir "$work/run"
    local start end
    start=$(Seconds)
    (cd "$work/run" && KORVANT_THREADS=$2 "$1" import "$csv" --id id --as BENCH >/dev/null 2>&1)
    end=$(Seconds)
    python3 -c "print($end - $start)"
}
FreadTime() {  # threads
    Rscript -e "suppressMessages(library(data.table)); setDTthreads($1);
                cat(system.time(fread('$csv', showProgress = FALSE))[['elapsed']])"
}

: >"$work/times"
for round in $(seq "$repeats"); do
    for threads in 1 "$all"; do
        echo "fread $threads $(FreadTime "$threads")" >>"$work/times"
        echo "old $threads $(ImportTime "${binaries[0]}" "$threads")" >>"$work/times"
        echo "new $threads $(ImportTime "${binaries[1]}" "$threads")" >>"$work/times"
    done
    echo "round $round of $repeats done" >&2
done
python3 - "$work/times" "$all" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    tool, threads, seconds = line.split()
    times.setdefault((tool, threads), []).append(float(seconds))
median = {key: statistics.median(values) for key, values in times.items()}
print('%-22s %10s %10s' % ('median s (ratio)', '1 thread', sys.argv[2] + ' threads'))
for tool, name in (('fread', 'data.table fread'), ('old', 'korvant import, old'),
                   ('new', 'korvant import, new')):
    cells = []
    for threads in ('1', sys.argv[2]):
        m = median[(tool, threads)]
        cells.append('%.2f (%.2f)' % (m, m / median[('fread', threads)]))
    print('%-22s %10s %10s' % (name, cells[0], cells[1]))
PY
