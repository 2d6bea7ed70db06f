#include "dsp/FFTWrapper.h"

#include "core/ProcessWide.h"

#include <fftw3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

namespace
{
/** std::aligned_alloc wants a size that is a multiple of the alignment. */
constexpr size_t roundUpTo64 (size_t bytes) noexcept { return (bytes + 63) & ~(size_t) 63; }

//==============================================================================
/** FFTW's interface in one precision: the plan cache below serves both. */
struct DoublePrecision
{
    using Plan = fftw_plan;
    using Complex = fftw_complex;

    static Plan plan (int n, Complex* in, Complex* out, int sign, unsigned flags) { return fftw_plan_dft_1d (n, in, out, sign, flags); }
    static void destroy (Plan p) { fftw_destroy_plan (p); }
    static void setTimeLimit (double seconds) { fftw_set_timelimit (seconds); }

    // Executed later on SSE2Buffers, which are only guaranteed to be 16-byte aligned:
    // planning on arrays that are 16- but not 32-byte aligned keeps the planner from
    // choosing kernels that would need more.
    static constexpr size_t planningOffset = 16;
};

struct SinglePrecision
{
    using Plan = fftwf_plan;
    using Complex = fftwf_complex;

    static Plan plan (int n, Complex* in, Complex* out, int sign, unsigned flags) { return fftwf_plan_dft_1d (n, in, out, sign, flags); }
    static void destroy (Plan p) { fftwf_destroy_plan (p); }
    static void setTimeLimit (double seconds) { fftwf_set_timelimit (seconds); }

    // Executed only on ComplexFloats, which are cache-line aligned: every vector
    // kernel the library has may be chosen.
    static constexpr size_t planningOffset = 0;
};

/** The FFTW plans of one size: complex FFTs of N points (for the double precision, a
    point is one stereo frame: right lane = real part, left lane = imaginary part). */
template <typename Precision>
struct PlanSetOf
{
    typename Precision::Plan forward = nullptr;
    typename Precision::Plan backward = nullptr;
    bool measured = false; // chosen by timing candidates rather than by estimate
};

using PlanSet = PlanSetOf<DoublePrecision>;

/** The longest a measuring planner may take for one plan, in seconds. */
constexpr double measuringTimeLimit = 0.2;

/** Process-wide plans of one precision, one set per size, built on first request under
    one lock: FFTW's planner (plan creation and destruction) must never run on two
    threads at once, while executing a finished plan on new arrays is safe from any
    thread. Each precision is a library of its own, with a planner of its own. */
template <typename Precision>
class PlanCacheOf
{
public:
    using Set = PlanSetOf<Precision>;

    static PlanCacheOf& get()
    {
        static PlanCacheOf cache;
        return cache;
    }

    /** The plans of a size: estimated ones when nothing better exists yet, or measured
        ones when asked for. Measured plans replace estimated ones for the transforms made
        from then on; the estimated ones stay valid for the transforms that use them. */
    const Set& plansFor (int log2Size, bool measured)
    {
        const std::lock_guard<std::mutex> guard (plannerLock);
        auto& slot = sets[(size_t) log2Size];

        if (slot == nullptr || (measured && ! slot->measured))
        {
            auto built = build (1 << log2Size, measured);

            if (slot != nullptr)
                superseded.push_back (std::move (slot));

            slot = std::move (built);
            latest[(size_t) log2Size].store (slot.get(), std::memory_order_release);
        }

        return *slot;
    }

    /** The best plans of a size so far (any thread, no lock): a transform runs on
        these, so that one made on estimated plans runs on measured ones as soon as the
        process has them. Plans that are superseded stay valid until shutdown. */
    const Set* latestFor (int log2Size) const noexcept
    {
        return latest[(size_t) log2Size].load (std::memory_order_acquire);
    }

    bool hasMeasured (int log2Size)
    {
        const std::lock_guard<std::mutex> guard (plannerLock);
        const auto& slot = sets[(size_t) log2Size];
        return slot != nullptr && slot->measured;
    }

