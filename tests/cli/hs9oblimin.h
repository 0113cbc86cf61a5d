// Reference values from R's psych 2.2.9 with GPArotation (R 4.2.2) for the whole default analysis
// of the sample data examples/HS9.dat: minres, oblimin (GPArotation's, without Kaiser
// normalisation), 3 factors, regression scores. Made from the repository root by this script:
//   suppressMessages(library(psych))
//   out <- function(name, m) {
//     m <- as.matrix(m)
//     cat(sprintf("inline const Eigen::MatrixXd %s = efa_test::Rows(%d, %d, {\n", name, nrow(m),
//                 ncol(m)))
//     for (i in 1:nrow(m)) cat("    ", paste(sprintf("%.17g,", m[i, ]), collapse = " "), "\n")
//     cat("});\n")
//   }
//   d <- read.table("examples/HS9.dat", skip = 2)[, -1]
//   f <- fa(d, 3, fm = "minres", rotate = "oblimin", scores = "regression")
//   out("kHs9ObliminPattern", unclass(f$loadings))
//   out("kHs9ObliminPhi", f$Phi)
//   out("kHs9ObliminScores", f$scores[1:5, ])
//   out("kHs9ObliminFit", c(f$STATISTIC, f$dof, f$PVAL, f$RMSEA[1:3], f$TLI, f$BIC, f$rms))
// kHs9ObliminFit: chisq, df, p, rmsea, rmsea lower, rmsea upper, tli, bic, rms. psych stops
// minres at a looser tolerance than korvant efa, so the values agree to about 1e-5.
#pragma once

#include <Eigen/Core>

#include "tests/efa/hs9psych.h"

namespace efa_test {

inline const Eigen::MatrixXd kHs9ObliminPattern = efa_test::Rows(
    9, 3,
    {
        0.19643905414229371,  0.5916160953417352,    0.030949470790243294,  0.04297136175382095,
        0.50892602110701346,  -0.12230016153805642,  -0.062293501123750872, 0.68592663499562279,
        0.019042492638698061, 0.84610236839449138,   0.016273425270856096,  0.0076609313199086787,
        0.88551717998024182,  -0.064588408873137604, 0.0067119654790555594, 0.80525651728948799,
        0.07962200743140202,  -0.012977677355253035, 0.043790780521619221,  -0.15232638366277007,
        0.73654400977622791,  -0.034006970883806539, 0.12510540377232471,   0.68649714555830832,
        0.031835177269526838, 0.38227630536592633,   0.45635914682533713,
    });
inline const Eigen::MatrixXd kHs9ObliminPhi = efa_test::Rows(3, 3,
                                                             {
                                                                 0.99999999999999989,
                                                                 0.32290633179128736,
                                                                 0.21334007260670396,
                                                                 0.32290633179128736,
                                                                 1.0000000000000002,
                                                                 0.26078516201996016,
                                                                 0.21334007260670396,
                                                                 0.26078516201996016,
                                                                 1.0000000000000002,
                                                             });
inline const Eigen::MatrixXd kHs9ObliminScores = efa_test::Rows(5, 3,
                                                                {
                                                                    -0.065547905865600831,
                                                                    -0.63730592318871282,
                                                                    -0.080122741841543443,
                                                                    -1.0228051653226093,
                                                                    0.50921017795875223,
                                                                    0.71520392450154979,
                                                                    -1.8900211691813673,
                                                                    -0.6977655760288981,
                                                                    -1.2533524948661372,
                                                                    -0.0019956648910127205,
                                                                    0.6179805830546693,
                                                                    -0.72599777226835238,
                                                                    -0.12909290654842748,
                                                                    -0.4422741679053539,
                                                                    0.26225970788057873,
                                                                });
inline const Eigen::MatrixXd kHs9ObliminFit = efa_test::Rows(9, 1,
                                                             {
                                                                 22.55504917366985,
                                                                 12,
                                                                 0.031749905931322785,
                                                                 0.053955010722630196,
                                                                 0.01570591857414266,
                                                                 0.088186972373131847,
                                                                 0.96326513746280662,
                                                                 -45.930274003316647,
                                                                 0.019053179659597391,
                                                             });

}  // namespace efa_test
