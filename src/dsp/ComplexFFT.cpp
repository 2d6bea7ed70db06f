/*
 * Provides zeroed, 64-byte aligned complex arrays and runs transforms on them with plans taken
 * from FFTPlans. prepare must succeed before forward or inverse does anything; after that the
 * object only reads its plan pointer.
 */
#include "dsp/ComplexFFT.h"

#include "dsp/FFTPlans.h"

#include <cstdlib>
#include <new>

namespace
{
// aligned_alloc wants a size that is a multiple of the alignment: 32 bytes become 64, and 64 stay
// 64.
constexpr size_t roundUpTo64 (size_t bytes) noexcept { return (bytes + 63) & ~(size_t) 63; }
} // namespace

//==============================================================================
void ComplexBuffer::setSize (int numValues)
{
    // An unchanged size also keeps the old contents; call clear for zeros.
    if (numValues == size)
        return;

    storage.reset (numValues > 0 ? static_cast<std::complex<double>*> (
                                       std::aligned_alloc (64, roundUpTo64 (sizeof (std::complex<double>) * (size_t) numValues)))
                                 : nullptr);

    if (numValues > 0 && storage == nullptr)
        throw std::bad_alloc();

    size = numValues;
    clear();
}

void ComplexBuffer::clear() noexcept
{
    if (size > 0)
        std::fill (storage.get(), storage.get() + size, std::complex<double>());
}

//==============================================================================
namespace
{
thread_local int preparesOnThisThread = 0;
} // namespace

bool ComplexFFT::isPlanned (int log2Size)
{
    return FFTPlans::find (log2Size) != nullptr;
}

int ComplexFFT::getPreparesOnThisThread() noexcept
{
    return preparesOnThisThread;
}

bool ComplexFFT::prepare (int log2Size)
{
    // Counted before the range check, so refused sizes count too.
    ++preparesOnThisThread;

    if (log2Size < minLog2Size || log2Size > maxLog2Size)
        return false;

    plans = FFTPlans::get (log2Size);

    if (plans == nullptr)
        return false;

    log2n = log2Size;
    return true;
}

void ComplexFFT::forward (const std::complex<double>* in, std::complex<double>* out) const noexcept
{
    // Without plans the output is left untouched. The cast relies on std::complex<double> being
    // stored as a real and imaginary pair.
    if (plans != nullptr)
        FFTPlans::run (plans->forward, reinterpret_cast<const double*> (in), reinterpret_cast<double*> (out));
}

void ComplexFFT::inverse (const std::complex<double>* in, std::complex<double>* out) const noexcept
{
    // A forward and inverse pass over 8 points returns 8 times the input.
    if (plans != nullptr)
        FFTPlans::run (plans->backward, reinterpret_cast<const double*> (in), reinterpret_cast<double*> (out));
}
