#include "dsp/ComplexFFT.h"

#include <fftw3.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <new>

namespace
{
constexpr size_t roundUpTo64 (size_t bytes) noexcept { return (bytes + 63) & ~(size_t) 63; }

struct Plans
{
    fftw_plan forward = nullptr, backward = nullptr;
};

/** The plans of every size, made once under FFTW's planner lock (planning is not
    thread-safe in FFTW; executing a plan on new arrays is) and kept until the process
    ends. */
class PlanTable
{
public:
    static PlanTable& get()
    {
        static PlanTable table;
        return table;
    }

    const Plans* plansFor (int log2Size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        auto& slot = table[(size_t) log2Size];

        if (slot.forward == nullptr)
        {
            // Planned on arrays of the alignment every ComplexBuffer has. FFTW_ESTIMATE
            // leaves the arrays alone and decides without timing anything.
            const int n = 1 << log2Size;
            ComplexBuffer a (n), b (n);
            auto* in = reinterpret_cast<fftw_complex*> (a.data());
            auto* out = reinterpret_cast<fftw_complex*> (b.data());
            fftw_set_timelimit (FFTW_NO_TIMELIMIT);
            slot.forward = fftw_plan_dft_1d (n, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
            slot.backward = fftw_plan_dft_1d (n, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
        }

        return &slot;
    }

    bool isPlanned (int log2Size)
    {
        const std::lock_guard<std::mutex> guard (lock);
        return table[(size_t) log2Size].forward != nullptr;
    }

private:
    PlanTable() = default;

    ~PlanTable()
    {
        for (auto& p : table)
        {
            if (p.forward != nullptr)
                fftw_destroy_plan (p.forward);

            if (p.backward != nullptr)
                fftw_destroy_plan (p.backward);
        }
    }

    std::mutex lock;
    std::array<Plans, ComplexFFT::maxLog2Size + 1> table {};
};
} // namespace

//==============================================================================
void ComplexBuffer::setSize (int numValues)
{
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
    return log2Size >= minLog2Size && log2Size <= maxLog2Size && PlanTable::get().isPlanned (log2Size);
}

int ComplexFFT::getPreparesOnThisThread() noexcept
{
    return preparesOnThisThread;
}

bool ComplexFFT::prepare (int log2Size)
{
    ++preparesOnThisThread;

    if (log2Size < minLog2Size || log2Size > maxLog2Size)
        return false;

    plans = PlanTable::get().plansFor (log2Size);
    log2n = log2Size;
    return true;
}

void ComplexFFT::forward (const std::complex<double>* in, std::complex<double>* out) const noexcept
{
    if (plans != nullptr)
        fftw_execute_dft (static_cast<const Plans*> (plans)->forward,
                          reinterpret_cast<fftw_complex*> (const_cast<std::complex<double>*> (in)),
                          reinterpret_cast<fftw_complex*> (out));
}

void ComplexFFT::inverse (const std::complex<double>* in, std::complex<double>* out) const noexcept
{
    if (plans != nullptr)
        fftw_execute_dft (static_cast<const Plans*> (plans)->backward,
                          reinterpret_cast<fftw_complex*> (const_cast<std::complex<double>*> (in)),
                          reinterpret_cast<fftw_complex*> (out));
}