    /** A size's plans are measured at most once, and then never replaced. */
    int measuredCount()
    {
        const std::lock_guard<std::mutex> guard (plannerLock);
        return (int) std::count_if (sets.begin(), sets.end(), [] (const auto& set) { return set != nullptr && set->measured; });
    }

private:
    PlanCacheOf() = default;

    ~PlanCacheOf()
    {
        const std::lock_guard<std::mutex> guard (plannerLock);

        const auto destroy = [] (std::unique_ptr<Set>& s)
        {
            if (s != nullptr)
            {
                Precision::destroy (s->forward);
                Precision::destroy (s->backward);
            }
        };

        for (auto& s : sets)
            destroy (s);

        for (auto& s : superseded)
            destroy (s);
    }

    static std::unique_ptr<Set> build (int n, bool measured)
    {
        // FFTW_ESTIMATE plans in microseconds and leaves the arrays alone: the form for
        // a size first used where no time may be spent. FFTW_MEASURE times candidate
        // plans on these scratch arrays (it overwrites them), within a time limit per
        // plan: the form for sizes prepared ahead, off the real-time thread. The arrays
        // have the alignment of those the plans will run on. Out-of-place plans only:
        // FFTW's in-place ones are markedly slower at these sizes.
        using Complex = typename Precision::Complex;
        const size_t bytes = sizeof (Complex) * (size_t) n + 64;
        auto* raw1 = static_cast<char*> (std::aligned_alloc (64, roundUpTo64 (bytes)));
        auto* raw2 = static_cast<char*> (std::aligned_alloc (64, roundUpTo64 (bytes)));
        auto* a = reinterpret_cast<Complex*> (raw1 + Precision::planningOffset);
        auto* b = reinterpret_cast<Complex*> (raw2 + Precision::planningOffset);

        auto set = std::make_unique<Set>();
        const unsigned flags = measured ? FFTW_MEASURE : FFTW_ESTIMATE;
        Precision::setTimeLimit (measured ? measuringTimeLimit : FFTW_NO_TIMELIMIT);
        set->forward = Precision::plan (n, a, b, FFTW_FORWARD, flags);
        set->backward = Precision::plan (n, a, b, FFTW_BACKWARD, flags);
        set->measured = measured;

        std::free (raw1);
        std::free (raw2);
        return set;
    }

    std::mutex plannerLock;
    std::array<std::unique_ptr<Set>, FFTWrapper::maxLog2Size + 1> sets;
    std::array<std::atomic<const Set*>, FFTWrapper::maxLog2Size + 1> latest {};
    std::vector<std::unique_ptr<Set>> superseded;
};

using PlanCache = PlanCacheOf<DoublePrecision>;
using SinglePlanCache = PlanCacheOf<SinglePrecision>;

inline fftw_complex* asComplex (const StereoFrame* p) noexcept
{
    // Out-of-place complex plans leave their input unchanged.
    return reinterpret_cast<fftw_complex*> (const_cast<StereoFrame*> (p));
}

//==============================================================================
/** Two real transforms of N frames through one complex FFT of N points.

    With z[n] = r[n] + i l[n] (r the right lane, l the left) and Z its FFT, the channel
    spectra are R[k] = (Z[k] + conj Z[N-k]) / 2 and L[k] = (Z[k] - conj Z[N-k]) / 2i.
    In frame form (lane 0 real part of Z, lane 1 imaginary part):
        entry k       = (Z[k] + Z[N-k]) / 2                      (Re R, Re L)
        entry N/2 + k = swap (Z[k] - Z[N-k]) * (-1/2, +1/2)      (-Im R, -Im L)
    and back (the join): Z[k] = P + s, Z[N-k] = P - s, with P entry k, Q entry N/2 + k and
    s = swap (Q) * (1, -1). The indices k, N-k, N/2-k and N/2+k map onto each other, so
    both passes go four entries at a time.

    The complex spectrum lives in a work buffer of the transform, so that FFTW runs out
    of place on both sides and the caller's arrays may be the same.
*/
class ComplexPairTransform final : public FFTRealFixLenInterface
{
public:
    explicit ComplexPairTransform (int log2Size)
        : n (1 << log2Size), log2n (log2Size), scale (frame::splat (1.0 / (double) (1 << log2Size))),
          storage (static_cast<double*> (std::aligned_alloc (64, roundUpTo64 (sizeof (StereoFrame) * (size_t) (1 << log2Size))))),
          work (reinterpret_cast<StereoFrame*> (storage.get()))
    {
        if (storage == nullptr)
            throw std::bad_alloc();
    }

