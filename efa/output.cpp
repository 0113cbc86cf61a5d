/*
 * Turns a finished analysis into the texts of the result files and puts them in the result folder
 * as one group. A single table pairs each file name with the function that makes its text, and the
 * names a folder may hold, the names a record writes and the text of one file are all looked up
 * there, so a file is added in one place. The CSV texts and summary.json print numbers through the
 * same routine but mark a value that does not exist differently, NA in one and null in the other.
 * A caller checks the targets before the analysis, holds the folder lock while it runs, and writes
 * last.
 */
#include "efa/output.h"

#include <sysexits.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <functional>

#include "core/fatalerror.h"
#include "interchange/interchange.h"
#include "resultfiles/textfiles.h"

namespace efa {

namespace {

namespace fs = std::filesystem;
using interchange::InterchangeError;

// ---- Numbers and fields ----------------------------------------------------------------------

void AppendNumber(std::string& line, double value) {
    // Both NaN and infinity end here, because to_chars would print them as nan and inf.
    if (!std::isfinite(value)) {
        line += "NA";
        return;
    }
    // The shortest round-trip form of a double takes at most 24 characters, as in
    // -2.2250738585072014e-308, so 32 cannot overflow and the error code needs no check.
    char text[32];
    // Uses no locale, so the decimal sign is a point everywhere, and takes the shorter of fixed
    // and scientific notation: 0.5 prints as 0.5 but 100000 as 1e+05.
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    // to_chars writes no terminating zero; the text ends where printed.ptr points.
    line.append(text, printed.ptr);
}

std::string Number(double value) {
    std::string text;
    AppendNumber(text, value);
    return text;
}

std::string Optional(const std::optional<double>& value) {
    // NA covers both an absent value and a present one that is not finite, so the file does not
    // tell them apart.
    return value ? Number(*value) : "NA";
}

std::vector<std::string> FactorNames(int k) {
    std::vector<std::string> names;
    // Factors are numbered from 1 in names but from 0 in the matrices: column 0 is F1. With k = 0
    // the list is empty.
    for (int f = 1; f <= k; ++f) names.push_back("F" + std::to_string(f));
    return names;
}

std::string HeaderRow(const std::string& first, const std::vector<std::string>& rest) {
    // Every name is quoted through CsvField, since variable labels come from the user's data and
    // may hold a comma or a quote.
    std::string line = interchange::CsvField(first);
    for (const std::string& name : rest) line += "," + interchange::CsvField(name);
    return line + "\n";
}

// Row i of `matrix` under its label, for every row.
std::string MatrixCsv(const std::string& corner, const std::vector<std::string>& rowLabels,
                      const std::vector<std::string>& columnLabels, const Eigen::MatrixXd& matrix) {
    // The header has one field per column label and each row one per matrix column, so
    // columnLabels must be as long as the matrix is wide.
    std::string text = HeaderRow(corner, columnLabels);
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
        // The index is not checked: rowLabels needs an entry for each row, in the order of the
        // rows.
        text += interchange::CsvField(rowLabels[static_cast<std::size_t>(i)]);
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) {
            text += ',';
            AppendNumber(text, matrix(i, j));
        }
        text += '\n';
    }
    return text;
}

// ---- The CSV files -----------------------------------------------------------------------------

std::string Loadings(const AnalysisRecord& r, const Eigen::MatrixXd& matrix) {
    // Serves both the pattern and the structure, which have the same shape: a row per variable, a
    // column per factor.
    return MatrixCsv("variable", r.data.labels, FactorNames(r.result.factors), matrix);
}

std::string Phi(const AnalysisRecord& r) {
    const std::vector<std::string> factors = FactorNames(r.result.factors);
    return MatrixCsv("factor", factors, factors, r.result.rotation.phi);
}

std::string Communalities(const AnalysisRecord& r) {
    Eigen::MatrixXd columns(r.result.communalities.size(), 2);
    // The comma initialiser sets the two column vectors side by side, so they must have the same
    // length, one entry per variable, or Eigen's assertion fails.
    columns << r.result.communalities, r.result.uniquenesses;
    return MatrixCsv("variable", r.data.labels, {"communality", "uniqueness"}, columns);
}

