// Result and score files as CSV: a header row of labels after an empty cell, then one row per
// matrix row with its label first; a vector is one row labelled with its extension. Values
// are the doubles the program reads from the file, in their shortest round-trip form.
#include <sysexits.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "core/text.h"
#include "interchange/interchange.h"
#include "resultfiles/resultfile.h"
#include "resultfiles/resultfiletable.h"
#include "settings/settings.h"

namespace interchange {

namespace {

using resultfiles::Layout;
using resultfiles::ResultFileInfo;

// Every file a stage writes (the raw data is the user's own and not exported).
bool IsStageResult(const ResultFileInfo& file) {
    return file.writtenBy != resultfiles::WrittenBy::User;
}

void AppendLabels(std::string& line, const core::LabelList& labels) {
    for (const core::Label& label : labels.entries) line += "," + CsvField(label);
}

// "FILE: WHAT" of a failed file operation: the error's own file and operation where it names
// them, else the ones the caller was working on.
std::string Where(const core::FatalError& error, const std::string& file,
                  std::string_view operation) {
    return (error.file.empty() ? file : error.file) + ": " +
           (error.operation.empty() ? std::string(operation) : error.operation);
}

// Write failures are told apart from the read failures of the result file around them.
void EndLine(resultfiles::AtomicOutputFile& out, std::string& line) {
    try {
        out.Write(line);
        out.WriteLineEnd();
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_IOERR, Where(error, "a CSV file", "cannot write"), error.number);
    }
    line.clear();
}

// The identifiers of the subjects as the program reads them, each with the text it was
// imported from.
struct Identifier {
    std::string read;
    std::string original;
};
using Originals = std::vector<Identifier>;

// The identifier file of the analysis; nullopt when there is none or it is not one.
std::optional<Originals> ReadOriginals(const std::string& prefix) {
    const std::string dosName = IdentifierFileName(prefix);
    if (!resultfiles::FileExists(dosName)) return std::nullopt;
    try {
        const std::unique_ptr<TableSource> source =
            OpenDelimitedText(resultfiles::HostPath(dosName), ',', '.');
        if (source->Columns().size() != 2) return std::nullopt;
        Originals originals;
        source->ForEachRow([&](std::int64_t, std::span<const Cell> cells) {
            originals.push_back({std::string(cells[0].text), std::string(cells[1].text)});
        });
        return originals;
    } catch (const InterchangeError&) {
        return std::nullopt;
    }
}

// A score file whose subjects are not those of the identifier file, row for row.
struct OutOfStep {
    std::int64_t row;
    std::string label;
};

// Score files may have any number of rows, so matrices are read a row at a time. With
// originals, each row's original identifier follows its label.
void WriteMatrix(const std::string& resultFile, resultfiles::AtomicOutputFile& out,
                 const Originals* originals = nullptr) {
    resultfiles::InputFile file(resultFile);
    const std::int64_t rows = resultfiles::ReadInteger(file);
    const std::int64_t columns = resultfiles::ReadInteger(file);
    if (rows < 0 || columns < 0 || columns > core::MaxVariables) {
        core::RaiseFatal(core::kRangeCheckError);
    }
    core::LabelList labels = core::NewLabelList(static_cast<int>(columns));
    resultfiles::ReadLabelList(file, static_cast<int>(columns), labels);
    if (originals != nullptr && static_cast<std::size_t>(rows) != originals->size()) {
        throw OutOfStep{rows, ""};
    }
    std::string line = originals != nullptr ? ",identifier" : "";
    AppendLabels(line, labels);
    EndLine(out, line);
    for (std::int64_t j = 0; j < rows; ++j) {
        const core::Label label = resultfiles::ReadLabel(file);
        line = CsvField(label);
        if (originals != nullptr) {
            const Identifier& identifier = (*originals)[static_cast<std::size_t>(j)];
            if (identifier.read != label) throw OutOfStep{j + 1, label};
            line += "," + CsvField(identifier.original);
        }
        for (std::int64_t k = 0; k < columns; ++k) {
            line += ',';
            AppendShortest(line, resultfiles::ReadReal(file));
        }
        EndLine(out, line);
    }
}

void WriteVector(const std::string& resultFile, std::string_view extension,
                 resultfiles::AtomicOutputFile& out) {
    core::Vector values;
    core::LabelList labels;
    const int n = resultfiles::ReadVectorFile(resultFile, values, &labels);
    std::string line;
    AppendLabels(line, labels);
    EndLine(out, line);
    line = extension;
    for (int k = 1; k <= n; ++k) {
        line += ',';
        AppendShortest(line, values(k));
    }
    EndLine(out, line);
}

// The output is named relative to the working directory, which is how the file layer
// names everything. Only the folder is resolved: a symbolic link under the file's own name is
// replaced by the new file, never followed to a file elsewhere.
std::string OutputName(const std::string& directory, const std::string& fileName) {
    return (std::filesystem::proximate(directory) / fileName).string();
}

bool IsScoreFile(const ResultFileInfo& kind) {
    return kind.extension == "usc" || kind.extension == "rsc";
}

// A folder that is not there is made when its parent is.
void MakeFolder(const std::string& directory) {
    if (std::filesystem::is_directory(directory)) return;
    std::error_code error;
    if (!std::filesystem::create_directory(directory, error) || error) {
        throw InterchangeError(EX_CANTCREAT, "no folder " + directory + " and it cannot be made" +
                                                 (error ? ": " + error.message() : ""));
    }
}

// The CSV file of one result file, committed whole or not at all.
void ExportFile(const std::string& resultFile, const ResultFileInfo& kind,
                const std::string& csvFile, const Originals* originals) {
    std::optional<resultfiles::AtomicOutputFile> out;
    try {
        out.emplace(csvFile);
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_CANTCREAT, Where(error, csvFile, "cannot create"), error.number);
    }
    try {
        if (kind.layout == Layout::Matrix) {
            WriteMatrix(resultFile, *out, originals);
        } else {
            WriteVector(resultFile, kind.extension, *out);
        }
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_DATAERR, Where(error, resultFile, "cannot read"), error.number);
    }
    try {
        out->Commit();
    } catch (const core::FatalError& error) {
        throw InterchangeError(EX_IOERR, Where(error, csvFile, "cannot write"), error.number);
    }
}

