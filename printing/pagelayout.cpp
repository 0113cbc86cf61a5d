#include "printing/printparts.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "core/fatalerror.h"
#include "screen/printer.h"
#include "screen/terminal.h"

namespace printing {

namespace {

using core::GetLabel;
using core::LabelList;

constexpr int kLineWidth = 80;
constexpr int kFieldWidth = 10;  // labels, headings and the least width of a value
constexpr int kDecimals = 4;
constexpr int kRowLabelCount = 56;

// The extension, not the row count, tells the layout: a raw data or score file of one subject
// is a one-row matrix and still has its row label in front of its values.
bool IsVectorFile(const std::string& fileName) {
    std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) return false;
    std::string extension = fileName.substr(dot + 1);
    for (char& ch : extension)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    const resultfiles::ResultFileInfo* file = resultfiles::FindResultFile(extension);
    return file != nullptr && file->layout == resultfiles::Layout::Vector;
}

std::string CentredTitle(const std::string& title) {
    int blanks = (kLineWidth - static_cast<int>(title.size())) / 2;
    std::string centred(std::max(blanks, 0), ' ');
    return (centred + title).substr(0, kLineWidth);
}

std::string RowLabelText(const std::string& label) {
    std::string text = label.substr(0, kFieldWidth);
    text.resize(kFieldWidth, ' ');
    return text;
}

std::string ColumnHeadingLine(bool hasRowLabels, int c0, int c1, const LabelList& columnLabels) {
    std::string line(hasRowLabels ? kFieldWidth : 0, ' ');
    for (int column = c0; column <= c1; ++column) {
        std::string label = GetLabel(column, columnLabels).substr(0, kFieldWidth);
        line += std::string(kFieldWidth - label.size(), ' ') + label + ' ';
    }
    return line;
}

// A value is 4 decimals right-aligned in 10; a longer number widens its own field only.
std::string ValuesText(const RowBuffer& buffer, int bufferRow, int c0, int c1) {
    std::string text;
    for (int column = c0; column <= c1; ++column)
        text += core::FormatFixed(buffer(bufferRow, column), kDecimals, kFieldWidth) + ' ';
    return text;
}

// The data file name of the heading: the four characters from the first '.' (the dot and a
// three-letter extension) are removed, letters upper-cased.
std::string HeadingFileName(const std::string& fileName) {
    std::string name = fileName;
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot, 4);
    for (char& ch : name)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return name;
}

std::size_t BufferIndex(int row, int column) {
    if (row < 1 || row > kBufferRows || column < 1 || column > core::MaxVariables)
        core::RaiseFatal(core::kRangeCheckError);
    return static_cast<std::size_t>(row - 1) * core::MaxVariables +
           static_cast<std::size_t>(column - 1);
}

void WaitThenWrite(std::string_view text) {
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    screen::PrinterWrite(text);
}

void WaitThenEndLine() {
    screen::WaitForPrinter(screen::PrinterPort::Lpt1);
    screen::PrinterEndLine();
}

}  // namespace

core::Real& RowBuffer::operator()(int row, int column) {
    return cells_[BufferIndex(row, column)];
}

core::Real RowBuffer::operator()(int row, int column) const {
    return cells_[BufferIndex(row, column)];
}

// The file is read one chunk of at most rowStep + 1 rows at a time and never beyond the
// rowCount rows it declares, so a score file's number of subjects has no limit here. Each
// chunk goes out block by block, left to right, before the next chunk is read.
void PrintResultFile(const PrintJob& job, PageState& page) {
    const std::string centredTitle = CentredTitle(job.title);
    const bool isVector = IsVectorFile(job.fileName);
    const int rowStep = job.output.rowStep;

    resultfiles::InputFile file(job.dataPath + job.fileName);
    const std::int64_t rowCount = resultfiles::ReadInteger(file);
    const std::int64_t declaredColumns = resultfiles::ReadInteger(file);
    // Rows are counted in 32 bits, as everywhere else; a larger count would also overflow the
    // page-fit estimate.
    if (rowCount < 0 || rowCount > INT32_MAX || declaredColumns < 0 ||
        declaredColumns > core::MaxVariables)
        core::RaiseFatal(core::kRangeCheckError);
    // A vector line reads no label, so a vector file with 0 values and a huge row count would
    // read nothing at all while it "printed" its rows: it is damaged unless it holds one row.
    if (isVector && rowCount != 1) core::RaiseFatal(core::kRangeCheckError);
    const int columnCount = static_cast<int>(declaredColumns);
    LabelList rowLabels = core::NewLabelList(kRowLabelCount);
    LabelList columnLabels = core::NewLabelList(columnCount);
    resultfiles::ReadLabelList(file, columnCount, columnLabels);

    // A vector line has no row-label column, so its blocks hold one value more.
    const int columnStep = isVector ? job.output.columnStep + 1 : job.output.columnStep;

    // Deliberate: the estimate divides by columnStep, not columnStep + 1, the number of
    // columns a block really has, so it counts more blocks than a wide table prints. It is
    // made for the screen too, where its outcome carries over to the next printed table.
    if (page.linesOnPage <= kBlockStartLimit) {
        const std::int64_t blocks = (columnCount - 1) / columnStep + 1;
        const std::int64_t needed = blocks * 3 + blocks * rowCount;
        if (kPageFull - page.linesOnPage < needed) page.linesOnPage = kPageFull;
    }

    RowBuffer buffer;
    const Chunk chunk{centredTitle, buffer, isVector, rowLabels, columnLabels};
    std::int64_t r0 = 1;
    bool firstBlock = true;
    do {
        const std::int64_t chunkSize = std::min<std::int64_t>(rowStep + 1, rowCount - r0 + 1);
        for (int i = 1; i <= chunkSize; ++i) {
            screen::Poll();
            if (!isVector) core::SetLabel(i, rowLabels, resultfiles::ReadLabel(file));
            for (int column = 1; column <= columnCount; ++column)
                buffer(i, column) = resultfiles::ReadReal(file);
        }
        const std::int64_t r1 = std::min<std::int64_t>(r0 + rowStep, rowCount);
        int c0 = 1;
        while (c0 <= columnCount) {
            const Block block{r0, c0, r1, std::min(c0 + columnStep, columnCount), firstBlock};
            if (job.output.device == OutputDevice::Console) {
                const int key = ShowBlock(chunk, block);
                if (key == 's' || key == 'S') {
                    file.Close();
                    return;
                }
            } else {
                PrintBlock(chunk, block, job, page);
            }
            c0 = block.c1 + 1;
            firstBlock = false;
        }
        r0 = r1 + 1;
    } while (r0 <= rowCount);

    file.Close();
}

