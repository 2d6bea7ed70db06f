#pragma once

// The linear-phase filter as it ran before the packed single-precision path, kept
// for the benchmarks to measure the transformer against: overlap-save of N = 2^order
// frames, a new block every hop = N/2 frames, each channel through its own
// double-precision real FFT (the split spectra), the kernel multiplied there. The
// kernel is the one the transformer designs for the same magnitude (its response
// from SpectralTransformer::designResponse, delayed by hop/2); with crossesChannels
// the magnitude is the mid channel's and the side passes, which takes a second
// (cross) kernel per channel. Every hop is computed on the calling thread.

#include "dsp/FFTWrapper.h"
#include "dsp/SSE2Buffer.h"

#include <functional>

class ReferenceSpectralFilter
{
public:
    /** gain (f): the wanted magnitude at f, a share of the rate (0 .. 1/2). */
    ReferenceSpectralFilter (int order, const std::function<double (double)>& gain, bool crossesChannels);

    /** Filters in place; the output is the input filtered, hop + hop/2 frames late. */
    void process (StereoFrame* frames, int numFrames) noexcept;

    int getLatency() const noexcept { return hop + hop / 2; }

private:
    void filterBlock() noexcept;

    const int order, n, hop;
    const bool hasCross;
    FFTWrapper fft;
    SSE2Buffer diag, cross;   // 1/N folded in; entries 0 .. N/2 real parts, N/2 + k -Im
    SSE2Buffer input;         // the newest N frames, oldest first
    SSE2Buffer spectrum;      // N entries
    SSE2Buffer output;        // the last block's hop valid frames
    int filled = 0;           // frames of the newest hop taken in
};
