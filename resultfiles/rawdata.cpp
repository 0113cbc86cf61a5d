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
    const std::string name = dataPath + fileName + ".dat";
    return core::InFile(name, "while reading", [&] {
        RawDataFile raw;
        raw.file = InputFile(name);
        raw.subjectCount = ReadInteger(raw.file);
        if (raw.subjectCount > kMaxSubjectCount) {
            core::RaiseFatal(core::kRangeCheckError, "", "subject count out of range");
        }
        raw.variableCount = ReadInteger(raw.file);
        return raw;
    });
}

}  // namespace resultfiles
