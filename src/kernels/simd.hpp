// Which vector instructions a kernel file may use: SSE2 and the rest by
// per-function targets on x86-64, NEON on little-endian ARM64. Kernels
// include this once, so that every family agrees on the same test.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>
#define TARNWICK_X86 1
#elif defined(__aarch64__) && !defined(__AARCH64EB__)
#include <arm_neon.h>
#define TARNWICK_NEON 1
#endif