std::string Variance(const AnalysisRecord& r) {
    Eigen::MatrixXd columns(r.result.ssLoadings.size(), 3);
    // One row per factor here, not per variable; the three vectors must be of equal length for the
    // same reason as in Communalities.
    columns << r.result.ssLoadings, r.result.proportion, r.result.cumulative;
    return MatrixCsv("factor", FactorNames(r.result.factors),
                     {"ss_loadings", "proportion", "cumulative"}, columns);
}

std::string Square(const AnalysisRecord& r, const Eigen::MatrixXd& matrix) {
    // The labels name rows and columns alike, so the matrix must be p x p with both in label
    // order.
    return MatrixCsv("variable", r.data.labels, r.data.labels, matrix);
}

std::string Scores(const AnalysisRecord& r) {
    std::string text = HeaderRow("id", FactorNames(r.result.factors));
    const Eigen::MatrixXd& scores = r.result.scores;
    for (Eigen::Index i = 0; i < scores.rows(); ++i) {
        // Identifiers run parallel to the score rows. Writes() keeps this function from running on
        // a correlation matrix, which has no subjects to identify.
        text += interchange::CsvField(r.data.identifiers[static_cast<std::size_t>(i)]);
        for (Eigen::Index j = 0; j < scores.cols(); ++j) {
            text += ',';
            AppendNumber(text, scores(i, j));
        }
        text += '\n';
    }
    return text;
}

std::string Fit(const AnalysisRecord& r) {
    const FitStatistics& fit = r.result.fit;
    std::string text = "statistic,value\n";
    // A principal component analysis gets the header and the rmsr row alone; the other statistics
    // have no rows at all, rather than rows of NA.
    if (r.options.extraction == ExtractionMethod::Pca)
        return text + "rmsr," + Number(fit.rmsr) + "\n";
    // Pointers into the record, so nothing is copied; the order of this array is the order of the
    // rows in the file. The names need no quoting because they are fixed words without commas.
    const std::pair<const char*, const std::optional<double>*> rows[] = {
        {"chisq", &fit.chisq},
        {"df", &fit.df},
        {"p", &fit.p},
        {"rmsea", &fit.rmsea},
        {"rmsea_lower", &fit.rmseaLower},
        {"rmsea_upper", &fit.rmseaUpper},
        {"tli", &fit.tli},
        {"bic", &fit.bic},
    };
    for (const auto& [name, value] : rows)
        text += std::string(name) + "," + Optional(*value) + "\n";
    text += "rmsr," + Number(fit.rmsr) + "\n";
    return text + "objective," + Optional(fit.objective) + "\n";
}

std::string Pairs(const AnalysisRecord& r) {
    // Cast to double only to go through MatrixCsv; a double holds every int exactly, so no count
    // is rounded.
    return Square(r, r.result.correlations.pairCounts.cast<double>());
}

std::string BootstrapLoadings(const AnalysisRecord& r) {
    // Needs a record with a bootstrap, as the optional is read without a test; Writes() leaves the
    // file out otherwise.
    const BootstrapResult& b = *r.result.bootstrap;
    const Eigen::MatrixXd& estimate = r.result.rotation.pattern;
    std::string text = "variable,factor,estimate,se,lower,upper\n";
    // Long form, one row for each variable and factor, the factors running fastest: 10 variables
    // on 3 factors give 30 rows under the header.
    for (Eigen::Index i = 0; i < estimate.rows(); ++i) {
        for (Eigen::Index k = 0; k < estimate.cols(); ++k) {
            text += interchange::CsvField(r.data.labels[static_cast<std::size_t>(i)]) + ",F" +
                    std::to_string(k + 1);
            // The order of these four values must match the last four names of the header above.
            for (const double value :
                 {estimate(i, k), b.loadingSe(i, k), b.loadingLower(i, k), b.loadingUpper(i, k)}) {
                text += ',';
                AppendNumber(text, value);
            }
            text += '\n';
        }
    }
    return text;
}

