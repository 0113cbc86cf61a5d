// The import: one pass to learn the columns (which are numeric, where values are missing or
// too large), a second to count the complete rows when subjects are dropped, and the pass
// that writes. The subject count heads the raw data file, so it is known before the first
// record is written and nothing is held but one row.
#include <sysexits.h>

#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "interchange/interchange.h"
#include "resultfiles/resultfile.h"
#include "settings/settings.h"

namespace interchange {

namespace {

constexpr std::size_t kLabelLength = resultfiles::kLabelLength;
// Subjects are counted in 32 bits by every stage.
constexpr std::int64_t kMaxSubjects = INT32_MAX;
// The current folder, as the settings dialog stores it when "C:" is typed.
constexpr std::string_view kCurrentFolderPath = "C:\\";
constexpr std::size_t kWriteBlock = 1 << 20;

struct ColumnFacts {
    std::int64_t missingCount = 0;
    std::int64_t firstMissingRow = 0;
    std::int64_t firstTextRow = 0;
    std::string firstText;
    std::int64_t firstOutOfRangeRow = 0;
    std::string firstOutOfRange;
};

bool IsBlankOrControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code <= 32 || code == 127;
}

// Blanks and control characters would end or spoil a token of the raw data file.
std::string Tokenized(std::string_view text) {
    std::string token(text);
    for (char& c : token) {
        if (IsBlankOrControl(c)) c = '_';
    }
    return token;
}

std::string_view TrimmedBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

std::string Place(std::int64_t row, const Column& column) {
    return "row " + std::to_string(row) + ", column " + Quoted(column.name);
}

// The exact name, else the one name that matches ignoring case.
std::optional<std::size_t> FindColumn(const std::vector<Column>& columns, const std::string& name) {
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (columns[k].name == name) return k;
    }
    std::optional<std::size_t> found;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (core::UpperAscii(columns[k].name) == core::UpperAscii(name)) {
            if (found) return std::nullopt;
            found = k;
        }
    }
    return found;
}

std::size_t RequireColumn(const std::vector<Column>& columns, const std::string& name,
                          const std::string& path) {
    const std::optional<std::size_t> index = FindColumn(columns, name);
    if (!index) throw InterchangeError(EX_USAGE, "no column " + Quoted(name) + " in " + path);
    return *index;
}

std::vector<ColumnFacts> LearnColumns(TableSource& source, std::int64_t& rows) {
    std::vector<ColumnFacts> facts(source.Columns().size());
    rows = 0;
    source.ForEachRow([&](std::int64_t row, std::span<const Cell> cells) {
        rows = row;
        for (std::size_t k = 0; k < cells.size(); ++k) {
            ColumnFacts& column = facts[k];
            switch (cells[k].kind) {
                case CellKind::Number:
                    break;
                case CellKind::Missing:
                    if (column.missingCount++ == 0) column.firstMissingRow = row;
                    break;
                case CellKind::Text:
                    if (column.firstTextRow == 0) {
                        column.firstTextRow = row;
                        column.firstText = cells[k].text;
                    }
                    break;
                case CellKind::OutOfRange:
                    if (column.firstOutOfRangeRow == 0) {
                        column.firstOutOfRangeRow = row;
                        column.firstOutOfRange = TrimmedBlanks(cells[k].text);
                    }
                    break;
            }
        }
    });
    return facts;
}

bool IsNumeric(const Column& column, const ColumnFacts& facts) {
    return !column.declaredText && facts.firstTextRow == 0;
}

std::string WhyNotNumeric(const ColumnFacts& facts) {
    if (facts.firstTextRow == 0) return "a string column";
    return "row " + std::to_string(facts.firstTextRow) + " holds " + Quoted(facts.firstText);
}

std::vector<std::size_t> SelectVariables(const std::vector<Column>& columns,
                                         const std::vector<ColumnFacts>& facts,
                                         const ImportOptions& options,
                                         std::optional<std::size_t> idColumn, std::ostream& notes) {
    std::vector<std::size_t> selected;
    if (!options.variables.empty()) {
        for (const std::string& name : options.variables) {
            const std::size_t k = RequireColumn(columns, name, options.inputPath);
            for (const std::size_t earlier : selected) {
                if (earlier == k) {
                    throw InterchangeError(EX_USAGE, "column " + Quoted(columns[k].name) +
                                                         " is named twice in --vars");
                }
            }
            if (!IsNumeric(columns[k], facts[k])) {
                throw InterchangeError(EX_DATAERR,
                                       "column " + Quoted(columns[k].name) +
                                           " is not numeric: " + WhyNotNumeric(facts[k]));
            }
            selected.push_back(k);
        }
        return selected;
    }
    for (std::size_t k = 0; k < columns.size(); ++k) {
        if (idColumn && *idColumn == k) continue;
        if (IsNumeric(columns[k], facts[k])) {
            selected.push_back(k);
        } else {
            notes << "korvant import: column " << Quoted(columns[k].name)
                  << " skipped, not numeric (" << WhyNotNumeric(facts[k]) << ")\n";
        }
    }
    return selected;
}

