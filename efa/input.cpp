// The table is read in one pass into memory (every column as doubles, text columns marked),
// then the analysed columns are chosen as the import chooses them. The raw data file and the
// matrix file have readers of their own below.
#include "efa/input.h"

#include <sysexits.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <ostream>

#include "core/fatalerror.h"
#include "interchange/interchange.h"
#include "resultfiles/resultfile.h"

namespace efa {

namespace {

using interchange::Cell;
using interchange::CellKind;
using interchange::InterchangeError;

// Marks a hole in the stored cells. NaN compares unequal even to itself, so TakeColumns has to
// look for it with std::isnan.
constexpr double kMissing = std::numeric_limits<double>::quiet_NaN();
// How far a matrix file's entry and its mirror image may differ, and its diagonal from 1: the
// rounding of a matrix printed with about eight significant digits.
constexpr double kSymmetryTolerance = 1.0e-6;

std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// Changes A to Z alone, whatever the locale: bytes of non-ASCII letters pass through, so names
// that differ in the case of an accented letter stay different.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

// The length test must come first: the sizes are unsigned, and for a text shorter than the ending
// the subtraction would wrap round to a huge offset.
bool EndsWithIgnoringCase(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           SameIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

// The exact name, else the one name that matches ignoring case.
std::optional<std::size_t> FindName(const std::vector<std::string>& names,
                                    const std::string& name) {
    // An exact match is looked for over all names before case is ignored, so a table with both
    // "Age" and "age" can still have either one addressed.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == name) return k;
    }
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (SameIgnoringCase(names[k], name)) {
            // A second match makes the name ambiguous. "AGE" against "Age" and "age" gives no
            // index, and RequireName then reports it like an unknown column.
            if (found) return std::nullopt;
            found = k;
        }
    }
    return found;
}

// Turns a failed lookup into a usage error, so callers can use the returned index without a
// further check; `path` serves the message alone.
std::size_t RequireName(const std::vector<std::string>& names, const std::string& name,
                        const std::string& path) {
    const std::optional<std::size_t> index = FindName(names, name);
    if (!index) throw InterchangeError(EX_USAGE, path + ": no column " + Quoted(name));
    return *index;
}

// std::to_chars writes the shortest decimal text that reads back as the same double, at most 24
// characters, so the buffer cannot run out. It adds no terminating zero, hence the string is built
// from the end pointer.
std::string NumberText(double value) {
    char text[32];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    return std::string(text, printed.ptr);
}

// Cells row after row in blocks of a fixed size: a table that grows is never copied, so that
// every cell is written once into memory of its own and read once.
class RowMajorCells {
  public:
    void Append(double value) {
        // The full capacity is reserved when a block is opened, so push_back within it does not
        // reallocate. When the outer vector grows it moves the block vectors, which hands over
        // their storage and leaves the cells where they are.
        if (blocks_.empty() || blocks_.back().size() == kBlockCells) {
            blocks_.emplace_back().reserve(kBlockCells);
        }
        blocks_.back().push_back(value);
    }
    double operator[](std::size_t index) const {
        // Relies on every block but the last being exactly full. Index 70000 lies in block 1 at
        // offset 70000 - 65536 = 4464. There is no bounds check, so the index must be below the
        // number of cells appended.
        return blocks_[index / kBlockCells][index % kBlockCells];
    }

