// The fast reads of plain decimals (rules in plainvalues.h).
#include "resultfiles/plainvalues.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace resultfiles {

bool ByteReadsForced() {
    const char* setting = std::getenv("KORVANT_READS");
    return setting != nullptr && std::strcmp(setting, "bytes") == 0;
}

const char* TakePlainValuesByBytes(const char* p, const char* end, core::Real* values, int& k,
                                   int n) {
    for (; k < n; ++k) {
        const char* const token = SkipNumberDelimiters(p);
        const char* const next = ParsePlainDecimal(token, values[k]);
        if (next == nullptr || next == end) return token;
        p = next;
    }
    return p;
}

#if defined(__x86_64__) || defined(__aarch64__)

// What the wide forms have in common: the classes of a window's bytes and the check of its
// tokens, both on bit masks.
namespace {

// The longest token that the wide forms convert; longer ones go to the byte loop.
constexpr int kShortTokenBytes = 16;
// The windows of the forms that take 32 bytes at a time (AVX2, NEON).
constexpr std::ptrdiff_t kNarrowWindowBytes = 32;
// A token's 16 bytes are loaded from its start, which may be the window's last byte.
constexpr std::ptrdiff_t kNarrowWindowReach = kNarrowWindowBytes + kShortTokenBytes;

// The classes of a window's bytes (64 or 32 of them), one bit each.
struct WindowMasks {
    std::uint64_t delimiters;  // codes of 32 or less
    std::uint64_t stops;       // Ctrl-Z
    std::uint64_t digits;
    std::uint64_t points;
    std::uint64_t minus;
    std::uint64_t signs;      // '-' or '+'
    std::uint64_t exponents;  // 'E' or 'e'
};

// Where the tokens of a window start (a byte that is no delimiter, after one that is or at the
// window's first byte; `windowBits` marks the window's bytes) and end (a delimiter after a byte
// that is not), the ends counted only before the first Ctrl-Z.
struct TokenBounds {
    std::uint64_t starts;
    std::uint64_t ends;
};

inline TokenBounds BoundsOfTokens(const WindowMasks& masks, std::uint64_t windowBits) {
    const std::uint64_t beforeFirstStop = (masks.stops & (0 - masks.stops)) - 1;
    return {~masks.delimiters & ((masks.delimiters << 1) | 1) & windowBits,
            masks.delimiters & ~(masks.delimiters << 1) & beforeFirstStop};
}

// True when every token among `region` (its first bytes) is a plain decimal for the vectors: a
// sign only at its start and followed by a digit, digits, at most one point with a digit on each
// side. Nothing else may stand between the delimiters. This is the number syntax of core/numbers.h
// (kRealSyntax) without an exponent, held to ParseReal's answers by the tests of these reads.
inline bool HoldsOnlyPlainDecimals(const WindowMasks& m, std::uint64_t starts,
                                   std::uint64_t region) {
    const std::uint64_t numberBytes = m.digits | m.points | m.signs;
    // The first byte after the digits that follow a point: a second point there is one too many.
    const std::uint64_t afterFractionDigits = (m.digits + (m.points << 1)) & ~m.digits;
    const std::uint64_t faults = (~m.delimiters & ~numberBytes) | (m.signs & ~starts) |
                                 (m.signs & ~(m.digits >> 1)) | (m.points & ~(m.digits << 1)) |
                                 (m.points & ~(m.digits >> 1)) | (m.points & afterFractionDigits);
    return (faults & region) == 0;
}

}  // namespace

#endif

#if defined(__x86_64__)

