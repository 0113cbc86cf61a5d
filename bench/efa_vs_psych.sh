#!/usr/bin/env bash
# Times `korvant efa` against R's psych::fa on the same data, side by side in one run.
#
#   bench/efa_vs_psych.sh [--runs N] [--bfi] KORVANT_BINARY
#
# The large case: a CSV of 100,000 subjects x 100 variables (five correlated factors of twenty
# items each plus noise, values written with four decimals, made once by R with a fixed seed and
# kept in $BENCH_DIR, default /tmp/korvant-bench). Both read the CSV and run minres, oblimin,
# 5 factors, regression scores: `korvant efa big.csv --factors 5` against Rscript's
# read.csv + psych::fa(x, 5, fm = "minres", rotate = "oblimin", scores = "regression").
# Then the analysis of its correlation matrix alone (--matrix, which includes parallel
# analysis of 100 reduced random matrices), to show what parallel analysis costs.
# With --bfi also the 25 bfi items of psych (2,436 complete subjects) as polychoric, minres,
# oblimin, 5 factors against psych::fa(cor = "poly"), and 1,000 bootstrap resamples of it.
# Prints the median wall time of each (N runs, default 3) and the ratios.
set -euo pipefail

runs=3
bfi=0
binary=
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --bfi) bfi=1 ;;
        -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
        *) binary="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" ;;
    esac
    shift
done
[ -n "$binary" ] || { echo "usage: $0 [--runs N] [--bfi] KORVANT_BINARY" >&2; exit 1; }

dir=${BENCH_DIR:-/tmp/korvant-bench}
mkdir -p "$dir"
big=$dir/efa-100000x100.csv
if [ ! -f "$big" ]; then
    Rscript -e '
        set.seed(20261225)
        n <- 100000; p <- 100; k <- 5
        phi <- matrix(0.3, k, k); diag(phi) <- 1
        f <- matrix(rnorm(n * k), n, k) %*% chol(phi)
        l <- matrix(0, p, k)
        for (j in 1:p) l[j, (j - 1) %/% 20 + 1] <- 0.4 + 0.4 * ((j - 1) %% 20) / 19
        x <- f %*% t(l) + matrix(rnorm(n * p), n, p) %*% diag(sqrt(pmax(0.05, 1 - rowSums((l %*% phi) * l))))
        colnames(x) <- sprintf("v%03d", 1:p)
        write.csv(round(x, 4), commandArgs(TRUE)[1], row.names = FALSE)' "$big"
fi

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() {  # the wall time of one run of the command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
time_runs() { for _ in $(seq "$runs"); do seconds "$@"; done | median; }

work=$(mktemp -d "${TMPDIR:-/tmp}/korvant-efa-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/fa.R" <<'EOF'
suppressMessages(library(psych))
x <- read.csv(commandArgs(TRUE)[1])
f <- fa(x, nfactors = 5, fm = "minres", rotate = "oblimin", scores = "regression")
EOF
korvant=$(time_runs "$binary" efa "$big" --factors 5 --out "$work/big-efa")
psych=$(time_runs Rscript "$work/fa.R" "$big")
"$binary" efa "$big" --factors 5 --out "$work/big-efa" 2>/dev/null
matrix=$(time_runs "$binary" efa --matrix "$work/big-efa/correlations.csv" --n 100000 \
    --factors parallel --out "$work/matrix-efa")
echo "100000 x 100 CSV, minres + oblimin, 5 factors, regression scores, median of $runs:"
printf '  korvant efa              %8.3f s\n' "$korvant"
printf '  R read.csv + psych::fa   %8.3f s\n' "$psych"
printf '  ratio R / korvant        %8.1f\n' "$(echo "$psych / $korvant" | bc -l)"
printf '  korvant efa --matrix of its correlations, parallel analysis included: %.3f s\n' "$matrix"

if [ "$bfi" = 1 ]; then
    Rscript -e 'suppressMessages(library(psych)); data(bfi)
        write.csv(na.omit(bfi[, 1:25]), commandArgs(TRUE)[1], row.names = FALSE)' "$work/bfi.csv"
    cat >"$work/poly.R" <<'EOF'
suppressMessages(library(psych))
x <- read.csv(commandArgs(TRUE)[1])
f <- fa(x, nfactors = 5, fm = "minres", rotate = "oblimin", cor = "poly")
EOF
    poly=$(time_runs "$binary" efa "$work/bfi.csv" --cor polychoric --factors 5 --out "$work/bfi-efa")
    rpoly=$(time_runs Rscript "$work/poly.R" "$work/bfi.csv")
    boot=$(time_runs "$binary" efa "$work/bfi.csv" --cor polychoric --factors 5 --bootstrap 1000 \
        --out "$work/bfi-boot")
    echo "bfi, 25 items x 2436 subjects, polychoric, minres + oblimin, 5 factors, median of $runs:"
    printf '  korvant efa                          %8.3f s\n' "$poly"
    printf '  R psych::fa(cor = "poly")            %8.3f s\n' "$rpoly"
    printf '  ratio R / korvant                    %8.1f\n' "$(echo "$rpoly / $poly" | bc -l)"
    printf '  korvant efa --bootstrap 1000         %8.3f s\n' "$boot"
fi
