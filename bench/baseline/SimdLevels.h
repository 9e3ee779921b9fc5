// SPDX-License-Identifier: MIT
// Internal: which vector levels the kernels are built with, and their
// intrinsics. x86 levels need the GNU function attributes that compile one
// function for an instruction set the rest of the build does not assume.
#ifndef COLORRASTER_BASELINE_SIMDLEVELS_H
#define COLORRASTER_BASELINE_SIMDLEVELS_H

#if !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && \
    (defined(__x86_64__) || defined(__i386__))
#define COLORRASTER_X86_LEVELS 1
#include <immintrin.h>
#else
#define COLORRASTER_X86_LEVELS 0
#endif

// Every AArch64 processor has NEON (Advanced SIMD).
#if !defined(COLORRASTER_NO_SIMD) && (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
#define COLORRASTER_NEON_LEVEL 1
#include <arm_neon.h>
#else
#define COLORRASTER_NEON_LEVEL 0
#endif

#endif
