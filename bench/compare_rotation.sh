#!/bin/sh
# R's GPArotation and stats::promax beside bench/rotation_bench on the same loadings, in one run.
# Usage: bench/compare_rotation.sh [BUILD_DIR]   (default build-release; KORVANT_BENCH=ON)
# R runs at its defaults (GPArotation eps = 1e-5, one start; stats::varimax eps = 1e-5), which
# stop far short of the rotation tolerance here; its median of five runs and its iterations are
# printed beside ours.
set -e
build=${1:-build-release}
"$build/bench/rotation_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true |
    grep -E 'Benchmark|median'
Rscript - <<'RCODE'
suppressMessages(library(GPArotation))
loadings <- function(p, k) {  # as Loadings() in bench/rotation_bench.cpp
  a <- outer(1:p, 1:k, function(i, j) ifelse(j - 1 == (i - 1) %% k, 0.6, 0) +
                                        0.15 * sin(1.7 * i + 2.3 * j))
  for (j in seq_len(k - 1)) {
    c <- cos(0.4 + 0.1 * (j - 1)); s <- sin(0.4 + 0.1 * (j - 1)); x <- a[, j]; y <- a[, j + 1]
    a[, j] <- c * x - s * y; a[, j + 1] <- s * x + c * y
  }
  a
}
time <- function(f) median(replicate(5, system.time(r <<- f())[["elapsed"]])) * 1000
for (size in list(c(100, 5), c(1000, 10))) {
  A <- loadings(size[1], size[2])
  runs <- list(
    varimax = function() GPForth(A, normalize = TRUE, method = "varimax"),
    quartimin = function() GPFoblq(A, normalize = TRUE, method = "quartimin"),
    geominQ = function() GPFoblq(A, normalize = TRUE, method = "geomin"),
    promax = function() stats::promax(A))
  for (n in names(runs)) {
    ms <- time(runs[[n]])
    detail <- if (n == "promax") "" else
      sprintf("iterations=%d converged=%s log10|Gp|=%.1f", nrow(r$Table) - 1, r$convergence,
              r$Table[nrow(r$Table), 3])
    cat(sprintf("R %s/%d/%d  %.3f ms  %s\n", n, size[1], size[2], ms, detail))
  }
}
RCODE