  private:
    static constexpr std::size_t kBlockCells = std::size_t{1} << 16;
    std::vector<std::vector<double>> blocks_;
};

// A whole table in memory, row-major, NaN for a missing cell.
struct Table {
    // The per-column vectors run parallel to `names`, and `cells` holds names.size() values for
    // each row; TakeColumns computes its positions from that width.
    std::vector<std::string> names;
    RowMajorCells cells;
    std::vector<std::string> identifiers;  // only when an identifier column is read
    std::vector<std::int64_t> firstText;   // per column: the first row holding text, 0 for none
    std::vector<std::string> firstTextValue;
    std::vector<bool> declaredText;
    std::int64_t rows = 0;
};

// Each cell appends exactly one value whatever its kind, including text and an identifier that is
// out of range. Skipping one would shift all later cells against the row * width + column
// positions that TakeColumns reads.
Table ReadTable(interchange::TableSource& source, std::optional<std::size_t> idColumn,
                const std::string& path) {
    Table table;
    const std::size_t width = source.Columns().size();
    for (const interchange::Column& column : source.Columns()) {
        table.names.push_back(column.name);
        table.declaredText.push_back(column.declaredText);
    }
    table.firstText.assign(width, 0);
    table.firstTextValue.assign(width, "");
    source.ForEachRow([&](std::int64_t row, std::span<const Cell> cells) {
        // Rows are numbered from 1, so the last number seen is the row count, and 0 stays free to
        // mean "no text" in firstText.
        table.rows = row;
        for (std::size_t k = 0; k < width; ++k) {
            const Cell& cell = cells[k];
            switch (cell.kind) {
                case CellKind::Number:
                    table.cells.Append(interchange::NumberOf(cell));
                    break;
                case CellKind::Missing:
                    table.cells.Append(kMissing);
                    break;
                case CellKind::Text:
                    table.cells.Append(kMissing);
                    // The first text is enough: it settles that the column is not numeric, and
                    // WhyNotNumeric quotes it with its row.
                    if (table.firstText[k] == 0) {
                        table.firstText[k] = row;
                        table.firstTextValue[k] = std::string(cell.text);
                    }
                    break;
                case CellKind::OutOfRange:
                    // The analysed columns are chosen after the whole table is read, so such a
                    // number is refused even in a column that would not be selected. The
                    // identifier column is exempt because its text is used and not its value.
                    if (!idColumn || k != *idColumn) {
                        throw InterchangeError(
                            EX_DATAERR, path + ": row " + std::to_string(row) + ", column " +
                                            Quoted(table.names[k]) + ": " + std::string(cell.text) +
                                            " is beyond what a double can hold");
                    }
                    table.cells.Append(kMissing);
                    break;
            }
        }
        if (idColumn) {
            const Cell& cell = cells[*idColumn];
            // The cell's own text is preferred, which keeps an identifier as it was written. A
            // number that comes without text, say 12, is printed as "12".
            std::string identifier = cell.text.empty() && cell.kind == CellKind::Number
                                         ? NumberText(cell.number)
                                         : std::string(cell.text);
            // A cell that yields no text, such as a missing one, falls back to the row number, so
            // that `identifiers` keeps one entry per row.
            if (identifier.empty()) identifier = std::to_string(row);
            table.identifiers.push_back(std::move(identifier));
        }
    });
    return table;
}

// Both tests are needed: a column can be declared as text without a text cell having been met, and
// an undeclared one can turn out to hold text. A column with nothing but missing cells counts as
// numeric.
bool IsNumeric(const Table& table, std::size_t k) {
    return !table.declaredText[k] && table.firstText[k] == 0;
}

std::string WhyNotNumeric(const Table& table, std::size_t k) {
    // Callers come here after IsNumeric has said no, so without a text cell the declaration must
    // be the reason.
    if (table.firstText[k] == 0) return "a string column";
    return "row " + std::to_string(table.firstText[k]) + " holds " +
           Quoted(table.firstTextValue[k]);
}

// Named variables are taken in the order given, and a column that is not numeric is an error,
// since it was asked for. Without names the numeric columns are taken in table order; the others
// are skipped with a note, and the identifier column silently.
std::vector<std::size_t> SelectColumns(const Table& table, const InputOptions& options,
                                       std::optional<std::size_t> idColumn, std::ostream& notes) {
    std::vector<std::size_t> selected;
    if (!options.variables.empty()) {
        for (const std::string& name : options.variables) {
            const std::size_t k = RequireName(table.names, name, options.path);
            // Compares resolved indices and not the names as typed, so "Age" and "age" that both
            // lead to the same column are caught as a repeat.
            for (const std::size_t earlier : selected) {
                if (earlier == k) {
                    throw InterchangeError(
                        EX_USAGE, "column " + Quoted(table.names[k]) + " is named twice in --vars");
                }
            }
            if (!IsNumeric(table, k)) {
                throw InterchangeError(EX_DATAERR,
                                       options.path + ": column " + Quoted(table.names[k]) +
                                           " is not numeric: " + WhyNotNumeric(table, k));
            }
            selected.push_back(k);
        }
        return selected;
    }
    for (std::size_t k = 0; k < table.names.size(); ++k) {
        if (idColumn && *idColumn == k) continue;
        if (IsNumeric(table, k)) {
            selected.push_back(k);
        } else {
            notes << "column " << Quoted(table.names[k]) << " skipped, not numeric ("
                  << WhyNotNumeric(table, k) << ")\n";
        }
    }
    return selected;
}

// The analysed columns of the table under the missing-value rule.
Input TakeColumns(const Table& table, const std::vector<std::size_t>& selected,
                  const InputOptions& options, std::ostream& notes) {
    const std::size_t width = table.names.size();
    auto cell = [&](std::int64_t row, std::size_t k) {
        // `row` counts from 0 here, unlike in the messages. With 4 columns, row 2 and column 1 lie
        // at 2 * 4 + 1 = 9. The width is that of the whole table, not of the selection.
        return table.cells[static_cast<std::size_t>(row) * width + k];
    };
    std::vector<std::int64_t> kept;
    for (std::int64_t row = 0; row < table.rows; ++row) {
        // Looks at the selected columns alone: a hole in a column that is not analysed neither
        // refuses nor drops the row.
        std::optional<std::size_t> hole;
        for (const std::size_t k : selected) {
            if (std::isnan(cell(row, k))) {
                hole = k;
                break;
            }
        }
        if (hole && options.missing == MissingRule::Refuse) {
            throw InterchangeError(EX_DATAERR, options.path + ": row " + std::to_string(row + 1) +
                                                   ", column " + Quoted(table.names[*hole]) +
                                                   ": a missing value (--missing listwise or " +
                                                   "pairwise analyses such data)");
        }
        // Refuse has thrown by now, so a row with a hole is left out under listwise and kept under
        // pairwise, where its NaN goes on into input.values for later code to deal with.
        if (!hole || options.missing == MissingRule::Pairwise) kept.push_back(row);
    }
    Input input;
    for (const std::size_t k : selected) input.labels.push_back(table.names[k]);
    input.values.resize(static_cast<Eigen::Index>(kept.size()),
                        static_cast<Eigen::Index>(selected.size()));
    for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = 0; j < selected.size(); ++j) {
            input.values(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) =
                cell(kept[i], selected[j]);
        }
        // The substitute is the row's number in the table and not its place among the kept rows:
        // if the second of three rows is dropped, the identifiers are "1" and "3".
        input.identifiers.push_back(table.identifiers.empty()
                                        ? std::to_string(kept[i] + 1)
                                        : table.identifiers[static_cast<std::size_t>(kept[i])]);
    }
    input.subjects = static_cast<std::int64_t>(kept.size());
    // Can be above 0 under listwise alone, since refusing throws and pairwise keeps every row; the
    // note below may therefore name the rule outright.
    input.dropped = table.rows - input.subjects;
    if (input.dropped > 0) {
        notes << input.dropped << " of " << table.rows
              << " subjects dropped for a missing value (listwise)\n";
    }
    return input;
}