    void do_fft (StereoFrame* spectrum, const StereoFrame* time) noexcept override
    {
        fftw_execute_dft (plans().forward, asComplex (time), asComplex (work));
        split (work, spectrum);
    }

    void do_ifft (const StereoFrame* spectrum, StereoFrame* time) noexcept override
    {
        join (spectrum, work);
        fftw_execute_dft (plans().backward, asComplex (work), asComplex (time));
    }

    void rescale (StereoFrame* data) noexcept override
    {
        for (int i = 0; i < n; ++i)
            data[i] = frame::mul (data[i], scale);
    }

private:
    /** Complex spectrum of the pair -> the two real spectra. */
    void split (const StereoFrame* z, StereoFrame* e) const noexcept
    {
        e[0] = z[0];

        if (n < 4)
        {
            e[1] = z[1];
            return;
        }

        const int half = n / 2, quarter = n / 4;
        const StereoFrame halfGain = frame::splat (0.5);
        const StereoFrame imagGain = frame::make (0.5, -0.5);
        e[half] = z[half];

        for (int k = 1; k < quarter; ++k)
        {
            const StereoFrame a = z[k], b = z[n - k], c = z[half - k], d = z[half + k];
            e[k] = frame::mul (frame::add (a, b), halfGain);
            e[half + k] = frame::mul (frame::swap (frame::sub (a, b)), imagGain);
            e[half - k] = frame::mul (frame::add (c, d), halfGain);
            e[n - k] = frame::mul (frame::swap (frame::sub (c, d)), imagGain);
        }

        const StereoFrame a = z[quarter], b = z[half + quarter];
        e[quarter] = frame::mul (frame::add (a, b), halfGain);
        e[half + quarter] = frame::mul (frame::swap (frame::sub (a, b)), imagGain);
    }

    /** The two real spectra -> the complex spectrum of the pair. */
    void join (const StereoFrame* e, StereoFrame* z) const noexcept
    {
        z[0] = e[0];

        if (n < 4)
        {
            z[1] = e[1];
            return;
        }

        const int half = n / 2, quarter = n / 4;
        const StereoFrame imagSign = frame::make (-1.0, 1.0);
        z[half] = e[half];

        for (int k = 1; k < quarter; ++k)
        {
            const StereoFrame p = e[k], q = e[half + k], p2 = e[half - k], q2 = e[n - k];
            const StereoFrame s = frame::mul (frame::swap (q), imagSign);
            const StereoFrame s2 = frame::mul (frame::swap (q2), imagSign);
            z[k] = frame::add (p, s);
            z[n - k] = frame::sub (p, s);
            z[half - k] = frame::add (p2, s2);
            z[half + k] = frame::sub (p2, s2);
        }

        const StereoFrame p = e[quarter], q = e[half + quarter];
        const StereoFrame s = frame::mul (frame::swap (q), imagSign);
        z[quarter] = frame::add (p, s);
        z[half + quarter] = frame::sub (p, s);
    }

    /** The process's best plans of the size (built before the transform). */
    const PlanSet& plans() const noexcept { return *PlanCache::get().latestFor (log2n); }

    const int n, log2n;
    const StereoFrame scale;

