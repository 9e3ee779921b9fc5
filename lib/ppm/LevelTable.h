// SPDX-License-Identifier: MIT
// Internal: the vector levels of the kernels, best first, one row each: the
// level's name and the instruction sets its kernels are compiled for, which
// are also what the processor must have (Levels.cpp asks for each). The
// portable level, plain C++, comes after them everywhere. Adding a level is a
// row here and its kernels in Scan.cpp and Format.cpp (docs/HACKING.md).
#ifndef COLORRASTER_PPM_LEVELTABLE_H
#define COLORRASTER_PPM_LEVELTABLE_H

// x86 levels need the GNU function attributes that compile one function for
// an instruction set the rest of the build does not assume.
#if !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#define COLORRASTER_LEVEL_avx512 "avx512f,avx512bw,avx512vbmi2,bmi,bmi2,popcnt"
#define COLORRASTER_LEVEL_avx2 "avx2,bmi,bmi2,popcnt"
#define COLORRASTER_LEVEL_sse42 "sse4.2,popcnt"
#define COLORRASTER_LEVEL_sse2 "sse2"
#define COLORRASTER_VECTOR_LEVELS(X) X(avx512) X(avx2) X(sse42) X(sse2)
#define COLORRASTER_HAS_VECTOR_LEVELS 1

#define COLORRASTER_TARGET(level) __attribute__((target(COLORRASTER_LEVEL_##level)))

// Every AArch64 processor has NEON (Advanced SIMD): nothing to ask for.
#elif !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#include <arm_neon.h>

#define COLORRASTER_LEVEL_neon ""
#define COLORRASTER_VECTOR_LEVELS(X) X(neon)
#define COLORRASTER_HAS_VECTOR_LEVELS 1

#define COLORRASTER_TARGET(level)

#else
#define COLORRASTER_VECTOR_LEVELS(X)
#define COLORRASTER_HAS_VECTOR_LEVELS 0
#endif

#endif