// GCC 12 warns that the placeholder which its AVX-512 intrinsics pass for an unused source
// operand may be uninitialised; that operand is never read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define KORVANT_WIDE_READS \
    __attribute__((        \
        target("avx512f,avx512bw,avx512dq,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace {

constexpr std::ptrdiff_t kWindowBytes = 64;
constexpr int kGroupTokens = 8;  // two vectors of four 16-byte lanes

KORVANT_WIDE_READS inline WindowMasks ClassifyWindow(__m512i text) {
    const __m512i digitValues = _mm512_sub_epi8(text, _mm512_set1_epi8('0'));
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('-'));
    return {_mm512_cmple_epu8_mask(text, _mm512_set1_epi8(32)),
            _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8(kCtrlZ)),
            _mm512_cmple_epu8_mask(digitValues, _mm512_set1_epi8(9)),
            _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('.')),
            minus,
            minus | _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('+')),
            _mm512_cmpeq_epi8_mask(_mm512_or_si512(text, _mm512_set1_epi8(0x20)),
                                   _mm512_set1_epi8('e'))};
}

// Where each token of a window stands, token j in byte j, found for all tokens at once by
// compressing the byte indices of the window under the masks of their starts, ends and points.
// A token is seen as it will stand right-aligned in a 16-byte lane (its last byte in lane 15).
struct WindowTokens {
    __m512i lastBytes;    // index of the window byte that goes to lane 0
    __m512i pointLanes;   // lane of the point, or -1 for a token without one
    __m512i firstDigits;  // lane of the first digit once the point is taken out
    __m512i fractions;    // digits after the point
    std::uint64_t negatives;
    std::uint64_t longTokens;  // of more than 16 bytes: for the byte loop
};

KORVANT_WIDE_READS inline WindowTokens LocateTokens(const WindowMasks& m, std::uint64_t starts,
                                                    std::uint64_t ends) {
    const __m512i byteIndex = _mm512_set_epi64(
        0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928, 0x2726252423222120,
        0x1F1E1D1C1B1A1918, 0x1716151413121110, 0x0F0E0D0C0B0A0908, 0x0706050403020100);
    const std::uint64_t tokenBytes = ~m.delimiters;
    // Adding a token's point to its bytes carries to the delimiter after it.
    const std::uint64_t endsAfterPoint = (tokenBytes + m.points) & ~tokenBytes;
    // One mark a token: its point, or its last byte when it has none.
    const std::uint64_t marks = m.points | ((ends & ~endsAfterPoint) >> 1);
    const __m512i stop = _mm512_maskz_compress_epi8(ends, byteIndex);
    const __m512i start = _mm512_maskz_compress_epi8(starts, byteIndex);
    const __m512i mark = _mm512_maskz_compress_epi8(marks, byteIndex);
    const __m512i one = _mm512_set1_epi8(1);
    const __m512i signs = _mm512_maskz_compress_epi8(starts, _mm512_maskz_mov_epi8(m.signs, one));
    const __m512i minus = _mm512_maskz_compress_epi8(starts, _mm512_maskz_mov_epi8(m.minus, one));
    const __m512i lane16 = _mm512_set1_epi8(kShortTokenBytes);
    const __mmask64 hasPoint = _mm512_cmplt_epu8_mask(_mm512_add_epi8(mark, one), stop);
    const __m512i lastBytes = _mm512_sub_epi8(stop, lane16);
    const __m512i length = _mm512_sub_epi8(stop, start);
    const __m512i unsignedLength = _mm512_sub_epi8(length, signs);
    const __m512i digitCount = _mm512_mask_sub_epi8(unsignedLength, hasPoint, unsignedLength, one);
    return {lastBytes,
            _mm512_mask_sub_epi8(_mm512_set1_epi8(-1), hasPoint, mark, lastBytes),
            _mm512_sub_epi8(lane16, digitCount),
            _mm512_maskz_sub_epi8(hasPoint, _mm512_sub_epi8(stop, one), mark),
            _mm512_test_epi8_mask(minus, minus),
            _mm512_cmpgt_epu8_mask(length, lane16)};
}

// Byte `firstToken + j` of `field` in all 16 bytes of lane j.
KORVANT_WIDE_READS inline __m512i SpreadOverLanes(__m512i field, int firstToken) {
    const __m512i laneOfByte =
        _mm512_set_epi64(0x0303030303030303, 0x0303030303030303, 0x0202020202020202,
                         0x0202020202020202, 0x0101010101010101, 0x0101010101010101, 0, 0);
    return _mm512_permutexvar_epi8(
        _mm512_add_epi8(laneOfByte, _mm512_set1_epi8(static_cast<char>(firstToken))), field);
}