// Each pair of factors once, the first before the second.
std::string BootstrapPhi(const AnalysisRecord& r) {
    const BootstrapResult& b = *r.result.bootstrap;
    const Eigen::MatrixXd& estimate = r.result.rotation.phi;
    std::string text = "factor1,factor2,estimate,se,lower,upper\n";
    for (Eigen::Index i = 0; i < estimate.rows(); ++i) {
        // Starting at i + 1 skips the diagonal and the mirrored half: three factors give F1,F2
        // then F1,F3 then F2,F3, and a single factor leaves only the header.
        for (Eigen::Index j = i + 1; j < estimate.cols(); ++j) {
            text += "F" + std::to_string(i + 1) + ",F" + std::to_string(j + 1);
            for (const double value :
                 {estimate(i, j), b.phiSe(i, j), b.phiLower(i, j), b.phiUpper(i, j)}) {
                text += ',';
                AppendNumber(text, value);
            }
            text += '\n';
        }
    }
    return text;
}

// ---- summary.json ------------------------------------------------------------------------------

std::string JsonString(const std::string& text) {
    // Escapes what JSON forbids inside a string: the quote, the backslash and control characters.
    // All other bytes pass through unchanged, so UTF-8 input stays UTF-8.
    std::string json = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would pass the test for
        // a control character below; as unsigned it is 195.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (code < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

std::string JsonNumber(double value) {
    // JSON has no way to write NaN or infinity as a number. The exponent forms that Number may
    // give, such as 1e+05, are valid JSON.
    return std::isfinite(value) ? Number(value) : "null";
}

std::string JsonOptional(const std::optional<double>& value) {
    return value ? JsonNumber(*value) : "null";
}

std::string JsonBool(bool value) {
    return value ? "true" : "false";
}

std::string JsonVector(const Eigen::VectorXd& values) {
    std::string json = "[";
    // The comma goes before every element but the first, so an empty vector gives [] and nothing
    // trails.
    for (Eigen::Index i = 0; i < values.size(); ++i) json += (i ? "," : "") + JsonNumber(values(i));
    return json + "]";
}

std::string JsonStrings(const std::vector<std::string>& values) {
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i) json += (i ? "," : "") + JsonString(values[i]);
    return json + "]";
}

std::string JsonMatrix(const Eigen::MatrixXd& matrix) {
    std::string json = "[";
    for (Eigen::Index i = 0; i < matrix.rows(); ++i) {
        // An array of rows, each on its own line. The row is transposed because JsonVector takes a
        // column vector.
        json += (i ? ",\n    " : "") + JsonVector(matrix.row(i).transpose());
    }
    return json + "]";
}

std::string JsonOptionals(const std::vector<std::optional<double>>& values) {
    std::string json = "[";
    for (std::size_t i = 0; i < values.size(); ++i)
        json += (i ? "," : "") + JsonOptional(values[i]);
    return json + "]";
}

// An object of members written in the order given.
class JsonObject {
  public:
    // The depth is the number of objects around this one, at two spaces each: at depth 1 the
    // members stand four spaces in and the closing brace two.
    explicit JsonObject(int depth) : indent_(static_cast<std::size_t>(depth) * 2, ' ') {}
    // The value must be finished JSON, as only the name is quoted and escaped here; a plain string
    // has to go through JsonString first. Repeated names are not noticed. Returning the object
    // lets calls be chained.
    JsonObject& Add(const std::string& name, const std::string& json) {
        text_ += (text_.empty() ? "" : ",\n") + indent_ + "  " + JsonString(name) + ": " + json;
        return *this;
    }
    // The opening brace carries no indent because it follows the name of the member that holds
    // this object. The collected text is left as it is, so more members could still be added
    // afterwards.
    std::string Text() const { return "{\n" + text_ + "\n" + indent_ + "}"; }

  private:
    std::string indent_;
    std::string text_;
};

