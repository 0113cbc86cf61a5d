#include "resultfiles/resultfile.h"

#include <cstdint>
#include <string>

namespace resultfiles {

namespace {

// Subjects are counted in 32 bits (signed, so every stage may count them in an int).
constexpr std::int64_t kMaxSubjectCount = INT32_MAX;

}  // namespace

// Only the counts are read; whether they can be analysed is decided by the caller.
RawDataFile OpenRawData(const std::string& dataPath, const std::string& fileName) {
    RawDataFile raw;
    raw.file = InputFile(dataPath + fileName + ".dat");
    raw.subjectCount = ReadInteger(raw.file);
    if (raw.subjectCount > kMaxSubjectCount) core::RaiseFatal(core::kRangeCheckError);
    raw.variableCount = ReadInteger(raw.file);
    return raw;
}

}  // namespace resultfiles