// The delimiter matters for text files alone; a statistics file is opened without it.
std::unique_ptr<interchange::TableSource> OpenTable(const InputOptions& options) {
    return interchange::IsStatisticsFile(options.path)
               ? interchange::OpenStatisticsFile(options.path)
               : interchange::OpenDelimitedText(options.path, options.delimiter);
}

Input ReadTableInput(const InputOptions& options, std::ostream& notes) {
    const std::unique_ptr<interchange::TableSource> source = OpenTable(options);
    source->ReadNumbersAhead();
    std::vector<std::string> names;
    for (const interchange::Column& column : source->Columns()) names.push_back(column.name);
    std::optional<std::size_t> idColumn;
    // Resolved from the column names before any row is read, so a wrong --id fails at once.
    // ReadTable also needs the index during its pass, to collect identifiers and to exempt that
    // column from the range check.
    if (!options.idColumn.empty()) idColumn = RequireName(names, options.idColumn, options.path);
    const Table table = ReadTable(*source, idColumn, options.path);
    return TakeColumns(table, SelectColumns(table, options, idColumn, notes), options, notes);
}

// A raw data file: its labels, then one record per subject; it holds no missing values.
Input ReadRawDataInput(const InputOptions& options) {
    if (!options.idColumn.empty()) {
        throw InterchangeError(EX_USAGE,
                               "--id is for tables: a raw data file holds its identifiers");
    }
    const std::string name = FileLayerName(options.path);
    Input whole;
    try {
        resultfiles::RawDataFile raw =
            resultfiles::OpenRawData("", name.substr(0, name.size() - 4));
        if (raw.subjectCount < 1 || raw.variableCount < 1) {
            throw InterchangeError(EX_DATAERR, options.path +
                                                   ": the raw data file declares no subjects or "
                                                   "no variables");
        }
        const auto n = static_cast<int>(raw.variableCount);
        // Labels and records are read from the same open file in sequence, so all n labels must be
        // taken before the first record.
        for (int j = 0; j < n; ++j) whole.labels.push_back(resultfiles::ReadLabel(raw.file));
        whole.values.resize(static_cast<Eigen::Index>(raw.subjectCount), n);
        // One buffer serves all subjects: each call refills it, and its values are copied into row
        // s before the next.
        std::vector<double> record(static_cast<std::size_t>(n));
        for (std::int64_t s = 0; s < raw.subjectCount; ++s) {
            whole.identifiers.push_back(resultfiles::ReadSubjectValues(raw.file, n, record.data()));
            for (int j = 0; j < n; ++j) whole.values(static_cast<Eigen::Index>(s), j) = record[j];
        }
        whole.subjects = raw.subjectCount;
    } catch (const core::FatalError& error) {
        // Failures raised by the result-file layer are rethrown as a data error that names the
        // path and passes on the layer's error number.
        throw InterchangeError(EX_DATAERR, options.path + ": not a whole raw data file",
                               error.number);
    }
    if (options.variables.empty()) return whole;
    // Copying the whole input carries over the identifiers and the subject count, which choosing
    // variables does not change; labels and values are then rebuilt in the order of the names
    // given.
    Input chosen = whole;
    chosen.labels.clear();
    chosen.values.resize(whole.values.rows(), static_cast<Eigen::Index>(options.variables.size()));
    for (std::size_t j = 0; j < options.variables.size(); ++j) {
        const std::size_t k = RequireName(whole.labels, options.variables[j], options.path);
        chosen.labels.push_back(whole.labels[k]);
        chosen.values.col(static_cast<Eigen::Index>(j)) =
            whole.values.col(static_cast<Eigen::Index>(k));
    }
    return chosen;
}