// The mantissas of four tokens (from firstToken on), each in the even 64-bit element of its
// lane: the token's digits gathered right-aligned into the lane with the point left out, every
// digit in the lane of its place value, then summed in pairs, fours and eights.
KORVANT_WIDE_READS inline __m512i FourMantissas(__m512i text, const WindowTokens& tokens,
                                                int firstToken) {
    const __m512i lane = _mm512_set4_epi32(0x0F0E0D0C, 0x0B0A0908, 0x07060504, 0x03020100);
    __m512i index = _mm512_add_epi8(lane, SpreadOverLanes(tokens.lastBytes, firstToken));
    const __mmask64 leftOfPoint =
        _mm512_cmple_epi8_mask(lane, SpreadOverLanes(tokens.pointLanes, firstToken));
    index = _mm512_mask_sub_epi8(index, leftOfPoint, index, _mm512_set1_epi8(1));
    const __mmask64 digitLanes =
        _mm512_cmpge_epi8_mask(lane, SpreadOverLanes(tokens.firstDigits, firstToken));
    const __m512i digits = _mm512_maskz_sub_epi8(digitLanes, _mm512_permutexvar_epi8(index, text),
                                                 _mm512_set1_epi8('0'));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    const __m512i fourDigitGroups = _mm512_packus_epi32(fours, fours);
    const __m512i eights = _mm512_madd_epi16(fourDigitGroups, _mm512_set1_epi32(0x00012710));
    return _mm512_add_epi64(_mm512_mul_epu32(eights, _mm512_set1_epi64(100000000)),
                            _mm512_srli_epi64(eights, 32));
}

// Converts `count` (at most 8) tokens from firstToken on into values[0 .. count - 1]. False,
// with nothing stored, when a mantissa exceeds 2^53. Each value is the same correctly rounded
// IEEE division m / 10^f as the byte loop's, eight in one vector, with the sign flipped
// afterwards as there.
KORVANT_WIDE_READS inline bool ConvertTokens(__m512i text, const WindowTokens& tokens,
                                             int firstToken, int count, core::Real* values) {
    const __m512i mantissas = _mm512_permutex2var_epi64(
        FourMantissas(text, tokens, firstToken), _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14),
        FourMantissas(text, tokens, firstToken + 4));
    const auto taken = static_cast<__mmask8>((1u << count) - 1);
    if (_mm512_mask_cmpgt_epu64_mask(taken, mantissas, _mm512_set1_epi64(std::int64_t{1} << 53)) !=
        0) {
        return false;
    }
    const __m128i fractions = _mm512_castsi512_si128(_mm512_permutexvar_epi8(
        _mm512_add_epi8(_mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, 0x0706050403020100),
                        _mm512_set1_epi8(static_cast<char>(firstToken))),
        tokens.fractions));
    const __m512d powers = _mm512_permutex2var_pd(_mm512_loadu_pd(core::kExactPowersOfTen),
                                                  _mm512_cvtepu8_epi64(fractions),
                                                  _mm512_loadu_pd(core::kExactPowersOfTen + 8));
    const __m512i magnitudes =
        _mm512_castpd_si512(_mm512_div_pd(_mm512_cvtepu64_pd(mantissas), powers));
    const auto negatives = static_cast<__mmask8>(tokens.negatives >> firstToken);
    const __m512i signedValues =
        _mm512_mask_xor_epi64(magnitudes, negatives, magnitudes, _mm512_set1_epi64(INT64_MIN));
    _mm512_mask_storeu_pd(values, taken, _mm512_castsi512_pd(signedValues));
    return true;
}