std::string JsonConvergence(const Convergence& c, int depth) {
    // The depth must be one more than that of the object that receives the text, or the
    // indentation goes wrong; the JSON stays valid either way.
    JsonObject json(depth);
    json.Add("converged", JsonBool(c.converged))
        .Add("iterations", std::to_string(c.iterations))
        .Add("criterion", JsonNumber(c.criterion))
        .Add("gradient_norm", JsonNumber(c.gradientNorm))
        .Add("tolerance", JsonNumber(c.tolerance));
    return json.Text();
}

const char* FactorRuleName(FactorRule rule) {
    // Without a default case a compiler can warn when a rule is added and not named here; the
    // empty string after the switch is for a value outside the enumeration.
    switch (rule) {
        case FactorRule::Fixed:
            return "fixed";
        case FactorRule::Parallel:
            return "parallel";
        case FactorRule::Kaiser:
            return "kaiser";
    }
    return "";
}

std::string InputKind(const AnalysisRecord& r) {
    if (r.data.isMatrix) return "correlation matrix";
    // The kind is told from the name alone, and only for an ending all in lower or all in upper
    // case: x.Dat counts as a table. A path that is just .dat does too, having no name before the
    // ending.
    return r.input.path.size() > 4 &&
                   (r.input.path.ends_with(".dat") || r.input.path.ends_with(".DAT"))
               ? "raw data file"
               : "table";
}

std::string SettingsJson(const AnalysisRecord& r) {
    const AnalysisOptions& o = r.options;
    JsonObject json(1);
    // These are the settings as asked for, so auto stays auto here; the kind that was then used is
    // in the correlations object. The same holds for factors, a string in every case, such as "3"
    // or "parallel".
    json.Add("correlation", JsonString(o.autoCorrelation ? "auto" : CorrelationName(o.correlation)))
        .Add("missing", JsonString(MissingName(o.missing)))
        .Add("correction", JsonNumber(o.correction))
        .Add("factors",
             JsonString(o.factorRule == FactorRule::Fixed ? std::to_string(o.factors)
                                                          : FactorRuleName(o.factorRule)))
        .Add("parallel_replications", std::to_string(o.replications))
        .Add("extraction", JsonString(ExtractionName(o.extraction)))
        .Add("rotation", JsonString(RotationName(o.rotation.method)))
        .Add("kaiser_normalization", JsonBool(o.rotation.normalize))
        .Add("gamma", JsonNumber(o.rotation.gamma))
        .Add("delta", JsonNumber(o.rotation.delta))
        .Add("power", JsonNumber(o.rotation.power))
        .Add("random_starts", std::to_string(o.rotation.randomStarts))
        .Add("scores", JsonString(ScoreName(o.scores)))
        .Add("bootstrap", std::to_string(o.bootstrap))
        .Add("seed", std::to_string(o.seed));
    return json.Text();
}

std::string PairCountsJson(const Eigen::MatrixXi& counts) {
    const PairCountSummary summary = SummarisePairCounts(counts);
    JsonObject json(2);
    json.Add("minimum", std::to_string(summary.minimum))
        .Add("median", JsonNumber(summary.median))
        .Add("maximum", std::to_string(summary.maximum));
    return json.Text();
}

std::string CorrelationsJson(const AnalysisRecord& r) {
    const AnalysisResult& result = r.result;
    JsonObject json(1);
    json.Add("kind",
             JsonString(r.data.isMatrix ? "given" : CorrelationName(result.correlationKind)))
        .Add("smoothed", JsonBool(result.correlations.smoothed));
    // These two members are present only after smoothing, so a reader must look at smoothed first.
    if (result.correlations.smoothed) {
        json.Add("smallest_eigenvalue_before", JsonNumber(result.correlations.smallestEigenvalue))
            .Add("smoothing",
                 JsonString("eigenvalues clipped and rescaled to a correlation matrix"));
    }
    // The missing rule may be pairwise even for a given matrix, which has no pair counts; hence
    // the second test, here and for the rule named below.
    if (r.options.missing == MissingRule::Pairwise && !r.data.isMatrix) {
        json.Add("pair_counts", PairCountsJson(result.correlations.pairCounts));
    }
    // Written as a real number because a harmonic mean need not be whole: pair counts of 90 and
    // 100 give about 94.7.
    json.Add("fit_subjects", JsonNumber(result.fitSubjects))
        .Add("fit_subjects_rule",
             JsonString(r.options.missing == MissingRule::Pairwise && !r.data.isMatrix
                            ? "the harmonic mean of the pair counts"
                            : "the subjects analysed"))
        .Add("matrix", JsonMatrix(result.correlations.matrix));
    return json.Text();
}