// A correlation matrix: a header row of labels after the label column's cell, then one row per
// variable with its label first.
Input ReadMatrixInput(const InputOptions& options) {
    const std::unique_ptr<interchange::TableSource> source =
        interchange::OpenDelimitedText(options.path, options.delimiter);
    const std::vector<interchange::Column>& columns = source->Columns();
    if (columns.size() < 3) {
        throw InterchangeError(EX_DATAERR, options.path +
                                               ": a matrix file needs a label column and at "
                                               "least two variables");
    }
    // The first column holds the row labels, so p is one less than the column count, and column j
    // of the file belongs to variable j - 1.
    const std::size_t p = columns.size() - 1;
    Input input;
    input.isMatrix = true;
    // The file holds correlations and no subjects, so their number has to come from the options.
    input.subjects = options.matrixSubjects;
    for (std::size_t j = 1; j < columns.size(); ++j) input.labels.push_back(columns[j].name);
    input.matrix.resize(static_cast<Eigen::Index>(p), static_cast<Eigen::Index>(p));
    std::int64_t rows = 0;
    source->ForEachRow([&](std::int64_t row, std::span<const Cell> cells) {
        // Recorded before the early return, so surplus rows are counted but not stored. With p = 3
        // and five rows, rows ends at 5, nothing is written past the matrix, and the message below
        // says "5 rows for 3 columns".
        rows = row;
        if (static_cast<std::size_t>(row) > p) return;
        for (std::size_t j = 1; j < cells.size(); ++j) {
            // A missing cell is refused here as well as text: the missing-value rule is not
            // applied to a matrix file.
            if (cells[j].kind != CellKind::Number) {
                throw InterchangeError(EX_DATAERR,
                                       options.path + ": row " + std::to_string(row) + ", column " +
                                           Quoted(columns[j].name) + " holds " +
                                           Quoted(std::string(cells[j].text)) + ", not a number");
            }
            input.matrix(static_cast<Eigen::Index>(row - 1), static_cast<Eigen::Index>(j - 1)) =
                interchange::NumberOf(cells[j]);
        }
    });
    // Too few rows must stop here also, because resize leaves the entries uninitialised and the
    // checks below would read rows that were not filled.
    if (static_cast<std::size_t>(rows) != p) {
        throw InterchangeError(EX_DATAERR, options.path + ": " + std::to_string(rows) +
                                               " rows for " + std::to_string(p) +
                                               " columns; a correlation matrix is square");
    }
    for (Eigen::Index i = 0; i < input.matrix.rows(); ++i) {
        const std::size_t row = static_cast<std::size_t>(i);
        // The tolerance is 1e-6: 0.9999999 passes and is later set to 1, while 0.99999 is refused.
        if (std::abs(input.matrix(i, i) - 1) > kSymmetryTolerance) {
            throw InterchangeError(EX_DATAERR, options.path + ": the diagonal entry of " +
                                                   Quoted(input.labels[row]) + " is " +
                                                   NumberText(input.matrix(i, i)) +
                                                   "; a correlation matrix has 1 there");
        }
        // Visits the entries below the diagonal and compares each with its mirror image, so a pair
        // is reported once.
        for (Eigen::Index j = 0; j < i; ++j) {
            const double r = input.matrix(i, j);
            if (std::abs(r - input.matrix(j, i)) > kSymmetryTolerance || std::abs(r) > 1) {
                throw InterchangeError(
                    EX_DATAERR, options.path + ": the entries of " + Quoted(input.labels[row]) +
                                    " and " + Quoted(input.labels[static_cast<std::size_t>(j)]) +
                                    " (" + NumberText(r) + ", " + NumberText(input.matrix(j, i)) +
                                    std::string(std::abs(r) > 1 ? ") lie outside -1..1"
                                                                : ") differ: not symmetric"));
            }
        }
    }
    // Evaluated into a matrix of its own because Eigen would otherwise write input.matrix while
    // still reading its transpose. Averaging makes the two halves exactly equal: 0.5000002 and 0.5
    // both become 0.5000001.
    const Eigen::MatrixXd symmetric = (input.matrix + input.matrix.transpose()) / 2;
    input.matrix = symmetric;
    input.matrix.diagonal().setOnes();
    return input;
}

}  // namespace