    // Cache-line aligned: FFTW runs measurably faster on it than on 16-byte alignment.
    struct Free { void operator() (double* p) const noexcept { std::free (p); } };
    const std::unique_ptr<double, Free> storage;
    StereoFrame* const work;
};

/** Makes sure the process has plans of a size (measured ones when asked), and the
    transform of that size in its slot, which runs on the best plans there are. */
void buildTransform (std::unique_ptr<FFTRealFixLenInterface>& slot, int log2Size, bool measured)
{
    PlanCache::get().plansFor (log2Size, measured);

    if (slot == nullptr)
        slot = std::make_unique<ComplexPairTransform> (log2Size);
}

//==============================================================================
/** Owns the process-wide instance; on the framework's shutdown list. */
struct SharedInstanceHolder final : public juce::DeletedAtShutdown
{
    ~SharedInstanceHolder() override;
    std::unique_ptr<FFTWrapper> wrapper { new FFTWrapper() };
};

std::atomic<FFTWrapper*> sharedInstance { nullptr };

juce::CriticalSection& sharedInstanceLock()
{
    static auto& lock = makeProcessWide<juce::CriticalSection>();
    return lock;
}

SharedInstanceHolder::~SharedInstanceHolder()
{
    const juce::ScopedLock sl (sharedInstanceLock());
    sharedInstance.store (nullptr, std::memory_order_release);
}
} // namespace

//==============================================================================
FFTWrapper::FFTWrapper() = default;
FFTWrapper::~FFTWrapper() = default;

FFTWrapper* FFTWrapper::getInstance()
{
    if (auto* existing = sharedInstance.load (std::memory_order_acquire))
        return existing;

    const juce::ScopedLock sl (sharedInstanceLock());

    if (auto* existing = sharedInstance.load (std::memory_order_relaxed))
        return existing;

    auto* holder = new SharedInstanceHolder();
    sharedInstance.store (holder->wrapper.get(), std::memory_order_release);
    return holder->wrapper.get();
}

bool FFTWrapper::prepare (int log2Size)
{
    // Prepared sizes run on plans FFTW's planner chose by measuring (which may take a
    // few hundred milliseconds the first time a size is prepared in the process, so
    // never on a real-time thread); a transform first built on use runs on estimated
    // ones until its size is prepared.
    return buildSize (log2Size, true);
}

bool FFTWrapper::prepareWithoutMeasuring (int log2Size)
{
    return buildSize (log2Size, false);
}

bool FFTWrapper::buildSize (int log2Size, bool measured)
{
    if (! isSupportedLog2Size (log2Size))
        return false;

    buildTransform (transforms[(size_t) (log2Size - 1)], log2Size, measured);
    return true;
}

bool FFTWrapper::hasMeasuredPlans (int log2Size)
{
    return isSupportedLog2Size (log2Size) && PlanCache::get().hasMeasured (log2Size);
}

int FFTWrapper::getMeasuredSizeCount()
{
    return PlanCache::get().measuredCount();
}

bool FFTWrapper::isPrepared (int log2Size) const noexcept
{
    return isSupportedLog2Size (log2Size) && transforms[(size_t) (log2Size - 1)] != nullptr;
}

FFTRealFixLenInterface* FFTWrapper::getTransform (int log2Size) noexcept
{
    if (! isSupportedLog2Size (log2Size))
        return nullptr;

    auto* t = transforms[(size_t) (log2Size - 1)].get();

    if (t == nullptr)
    {
        // First use of an unprepared size: build it now (allocates once).
        try
        {
            buildTransform (transforms[(size_t) (log2Size - 1)], log2Size, false);
        }
        catch (...)
        {
            return nullptr;
        }

        t = transforms[(size_t) (log2Size - 1)].get();
    }

    return t;
}

bool FFTWrapper::forward (StereoFrame* spectrum, const StereoFrame* time, int log2Size) noexcept
{
    auto* t = getTransform (log2Size);

    if (t == nullptr || spectrum == nullptr || time == nullptr)
        return false;

    t->do_fft (spectrum, time);
    return true;
}