std::string AdequacyJson(const AnalysisResult& result) {
    JsonObject json(1);
    json.Add("kmo", JsonOptional(result.adequacy.overall))
        .Add("msa", JsonOptionals(result.adequacy.perVariable))
        .Add("smc", JsonOptionals(result.adequacy.squaredMultiple))
        .Add("determinant", JsonNumber(result.adequacy.determinant));
    if (result.sphericity) {
        // Built on its own at depth 2 and added as finished text. When the test cannot be formed
        // the member is still there, as null.
        JsonObject bartlett(2);
        bartlett.Add("chisq", JsonNumber(result.sphericity->chiSquare))
            .Add("df", std::to_string(result.sphericity->degreesOfFreedom))
            .Add("p", JsonNumber(result.sphericity->pValue));
        json.Add("bartlett", bartlett.Text());
    } else {
        json.Add("bartlett", "null");
    }
    return json.Text();
}

std::string FactorCountJson(const AnalysisResult& result) {
    JsonObject json(1);
    // The percentiles come out as an empty array when the result holds none, which the page takes
    // to mean that no parallel analysis was run.
    json.Add("factors", std::to_string(result.factors))
        .Add("reason", JsonString(result.factorReason))
        .Add("eigenvalues", JsonVector(result.eigenvalues))
        .Add("reduced_eigenvalues", JsonVector(result.reducedEigenvalues))
        .Add("parallel_percentiles", JsonVector(result.percentiles));
    return json.Text();
}

std::string ExtractionJson(const AnalysisRecord& r) {
    std::vector<std::string> heywood;
    for (const int v : r.result.extraction.heywoodVariables) {
        // The extraction names these variables by their zero-based position in the labels; the
        // summary gives the labels themselves.
        heywood.push_back(r.data.labels[static_cast<std::size_t>(v)]);
    }
    JsonObject json(1);
    json.Add("method", JsonString(ExtractionName(r.options.extraction)))
        .Add("convergence", JsonConvergence(r.result.extraction.convergence, 2))
        .Add("heywood", JsonStrings(heywood))
        .Add("unrotated_loadings", JsonMatrix(r.result.extraction.loadings));
    return json.Text();
}

std::string RotationJson(const AnalysisRecord& r) {
    const Rotation& rotation = r.result.rotation;
    JsonObject json(1);
    json.Add("method", JsonString(RotationName(r.options.rotation.method)))
        .Add("oblique", JsonBool(rotation.phi.cols() > 1 && IsOblique(r.options.rotation.method)))
        .Add("kaiser_normalization", JsonBool(r.options.rotation.normalize))
        .Add("convergence", JsonConvergence(rotation.convergence, 2))
        .Add("starts", std::to_string(rotation.starts))
        .Add("starts_at_best", std::to_string(rotation.startsAtBest))
        .Add("transform", JsonMatrix(rotation.transform));
    return json.Text();
}

std::string FitJson(const AnalysisRecord& r) {
    const FitStatistics& fit = r.result.fit;
    JsonObject json(1);
    // For principal components these members are left out altogether; for other extractions an
    // undefined statistic is there as null.
    if (r.options.extraction != ExtractionMethod::Pca) {
        json.Add("chisq", JsonOptional(fit.chisq))
            .Add("df", JsonOptional(fit.df))
            .Add("p", JsonOptional(fit.p))
            .Add("rmsea", JsonOptional(fit.rmsea))
            .Add("rmsea_lower", JsonOptional(fit.rmseaLower))
            .Add("rmsea_upper", JsonOptional(fit.rmseaUpper))
            .Add("tli", JsonOptional(fit.tli))
            .Add("bic", JsonOptional(fit.bic));
    }
    json.Add("rmsr", JsonNumber(fit.rmsr));
    if (r.options.extraction != ExtractionMethod::Pca)
        json.Add("objective", JsonOptional(fit.objective));
    return json.Text();
}

