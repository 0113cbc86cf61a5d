#!/usr/bin/env bash
# Runs the whole analysis through the menu with two builds and compares every file they leave,
# byte for byte: hsekeep.dat, every result and score file, temp.xxx and the printed LPT1.PRN.
# Both methods, two sets of factor conditions, several data layouts and sizes, and the new
# build at several thread counts (the old one at one).
#
#   bench/compare_face.sh OLD_BINARY NEW_BINARY [THREAD_COUNTS]   (default "1 4 15")
#
# Prints one line per run and ends 0 when every file of every run is identical, 1 otherwise.
set -euo pipefail
[ $# -ge 2 ] || { sed -n '2,9p' "$0"; exit 2; }
old=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
new=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
threads=${3:-1 4 15}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvant-face.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The data sets: the sample, and generated ones with a factor structure in several layouts.
mkdir -p "$work/data"
cp "$repo/examples/HS9.dat" "$work/data/HS9.dat"
"${PYTHON:-/usr/bin/python3}" - "$work/data" <<'PY'
import sys, numpy as np
out = sys.argv[1]
def write(name, x, fmt, layout="line"):
    n, p = x.shape
    with open(f"{out}/{name}.dat", "w", newline="") as f:
        f.write(f"{n} {p}\r\n")
        f.write(" ".join(f"v{j+1}" for j in range(p)) + "\r\n")
        for i in range(n):
            values = [fmt % v for v in x[i]]
            if layout == "split":      # a record over two lines
                half = len(values) // 2
                f.write(f"s{i+1} " + " ".join(values[:half]) + "\r\n" + " ".join(values[half:]) + "\r\n")
            elif layout == "pairs" and i % 2 == 0 and i + 1 < n:   # two records on a line
                f.write(f"s{i+1} " + " ".join(values) + " ")
            else:
                f.write(f"s{i+1} " + " ".join(values) + "\r\n")
def structured(seed, n, p, k):
    rng = np.random.default_rng(seed)
    loadings = rng.uniform(0.3, 0.8, (p, k)) * (rng.random((p, k)) < 0.4)
    return rng.standard_normal((n, k)) @ loadings.T + rng.standard_normal((n, p)) * 0.7 + 3.0
write("WIDE", structured(1, 5000, 100, 6), "%.6E")
write("LONG", structured(2, 300000, 20, 3), "%.3f")
write("SPLIT", structured(3, 40000, 30, 4), "%.5f", "split")
write("PAIRS", structured(4, 40000, 12, 2), "%.4f", "pairs")
x = structured(5, 2000, 8, 2); x[:, 7] = x[:, 6] * 2.0 - 1.0   # a copied variable: singular
write("COPIED", x, "%.6f")
PY

# NAME METHOD CONDITIONS: the keys of the whole analysis, every group printed on the printer.
keys() {
    local method=$1 conditions=$2
    printf '1\r%s\rc:\r%s\r2\r3\r%b4\r5\r6\r1\rp\r2\rp\r3\rp\r4\rp\r5\rp\r9\r9\r' \
        "$3" "$method" "$conditions"
}

failures=0
run() {  # BINARY THREADS FOLDER NAME METHOD CONDITIONS
    local binary=$1 count=$2 folder=$3
    mkdir -p "$folder"
    ln -f "$work/data/$4.dat" "$folder/$4.dat" 2>/dev/null || cp "$work/data/$4.dat" "$folder/"
    (cd "$folder" && keys "$5" "$6" "$4" | KORVANT_THREADS=$count "$binary" >/dev/null 2>&1) || true
}
for name in HS9 WIDE LONG SPLIT PAIRS COPIED; do
    for method in p i; do
        for conditions in '3\r\r' '1\r4\r2\r0.5\r3\r\r'; do
            label="$name $method, $([ ${#conditions} -gt 6 ] && echo "4 factors, 0.5" || echo defaults)"
            rm -rf "$work/old" && run "$old" 1 "$work/old" "$name" "$method" "$conditions"
            for count in $threads; do
                rm -rf "$work/new" && run "$new" "$count" "$work/new" "$name" "$method" "$conditions"
                if diff -r "$work/old" "$work/new" >/dev/null; then
                    echo "identical  $label threads $count ($(ls "$work/new" | wc -l) files)"
                else
                    echo "DIFFERENT  $label threads $count: $(diff -rq "$work/old" "$work/new" | head -3 | tr '\n' ' ')"
                    failures=$((failures + 1))
                fi
            done
        done
    done
done
[ "$failures" -eq 0 ] && echo "every file identical" || { echo "$failures runs differ"; exit 1; }
