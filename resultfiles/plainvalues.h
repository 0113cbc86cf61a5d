// The fast reads of plain decimals straight from an input buffer that ends with the sentinel:
// the byte loop that every machine runs, and wide forms that find the tokens of a window of
// bytes from its bit masks and convert them in vectors: 64 bytes at a time with AVX-512, 32 with
// AVX2 on x86-64, 32 with NEON on arm64. All give the very doubles of the number reader;
// whatever they do not settle they leave to it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/matrix.h"
#include "core/numbers.h"
#include "resultfiles/textfiles.h"

namespace resultfiles {

// Delimiters before a number token: every code of 32 or less but Ctrl-Z. The scan stops at a
// Ctrl-Z, which is also the buffer's sentinel, so it never runs past the data.
inline const char* SkipNumberDelimiters(const char* p) {
    while (static_cast<unsigned char>(*p) <= 32 && *p != kCtrlZ) ++p;
    return p;
}

// The one pass for the plain decimals that raw data and result files are made of, the part of
// the number syntax of core/numbers.h (kRealSyntax) that converts exactly: a sign, at most 19
// digits forming an integer m of at most 2^53, an optional fraction of f digits, an optional
// exponent "E" or "e" with an optional sign and one to four digits e, then a delimiter, where the
// power q = e - f is at most 22 in magnitude. m and 10^|q| are then exact
// doubles and the one correctly rounded multiplication or division m * 10^q (m / 10^-q) is the
// value ParseReal gives for the token. `p` stands at the token in a buffer that ends with the
// sentinel, which stops every loop here. Returns where the token ends (the delimiter, left
// unread), or nullptr for anything else: long mantissas or exponents, powers beyond 22, a
// Ctrl-Z where a number should start, invalid syntax. The caller must also send a token that
// ends at the sentinel to the slow path, since it may go on after a refill.
[[gnu::always_inline]] inline const char* ParsePlainDecimal(const char* p, core::Real& value) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr std::ptrdiff_t kMaxDigits = 19;  // any 19 digits fit in 64 bits
    constexpr std::ptrdiff_t kMaxPower = core::kExactPowersOfTenCount - 1;
    constexpr std::ptrdiff_t kMaxExponentDigits = 4;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    std::uint64_t mantissa = 0;
    const char* const integerStart = p;
    for (; core::IsDigit(*p); ++p) mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
    std::ptrdiff_t digits = p - integerStart;
    if (digits == 0) return nullptr;
    std::ptrdiff_t power = 0;
    if (*p == '.') {
        const char* const fractionStart = ++p;
        for (; core::IsDigit(*p); ++p) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        }
        const std::ptrdiff_t fractionDigits = p - fractionStart;
        if (fractionDigits == 0) return nullptr;
        digits += fractionDigits;
        power = -fractionDigits;
    }
    if ((*p | 0x20) == 'e') {  // 'E' or 'e' and nothing else
        const bool negativeExponent = *++p == '-';
        if (*p == '-' || *p == '+') ++p;
        const char* const exponentStart = p;
        std::ptrdiff_t exponent = 0;
        for (; core::IsDigit(*p) && p - exponentStart < kMaxExponentDigits; ++p) {
            exponent = exponent * 10 + (*p - '0');
        }
        if (p == exponentStart) return nullptr;
        power += negativeExponent ? -exponent : exponent;
    }
    if (static_cast<unsigned char>(*p) > 32 || digits > kMaxDigits || mantissa > kExactLimit ||
        power < -kMaxPower || power > kMaxPower) {
        return nullptr;
    }
    const auto m = static_cast<core::Real>(mantissa);
    const core::Real magnitude =
        power < 0 ? m / core::kExactPowersOfTen[-power] : m * core::kExactPowersOfTen[power];
    value = negative ? -magnitude : magnitude;
    return p;
}

// Takes values[k], values[k + 1], ... up to values[n - 1] from the buffered data [p, end),
// *end being the sentinel, as long as each is a plain decimal that ends before `end`. Returns
// where the reading stopped and advances k: at the delimiter after the last value taken, or,
// when k < n, at or before the token that must be read the slow way.
using PlainValuesReader = const char* (*)(const char* p, const char* end, core::Real* values,
                                          int& k, int n);
const char* TakePlainValuesByBytes(const char* p, const char* end, core::Real* values, int& k,
                                   int n);
#if defined(__x86_64__)
// The same, 64 bytes at a time; only on a machine where WideReadsSupported() (AVX-512).
const char* TakePlainValuesWide(const char* p, const char* end, core::Real* values, int& k, int n);
// The same, 32 bytes at a time; only on a machine where NarrowReadsSupported() (AVX2).
const char* TakePlainValuesNarrow(const char* p, const char* end, core::Real* values, int& k,
                                  int n);
#elif defined(__aarch64__)
// The same, 32 bytes at a time with NEON, which every arm64 processor has.
const char* TakePlainValuesNeon(const char* p, const char* end, core::Real* values, int& k, int n);
#endif
bool WideReadsSupported();
bool NarrowReadsSupported();
bool NeonReadsSupported();
// Whether the environment asks for the byte loop on every machine (KORVANT_READS=bytes), so
// that the fallback can be proven where the wide reads run.
bool ByteReadsForced();
// The best of them for this machine, chosen once, or the byte loop when it is forced.
PlainValuesReader ChosenPlainValuesReader();

}  // namespace resultfiles