std::string BootstrapJson(const AnalysisRecord& r) {
    const BootstrapResult& b = *r.result.bootstrap;
    JsonObject json(1);
    // This is the number asked for, with the failures beside it: 1000 resamples and 4 failed mean
    // that the intervals rest on 996.
    json.Add("resamples", std::to_string(r.options.bootstrap))
        .Add("failed", std::to_string(b.failed))
        .Add("seed", std::to_string(r.options.seed))
        .Add("interval", JsonString("2.5th and 97.5th percentiles of the aligned resamples"))
        .Add("loading_se", JsonMatrix(b.loadingSe))
        .Add("loading_lower", JsonMatrix(b.loadingLower))
        .Add("loading_upper", JsonMatrix(b.loadingUpper))
        .Add("phi_se", JsonMatrix(b.phiSe))
        .Add("phi_lower", JsonMatrix(b.phiLower))
        .Add("phi_upper", JsonMatrix(b.phiUpper));
    return json.Text();
}

std::string SummaryJson(const AnalysisRecord& r) {
    const AnalysisResult& result = r.result;
    // Built before the outer object because Add takes finished text; depth 1 matches its place one
    // level below the root.
    JsonObject input(1);
    input.Add("file", JsonString(r.input.path))
        .Add("kind", JsonString(InputKind(r)))
        .Add("subjects", std::to_string(r.data.subjects))
        .Add("dropped", std::to_string(r.data.dropped))
        .Add("variables", JsonStrings(r.data.labels));
    JsonObject json(0);
    json.Add("program", JsonString("KORVANT"))
        .Add("version", JsonString(r.version))
        .Add("input", input.Text())
        .Add("settings", SettingsJson(r))
        .Add("correlations", CorrelationsJson(r))
        .Add("adequacy", AdequacyJson(result))
        .Add("factor_count", FactorCountJson(result))
        .Add("extraction", ExtractionJson(r))
        .Add("rotation", RotationJson(r))
        .Add("factors", JsonStrings(FactorNames(result.factors)))
        .Add("loadings", JsonMatrix(result.rotation.pattern))
        .Add("structure", JsonMatrix(result.rotation.structure))
        .Add("phi", JsonMatrix(result.rotation.phi))
        .Add("communalities", JsonVector(result.communalities))
        .Add("uniquenesses", JsonVector(result.uniquenesses))
        .Add("ss_loadings", JsonVector(result.ssLoadings))
        .Add("proportion", JsonVector(result.proportion))
        .Add("cumulative", JsonVector(result.cumulative))
        .Add("residuals", JsonMatrix(result.residuals))
        .Add("fit", FitJson(r));
    // A correlation matrix has no scores, so the member is missing rather than empty. Otherwise it
    // holds the weights and the name of the file with the scores, which must stay the name used in
    // Writers().
    if (!r.data.isMatrix) {
        JsonObject scores(1);
        scores.Add("method", JsonString(ScoreName(r.options.scores)))
            .Add("file", JsonString("scores.csv"))
            .Add("weights", JsonMatrix(result.scoreWeights));
        json.Add("scores", scores.Text());
    }
    if (result.bootstrap) json.Add("bootstrap", BootstrapJson(r));
    json.Add("warnings", JsonStrings(result.warnings));
    return json.Text() + "\n";
}

// ---- The folder --------------------------------------------------------------------------------

using FileText = std::function<std::string(const AnalysisRecord&)>;

