#pragma once

#include "dsp/SSE2Buffer.h"

/*  The choice between the two instruction-set paths of the vector kernels (band
    cascade, half-band stages): plain SSE2, which every x86-64 has, or AVX2 with fused
    multiply-adds where the processor has them. The choice is made at run time, so one
    build serves both kinds of machine.
*/

#if ORBALINDE_SSE2_FRAMES && (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
 #define ORBALINDE_AVX2_KERNELS 1
#else
 #define ORBALINDE_AVX2_KERNELS 0
#endif

/*  The functions between ORBALINDE_BEGIN_AVX2_FUNCTIONS and ORBALINDE_END_AVX2_FUNCTIONS
    are compiled for AVX2 with fused multiply-adds; only the run-time choice below may
    call them. */
#if ORBALINDE_AVX2_KERNELS
 #if defined(__clang__)
  #define ORBALINDE_BEGIN_AVX2_FUNCTIONS \
      _Pragma ("clang attribute push (__attribute__ ((target (\"avx2,fma\"))), apply_to = function)")
  #define ORBALINDE_END_AVX2_FUNCTIONS _Pragma ("clang attribute pop")
 #else
  #define ORBALINDE_BEGIN_AVX2_FUNCTIONS _Pragma ("GCC push_options") _Pragma ("GCC target(\"avx2,fma\")")
  #define ORBALINDE_END_AVX2_FUNCTIONS _Pragma ("GCC pop_options")
 #endif
#endif

namespace vectorpath
{
/** The instruction sets a kernel can run with. */
enum class Path
{
    sse2,   // two doubles per operation, separate multiply and add
    avx2Fma // VEX encoding with fused multiply-adds (rounds once per multiply-add)
};

/** Whether this processor has AVX2 and FMA. */
bool machineHasAvx2Fma() noexcept;

/** The path the kernels take now: AVX2/FMA where the machine has it, unless the SSE2
    path is forced. */
Path getPath() noexcept;

/** Forces the SSE2 path on a machine that has AVX2/FMA (tests compare the two), or
    gives the choice back to the machine. */
void forceSse2 (bool shouldForce) noexcept;
} // namespace vectorpath
