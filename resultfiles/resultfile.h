// Result files: the shared numeric types, label lists, the two text layouts (matrix and vector)
// with their writers and readers, and the raw data file. Everything that passes between the
// stages goes through here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatalerror.h"
#include "core/matrix.h"
#include "core/numbers.h"
#include "resultfiles/textfiles.h"

namespace resultfiles {

// Writers: the two layouts into a member of a ResultGroup, which the stage then commits whole.
void WriteMatrixFile(AtomicOutputFile& file, int rows, int columns, const core::Matrix& matrix,
                     const core::LabelList& rowLabels, const core::LabelList& columnLabels);
void WriteVectorFile(AtomicOutputFile& file, int n, const core::Vector& vector,
                     const core::LabelList& labels);
// Raise the error (205 or 207) that writing these values would raise, and touch no file: a
// stage that writes several files checks them all before it replaces the first, so a failure
// leaves the files of an earlier run together as they were.
void CheckMatrixValues(int rows, int columns, const core::Matrix& matrix);
void CheckVectorValues(int n, const core::Vector& vector);

// Token reads on an open input file (rules in readers.cpp).
core::Label ReadLabel(InputFile& file);
void ReadLabelList(InputFile& file, int n, core::LabelList& list);
std::int64_t ReadInteger(InputFile& file);
core::Real ReadReal(InputFile& file);

struct FileHeader {
    int rows = 0;
    int columns = 0;
};
FileHeader ReadFileHeader(const std::string& fileName);
// The element count of a vector file, from its header alone. A first count other than 1, or
// an element count outside 0..100, is a damaged file: error 201.
int ReadVectorHeader(const std::string& fileName);

// Whole-file readers. Counts outside 0..100, and a vector file whose first count is not 1, are
// fatal error 201. Labels are returned only when
// asked for (the pointers may be null).
FileHeader ReadMatrixFile(const std::string& fileName, core::Matrix& matrix,
                          core::LabelList* columnLabels, core::LabelList* rowLabels);
int ReadVectorFile(const std::string& fileName, core::Vector& vector, core::LabelList* labels);

// The raw data file: subjects, variables, variable labels, then one record per subject.
struct RawDataFile {
    InputFile file;
    std::int64_t subjectCount = 0;   // N as declared
    std::int64_t variableCount = 0;  // n as declared
};
// Opens dataPath + fileName + ".dat" and reads the two counts; the file stands before the labels.
RawDataFile OpenRawData(const std::string& dataPath, const std::string& fileName);
// One record: the identifier, and its n values into values[0..n-1], a block of the caller's
// that holds them (n is not checked against 100 here). The identifier of at most 10
// characters fits the string's own storage, so a record is read without allocating.
core::Label ReadSubjectValues(InputFile& file, int n, core::Real* values);

// For a piece of raw data (an in-memory InputFile) that begins where a record begins and ends at
// a line end: the next record as ReadSubjectValues reads it, provided it stands on a line of its
// own. Lines that hold no token are passed over, as the reads pass over them. When every record
// of the piece stands alone on its line, the piece ends where a record ends, so the next piece
// can be read on its own; otherwise (Shared) the caller reads on from the record's line in the
// ordinary way. The errors are those of ReadSubjectValues.
enum class LineRecord { Read, End, Shared };
LineRecord ReadRecordOnItsLine(InputFile& piece, int n, core::Real* values,
                               core::Label& identifier);

}  // namespace resultfiles
