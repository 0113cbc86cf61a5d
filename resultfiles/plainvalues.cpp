// The fast reads of plain decimals (rules in plainvalues.h).
#include "resultfiles/plainvalues.h"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace resultfiles {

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

#if defined(__x86_64__)

#define KORVANT_WIDE_READS __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,bmi,bmi2")))

namespace {

constexpr std::ptrdiff_t kWindowBytes = 64;
constexpr unsigned kShortTokenBytes = 16;

// A plain decimal taken apart: |value| = mantissa / 10^fraction.
struct DecimalParts {
    std::uint64_t mantissa;
    std::uint64_t fraction;
    bool negative;
};

// A token of 1 to 16 bytes that ends just before `tokenEnd`, as ParsePlainDecimal would read
// it, from one 16-byte vector that holds the token right-aligned and nothing else (the masked
// load touches no byte outside it). Returns false for any token that is not a sign, digits and
// at most one point with a digit on each side, or whose digits exceed 2^53; the byte loop
// decides those. Each digit stands in the lane of its place value once the digits left of the
// point move up one lane, so the mantissa is a sum of products in fixed lanes.
KORVANT_WIDE_READS inline bool SplitShortToken(const char* tokenEnd, unsigned length,
                                               DecimalParts& parts) {
    constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
    const unsigned firstLane = kShortTokenBytes - length;
    const unsigned tokenLanes = (0xFFFFu << firstLane) & 0xFFFFu;
    const char* const vectorStart = reinterpret_cast<const char*>(
        reinterpret_cast<std::uintptr_t>(tokenEnd) - kShortTokenBytes);
    const __m128i text = _mm_maskz_loadu_epi8(static_cast<__mmask16>(tokenLanes), vectorStart);
    const __m128i digits = _mm_sub_epi8(text, _mm_set1_epi8('0'));
    const unsigned digitLanes = _mm_cmple_epu8_mask(digits, _mm_set1_epi8(9));
    const unsigned pointLanes = _mm_cmpeq_epi8_mask(text, _mm_set1_epi8('.'));
    const unsigned firstBit = 1u << firstLane;
    const unsigned minusBit = _mm_cmpeq_epi8_mask(text, _mm_set1_epi8('-')) & firstBit;
    const unsigned plusBit = _mm_cmpeq_epi8_mask(text, _mm_set1_epi8('+')) & firstBit;
    const unsigned body = tokenLanes & ~(minusBit | plusBit);
    const unsigned firstBodyBit = body & (0u - body);
    const unsigned lastBit = 1u << (kShortTokenBytes - 1);
    const bool plain = body != 0 && ((digitLanes | pointLanes) & tokenLanes) == body &&
                       (pointLanes & (pointLanes - 1)) == 0 &&
                       (pointLanes & (firstBodyBit | lastBit)) == 0;
    if (!plain) return false;

    const bool hasPoint = pointLanes != 0;
    const unsigned throughPoint = hasPoint ? (pointLanes | (pointLanes - 1)) : 0;
    const unsigned digitPlaces = hasPoint ? body & ~firstBodyBit : body;
    const __m128i closed =
        _mm_mask_mov_epi8(digits, static_cast<__mmask16>(throughPoint), _mm_bslli_si128(digits, 1));
    const __m128i placed = _mm_maskz_mov_epi8(static_cast<__mmask16>(digitPlaces), closed);
    const __m128i pairs = _mm_maddubs_epi16(
        placed, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    const __m128i fourDigitGroups = _mm_packus_epi32(fours, fours);
    const __m128i eights =
        _mm_madd_epi16(fourDigitGroups, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto halves = static_cast<std::uint64_t>(_mm_cvtsi128_si64(eights));
    parts.mantissa = (halves & 0xFFFFFFFFu) * 100000000u + (halves >> 32);
    if (parts.mantissa > kExactLimit) return false;
    parts.fraction =
        hasPoint ? kShortTokenBytes - 1 - static_cast<unsigned>(__builtin_ctz(pointLanes)) : 0;
    parts.negative = minusBit != 0;
    return true;
}

// Values waiting for their division, which is done eight at a time: one vector division
// costs about what one scalar division does. Each lane is the same correctly rounded IEEE
// division m / 10^f as the byte loop's, and the sign is flipped afterwards as there.
class PendingQuotients {
  public:
    static constexpr unsigned kLanes = 8;

    KORVANT_WIDE_READS bool Add(const DecimalParts& parts) {
        mantissas_[count_] = parts.mantissa;
        fractions_[count_] = parts.fraction;
        negatives_ |= static_cast<unsigned>(parts.negative) << count_;
        return ++count_ == kLanes;
    }
    // Stores the waiting values at destination[0 .. count - 1].
    KORVANT_WIDE_READS void DivideInto(core::Real* destination) {
        if (count_ == 0) return;
        const __m512d low = _mm512_loadu_pd(core::kExactPowersOfTen);
        const __m512d high = _mm512_loadu_pd(core::kExactPowersOfTen + kLanes);
        const __m512d powers = _mm512_permutex2var_pd(low, _mm512_load_si512(fractions_), high);
        const __m512d mantissas = _mm512_cvtepu64_pd(_mm512_load_si512(mantissas_));
        const __m512i magnitudes = _mm512_castpd_si512(_mm512_div_pd(mantissas, powers));
        const __m512i signBit = _mm512_set1_epi64(INT64_MIN);
        const __m512i signed_ = _mm512_mask_xor_epi64(magnitudes, static_cast<__mmask8>(negatives_),
                                                      magnitudes, signBit);
        _mm512_mask_storeu_pd(destination, static_cast<__mmask8>((1u << count_) - 1),
                              _mm512_castsi512_pd(signed_));
        count_ = 0;
        negatives_ = 0;
    }
    unsigned Count() const { return count_; }

  private:
    alignas(64) std::uint64_t mantissas_[kLanes] = {};
    alignas(64) std::uint64_t fractions_[kLanes] = {};
    unsigned negatives_ = 0;
    unsigned count_ = 0;
};

static_assert(core::kExactPowersOfTenCount >= 2 * PendingQuotients::kLanes);

}  // namespace

// Each window of 64 bytes begins at a token. The tokens that end inside it are found from two
// bit masks (delimiters, Ctrl-Z) at once, so a token's place never waits on the length of the
// one before, and the i-th token start pairs with the i-th token end. A token that ends at a
// Ctrl-Z is left to the next window or to the byte loop, which stop where the reads must.
KORVANT_WIDE_READS const char* TakePlainValuesWide(const char* p, const char* end,
                                                   core::Real* values, int& k, int n) {
    const __m512i space = _mm512_set1_epi8(32);
    const __m512i ctrlZ = _mm512_set1_epi8(kCtrlZ);
    PendingQuotients pending;
    const auto divideWaiting = [&] {
        pending.DivideInto(values + k - static_cast<int>(pending.Count()));
    };
    while (k < n) {
        const char* const window = SkipNumberDelimiters(p);
        if (end - window < kWindowBytes) {
            divideWaiting();
            return TakePlainValuesByBytes(window, end, values, k, n);
        }
        const __m512i text = _mm512_loadu_si512(window);
        const std::uint64_t delimiters = _mm512_cmple_epu8_mask(text, space);
        const std::uint64_t stops = _mm512_cmpeq_epi8_mask(text, ctrlZ);
        const std::uint64_t beforeFirstStop = (stops & (0 - stops)) - 1;
        std::uint64_t starts = ~delimiters & ((delimiters << 1) | 1);
        std::uint64_t ends = delimiters & ~(delimiters << 1) & beforeFirstStop;
        const char* afterLast = nullptr;
        for (; ends != 0 && k < n; ++k) {
            const auto start = static_cast<unsigned>(__builtin_ctzll(starts));
            const auto stop = static_cast<unsigned>(__builtin_ctzll(ends));
            DecimalParts parts;
            if (stop - start <= kShortTokenBytes &&
                SplitShortToken(window + stop, stop - start, parts)) {
                if (pending.Add(parts)) {
                    ++k;
                    divideWaiting();
                    --k;
                }
            } else {
                divideWaiting();
                if (ParsePlainDecimal(window + start, values[k]) == nullptr) return window + start;
            }
            afterLast = window + stop;
            starts &= starts - 1;
            ends &= ends - 1;
        }
        if (afterLast == nullptr) {
            // A token longer than the window, or a Ctrl-Z where a token should start.
            divideWaiting();
            const char* const next = ParsePlainDecimal(window, values[k]);
            if (next == nullptr || next == end) return window;
            ++k;
            afterLast = next;
        }
        p = afterLast;
    }
    divideWaiting();
    return p;
}

bool WideReadsSupported() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

PlainValuesReader ChosenPlainValuesReader() {
    return WideReadsSupported() ? TakePlainValuesWide : TakePlainValuesByBytes;
}

#else

bool WideReadsSupported() {
    return false;
}

PlainValuesReader ChosenPlainValuesReader() {
    return TakePlainValuesByBytes;
}

#endif

}  // namespace resultfiles