// Converts the window's first `count` tokens, the last of them ending at the bit `lastEnd`,
// into values[0 .. count - 1]; false when any of them is not for the vectors (the values
// stored by then are rewritten alike by the byte loop).
KORVANT_WIDE_READS inline bool ConvertPlainWindow(__m512i text, const WindowMasks& masks,
                                                  std::uint64_t starts, std::uint64_t ends,
                                                  int count, std::uint64_t lastEnd,
                                                  core::Real* values) {
    if (!HoldsOnlyPlainDecimals(masks, starts, lastEnd - 1)) return false;
    const WindowTokens tokens = LocateTokens(masks, starts, ends);
    if ((tokens.longTokens & _bzhi_u64(~std::uint64_t{0}, count)) != 0) return false;
    for (int first = 0; first < count; first += kGroupTokens) {
        if (!ConvertTokens(text, tokens, first, std::min(kGroupTokens, count - first),
                           values + first)) {
            return false;
        }
    }
    return true;
}

static_assert(core::kExactPowersOfTenCount >= 16);

}  // namespace

// Each window of 64 bytes begins at a token. The tokens that end inside it are found from bit
// masks of the whole window, so a token's place never waits on the length of the one before,
// and the i-th token start pairs with the i-th token end. Tokens are taken only where they end
// before the first Ctrl-Z, which the byte loop then meets where the reads must stop. A window
// whose tokens are not all plain decimals of at most 16 bytes is read by the byte loop.
KORVANT_WIDE_READS const char* TakePlainValuesWide(const char* p, const char* end,
                                                   core::Real* values, int& k, int n) {
    int taken = k;
    while (taken < n) {
        const char* const window = SkipNumberDelimiters(p);
        if (end - window < kWindowBytes) {
            p = TakePlainValuesByBytes(window, end, values, taken, n);
            break;
        }
        const __m512i text = _mm512_loadu_si512(window);
        const WindowMasks masks = ClassifyWindow(text);
        const auto [starts, ends] = BoundsOfTokens(masks, ~std::uint64_t{0});
        const int count = std::min(static_cast<int>(_mm_popcnt_u64(ends)), n - taken);
        if (count > 0) {
            const std::uint64_t lastEnd = _pdep_u64(std::uint64_t{1} << (count - 1), ends);
            if (ConvertPlainWindow(text, masks, starts, ends, count, lastEnd, values + taken)) {
                taken += count;
                p = window + _tzcnt_u64(lastEnd);
                continue;
            }
        }
        // The byte loop takes the window's tokens; where none ends inside it (a token longer
        // than the window, a Ctrl-Z where a token should start), the one at its start. A record
        // in exponent notation is likely to be so to its end: the byte loop takes all of it,
        // where the vectors would only look at each window to hand it on.
        const int wanted = masks.exponents != 0 ? n : taken + std::max(count, 1);
        p = TakePlainValuesByBytes(window, end, values, taken, wanted);
        if (taken < wanted) break;
    }
    k = taken;
    return p;
}

#define KORVANT_AVX2_READS __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace {

KORVANT_AVX2_READS inline std::uint64_t ByteBits(__m256i bytes) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes));
}

// The classes of a window's 32 bytes, one bit each, in the low half of the masks: no bit of
// the high half is a delimiter, so no token seems to end past the window.
KORVANT_AVX2_READS inline WindowMasks ClassifyNarrowWindow(__m256i text) {
    const __m256i digitValues = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
    const __m256i upToSpace = _mm256_set1_epi8(32);
    const std::uint64_t minus = ByteBits(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('-')));
    return {
        ByteBits(_mm256_cmpeq_epi8(_mm256_max_epu8(text, upToSpace), upToSpace)),
        ByteBits(_mm256_cmpeq_epi8(text, _mm256_set1_epi8(kCtrlZ))),
        ByteBits(_mm256_cmpeq_epi8(_mm256_min_epu8(digitValues, _mm256_set1_epi8(9)), digitValues)),
        ByteBits(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('.'))),
        minus,
        minus | ByteBits(_mm256_cmpeq_epi8(text, _mm256_set1_epi8('+'))),
        ByteBits(_mm256_cmpeq_epi8(_mm256_or_si256(text, _mm256_set1_epi8(0x20)),
                                   _mm256_set1_epi8('e')))};
}

