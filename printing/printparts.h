// The parts of stage 6: the selection menu, the device question and the final page eject, and
// the layout of one result file as screen pages or as paginated printer pages of 80 columns.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "resultfiles/resultfile.h"
#include "resultfiles/resultfiletable.h"
#include "screen/toolkit.h"

namespace printing {

// Page limits of the printer, whatever the row step: a block starts a new page when this many
// lines are on the page, and a data row that takes the page past kPageFull starts one.
constexpr int kBlockStartLimit = 53;
constexpr int kPageFull = 56;

// The files of the chosen group, in print order.
using PrintList = std::vector<resultfiles::ResultFileInfo>;

struct PrintSelection {
    char choice = '9';  // '1'..'5' or '9'
    PrintList list;
};

// "printer": rowStep 52, columnStep 5. "console": rowStep 19, columnStep 5.
// A row chunk covers rowStep + 1 rows, a column block columnStep + 1 columns.
struct OutputDevice {
    std::string device;
    int rowStep = 0;
    int columnStep = 0;
};

PrintSelection SelectPrintFiles(const std::string& dataPath, const std::string& fileName,
                                char method);
void DrawPrintMenu();
void DrawPrintMenuItem(char choice, screen::VideoMode mode);  // other characters write nothing
char ChoosePrintGroup();
PrintList BuildPrintList(const std::string& dataPath, const std::string& fileName, char method,
                         char choice);
OutputDevice AskOutputDevice();
void EjectPage();

// The rows of one chunk: chunk row i in buffer row i, 1..70 by 1..100. An index outside is
// fatal error 201.
constexpr int kBufferRows = 70;
struct RowBuffer {
    resultfiles::Real& operator()(int row, int column);
    resultfiles::Real operator()(int row, int column) const;

  private:
    std::array<resultfiles::Real, kBufferRows * resultfiles::MaxVariables> cells{};
};

// Prints dataPath + fileName whole (the screen pages can be skipped with S). fileName is the
// data file name, a dot and the extension; the extension tells the vector layout (mns, sig,
// uel, uet, rpt, rcm) from the matrix layout. linesOnPage and pageNumber carry the printer's
// page state from file to file.
void PrintResultFile(const std::string& dataPath, const std::string& fileName,
                     const std::string& title, const std::string& device, int rowStep,
                     int columnStep, int& linesOnPage, std::int32_t& pageNumber, char method);

// One screen page of file rows r0..r1 (buffer rows 1..) and columns c0..c1; returns the key
// that ended the pause (Enter, 's' or 'S').
int ShowBlock(std::int64_t r0, int c0, std::int64_t r1, int c1, const std::string& centredTitle,
              const RowBuffer& buffer, bool isVector, const resultfiles::LabelList& rowLabels,
              const resultfiles::LabelList& columnLabels);

// The same block on the printer, starting a page when needed and repeating the column headings
// when the block runs over a page boundary.
void PrintBlock(std::int64_t r0, int c0, std::int64_t r1, int c1, const std::string& centredTitle,
                const RowBuffer& buffer, bool isVector, int& linesOnPage, bool firstBlock,
                const std::string& fileName, std::int32_t& pageNumber, char method,
                const resultfiles::LabelList& rowLabels,
                const resultfiles::LabelList& columnLabels);

void PrintPageHeading(const std::string& fileName, std::int32_t& pageNumber, char method);
void PrintTableTitle(const std::string& centredTitle, int& linesOnPage);
void PrintColumnHeadings(bool hasRowLabels, int c0, int c1, int& linesOnPage,
                         const resultfiles::LabelList& columnLabels);
void PrintRowLabel(int bufferRow, const resultfiles::LabelList& rowLabels);

}  // namespace printing