// Adding a file takes an entry here and, when not every run writes it, a condition in Writes().
// The order decides both the order of the name lists and the order of writing.
const std::vector<std::pair<std::string, FileText>>& Writers() {
    // Built on the first call and kept for the life of the program, so the references handed out
    // stay valid.
    static const std::vector<std::pair<std::string, FileText>> writers = {
        {"loadings.csv",
         [](const AnalysisRecord& r) { return Loadings(r, r.result.rotation.pattern); }},
        {"structure.csv",
         [](const AnalysisRecord& r) { return Loadings(r, r.result.rotation.structure); }},
        {"phi.csv", Phi},
        {"communalities.csv", Communalities},
        {"variance.csv", Variance},
        {"residuals.csv", [](const AnalysisRecord& r) { return Square(r, r.result.residuals); }},
        {"correlations.csv",
         [](const AnalysisRecord& r) { return Square(r, r.result.correlations.matrix); }},
        {"scores.csv", Scores},
        {"fit.csv", Fit},
        {"pairs.csv", Pairs},
        {"bootstrap.csv", BootstrapLoadings},
        {"bootstrap-phi.csv", BootstrapPhi},
        {"summary.json", SummaryJson},
    };
    return writers;
}

bool Writes(const AnalysisRecord& r, const std::string& name) {
    // These conditions also guard the builders: the bootstrap ones read an optional without
    // testing it. A name that is not listed here counts as written by every run.
    if (name == "scores.csv") return !r.data.isMatrix;
    if (name == "pairs.csv") return !r.data.isMatrix && r.options.missing == MissingRule::Pairwise;
    if (name == "bootstrap.csv" || name == "bootstrap-phi.csv")
        return r.result.bootstrap.has_value();
    return true;
}

void MakeFolder(const std::string& folder) {
    std::error_code error;
    // Makes missing parent folders too, and reports no error for a folder that already exists.
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        throw InterchangeError(EX_CANTCREAT,
                               "cannot make the folder " + folder +
                                   (error ? ": " + error.message() : ": not a folder"));
    }
}

// A file beside the folder is checked before the folder is made, so that a refusal leaves
// nothing behind.
void RequireParentFolder(const std::string& path) {
    const fs::path parent = fs::path(path).parent_path();
    // A bare file name has an empty parent, which means the current folder and needs no check; for
    // out/page.html the folder out must exist.
    if (!parent.empty() && !fs::is_directory(parent)) {
        throw InterchangeError(EX_CANTCREAT,
                               "cannot create " + path + ": there is no folder " + parent.string());
    }
}

std::string MemberName(const std::string& folder, const std::string& name) {
    return FileLayerName((fs::path(folder) / name).string());
}

void ReplaceFiles(const std::string& folder, const AnalysisRecord& record,
                  const std::optional<ExtraFile>& extra) {
    // members[i] is the target of names[i], and the extra file, when there is one, comes last; the
    // loop and members.back() below depend on that order.
    const std::vector<std::string> names = WrittenFileNames(record);
    std::vector<std::string> members;
    for (const std::string& name : names) members.push_back(MemberName(folder, name));
    if (extra) members.push_back(FileLayerName(extra->path));
    bool writing = false;  // past the checks of the targets: a failure now is one of writing
    try {
        // A failure while the group is being set up is reported as one of creating the files,
        // because the flag is raised only on the next line.
        resultfiles::ResultGroup group(members);
        writing = true;
        for (std::size_t i = 0; i < names.size(); ++i) {
            group.File(members[i]).Write(ResultFileText(record, names[i]));
        }
        if (extra) group.File(members.back()).Write(extra->text);
        // Comes after every member has its text, since an exception on the way must leave the
        // earlier files as they were.
        group.Commit();
    } catch (const core::FatalError& error) {
        // Only the file layer's FatalError is turned into an InterchangeError, keeping its number;
        // other exceptions pass through as they are.
        throw InterchangeError(writing ? EX_IOERR : EX_CANTCREAT,
                               std::string(writing ? "cannot write the results in "
                                                   : "cannot create the results in ") +
                                   folder,
                               error.number);
    }
}

