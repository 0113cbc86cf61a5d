// Data interchange: tables from CSV/TSV, SPSS, Stata and SAS files imported into the raw data
// format, and result files exported as CSV. Below the screen: it uses only the result-file
// layer and the settings. Failures are InterchangeError with a sysexits.h status.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace interchange {

// A failure the user can act on: the message names the place; status is from sysexits.h.
// errorNumber is the run-time error behind a file failure (0 for none).
struct InterchangeError : std::runtime_error {
    InterchangeError(int exitStatus, const std::string& message, int runtimeError = 0)
        : std::runtime_error(message), status(exitStatus), errorNumber(runtimeError) {}
    int status;
    int errorNumber;
};

// One cell as a source gives it. text is the cell's own text where the source has one (CSV,
// string columns); a numeric cell of a statistics file has none and carries its number. The
// number of a text cell is read from its text only when it is written.
enum class CellKind { Number, Missing, Text, OutOfRange };
struct Cell {
    CellKind kind = CellKind::Missing;
    double number = 0.0;
    std::string_view text;
    bool numberUnderOtherDecimal = false;  // a Text cell that the other decimal mark would read
    bool numberKnown = false;              // a Number cell with text whose number is read already
    // A Number cell whose text, up to this length, is the shortest form of its number (0: not
    // known; the form is then made from the whole text).
    std::uint8_t shortestLength = 0;
};

struct Column {
    std::string name;
    bool declaredText = false;  // a string column of a statistics file
};

// The rows of a table handed over in runs: a run's rows on one of the source's threads, runs of
// different slots at once and in any order, and each run then handed back on the calling thread,
// in file order, before its slot is given another.
class RunHandler {
  public:
    virtual ~RunHandler() = default;
    // Before the first run, on the calling thread: the first row, and how many slots there are.
    virtual void Start(std::span<const Cell> firstRow, int slots) = 0;
    // `count` rows numbered from `firstRow` on, their cells row after row (valid only during
    // the call), for the run of `slot`.
    virtual void Take(int slot, std::int64_t firstRow, std::size_t count,
                      std::span<const Cell> cells) = 0;
    // The run of `slot` handed back, in file order.
    virtual void Done(int slot) = 0;
};

// A table read row by row, as often as asked, in bounded memory.
class TableSource {
  public:
    virtual ~TableSource() = default;
    virtual const std::vector<Column>& Columns() const = 0;
    // Calls `row` for every data row in file order (rows numbered from 1); the cells are valid
    // only during the call.
    using RowHandler = std::function<void(std::int64_t row, std::span<const Cell> cells)>;
    virtual void ForEachRow(const RowHandler& row) = 0;
    // The rows in runs, for a caller whose work on a row does not depend on the rows before it
    // until the run is handed back. A source that is read on one thread gives each row as a
    // run of its own, in one slot.
    virtual void ForEachRun(RunHandler& runs) {
        ForEachRow([&](std::int64_t row, std::span<const Cell> cells) {
            if (row == 1) runs.Start(cells, 1);
            runs.Take(0, row, 1, cells);
            runs.Done(0);
        });
    }
    // Asks for the number of every Number cell to be read before the handler sees it, on the
    // threads that split the rows where the source has them: for a caller that takes NumberOf
    // of every Number cell.
    virtual void ReadNumbersAhead() {}
    // The decimal mark of the numbers in text cells.
    virtual char DecimalMark() const { return '.'; }
    // How the file was read, for the import's message when a reader had a choice to make
    // ("decimal comma"); empty when there is nothing to say.
    virtual std::string ReadAs() const { return {}; }
};

// The file at `path` opened for reading when it is a regular file; a folder, FIFO, device or
// socket (and a missing file) is InterchangeError 66 at once, without blocking or reading.
int OpenRegularFile(const std::string& path);