// The mantissa of a token of at most 16 bytes at `token` (which may be read 16 bytes on): its
// digits gathered right-aligned into one vector with the sign and the point left out, then
// summed in pairs, fours and eights as the wide form does.
KORVANT_AVX2_READS inline std::uint64_t NarrowMantissa(const char* token, int signLength,
                                                       int integerDigits, int digitCount) {
    const __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(token));
    const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // The number of the digit that goes to each lane, negative for the lanes left of them all.
    const __m128i digit = _mm_sub_epi8(lane, _mm_set1_epi8(static_cast<char>(16 - digitCount)));
    const __m128i afterPoint =
        _mm_cmpgt_epi8(digit, _mm_set1_epi8(static_cast<char>(integerDigits - 1)));
    const __m128i none = _mm_cmplt_epi8(digit, _mm_setzero_si128());
    const __m128i index = _mm_or_si128(
        _mm_sub_epi8(_mm_add_epi8(digit, _mm_set1_epi8(static_cast<char>(signLength))), afterPoint),
        none);
    const __m128i digits =
        _mm_andnot_si128(none, _mm_sub_epi8(_mm_shuffle_epi8(text, index), _mm_set1_epi8('0')));
    const __m128i pairs = _mm_maddubs_epi16(digits, _mm_set1_epi16(0x010A));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00010064));
    const __m128i eights =
        _mm_madd_epi16(_mm_packus_epi32(fours, fours), _mm_set1_epi32(0x00012710));
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights))) *
               100000000 +
           static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1));
}

// Converts the window's first `count` tokens into values[0 .. count - 1], the i-th token from
// the i-th start to the i-th end; false when any is not for this form (the values stored by then
// are rewritten alike by the byte loop). Each value is the byte loop's one division m / 10^f,
// four of them in one vector division, with the sign flipped afterwards as there.
KORVANT_AVX2_READS inline bool ConvertNarrowWindow(const char* window, const WindowMasks& masks,
                                                   std::uint64_t starts, std::uint64_t ends,
                                                   int count, std::uint64_t lastEnd,
                                                   core::Real* values) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr int kMostTokens = kNarrowWindowBytes / 2;  // each with a delimiter after it
    if (!HoldsOnlyPlainDecimals(masks, starts, lastEnd - 1)) return false;
    alignas(32) core::Real mantissas[kMostTokens + 3];
    alignas(32) core::Real powers[kMostTokens + 3];
    alignas(32) std::uint64_t signs[kMostTokens + 3];
    for (int t = 0; t < count; ++t) {
        const auto start = static_cast<int>(_tzcnt_u64(starts));
        const auto length = static_cast<int>(_tzcnt_u64(ends)) - start;
        starts = _blsr_u64(starts);
        ends = _blsr_u64(ends);
        if (length > kShortTokenBytes) return false;
        const auto signLength = static_cast<int>((masks.signs >> start) & 1);
        const std::uint64_t point = _bzhi_u64(masks.points >> start, static_cast<unsigned>(length));
        const int integerDigits =
            (point != 0 ? static_cast<int>(_tzcnt_u64(point)) : length) - signLength;
        const int fractionDigits = point != 0 ? length - signLength - integerDigits - 1 : 0;
        const std::uint64_t mantissa = NarrowMantissa(window + start, signLength, integerDigits,
                                                      integerDigits + fractionDigits);
        if (mantissa > kExactLimit) return false;
        mantissas[t] = static_cast<core::Real>(mantissa);
        powers[t] = core::kExactPowersOfTen[fractionDigits];
        signs[t] = ((masks.minus >> start) & 1) << 63;
    }
    for (int t = count; t < count + 3; ++t) {  // the rest of the last four divide harmlessly
        mantissas[t] = 0;
        powers[t] = 1;
        signs[t] = 0;
    }
    for (int t = 0; t < count; t += 4) {
        const __m256d magnitudes =
            _mm256_div_pd(_mm256_load_pd(mantissas + t), _mm256_load_pd(powers + t));
        const __m256d signedValues = _mm256_xor_pd(
            magnitudes,
            _mm256_castsi256_pd(_mm256_load_si256(reinterpret_cast<const __m256i*>(signs + t))));
        const __m256i taken =
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - t), _mm256_setr_epi64x(0, 1, 2, 3));
        _mm256_maskstore_pd(values + t, taken, signedValues);
    }
    return true;
}

}  // namespace