std::string FileLayerName(const std::string& hostPath) {
    // The result is relative to the current directory: from /data/run, /data/a.dat becomes
    // ../a.dat. It holds only as long as the process does not change directory.
    return std::filesystem::relative(std::filesystem::absolute(hostPath)).string();
}

// Checks the path, hands it to one of three readers, then applies the minimum sizes they share.
// The matrix option is tested first, so it wins over a .dat ending.
Input ReadInput(const InputOptions& options, std::ostream& notes) {
    std::error_code error;
    // With the error code argument a failed lookup gives false instead of throwing, so it ends in
    // the same message as an absent file.
    if (!std::filesystem::exists(options.path, error)) {
        throw InterchangeError(EX_NOINPUT, options.path + ": no such file");
    }
    // A folder, pipe or device is refused in the import's words, without waiting or reading.
    ::close(interchange::OpenRegularFile(options.path));
    Input input;
    if (options.matrix) {
        input = ReadMatrixInput(options);
    } else if (EndsWithIgnoringCase(options.path, ".dat")) {
        input = ReadRawDataInput(options);
    } else {
        input = ReadTableInput(options, notes);
    }
    // Tested after reading, since the number of variables is known once columns have been selected
    // or skipped.
    if (input.labels.size() < 2) {
        throw InterchangeError(EX_DATAERR,
                               options.path + ": fewer than two numeric variables to analyse");
    }
    // A matrix is exempt because its subject count was not obtained from the file.
    if (!input.isMatrix && input.subjects < 2) {
        throw InterchangeError(EX_DATAERR, options.path + ": fewer than two subjects to analyse");
    }
    return input;
}

}  // namespace efa