// A page of 20 rows fills screen rows 1 to 24 and leaves row 25 for the prompt.
int ShowBlock(const Chunk& chunk, const Block& block) {
    const bool hasRowLabels = !chunk.isVector;
    screen::SetWindow(screen::FullScreenRect.x1, screen::FullScreenRect.y1,
                      screen::FullScreenRect.x2, screen::FullScreenRect.y2);
    screen::ClearWindow();
    screen::Write(chunk.centredTitle);
    screen::EndLine();
    screen::EndLine();

    screen::SetVideoMode(screen::VideoMode::Reverse);
    screen::Write(ColumnHeadingLine(hasRowLabels, block.c0, block.c1, chunk.columnLabels));
    screen::EndLine();
    int bufferRow = 1;
    for (std::int64_t r = block.r0; r <= block.r1; ++r, ++bufferRow) {
        if (hasRowLabels) {
            screen::SetVideoMode(screen::VideoMode::Reverse);
            screen::Write(RowLabelText(GetLabel(bufferRow, chunk.rowLabels)));
        }
        screen::SetVideoMode(screen::VideoMode::Normal);
        screen::Write(ValuesText(chunk.buffer, bufferRow, block.c0, block.c1));
        screen::EndLine();
    }
    screen::SetVideoMode(screen::VideoMode::Normal);
    screen::EndLine();

    screen::GoToXY(22, 25);
    screen::SetVideoMode(screen::VideoMode::Reverse);
    screen::Write("Hit RETURN to continue or S to skip");
    screen::SetVideoMode(screen::VideoMode::Normal);
    return screen::ReadKeyFrom("sS\r");
}

void PrintBlock(const Chunk& chunk, const Block& block, const PrintJob& job, PageState& page) {
    const bool hasRowLabels = !chunk.isVector;
    if (page.linesOnPage >= kBlockStartLimit) PrintPageHeading(job.fileName, job.method, page);
    if (block.firstOfFile) page.linesOnPage += PrintTableTitle(chunk.centredTitle);
    page.linesOnPage += PrintColumnHeadings(hasRowLabels, block.c0, block.c1, chunk.columnLabels);

    int bufferRow = 1;
    for (std::int64_t r = block.r0; r <= block.r1; ++r, ++bufferRow) {
        if (hasRowLabels) PrintRowLabel(bufferRow, chunk.rowLabels);
        WaitThenWrite(ValuesText(chunk.buffer, bufferRow, block.c0, block.c1));
        screen::PrinterEndLine();
        page.linesOnPage = page.linesOnPage + 1;
        if (page.linesOnPage > kPageFull) {
            PrintPageHeading(job.fileName, job.method, page);
            if (r != block.r1)
                page.linesOnPage +=
                    PrintColumnHeadings(hasRowLabels, block.c0, block.c1, chunk.columnLabels);
        }
    }
}

// Four lines: empty, the heading with the page number ending in column 80, 80 dashes, empty.
// The first page of a visit gets no form feed in front of it. The heading's own lines are not
// counted: the new page holds no lines yet.
void PrintPageHeading(const std::string& fileName, char method, PageState& page) {
    if (page.pageNumber > 0) {
        screen::WaitForPrinter(screen::PrinterPort::Lpt1);
        screen::PrinterFormFeed();
    }
    page.pageNumber = page.pageNumber + 1;
    const std::string pageText = "PAGE " + std::to_string(page.pageNumber);

    // Every method letter but 'I' is taken for principal components, as in the rest of the
    // program.
    std::string heading =
        method == 'I' ? "Image Factor Analysis of " : "Principal Components Analysis of ";
    heading = (heading + HeadingFileName(fileName) + " Data").substr(0, kLineWidth);
    const std::size_t width = kLineWidth;
    if (heading.size() + pageText.size() < width)
        heading.append(width - heading.size() - pageText.size(), ' ');
    heading = (heading + pageText).substr(0, kLineWidth);

    WaitThenEndLine();
    WaitThenWrite(heading);
    screen::PrinterEndLine();
    WaitThenWrite(std::string(kLineWidth, '-'));
    screen::PrinterEndLine();
    WaitThenEndLine();
    page.linesOnPage = 0;
}

int PrintTableTitle(const std::string& centredTitle) {
    WaitThenEndLine();
    WaitThenWrite(centredTitle);
    screen::PrinterEndLine();
    return 2;
}

int PrintColumnHeadings(bool hasRowLabels, int c0, int c1, const LabelList& columnLabels) {
    WaitThenEndLine();
    WaitThenWrite(ColumnHeadingLine(hasRowLabels, c0, c1, columnLabels));
    screen::PrinterEndLine();
    return 2;
}

void PrintRowLabel(int bufferRow, const LabelList& rowLabels) {
    WaitThenWrite(RowLabelText(GetLabel(bufferRow, rowLabels)));
}

}  // namespace printing