// Delimited text: RFC 4180 quoting, a header row, UTF-8 with or without BOM, CR LF / LF / CR
// line ends. delimiter 0 means sniffed among , ; tab |. decimal is '.' or ','; 0 means a
// decimal comma when the delimiter is ';' and the file's numbers are written with one, a point
// otherwise (both in one such file is refused). A header one field shorter than every row (R's
// row names) gets an unnamed first column. UTF-16 and UTF-32 files are refused.
std::unique_ptr<TableSource> OpenDelimitedText(const std::string& path, char delimiter,
                                               char decimal = 0);
// SPSS .sav/.zsav/.por, Stata .dta, SAS .sas7bdat/.xpt through ReadStat; chosen by extension.
std::unique_ptr<TableSource> OpenStatisticsFile(const std::string& path);
bool IsStatisticsFile(const std::string& path);
// The delimiter sniffed from a text (for tests and the notes): the candidate that splits the
// first lines into equally many fields (or every line after the first into one field more than
// the first, as R writes row names), most fields first; when none does, the one that splits the
// first line most; ',' when none splits it.
char SniffDelimiter(std::string_view head);

// Number cells of delimited text: the number syntax of table cells (core::kTableCellSyntax:
// sign, digits with an optional point, ".5" and "5." too, optional exponent), blanks around
// them. Empty, "NA" and "." are missing; a number beyond what a double can hold is OutOfRange;
// anything else is text.
CellKind ClassifyText(std::string_view text);

// The double a Number cell holds: its own number, or for a cell with text the text read as
// ClassifyText reads it.
double NumberOf(const Cell& cell);

// A field of a CSV file that R, pandas and spreadsheets read back as `text` (RFC 4180): quoted
// when it holds a comma, a quote or a line end, or starts or ends with a blank (which readers
// trim), its quotes doubled.
std::string CsvField(std::string_view text);

// The number as the shortest text that the raw data reader reads back as the same double.
void AppendShortest(std::string& line, double value);
// The same for the double that the text of a Number cell holds (as ClassifyText reads it).
void AppendShortestOfText(std::string& line, std::string_view numberText);

struct ImportOptions {
    std::string inputPath;               // as given on the command line
    std::string name;                    // the data file name, as the settings dialog stores it
    std::vector<std::string> variables;  // empty: every numeric column
    std::string idColumn;                // empty: the row numbers
    bool listwise = false;               // false: refuse missing values
    char delimiter = 0;                  // 0: sniffed
    char decimal = 0;                    // 0: sniffed
};

struct ImportSummary {
    std::int64_t subjects = 0;
    int variables = 0;
    std::int64_t dropped = 0;
    std::string dataFile;  // the name the program reads, e.g. C:\SURVEY.dat
};

// Writes NAME.dat in the current folder (atomically) and points hsekeep.dat at it. Notes
// (skipped columns, changed labels, dropped subjects) go to `notes`, one line each.
ImportSummary ImportTable(TableSource& source, const ImportOptions& options, std::ostream& notes);

// The identifier file beside the raw data file of the analysis `prefix` (data path + file name):
// CSV with the header "identifier,original" and one row per subject of the raw data file, the
// identifier as the program reads it and the text it was imported from. The import writes it
// with the data file when an identifier column is imported (and removes one of earlier data
// otherwise); the export puts the originals beside the scores.
std::string IdentifierFileName(const std::string& prefix);

// Labels for column names: upper-cased and cut to 10 characters as the reader cuts them;
// blanks and control characters become '_', empty names V<position>, and a label already
// taken gets a suffix _2, _3, ... Every change beyond the cut is reported through `changed`.
std::vector<std::string> MakeLabels(
    const std::vector<std::string>& names,
    const std::function<void(std::size_t index, const std::string& label)>& changed);

// Every result and score file of the analysis `prefix` (data path + file name, as the program
// names them) that exists becomes <directory>/<baseName>-<ext>.csv; the directory is made when
// only it is missing. Returns how many were written; missing files are noted (those of the
// image method only under it). The score files get the original identifiers of the identifier
// file beside their labels when it fits them row for row.
int ExportResults(const std::string& prefix, const std::string& baseName,
                  const std::string& directory, std::ostream& notes, bool imageMethod = true);

// True when any result or score file of the analysis `prefix` exists.
bool AnyResultFileExists(const std::string& prefix);

}  // namespace interchange