// The folder, made when missing (`made` says whether this did), and locked. Another run may
// remove the folder it made while this one waits for it: it is then made and locked again.
resultfiles::AnalysisLock LockFolder(const std::string& folder,
                                     const std::function<void()>& waiting, bool& made) {
    bool told = false;
    // Outlives a single attempt, so a run that goes round the loop several times still calls
    // waiting once. An empty function is allowed and skipped, as calling it would throw.
    const auto tellOnce = [&] {
        if (!told && waiting) waiting();
        told = true;
    };
    for (;;) {
        // Set afresh on each round: if the folder was there at first but vanished during the wait,
        // this run makes it and so becomes the one to remove it.
        made = !fs::exists(folder);
        MakeFolder(folder);
        std::optional<resultfiles::AnalysisLock> lock =
            resultfiles::AnalysisLock::ForWritingFolder(folder, tellOnce);
        // No lock means that the folder went away during the wait, and the loop starts over; a
        // real failure leaves by exception.
        if (lock) return std::move(*lock);
    }
}

}  // namespace

std::string DefaultOutputFolder(const std::string& inputPath) {
    const fs::path path(inputPath);
    // Only the last extension goes: data/survey.csv gives data/survey-efa, and a.b.csv gives
    // a.b-efa.
    return (path.parent_path() / (path.stem().string() + "-efa")).string();
}

const std::vector<std::string>& ResultFileNames() {
    // Taken from the writers once, so the list cannot drift from what can be written.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, text] : Writers()) all.push_back(name);
        return all;
    }();
    return names;
}

std::vector<std::string> WrittenFileNames(const AnalysisRecord& record) {
    std::vector<std::string> names;
    // Keeps the order of ResultFileNames().
    for (const std::string& name : ResultFileNames()) {
        if (Writes(record, name)) names.push_back(name);
    }
    return names;
}

std::string ResultFileText(const AnalysisRecord& record, const std::string& name) {
    // The name must be one that this record writes: asking for bootstrap.csv without a bootstrap
    // would read an empty optional. A name found nowhere gives an empty text, not an error.
    for (const auto& [file, text] : Writers()) {
        if (file == name) return text(record);
    }
    return "";
}

ResultFolderLock::ResultFolderLock(const std::string& folder, const std::function<void()>& waiting)
    : folder_(folder), lock_(LockFolder(folder, waiting, made_)) {}

ResultFolderLock::~ResultFolderLock() {
    // The body runs before the members are destroyed, so the folder is removed while the lock is
    // still held. A run waiting for it then finds it gone and makes it again in LockFolder.
    std::error_code ignored;
    if (made_) fs::remove(folder_, ignored);  // only when still empty
}

void CheckResultTargets(const std::string& folder, const std::optional<std::string>& page) {
    // Nothing is created here, so a refusal before a long analysis costs nothing and leaves no
    // trace.
    if (page) RequireParentFolder(*page);
    if (fs::exists(folder) && !fs::is_directory(folder)) {
        throw InterchangeError(
            EX_CANTCREAT, "cannot make the folder " + folder + ": a file of that name is there");
    }
}

void WriteResultFolder(const std::string& folder, const AnalysisRecord& record,
                       const std::optional<ExtraFile>& extra) {
    if (extra) RequireParentFolder(extra->path);
    // Asked before MakeFolder, as afterwards the folder is there in any case. Under a
    // ResultFolderLock it exists already, this is false, and removing it is left to the lock.
    const bool made = !fs::exists(folder);
    MakeFolder(folder);
    try {
        ReplaceFiles(folder, record, extra);
    } catch (...) {
        // A separate error code keeps a failed removal from replacing the exception that is on its
        // way out.
        std::error_code ignored;
        if (made) fs::remove(folder, ignored);  // only when still empty
        throw;
    }
    // Runs only once the new files are in place, so a failed run keeps the old ones. Only names
    // from the table are touched, and a file that is absent or cannot be removed is passed over.
    for (const std::string& name : ResultFileNames()) {
        if (Writes(record, name)) continue;
        std::error_code ignored;
        fs::remove(fs::path(folder) / name, ignored);
    }
}

}  // namespace efa
