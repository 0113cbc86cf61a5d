// Coverage-guided fuzz target for everything that reads a file the user or an earlier stage
// left on disk: the whole-file readers of the matrix and vector layouts, the label and number
// reads, and the raw data reader. The input bytes are written to a file and read back the way
// the stages read them; whatever the whole-file readers accept is written again and must read
// back the same, and the buffered reads must give what the literal reads of the test support
// give. A numbered fatal error is an expected outcome for malformed input; any other
// end (a crash, a sanitizer report, another exception, a hang) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "resultfiles/resultfile.h"
#include "tests/support/plainreads.h"
#include "tests/support/referencereader.h"
#include "tests/support/resultwriters.h"

namespace {

// The fuzzed file, named as the program names a raw data file with an empty data path.
constexpr const char* kFileName = "FUZZ.dat";
// Where a file that was read is written again by the writers.
constexpr const char* kRoundTripName = "ROUND.txt";

void WriteInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* stream = std::fopen(kFileName, "wb");
    if (stream == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, stream) != size) std::abort();
    if (std::fclose(stream) != 0) std::abort();
}

// Runs one reader; only the program's own fatal error may end it early.
template <typename Read>
void Attempt(Read read) {
    try {
        read();
    } catch (const core::FatalError& error) {
        if (error.number < 1 || error.number > 255) std::abort();
    }
}

// What the writers make of a value read back must read back to the same value field: the
// 11 significant digits survive any number of passes between the stages.
void ExpectSameField(core::Real first, core::Real again) {
    if (core::FormatValueField(first) != core::FormatValueField(again)) std::abort();
}

void ExpectSameLabels(int n, const core::LabelList& first, const core::LabelList& again) {
    for (int i = 1; i <= n; ++i) {
        if (core::GetLabel(i, first) != core::GetLabel(i, again)) std::abort();
    }
}

void ReadAsMatrix() {
    core::Matrix matrix;
    core::LabelList columnLabels;
    core::LabelList rowLabels;
    const resultfiles::FileHeader header =
        resultfiles::ReadMatrixFile(kFileName, matrix, &columnLabels, &rowLabels);
    if (header.rows < 0 || header.rows > core::MaxVariables || header.columns < 0 ||
        header.columns > core::MaxVariables) {
        std::abort();  // the reader must refuse counts a Matrix cannot hold
    }
    for (int j = 1; j <= header.rows; ++j) {
        const core::Label label = core::GetLabel(j, rowLabels);
        if (label.empty() || label.size() > core::kLabelLength) std::abort();
    }
    testsupport::WriteMatrixFile(kRoundTripName, header.rows, header.columns, matrix, rowLabels,
                                 columnLabels);
    core::Matrix again;
    core::LabelList againColumns;
    core::LabelList againRows;
    const resultfiles::FileHeader written =
        resultfiles::ReadMatrixFile(kRoundTripName, again, &againColumns, &againRows);
    if (written.rows != header.rows || written.columns != header.columns) std::abort();
    ExpectSameLabels(header.columns, columnLabels, againColumns);
    ExpectSameLabels(header.rows, rowLabels, againRows);
    for (int j = 1; j <= header.rows; ++j) {
        for (int k = 1; k <= header.columns; ++k) ExpectSameField(matrix(j, k), again(j, k));
    }
}

void ReadAsVector() {
    core::Vector vector;
    core::LabelList labels;
    const int n = resultfiles::ReadVectorFile(kFileName, vector, &labels);
    if (n < 0 || n > core::MaxVariables) std::abort();
    testsupport::WriteVectorFile(kRoundTripName, n, vector, labels);
    core::Vector again;
    core::LabelList againLabels;
    if (resultfiles::ReadVectorFile(kRoundTripName, again, &againLabels) != n) std::abort();
    ExpectSameLabels(n, labels, againLabels);
    for (int k = 1; k <= n; ++k) ExpectSameField(vector(k), again(k));
}

// Token reads in a fixed rotation, as a reader that lost its place would make them.
void ReadTokens() {
    resultfiles::InputFile file(kFileName);
    for (int turn = 0; turn < 4096; ++turn) {
        switch (turn % 3) {
            case 0: {
                const core::Label label = resultfiles::ReadLabel(file);
                if (label.size() > core::kLabelLength) std::abort();
                break;
            }
            case 1:
                static_cast<void>(resultfiles::ReadInteger(file));
                break;
            default:
                static_cast<void>(resultfiles::ReadReal(file));
                break;
        }
    }
    file.Close();
}

