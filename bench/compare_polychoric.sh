#!/usr/bin/env bash
# The polychoric correlations of psych's 25 bfi items (the 2,436 subjects with all of them), by
# this program's kernel and by R's psych, side by side in one run; then 1,000 bootstrap
# resamples of them here.
#
#   bench/compare_polychoric.sh [--runs N] BENCH_BINARY
#
# BENCH_BINARY is efa_polychoric_bench of a Release build with KORVANT_BENCH=ON. The data are
# written from R (psych's data(bfi)) into $BENCH_DIR/efa (default /tmp/korvant-bench/efa). One
# run of the script times this program (medians of N runs, default 5), then R (timed inside R,
# without its start-up, medians of N runs): psych::polychoric(x), which spreads its pairs over
# the cores the parallel package's mc.cores allows, and psych::fa(x, 5, fm = "minres",
# rotate = "oblimin", cor = "poly").
set -euo pipefail

runs=5
binary=
while [ $# -gt 0 ]; do
    case "$1" in
        --runs) runs=$2; shift ;;
        -h | --help) sed -n '2,13p' "$0"; exit 0 ;;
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

Rscript - "$data" "$runs" <<'REOF'
suppressMessages(library(psych))
args <- commandArgs(TRUE)
x <- read.csv(args[1])
runs <- as.integer(args[2])
poly <- replicate(runs, system.time(r <<- polychoric(x))[["elapsed"]])
fa5 <- replicate(max(1, runs %/% 2),
                 system.time(f <<- fa(x, 5, fm = "minres", rotate = "oblimin", cor = "poly"))[["elapsed"]])
cat(sprintf("R psych::polychoric %.4f (r(A1, A2) %.10f)\n", median(poly), r$rho[2, 1]))
cat(sprintf("R psych::fa(cor = \"poly\") %.4f\n", median(fa5)))
REOF
