// The result folder of `korvant efa`: CSV files that R, pandas and spreadsheets read as they are
// (a header row, the label first, RFC 4180 quoting, numbers in their shortest round-trip form,
// NA for a value that does not exist) and summary.json holding all of it with the settings.
// The folder's files (and the page, when asked for) are replaced together or not at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "efa/analysis.h"
#include "efa/input.h"
#include "resultfiles/analysislock.h"

namespace efa {

// Everything the files are made from.
struct AnalysisRecord {
    const InputOptions& input;
    const AnalysisOptions& options;
    const Input& data;
    const AnalysisResult& result;
    std::string version;  // the program's
};

// NAME-efa beside the input file NAME.ext.
std::string DefaultOutputFolder(const std::string& inputPath);

// The file names the folder may hold, and those this record writes.
const std::vector<std::string>& ResultFileNames();
std::vector<std::string> WrittenFileNames(const AnalysisRecord& record);

// The contents of one of WrittenFileNames().
std::string ResultFileText(const AnalysisRecord& record, const std::string& name);

// A file written with the folder, in the same all-or-nothing replacement.
struct ExtraFile {
    std::string path;
    std::string text;
};

// Refuses (73) a folder that is a file and a page whose folder does not exist, before the
// analysis runs; WriteResultFolder checks them again.
void CheckResultTargets(const std::string& folder, const std::optional<std::string>& page);

// The result folder held against a second writer (another `korvant efa` with the same folder,
// or `korvant run` and the menu when it is their working directory) from before the analysis
// until its files are written: made when missing (73 when it cannot be), then locked; a run
// that finds it locked calls `waiting` once and waits, and a break ends the wait (error 255).
// Destroyed, it removes the folder when it made it and the folder is still empty, so that a run
// that ended without results leaves nothing behind, and then lets the next writer in.
class ResultFolderLock {
  public:
    ResultFolderLock(const std::string& folder, const std::function<void()>& waiting);
    ResultFolderLock(const ResultFolderLock&) = delete;
    ResultFolderLock& operator=(const ResultFolderLock&) = delete;
    ~ResultFolderLock();

  private:
    std::string folder_;
    bool made_ = false;  // before lock_, which sets it
    resultfiles::AnalysisLock lock_;
};

// Makes the folder when it is missing, then replaces its files and `extra` together; files of
// an earlier run that this one does not write (scores.csv beside a matrix, the bootstrap files
// of a run without one) are removed once the rest is in place. Throws
// interchange::InterchangeError: 73 when the folder or a file cannot be made, 74 when writing
// fails part way; either way every earlier file is left whole.
void WriteResultFolder(const std::string& folder, const AnalysisRecord& record,
                       const std::optional<ExtraFile>& extra);

}  // namespace efa