// The wide form's way over windows of 32 bytes: the tokens that end in a window are found from
// its bit masks and taken one after another, each converted from one 16-byte vector.
KORVANT_AVX2_READS const char* TakePlainValuesNarrow(const char* p, const char* end,
                                                     core::Real* values, int& k, int n) {
    int taken = k;
    while (taken < n) {
        const char* const window = SkipNumberDelimiters(p);
        if (end - window < kNarrowWindowReach) {
            p = TakePlainValuesByBytes(window, end, values, taken, n);
            break;
        }
        const __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
        const WindowMasks masks = ClassifyNarrowWindow(text);
        const auto [starts, ends] = BoundsOfTokens(masks, 0xFFFFFFFF);
        const int count = std::min(static_cast<int>(_mm_popcnt_u64(ends)), n - taken);
        if (count > 0) {
            const std::uint64_t lastEnd = _pdep_u64(std::uint64_t{1} << (count - 1), ends);
            if (ConvertNarrowWindow(window, masks, starts, ends, count, lastEnd, values + taken)) {
                taken += count;
                p = window + _tzcnt_u64(lastEnd);
                continue;
            }
        }
        const int wanted = masks.exponents != 0 ? n : taken + std::max(count, 1);
        p = TakePlainValuesByBytes(window, end, values, taken, wanted);
        if (taken < wanted) break;
    }
    k = taken;
    return p;
}

bool NarrowReadsSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

bool WideReadsSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2");
}

bool NeonReadsSupported() {
    return false;
}

#elif defined(__aarch64__)

// The masks below take a vector's first lanes as the low bytes of a word.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);

