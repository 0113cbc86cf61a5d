// Contingency tables of psych's bfi items (the 2,436 subjects with all 25 items) and their
// two-step polychoric and tetrachoric correlations as R computes them, printed by:
//
//   Rscript -e 'library(psych); library(polycor); data(bfi); x <- na.omit(bfi[, 1:25])
//     for (p in list(c("A1","A2"), c("C1","E3"), c("N1","O5"))) {
//       print(table(x[[p[1]]], x[[p[2]]]))
//       cat(sprintf("%.10f\n", polychor(x[[p[1]]], x[[p[2]]], ML = FALSE))) }
//     print(polychoric(x[, c("A1","A2","C1","E3","N1","O5")], correct = 0)$rho, digits = 10)
//     d <- as.data.frame(lapply(x[, c("A1","C1","E3")], function(v) as.integer(v >= 4)))
//     print(table(d$A1, d$C1)); print(table(d$C1, d$E3))
//     print(tetrachoric(d, correct = 0)$rho, digits = 10)
//     cat(sprintf("%.10f %.10f\n", polychor(d$A1, d$C1), polychor(d$C1, d$E3)))'
//
// (psych 2.2.9, polycor 0.8-1). Both maximise with R's optimize at its default tolerance
// (1.2e-4), from the same start, and so agree with each other to 3e-8 and with the maximum only
// to 2e-5. `tight` is polycor's own likelihood maximised at optimize's finest tolerance (whose
// golden-section steps stop near 1.5e-8 |rho|), printed by:
//
//   Rscript -e 'library(polycor); data(bfi, package = "psych"); x <- na.omit(bfi[, 1:25])
//     d <- as.data.frame(lapply(x[, c("A1","C1","E3")], function(v) as.integer(v >= 4)))
//     tight <- function(a, b) {
//       tab <- table(a, b); n <- sum(tab)
//       rc <- qnorm(cumsum(rowSums(tab)) / n)[-nrow(tab)]
//       cc <- qnorm(cumsum(colSums(tab)) / n)[-ncol(tab)]
//       optimize(function(r) -sum(tab * log(polycor:::binBvn(r, rc, cc))), c(-1, 1),
//                tol = 1e-12)$minimum }
//     cat(sprintf("%.12f\n", c(tight(x$A1, x$A2), tight(x$C1, x$E3), tight(x$N1, x$O5),
//                              tight(d$A1, d$C1), tight(d$C1, d$E3))))'
//
// The tests hold the program's estimates to 5e-5 of polycor's and psych's, and to 3e-8 of
// `tight`.
#pragma once

#include <vector>

namespace efa::reference {

struct TableCase {
    const char* pair;
    int rows, columns;
    std::vector<double> counts;  // row by row
    double polycor;              // polycor::polychor(x, y, ML = FALSE)
    double psych;                // psych::polychoric or psych::tetrachoric, correct = 0
    double tight;                // polycor's likelihood under optimize(tol = 1e-12)
};

inline const std::vector<TableCase> kBfiTables = {
    {"A1 x A2",
     6,
     6,
     {9, 9,  7,  73, 273, 440, 7, 25, 39, 152, 333, 163, 3,  19, 39, 104, 128, 56,
      6, 21, 33, 97, 86,  49,  6, 26, 15, 46,  61,  38,  11, 13, 5,  7,   15,  22},
     -0.4211375490,
     -0.42113757895,
     -0.421133538854},
    {"C1 x E3",
     6,
     6,
     {10, 10, 6,   7,   19,  8,  16, 19, 25,  41,  28,  10, 16, 29, 45, 73,  51,  26,
      22, 52, 100, 210, 137, 36, 39, 92, 134, 282, 258, 98, 32, 54, 56, 121, 152, 122},
     0.1614606705,
     0.16146068857,
     0.161477323492},
    {"N1 x O5",
     6,
     6,
     {203, 177, 82, 49, 34, 18, 156, 199, 124, 61, 33, 8,  66, 132, 86, 61, 23, 4,
      104, 153, 84, 74, 24, 7,  80,  93,  45,  40, 30, 10, 57, 28,  30, 31, 15, 15},
     0.1175831246,
     0.11758313227,
     0.117569474705},
    {"A1 >= 4 x C1 >= 4", 2, 2, {353, 1526, 86, 471}, 0.0762486410, 0.07624864191, 0.076246813716},
    {"C1 >= 4 x E3 >= 4",
     2,
     2,
     {176, 263, 581, 1416},
     0.1685766641,
     0.168576655004,
     0.168586879636},
};

}  // namespace efa::reference