// The raw data file as the correlation and scoring stages read it: counts, labels, then one
// record at a time until the declared subjects are read or the reader gives up.
void ReadAsRawData() {
    resultfiles::RawDataFile raw = resultfiles::OpenRawData("", "FUZZ");
    if (raw.subjectCount < 1 || raw.variableCount < 1 || raw.variableCount > core::MaxVariables) {
        raw.file.Close();
        return;  // the program refuses such counts before it reads a record
    }
    const int n = static_cast<int>(raw.variableCount);
    core::LabelList labels = core::NewLabelList(n);
    resultfiles::ReadLabelList(raw.file, n, labels);
    core::Vector values;
    for (std::int64_t s = 1; s <= raw.subjectCount; ++s) {
        const core::Label id = resultfiles::ReadSubjectValues(raw.file, n, &values(1));
        if (id.size() > core::kLabelLength) std::abort();
    }
    raw.file.Close();
}

// The number of the fatal error a read raised, 0 when it returned.
template <typename Read>
int ErrorOf(Read read) {
    try {
        read();
    } catch (const core::FatalError& error) {
        return error.number;
    }
    return 0;
}

// The buffered reads against the literal ones of the test support, as records of n values
// (n from the first byte) and as a run of single values: the same labels, the same doubles to
// the bit, the same error at the same place.
void CompareWithLiteralReads(const std::uint8_t* data, std::size_t size) {
    const int n = size > 0 ? 1 + data[0] % core::MaxVariables : 1;
    resultfiles::InputFile fast(kFileName);
    resultfiles::InputFile literal(kFileName);
    std::vector<core::Real> values(static_cast<std::size_t>(n));
    std::vector<core::Real> expected(values.size());
    for (int record = 0; record < 64; ++record) {
        core::Label id;
        core::Label expectedId;
        const int error =
            ErrorOf([&] { id = resultfiles::ReadSubjectValues(fast, n, values.data()); });
        const int expectedError = ErrorOf([&] {
            expectedId = testsupport::ReferenceReadLabel(literal);
            for (core::Real& value : expected) value = testsupport::ReferenceReadReal(literal);
        });
        if (error != expectedError) std::abort();
        if (error != 0) break;
        if (id != expectedId) std::abort();
        if (std::memcmp(values.data(), expected.data(), values.size() * sizeof(double)) != 0) {
            std::abort();
        }
    }
    resultfiles::InputFile single(kFileName);
    resultfiles::InputFile literalSingle(kFileName);
    for (int read = 0; read < 4096; ++read) {
        core::Real value = 0;
        core::Real expectedValue = 0;
        const int error = ErrorOf([&] { value = resultfiles::ReadReal(single); });
        const int expectedError =
            ErrorOf([&] { expectedValue = testsupport::ReferenceReadReal(literalSingle); });
        if (error != expectedError) std::abort();
        if (error != 0) break;
        if (std::memcmp(&value, &expectedValue, sizeof value) != 0) std::abort();
    }
}

// Each wide form of the reads this machine can run (AVX-512, AVX2) and the byte loop over the
// input as one buffer of values (n from the first byte): the same stops and the same doubles to
// the bit.
void CompareWideWithByteReads(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int n = size > 0 ? 1 + data[0] % 200 : 1;
    const testsupport::PlainReading bytes =
        testsupport::ReadPlainValues(resultfiles::TakePlainValuesByBytes, text, n);
    if (resultfiles::WideReadsSupported() &&
        testsupport::ReadPlainValues(resultfiles::TakePlainValuesWide, text, n) != bytes) {
        std::abort();
    }
    if (resultfiles::NarrowReadsSupported() &&
        testsupport::ReadPlainValues(resultfiles::TakePlainValuesNarrow, text, n) != bytes) {
        std::abort();
    }
}

std::string workDirectory;

void RemoveWorkDirectory() {
    ::unlink((workDirectory + "/" + kFileName).c_str());
    ::unlink((workDirectory + "/" + kRoundTripName).c_str());
    ::rmdir(workDirectory.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Each fuzzing process works in a directory of its own, so parallel jobs never share a file.
    workDirectory = "/tmp/korvant-fuzz-XXXXXX";
    if (::mkdtemp(workDirectory.data()) == nullptr || ::chdir(workDirectory.c_str()) != 0) {
        std::abort();
    }
    std::atexit(RemoveWorkDirectory);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WriteInput(data, size);
    Attempt([] { static_cast<void>(resultfiles::ReadFileHeader(kFileName)); });
    Attempt(ReadAsMatrix);
    Attempt(ReadAsVector);
    Attempt(ReadTokens);
    Attempt(ReadAsRawData);
    CompareWithLiteralReads(data, size);
    CompareWideWithByteReads(data, size);
    return 0;
}