void RefuseOutOfRange(const std::vector<Column>& columns, const std::vector<ColumnFacts>& facts,
                      const std::vector<std::size_t>& selected) {
    const std::size_t* worst = nullptr;
    for (const std::size_t& k : selected) {
        const std::int64_t row = facts[k].firstOutOfRangeRow;
        if (row != 0 && (worst == nullptr || row < facts[*worst].firstOutOfRangeRow)) worst = &k;
    }
    if (worst == nullptr) return;
    throw InterchangeError(EX_DATAERR, Place(facts[*worst].firstOutOfRangeRow, columns[*worst]) +
                                           ": " + facts[*worst].firstOutOfRange +
                                           " is beyond what a double can hold");
}

struct MissingCells {
    std::int64_t count = 0;
    std::int64_t firstRow = 0;
    std::size_t firstColumn = 0;
};

// The first missing cell in reading order: the earliest row, in it the leftmost column.
MissingCells CountMissing(const std::vector<ColumnFacts>& facts,
                          const std::vector<std::size_t>& checked) {
    MissingCells missing;
    std::set<std::size_t> seen;
    for (const std::size_t k : checked) {
        if (!seen.insert(k).second || facts[k].missingCount == 0) continue;
        missing.count += facts[k].missingCount;
        const std::int64_t row = facts[k].firstMissingRow;
        if (missing.firstRow == 0 || row < missing.firstRow ||
            (row == missing.firstRow && k < missing.firstColumn)) {
            missing.firstRow = row;
            missing.firstColumn = k;
        }
    }
    return missing;
}

bool IsComplete(std::span<const Cell> cells, const std::vector<std::size_t>& selected,
                std::optional<std::size_t> idColumn) {
    for (const std::size_t k : selected) {
        if (cells[k].kind != CellKind::Number) return false;
    }
    return !idColumn || cells[*idColumn].kind != CellKind::Missing;
}

// A numeric cell of a statistics file carries its double; one of delimited text its text.
void AppendValue(std::string& line, const Cell& cell) {
    if (cell.text.empty()) {
        AppendShortest(line, cell.number);
    } else {
        AppendShortestOfText(line, cell.text);
    }
}

void AppendIdentifier(std::string& line, std::int64_t row, std::optional<std::size_t> idColumn,
                      std::span<const Cell> cells) {
    if (!idColumn) {
        line += std::to_string(row);
        return;
    }
    const Cell& cell = cells[*idColumn];
    if (cell.text.empty()) {
        AppendShortest(line, cell.number);
    } else {
        line += Tokenized(TrimmedBlanks(cell.text));
    }
}

std::string DataFileName(const std::string& name) {
    return settings::ResultFile(std::string(kCurrentFolderPath), name, "dat");
}

void PointSettingsAt(const std::string& name) {
    try {
        settings::AnalysisSettings settings = settings::LoadSettingsOrDefaults();
        settings.FileName = name;
        settings.DataPath = kCurrentFolderPath;
        settings::SaveSettings(settings);
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_CANTCREAT, "cannot write hsekeep.dat", error.number);
    }
}

}  // namespace

void AppendShortest(std::string& line, double value) {
    char text[32];
    const std::to_chars_result printed = std::to_chars(text, text + sizeof text, value);
    line.append(text, printed.ptr);
}

std::vector<std::string> MakeLabels(
    const std::vector<std::string>& names,
    const std::function<void(std::size_t index, const std::string& label)>& changed) {
    std::vector<std::string> wanted;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string label = core::UpperAscii(Tokenized(names[k])).substr(0, kLabelLength);
        if (names[k].empty()) label = "V" + std::to_string(k + 1);
        wanted.push_back(label);
    }
    const std::set<std::string> wantedSet(wanted.begin(), wanted.end());
    std::set<std::string> taken;
    std::vector<std::string> labels;
    for (std::size_t k = 0; k < names.size(); ++k) {
        std::string label = wanted[k];
        for (int n = 2; taken.count(label) != 0; ++n) {
            const std::string suffix = "_" + std::to_string(n);
            label = wanted[k].substr(0, kLabelLength - suffix.size()) + suffix;
            if (wantedSet.count(label) != 0) label = wanted[k];  // keep later columns' own labels
        }
        taken.insert(label);
        if (label != core::UpperAscii(names[k]).substr(0, kLabelLength)) changed(k, label);
        labels.push_back(label);
    }
    return labels;
}