// A score file with the original identifiers beside its labels when they fit it row for row;
// without them, and a note that says why, when they do not.
void ExportScores(const std::string& prefix, const std::string& resultFile,
                  const ResultFileInfo& kind, const std::string& csvFile,
                  const std::optional<Originals>& originals, std::ostream& notes) {
    if (!originals) return ExportFile(resultFile, kind, csvFile, nullptr);
    try {
        ExportFile(resultFile, kind, csvFile, &*originals);
    } catch (const OutOfStep& misfit) {
        notes << "korvant export: " << IdentifierFileName(prefix) << " does not fit " << resultFile
              << " ("
              << (misfit.label.empty()
                      ? std::to_string(misfit.row) + " subjects there"
                      : "subject " + std::to_string(misfit.row) + " is " + misfit.label + " there")
              << "); its original identifiers are not written\n";
        ExportFile(resultFile, kind, csvFile, nullptr);
    }
}

}  // namespace

bool AnyResultFileExists(const std::string& prefix) {
    for (const ResultFileInfo& kind : resultfiles::kResultFiles) {
        if (IsStageResult(kind) &&
            resultfiles::FileExists(prefix + "." + std::string(kind.extension)))
            return true;
    }
    return false;
}

int ExportResults(const std::string& prefix, const std::string& baseName,
                  const std::string& directory, std::ostream& notes, bool imageMethod) {
    MakeFolder(directory);
    const std::optional<Originals> originals = ReadOriginals(prefix);
    int exported = 0;
    for (const ResultFileInfo& kind : resultfiles::kResultFiles) {
        if (!IsStageResult(kind)) continue;
        const std::string resultFile = prefix + "." + std::string(kind.extension);
        if (!resultfiles::FileExists(resultFile)) {
            if (imageMethod || kind.methods != resultfiles::Methods::ImageOnly) {
                notes << "korvant export: no " << core::VisibleText(resultFile) << ", skipped\n";
            }
            continue;
        }
        const std::string csvFile =
            OutputName(directory, baseName + "-" + std::string(kind.extension) + ".csv");
        if (IsScoreFile(kind)) {
            ExportScores(prefix, resultFile, kind, csvFile, originals, notes);
        } else {
            ExportFile(resultFile, kind, csvFile, nullptr);
        }
        ++exported;
    }
    return exported;
}

std::string CsvField(std::string_view text) {
    const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                        (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!quoted) return std::string(text);
    std::string field = "\"";
    for (const char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    return field + "\"";
}

}  // namespace interchange
