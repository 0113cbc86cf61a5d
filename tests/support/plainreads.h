// The two forms of the fast plain-decimal reads run over a whole text, for the tests and the
// fuzzer that hold them against each other.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resultfiles/plainvalues.h"

namespace testsupport {

// What a reader gave over a whole text, read as a record's values are: where each call
// stopped, and the bits of every value taken. A value the reader leaves for the slow path is
// passed over here (with a mark in its place), and a Ctrl-Z where a value should start ends
// the reading, as the slow path's error would.
struct PlainReading {
    std::vector<std::ptrdiff_t> stops;
    std::vector<std::uint64_t> valueBits;

    bool operator==(const PlainReading&) const = default;
};

// The mark of a value passed over for the slow path.
constexpr double kPassedOver = -12345.678;

inline PlainReading ReadPlainValues(resultfiles::PlainValuesReader reader, std::string_view text,
                                    int n) {
    std::string buffer(text);
    buffer.push_back(resultfiles::kBufferSentinel);
    const char* const begin = buffer.data();
    const char* const end = begin + text.size();
    std::vector<core::Real> values(static_cast<std::size_t>(n), 0.0);
    PlainReading reading;
    int k = 0;
    const char* p = begin;
    while (k < n) {
        p = reader(p, end, values.data(), k, n);
        reading.stops.push_back(p - begin);
        if (k == n) break;
        p = resultfiles::SkipNumberDelimiters(p);
        if (p == end || *p == resultfiles::kCtrlZ) break;
        while (static_cast<unsigned char>(*p) > 32) ++p;
        values[static_cast<std::size_t>(k++)] = kPassedOver;
    }
    for (int i = 0; i < k; ++i) {
        reading.valueBits.push_back(
            std::bit_cast<std::uint64_t>(values[static_cast<std::size_t>(i)]));
    }
    return reading;
}

}  // namespace testsupport
