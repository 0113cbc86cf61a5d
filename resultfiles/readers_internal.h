// The number token scanner shared by the readers and the raw data reader.
#pragma once

#include <string>
#include <string_view>

#include "resultfiles/resultfile.h"

namespace resultfiles::internal {

// The next number token. The view points into the file's buffer (valid until the next read)
// or into `spill` when the token straddled a refill.
std::string_view NextNumberToken(InputFile& file, std::string& spill);

// A token checked against the number syntax and converted; anything else is error 106.
Real ParseReal(std::string_view token);

}  // namespace resultfiles::internal
