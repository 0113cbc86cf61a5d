#!/usr/bin/env bash
# The polychoric correlations of psych's 25 bfi items (the 2,436 subjects with all of them), by
# this program's kernel and by R's psych, side by side in one run; then 1,000 bootstrap
# resamples of them here.
#
#   bench/compare_polychoric.sh [--runs N] [--korvant KORVANT] BENCH_BINARY
#
# BENCH_BINARY is efa_polychoric_bench of a Release build with KORVANT_BENCH=ON. The data are
# written from R (psych's data(bfi)) into $BENCH_DIR/efa (default /tmp/korvant-bench/efa). One
# run of the script times this program (medians of N runs, default 5), then R (timed inside R,
# without its start-up, medians of N runs): psych::polychoric(x), which spreads its pairs over
# the cores the parallel package's mc.cores allows, and psych::fa(x, 5, fm = "minres",
# rotate = "oblimin", cor = "poly"). With --korvant, also the whole `KORVANT efa --cor
# polychoric --extract minres --rotate oblimin --no-normalize --factors 5` of the same file (the
# process's wall time: reading, analysis, scores and the result folder), and the same with
# --bootstrap 1000, medians of N runs each, and the largest difference of its loadings from
# psych's.
set -euo pipefail

runs=5
binary=
korvant=
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        --korvant) korvant=$2; shift ;;
        -h | --help) sed -n '2,17p' "$0"; exit 0 ;;
        *) binary=$1 ;;
    esac
    shift
done
[ -n "$binary" ] || { echo "usage: $0 [--runs N] BENCH_BINARY" >&2; exit 1; }

dir=${BENCH_DIR:-/tmp/korvant-bench}/efa
mkdir -p "$dir"
data=$dir/bfi25.csv
[ -s "$data" ] || Rscript -e 'data(bfi, package = "psych")
  write.csv(na.omit(bfi[, 1:25]), commandArgs(TRUE)[1], row.names = FALSE)' "$data"

"$binary" "$data" "$runs"

# Median wall seconds of N runs of a command.
median_seconds() {
    local times=()
    for _ in $(seq "$runs"); do
        local start end
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        times+=($((end - start)))
    done
    printf '%s\n' "${times[@]}" | sort -n |
        awk '{ v[NR] = $1 } END { printf "%.4f", v[int((NR + 1) / 2)] / 1e9 }'
}

loadings=
if [ -n "$korvant" ]; then
    # Without Kaiser normalisation, as psych's fa hands oblimin to GPArotation.
    analysis=("$korvant" efa "$data" --cor polychoric --extract minres --rotate oblimin
              --no-normalize --factors 5 --quiet --out "$dir/bfi25-efa")
    echo "korvant efa --cor polychoric $(median_seconds "${analysis[@]}")"
    echo "korvant efa --cor polychoric --bootstrap 1000 $(median_seconds "${analysis[@]}" --bootstrap 1000)"
    loadings=$dir/bfi25-efa/loadings.csv
fi

Rscript - "$data" "$runs" "$loadings" <<'REOF'
suppressMessages(library(psych))
args <- commandArgs(TRUE)
x <- read.csv(args[1])
runs <- as.integer(args[2])
poly <- replicate(runs, system.time(r <<- polychoric(x))[["elapsed"]])
fa5 <- replicate(max(1, runs %/% 2),
                 system.time(f <<- fa(x, 5, fm = "minres", rotate = "oblimin", cor = "poly"))[["elapsed"]])
cat(sprintf("R psych::polychoric %.4f (r(A1, A2) %.10f)\n", median(poly), r$rho[2, 1]))
cat(sprintf("R psych::fa(cor = \"poly\") %.4f\n", median(fa5)))
if (length(args) > 2 && nzchar(args[3])) {
  # korvant's pattern beside psych's: each factor matched to psych's of largest |congruence|.
  k <- as.matrix(read.csv(args[3], row.names = 1))
  p <- unclass(f$loadings)
  match <- apply(abs(factor.congruence(k, p)), 1, which.max)
  signs <- sign(colSums(k * p[, match]))
  cat(sprintf("largest |loading difference| korvant - psych %.2g\n",
              max(abs(k - sweep(p[, match], 2, signs, "*")))))
}
REOF