bool FFTWrapper::inverse (const StereoFrame* spectrum, StereoFrame* time, int log2Size) noexcept
{
    auto* t = getTransform (log2Size);

    if (t == nullptr || spectrum == nullptr || time == nullptr)
        return false;

    t->do_ifft (spectrum, time);
    return true;
}

bool FFTWrapper::rescale (StereoFrame* data, int log2Size) noexcept
{
    auto* t = getTransform (log2Size);

    if (t == nullptr || data == nullptr)
        return false;

    t->rescale (data);
    return true;
}

namespace
{
bool holdsExactly (const SSE2Buffer& b, int log2Size) noexcept
{
    return FFTWrapper::isSupportedLog2Size (log2Size) && b.size == (1 << log2Size);
}
} // namespace

bool FFTWrapper::forward (SSE2Buffer& spectrum, const SSE2Buffer& time, int log2Size) noexcept
{
    return holdsExactly (spectrum, log2Size) && holdsExactly (time, log2Size)
        && forward (spectrum.frames, time.frames, log2Size);
}

bool FFTWrapper::inverse (const SSE2Buffer& spectrum, SSE2Buffer& time, int log2Size) noexcept
{
    return holdsExactly (spectrum, log2Size) && holdsExactly (time, log2Size)
        && inverse (spectrum.frames, time.frames, log2Size);
}

bool FFTWrapper::rescale (SSE2Buffer& data, int log2Size) noexcept
{
    return holdsExactly (data, log2Size) && rescale (data.frames, log2Size);
}

//==============================================================================
void ComplexFloats::setSize (int numValues)
{
    if (numValues == size)
        return;

    storage.reset (numValues > 0 ? static_cast<float*> (std::aligned_alloc (64, roundUpTo64 (2 * sizeof (float) * (size_t) numValues)))
                                 : nullptr);

    if (numValues > 0 && storage == nullptr)
        throw std::bad_alloc();

    size = numValues;

    if (size > 0)
        std::fill (storage.get(), storage.get() + 2 * size, 0.0f);
}

//==============================================================================
bool SingleFFT::prepare (int log2Size)
{
    return build (log2Size, true);
}

bool SingleFFT::prepareWithoutMeasuring (int log2Size)
{
    return build (log2Size, false);
}

bool SingleFFT::build (int log2Size, bool measured)
{
    if (! FFTWrapper::isSupportedLog2Size (log2Size))
        return false;

    SinglePlanCache::get().plansFor (log2Size, measured);
    log2n = log2Size;
    return true;
}

bool SingleFFT::hasMeasuredPlans (int log2Size)
{
    return FFTWrapper::isSupportedLog2Size (log2Size) && SinglePlanCache::get().hasMeasured (log2Size);
}

int SingleFFT::getMeasuredSizeCount()
{
    return SinglePlanCache::get().measuredCount();
}

void SingleFFT::forward (const ComplexFloats& in, ComplexFloats& out) const noexcept
{
    if (const auto* plans = SinglePlanCache::get().latestFor (log2n); plans != nullptr && in.getSize() == (1 << log2n) && out.getSize() == in.getSize())
        fftwf_execute_dft (plans->forward, reinterpret_cast<fftwf_complex*> (const_cast<float*> (in.data())), reinterpret_cast<fftwf_complex*> (out.data()));
}

void SingleFFT::inverse (const ComplexFloats& in, ComplexFloats& out) const noexcept
{
    if (const auto* plans = SinglePlanCache::get().latestFor (log2n); plans != nullptr && in.getSize() == (1 << log2n) && out.getSize() == in.getSize())
        fftwf_execute_dft (plans->backward, reinterpret_cast<fftwf_complex*> (const_cast<float*> (in.data())), reinterpret_cast<fftwf_complex*> (out.data()));
}