namespace {

// A window's 32 bytes as two 16-byte vectors, or one class of them (0xFF in its bytes, 0 in
// the others).
using WindowBytes = uint8x16x2_t;

// The bit masks of four classes of a window, one 32-bit word each, bit i for byte i. Each byte
// of a class keeps the bit of its place in its group of eight; adding neighbouring lanes three
// times (pairs, fours, eights) leaves each group's bits in one byte, a class's four side by side.
inline uint32x4_t FourClassMasks(WindowBytes a, WindowBytes b, WindowBytes c, WindowBytes d) {
    static constexpr std::uint8_t kPlaceBits[16] = {1, 2, 4, 8, 16, 32, 64, 128,
                                                    1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t placeBits = vld1q_u8(kPlaceBits);
    const auto pairs = [placeBits](WindowBytes bytes) {
        return vpaddq_u8(vandq_u8(bytes.val[0], placeBits), vandq_u8(bytes.val[1], placeBits));
    };
    return vreinterpretq_u32_u8(
        vpaddq_u8(vpaddq_u8(pairs(a), pairs(b)), vpaddq_u8(pairs(c), pairs(d))));
}

// The classes of a window's 32 bytes, one bit each, in the low half of the masks: no bit of
// the high half is a delimiter, so no token seems to end past the window.
inline WindowMasks ClassifyNeonWindow(const char* window) {
    const auto* const bytes = reinterpret_cast<const std::uint8_t*>(window);
    const WindowBytes text = {{vld1q_u8(bytes), vld1q_u8(bytes + 16)}};
    const auto classOf = [&text](auto inClass) {
        return WindowBytes{{inClass(text.val[0]), inClass(text.val[1])}};
    };
    const auto equalTo = [&classOf](char code) {
        return classOf([code](uint8x16_t t) { return vceqq_u8(t, vdupq_n_u8(code)); });
    };
    const WindowBytes delimiters =
        classOf([](uint8x16_t t) { return vcleq_u8(t, vdupq_n_u8(32)); });
    const WindowBytes digits =
        classOf([](uint8x16_t t) { return vcleq_u8(vsubq_u8(t, vdupq_n_u8('0')), vdupq_n_u8(9)); });
    const WindowBytes exponents = classOf(
        [](uint8x16_t t) { return vceqq_u8(vorrq_u8(t, vdupq_n_u8(0x20)), vdupq_n_u8('e')); });
    const WindowBytes none = {{vdupq_n_u8(0), vdupq_n_u8(0)}};
    const uint32x4_t first = FourClassMasks(delimiters, equalTo(kCtrlZ), digits, equalTo('.'));
    const uint32x4_t second = FourClassMasks(equalTo('-'), equalTo('+'), exponents, none);
    const std::uint64_t minus = vgetq_lane_u32(second, 0);
    return {vgetq_lane_u32(first, 0),
            vgetq_lane_u32(first, 1),
            vgetq_lane_u32(first, 2),
            vgetq_lane_u32(first, 3),
            minus,
            minus | vgetq_lane_u32(second, 1),
            vgetq_lane_u32(second, 2)};
}

// The mantissa of a token of at most 16 bytes at `token` (which may be read 16 bytes on): its
// digits gathered right-aligned into one vector with the sign and the point left out (a table
// index past the vector gives 0), then weighted and added in pairs, fours and eights.
inline std::uint64_t NeonMantissa(const char* token, int signLength, int integerDigits,
                                  int digitCount) {
    static constexpr std::int8_t kLanes[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                               8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr std::uint8_t kTens[16] = {10, 1, 10, 1, 10, 1, 10, 1,
                                               10, 1, 10, 1, 10, 1, 10, 1};
    static constexpr std::uint16_t kHundreds[8] = {100, 1, 100, 1, 100, 1, 100, 1};
    static constexpr std::uint32_t kTenThousands[4] = {10000, 1, 10000, 1};
    const uint8x16_t text = vld1q_u8(reinterpret_cast<const std::uint8_t*>(token));
    // The number of the digit that goes to each lane, negative for the lanes left of them all.
    const int8x16_t digit =
        vsubq_s8(vld1q_s8(kLanes), vdupq_n_s8(static_cast<std::int8_t>(16 - digitCount)));
    const uint8x16_t afterPoint =
        vcgtq_s8(digit, vdupq_n_s8(static_cast<std::int8_t>(integerDigits - 1)));
    const uint8x16_t none = vcltzq_s8(digit);
    const uint8x16_t index = vorrq_u8(
        vsubq_u8(
            vreinterpretq_u8_s8(vaddq_s8(digit, vdupq_n_s8(static_cast<std::int8_t>(signLength)))),
            afterPoint),
        none);
    const uint8x16_t digits = vbicq_u8(vsubq_u8(vqtbl1q_u8(text, index), vdupq_n_u8('0')), none);
    const uint16x8_t pairs = vpaddlq_u8(vmulq_u8(digits, vld1q_u8(kTens)));
    const uint32x4_t fours = vpaddlq_u16(vmulq_u16(pairs, vld1q_u16(kHundreds)));
    const uint64x2_t eights = vpaddlq_u32(vmulq_u32(fours, vld1q_u32(kTenThousands)));
    return vgetq_lane_u64(eights, 0) * 100000000 + vgetq_lane_u64(eights, 1);
}

// Converts the window's first `count` tokens into values[0 .. count - 1], the i-th token from
// the i-th start to the i-th end, and returns where the last of them ends; nullptr, with
// nothing stored, when any is not for this form. Each value is the byte loop's one division
// m / 10^f, two of them in one vector division, with the sign flipped afterwards as there.
inline const char* ConvertNeonWindow(const char* window, const WindowMasks& masks,
                                     std::uint64_t starts, std::uint64_t ends, int count,
                                     core::Real* values) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    constexpr int kMostTokens = kNarrowWindowBytes / 2;  // each with a delimiter after it
    const std::uint64_t tokenStarts = starts;
    alignas(16) core::Real mantissas[kMostTokens + 1];
    alignas(16) core::Real powers[kMostTokens + 1];
    alignas(16) std::uint64_t signs[kMostTokens + 1];
    std::uint64_t lastEnd = 0;
    for (int t = 0; t < count; ++t) {
        const int start = std::countr_zero(starts);
        const int length = std::countr_zero(ends) - start;
        lastEnd = ends & (0 - ends);
        starts &= starts - 1;
        ends &= ends - 1;
        if (length > kShortTokenBytes) return nullptr;
        const auto signLength = static_cast<int>((masks.signs >> start) & 1);
        const std::uint64_t point = (masks.points >> start) & ((std::uint64_t{1} << length) - 1);
        const int integerDigits = (point != 0 ? std::countr_zero(point) : length) - signLength;
        const int fractionDigits = point != 0 ? length - signLength - integerDigits - 1 : 0;
        const std::uint64_t mantissa =
            NeonMantissa(window + start, signLength, integerDigits, integerDigits + fractionDigits);
        if (mantissa > kExactLimit) return nullptr;
        mantissas[t] = static_cast<core::Real>(mantissa);
        powers[t] = core::kExactPowersOfTen[fractionDigits];
        signs[t] = ((masks.minus >> start) & 1) << 63;
    }
    if (!HoldsOnlyPlainDecimals(masks, tokenStarts, lastEnd - 1)) return nullptr;
    mantissas[count] = 0;  // the second of a last pair divides harmlessly
    powers[count] = 1;
    signs[count] = 0;
    for (int t = 0; t < count; t += 2) {
        const float64x2_t magnitudes = vdivq_f64(vld1q_f64(mantissas + t), vld1q_f64(powers + t));
        const float64x2_t signedValues = vreinterpretq_f64_u64(
            veorq_u64(vreinterpretq_u64_f64(magnitudes), vld1q_u64(signs + t)));
        if (t + 1 < count) {
            vst1q_f64(values + t, signedValues);
        } else {
            vst1q_lane_f64(values + t, signedValues, 0);
        }
    }
    return window + std::countr_zero(lastEnd);
}

}  // namespace

// The AVX2 form's way over windows of 32 bytes with the vectors of Advanced SIMD, which every
// AArch64 processor has: the tokens that end in a window are found from its bit masks and taken
// one after another, each converted from one 16-byte vector.
const char* TakePlainValuesNeon(const char* p, const char* end, core::Real* values, int& k, int n) {
    int taken = k;
    while (taken < n) {
        const char* const window = SkipNumberDelimiters(p);
        if (end - window < kNarrowWindowReach) {
            p = TakePlainValuesByBytes(window, end, values, taken, n);
            break;
        }
        const WindowMasks masks = ClassifyNeonWindow(window);
        const auto [starts, ends] = BoundsOfTokens(masks, 0xFFFFFFFF);
        const int count = std::min(std::popcount(ends), n - taken);
        if (count > 0) {
            const char* const next =
                ConvertNeonWindow(window, masks, starts, ends, count, values + taken);
            if (next != nullptr) {
                taken += count;
                p = next;
                continue;
            }
        }
        const int wanted = masks.exponents != 0 ? n : taken + std::max(count, 1);
        p = TakePlainValuesByBytes(window, end, values, taken, wanted);
        if (taken < wanted) break;
    }
    k = taken;
    return p;
}

bool WideReadsSupported() {
    return false;
}

bool NarrowReadsSupported() {
    return false;
}

bool NeonReadsSupported() {
    return true;
}

#else

bool WideReadsSupported() {
    return false;
}

bool NarrowReadsSupported() {
    return false;
}

bool NeonReadsSupported() {
    return false;
}

#endif

PlainValuesReader ChosenPlainValuesReader() {
    if (ByteReadsForced()) return TakePlainValuesByBytes;
#if defined(__x86_64__)
    if (WideReadsSupported()) return TakePlainValuesWide;
    if (NarrowReadsSupported()) return TakePlainValuesNarrow;
#elif defined(__aarch64__)
    if (NeonReadsSupported()) return TakePlainValuesNeon;
#endif
    return TakePlainValuesByBytes;
}

}  // namespace resultfiles
