#pragma once

#include "dsp/FFTPlans.h"

#include <juce_core/juce_core.h>

#include <complex>
#include <cstddef>
#include <memory>

/** Complex values in double precision on cache-line aligned storage: the arrays
    ComplexFFT runs on. The storage is allocated by setSize alone. */
class ComplexBuffer
{
public:
    ComplexBuffer() = default;
    explicit ComplexBuffer (int numValues) { setSize (numValues); }

    /** Allocates (all zero) unless the size stays. Not on the audio thread. */
    void setSize (int numValues);
    int getSize() const noexcept { return size; }

    std::complex<double>* data() noexcept { return storage.get(); }
    const std::complex<double>* data() const noexcept { return storage.get(); }
    std::complex<double>& operator[] (int i) noexcept { return storage.get()[i]; }
    const std::complex<double>& operator[] (int i) const noexcept { return storage.get()[i]; }

    void clear() noexcept;
    size_t getBytes() const noexcept { return sizeof (std::complex<double>) * (size_t) size; }

private:
    struct Free { void operator() (std::complex<double>* p) const noexcept { std::free (p); } };
    std::unique_ptr<std::complex<double>, Free> storage;
    int size = 0;
};

/** Complex FFTs of 2^1 .. 2^20 points in double precision, on the process's plans
    (FFTPlans), which every process on a machine chooses the same way, so the same input
    gives the same output to the bit in every run (a render is repeatable). A transform
    allocates nothing and takes no lock, and one object may serve several threads. The
    arrays are ComplexBuffers (aligned as the plans want) of 2^log2Size values; the
    inverse is unscaled. */
class ComplexFFT
{
public:
    static constexpr int minLog2Size = 1;
    static constexpr int maxLog2Size = 20;

    /** Makes the plans of the size (once per process; microseconds to milliseconds, under
        the planner's lock). False for a size outside 1 .. 20. */
    bool prepare (int log2Size);
    int getLog2Size() const noexcept { return log2n; }
    bool isPrepared() const noexcept { return log2n > 0; }

    /** Whether the plans of the size exist in the process (any thread). */
    static bool isPlanned (int log2Size);

    /** The calls of prepare the calling thread made, for tests: each takes the planner's
        lock, which an audio thread must never do. */
    static int getPreparesOnThisThread() noexcept;

    /** Out of place; in and out hold 2^log2Size values each. */
    void forward (const std::complex<double>* in, std::complex<double>* out) const noexcept;
    void inverse (const std::complex<double>* in, std::complex<double>* out) const noexcept;

private:
    int log2n = 0;
    const FFTPlans::Pair* plans = nullptr;
};