ImportSummary ImportTable(TableSource& source, const ImportOptions& options, std::ostream& notes) {
    const std::vector<Column>& columns = source.Columns();
    std::optional<std::size_t> idColumn;
    if (!options.idColumn.empty()) {
        idColumn = RequireColumn(columns, options.idColumn, options.inputPath);
    }
    std::int64_t rows = 0;
    const std::vector<ColumnFacts> facts = LearnColumns(source, rows);
    if (rows == 0) throw InterchangeError(EX_DATAERR, options.inputPath + ": no rows of data");

    const std::vector<std::size_t> selected =
        SelectVariables(columns, facts, options, idColumn, notes);
    if (selected.empty()) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": no numeric column");
    }
    if (selected.size() > static_cast<std::size_t>(resultfiles::MaxVariables)) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": " +
                                               std::to_string(selected.size()) +
                                               " numeric columns, at most 100 variables can be "
                                               "analysed (choose them with --vars)");
    }
    RefuseOutOfRange(columns, facts, selected);

    std::vector<std::size_t> checked = selected;
    if (idColumn) checked.push_back(*idColumn);
    const MissingCells missing = CountMissing(facts, checked);
    std::int64_t subjects = rows;
    if (missing.count > 0 && !options.listwise) {
        throw InterchangeError(
            EX_DATAERR, options.inputPath + ": " + std::to_string(missing.count) +
                            " missing value" + (missing.count == 1 ? "" : "s") + ", the first in " +
                            Place(missing.firstRow, columns[missing.firstColumn]) +
                            " (--missing listwise drops the subjects that have one)");
    }
    if (missing.count > 0) {
        subjects = 0;
        source.ForEachRow([&](std::int64_t, std::span<const Cell> cells) {
            if (IsComplete(cells, selected, idColumn)) ++subjects;
        });
        if (subjects == 0) {
            throw InterchangeError(EX_DATAERR,
                                   options.inputPath + ": every row has a missing value");
        }
    }
    if (subjects > kMaxSubjects) {
        throw InterchangeError(EX_DATAERR, options.inputPath + ": " + std::to_string(subjects) +
                                               " subjects, at most 2147483647 can be analysed");
    }

    std::vector<std::string> names;
    for (const std::size_t k : selected) names.push_back(columns[k].name);
    const std::vector<std::string> labels =
        MakeLabels(names, [&](std::size_t index, const std::string& label) {
            notes << "korvant import: column " << Quoted(names[index]) << " is labelled " << label
                  << "\n";
        });

    const std::string dataFile = DataFileName(options.name);
    std::optional<resultfiles::AtomicOutputFile> out;
    try {
        out.emplace(dataFile);
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_CANTCREAT, "cannot create " + dataFile, error.number);
    }
    std::int64_t written = 0;
    try {
        std::string line = std::to_string(subjects) + " " + std::to_string(selected.size());
        out->Write(line);
        out->WriteLineEnd();
        line.clear();
        for (const std::string& label : labels) line += label + " ";
        out->Write(line);
        out->WriteLineEnd();
        // Records are gathered and written a block at a time.
        std::string records;
        source.ForEachRow([&](std::int64_t row, std::span<const Cell> cells) {
            if (!IsComplete(cells, selected, idColumn)) return;
            AppendIdentifier(records, row, idColumn, cells);
            for (const std::size_t k : selected) {
                records += ' ';
                AppendValue(records, cells[k]);
            }
            records += "\r\n";
            ++written;
            if (records.size() >= kWriteBlock) {
                out->Write(records);
                records.clear();
            }
        });
        out->Write(records);
        if (written != subjects) {
            throw InterchangeError(EX_DATAERR,
                                   options.inputPath + " changed while it was being read");
        }
        out->Commit();
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_IOERR, "cannot write " + dataFile, error.number);
    }
    PointSettingsAt(options.name);
    if (AnyResultFileExists(std::string(kCurrentFolderPath) + options.name)) {
        notes << "korvant import: the result files of " << options.name
              << " are from the data imported before; run the stages again\n";
    }
    if (subjects < rows) {
        notes << "korvant import: " << rows - subjects << " of " << rows
              << " subjects dropped for missing values\n";
    }
    return {subjects, static_cast<int>(selected.size()), rows - subjects, dataFile};
}

}  // namespace interchange
