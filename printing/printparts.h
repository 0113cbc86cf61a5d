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

enum class OutputDevice { Console, Printer };

// A row chunk covers rowStep + 1 rows, a column block columnStep + 1 columns.
struct OutputSettings {
    OutputDevice device;
    int rowStep;
    int columnStep;
};
constexpr OutputSettings kConsoleOutput{OutputDevice::Console, 19, 5};
constexpr OutputSettings kPrinterOutput{OutputDevice::Printer, 52, 5};

PrintSelection SelectPrintFiles(const std::string& dataPath, const std::string& fileName,
                                char method);
void DrawPrintMenu();
void DrawPrintMenuItem(char choice, screen::VideoMode mode);  // other characters write nothing
char ChoosePrintGroup();
PrintList BuildPrintList(const std::string& dataPath, const std::string& fileName, char method,
                         char choice);
OutputSettings AskOutputDevice();
void EjectPage();

// The rows of one chunk: chunk row i in buffer row i, 1..70 by 1..100. An index outside is
// fatal error 201.
constexpr int kBufferRows = 70;
struct RowBuffer {
    core::Real& operator()(int row, int column);
    core::Real operator()(int row, int column) const;

  private:
    std::array<core::Real, kBufferRows * core::MaxVariables> cells_{};
};

// One file to print. fileName is the data file name, a dot and the extension; the result file
// table tells the vector layout from the matrix layout by the extension.
struct PrintJob {
    std::string dataPath;
    std::string fileName;
    std::string title;
    char method = 'P';  // of the page heading
    OutputSettings output = kConsoleOutput;
};

// The printer's page state for one visit of the stage, carried from file to file.
struct PageState {
    int linesOnPage = kPageFull;  // the first printed table starts a new page
    std::int32_t pageNumber = 0;  // the last page heading printed; 0 before the first
};

// Prints dataPath + fileName whole (the screen pages can be skipped with S).
void PrintResultFile(const PrintJob& job, PageState& page);

// What the blocks of one chunk share: the title, the chunk's rows in the buffer, the labels.
struct Chunk {
    const std::string& centredTitle;
    const RowBuffer& buffer;
    bool isVector;  // no row labels
    const core::LabelList& rowLabels;
    const core::LabelList& columnLabels;
};

// File rows r0..r1 (buffer rows 1..) and columns c0..c1 of a chunk.
struct Block {
    std::int64_t r0;
    int c0;
    std::int64_t r1;
    int c1;
    bool firstOfFile;  // the printer puts the table title above it
};

// One screen page of a block; returns the key that ended the pause (Enter, 's' or 'S').
int ShowBlock(const Chunk& chunk, const Block& block);

// The same block on the printer, starting a page when needed and repeating the column headings
// when the block runs over a page boundary.
void PrintBlock(const Chunk& chunk, const Block& block, const PrintJob& job, PageState& page);

// Starts the next page: its number goes up by one and it holds no lines yet.
void PrintPageHeading(const std::string& fileName, char method, PageState& page);
// Each prints its lines and returns how many they are.
int PrintTableTitle(const std::string& centredTitle);
int PrintColumnHeadings(bool hasRowLabels, int c0, int c1, const core::LabelList& columnLabels);
void PrintRowLabel(int bufferRow, const core::LabelList& rowLabels);

}  // namespace printing
