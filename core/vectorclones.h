// The loops that gain from wider vectors are built more than once, for AVX2 (and AVX-512) and for
// any x86-64, and the best one is chosen when the program starts. The clones make the same IEEE
// operations in the same order; only the width of the registers differs.
#pragma once

// A ThreadSanitizer build cannot choose a clone before the sanitizer is set up, so it takes the
// default code alone (GCC says so by a macro, clang by a feature test).
#if defined(__SANITIZE_THREAD__)
#define KORVANT_THREAD_SANITIZER
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVANT_THREAD_SANITIZER
#endif
#endif

// Other processors build the one form their compiler chooses.
#if defined(KORVANT_THREAD_SANITIZER) || !defined(__x86_64__)
#define VECTOR_CLONES
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The same with an AVX-512 clone besides, for loops whose vectors are eight doubles wide.
#if defined(KORVANT_THREAD_SANITIZER) || !defined(__x86_64__)
#define WIDE_VECTOR_CLONES
#else
#define WIDE_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#endif
