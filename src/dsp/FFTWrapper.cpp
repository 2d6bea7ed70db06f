#include "dsp/FFTWrapper.h"

#include "core/ProcessWide.h"
#include "dsp/ComplexFFT.h"
#include "dsp/FFTPlans.h"

#include <atomic>

namespace
{
inline const double* asDoubles (const StereoFrame* p) noexcept { return reinterpret_cast<const double*> (p); }
inline double* asDoubles (StereoFrame* p) noexcept { return reinterpret_cast<double*> (p); }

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
    ComplexPairTransform (int log2Size, const FFTPlans::Pair& p)
        : n (1 << log2Size), scale (frame::splat (1.0 / (double) (1 << log2Size))), plans (p),
          storage (1 << log2Size), work (reinterpret_cast<StereoFrame*> (storage.data()))
    {
    }

    void do_fft (StereoFrame* spectrum, const StereoFrame* time) noexcept override
    {
        FFTPlans::run (plans.forward, asDoubles (time), asDoubles (work));
        split (work, spectrum);
    }

    void do_ifft (const StereoFrame* spectrum, StereoFrame* time) noexcept override
    {
        join (spectrum, work);
        FFTPlans::run (plans.backward, asDoubles (work), asDoubles (time));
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

    const int n;
    const StereoFrame scale;
    const FFTPlans::Pair& plans;

    // Cache-line aligned: FFTW runs measurably faster on it than on 16-byte alignment.
    ComplexBuffer storage;
    StereoFrame* const work;
};

/** The transform of a size in its slot, on the process's plans of the size (false where
    FFTW fails to plan). */
bool buildTransform (std::unique_ptr<FFTRealFixLenInterface>& slot, int log2Size)
{
    if (slot != nullptr)
        return true;

    const auto* plans = FFTPlans::get (log2Size);

    if (plans == nullptr)
        return false;

    slot = std::make_unique<ComplexPairTransform> (log2Size, *plans);
    return true;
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
    return isSupportedLog2Size (log2Size) && buildTransform (transforms[(size_t) (log2Size - 1)], log2Size);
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
            buildTransform (transforms[(size_t) (log2Size - 1)], log2Size);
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
