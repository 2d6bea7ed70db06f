#include "dsp/SpectralTransformer.h"
#include "params/ParameterWriteFollower.h"
#include "dsp/VectorPath.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include <semaphore.h>

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

namespace
{
std::atomic<int> workerDelayMs { 0 };
std::atomic<int> workerStallMs { 0 };
std::atomic<int> buildDelayMs { 0 };

constexpr int numJobSlots = 4;

enum JobState : int
{
    jobFree,
    jobQueued,
    jobRunning,
    jobDone,
    jobAbandoned // a worker still runs it, but the audio thread has computed it itself
};

size_t bytesOf (const SSE2Buffer& b) noexcept
{
    return sizeof (StereoFrame) * (size_t) b.capacity;
}

void sizeAndClear (SSE2Buffer& b, int frames)
{
    b.setSize (frames);
    b.clear();
}

/** The taper of the kernel: flat over the middle three quarters, a raised cosine over
    the outer eighths, 0 beyond |t| = halfLength. Flat where the responses of wide bands
    live, so they pass at their exact gain, and as far out as the slow responses of
    narrow bands reach; tapered only at the ends. */
double kernelWindow (int t, int halfLength) noexcept
{
    const double u = std::abs ((double) t) / (halfLength + 1);
    constexpr double flat = 0.75;

    if (u <= flat)
        return 1.0;

    return 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (u - flat) / (1.0 - flat)));
}

/** A finite kernel smooths the response: a notch, whose magnitude has a corner at its
    zero, comes out shallow. Where the wanted response (real, even; entries 0 .. m/2 of
    response) has an isolated zero that the windowed kernel (its impulse response in
    windowed, m frames, not yet transformed) fills in, a smooth bump, narrow enough to
    stay local yet wide enough for the kernel to render it, is taken from the wanted
    response so that the kernel's response reaches the zero again. The amplitude then
    dips a little below zero around the zero, where it is far down anyway. */
void deepenZeros (SSE2Buffer& response, SSE2Buffer& windowed, int halfLength, int designOrder, FFTWrapper& fft)
{
    const int m = 1 << designOrder, half = m / 2;
    const double sigma = 2.0 * m / (2 * halfLength + 1); // bins: twice the kernel's resolution
    const int reach = (int) (4.0 * sigma);

    fft.forward (windowed.frames, windowed.frames, designOrder);

    // |wanted| at bins -reach .. half + reach (the response is even and periodic), and
    // its largest value over the 2 reach + 1 bins around each bin 0 .. half, taken in
    // one pass by blocks of that width: the largest value from each block's start and
    // the largest to each block's end.
    const int width = 2 * reach + 1, count = half + 1 + 2 * reach;
    std::vector<double> magnitude ((size_t) count), fromStart ((size_t) count), toEnd ((size_t) count);

    for (int lane = 0; lane < 2; ++lane)
    {
        auto wanted = [&] (int k) { return frame::lane (response.frames[std::abs (k) > half ? m - std::abs (k) : std::abs (k)], lane); };

        for (int i = 0; i < count; ++i)
            magnitude[(size_t) i] = std::abs (wanted (i - reach));

        for (int i = 0; i < count; ++i)
            fromStart[(size_t) i] = i % width == 0 ? magnitude[(size_t) i] : std::max (fromStart[(size_t) i - 1], magnitude[(size_t) i]);

        for (int i = count; --i >= 0;)
            toEnd[(size_t) i] = i % width == width - 1 || i == count - 1 ? magnitude[(size_t) i]
                                                                          : std::max (toEnd[(size_t) i + 1], magnitude[(size_t) i]);

        // Bins k - reach .. k + reach are entries k .. k + width - 1.
        auto largestAround = [&] (int k) { return std::max (toEnd[(size_t) k], fromStart[(size_t) (k + width - 1)]); };

        struct Zero { double bin, depth; };
        Zero zeros[16];
        int numZeros = 0;

        for (int k = 0; k <= half && numZeros < 16; ++k)
        {
            const double a = std::abs (wanted (k - 1)), v = std::abs (wanted (k)), c = std::abs (wanted (k + 1));

            if (v > a || v > c || a + c <= 0.0)
                continue;

            const double around = largestAround (k);

            // An isolated deep minimum: a magnitude with a corner (a zero between the
            // bins, where |T| falls linearly from both sides).
            if (v > 0.05 * around)
                continue;

            const double x = k == 0 ? 0.0 : juce::jlimit (-0.5, 0.5, (a - c) / (a + c));
            const auto achievedAt = [&] (int j) { return frame::lane (windowed.frames[std::abs (j) > half ? m - std::abs (j) : std::abs (j)], lane); };
            const double ym = achievedAt (k - 1), y0 = achievedAt (k), yp = achievedAt (k + 1);
            const double achieved = y0 + 0.5 * x * (yp - ym) + 0.5 * x * x * (yp - 2.0 * y0 + ym);

            if (std::abs (achieved) > 1.0e-6)
                zeros[numZeros++] = { k + x, achieved };
        }

        for (int z = 0; z < numZeros; ++z)
        {
            for (int k = 0; k <= half; ++k)
            {
                double bump = 0.0;

                for (int centre : { zeros[z].bin, -zeros[z].bin })
                {
                    const double d = (k - centre) / sigma;
                    bump += d * d < 60.0 ? std::exp (-0.5 * d * d) : 0.0;
                }

                if (zeros[z].bin == 0.0)
                    bump *= 0.5;

                if (bump == 0.0)
                    continue;

                const double l = frame::left (response.frames[k]), r = frame::right (response.frames[k]);
                const double change = zeros[z].depth * bump;
                response.frames[k] = lane == 1 ? frame::make (l - change, r) : frame::make (l, r - change);
            }
        }
    }
}

/** The zero-phase impulse response of a response on the design grid (entries 0 .. m/2
    of a real, even response, m = 2^designOrder), windowed to halfLength taps either
    side of tap 0 (tap t at t mod m, the rest zero). */
void windowImpulseResponse (const SSE2Buffer& response, SSE2Buffer& windowed, int halfLength, int designOrder, FFTWrapper& fft)
{
    const int m = 1 << designOrder;
    fft.inverse (response.frames, windowed.frames, designOrder);
    fft.rescale (windowed.frames, designOrder);

    for (int t = halfLength + 1; t < m - halfLength; ++t)
        windowed.frames[t] = frame::zero();

    for (int t = -halfLength; t <= halfLength; ++t)
    {
        auto& f = windowed.frames[(t + m) & (m - 1)];
        f = frame::mul (f, frame::splat (kernelWindow (t, halfLength)));
    }
}

/** The taps of a kernel for a wanted response on the design grid, into windowed (m
    frames, as windowImpulseResponse places them): windowed, with the isolated zeros
    the window would fill in deepened. The response is changed on the way. */
void designTaps (SSE2Buffer& response, SSE2Buffer& windowed, int halfLength, int designOrder, FFTWrapper& fft)
{
    windowImpulseResponse (response, windowed, halfLength, designOrder, fft);
    deepenZeros (response, windowed, halfLength, designOrder, fft);
    windowImpulseResponse (response, windowed, halfLength, designOrder, fft);
}

/** Taps either side of the centre that a kernel of an FFT of 2^order frames has: hop
    + 1 taps in all, so that a block's result is free of wrap-around. */
int halfLengthFor (int order) noexcept
{
    return (1 << order) / 4;
}

/** The grid on which kernels are designed: twice as fine as the FFT. */
int designOrderFor (int order) noexcept
{
    return juce::jmin (order + 1, FFTWrapper::maxLog2Size);
}

std::atomic<juce::int64> kernelsDesigned { 0 }, enginesBuilt { 0 };
} // namespace

//==============================================================================
/** The frequency-domain kernel of one FFT size, 1/N folded in, for the pair's packed
    spectrum Z[k] = R[k] + i L[k] (one complex FFT of the frames, right lane the real
    part): the filtered spectrum is Z'[k] = same[k] Z[k] + mirror[k] conj Z[N - k].
    Entries are complex numbers in single precision, as the transforms they multiply
    (designed in double precision, rounded once). mirror is there
    only when the channels are filtered differently (left and right gains that differ,
    or mid and side gains that differ); otherwise both channels share one kernel and
    the pair's spectrum is filtered as it stands. */
struct SpectralTransformer::Kernel
{
    int order = 0;
    ComplexFloats same, mirror;
    bool hasMirror = false;

    /** A kernel an offline block designed is taken from the transformer's call after
        that block's, as a builder's kernel is in real time; the call of the block takes
        the held kernel (see setSource). 0 for every other kernel. */
    juce::int64 firstCall = 0;

    /** A copy of its own, so that no kernel is owned by two slots (each slot frees only
        what no one else shares). */
    std::shared_ptr<Kernel> copy() const
    {
        auto c = std::make_shared<Kernel>();
        c->order = order;
        c->hasMirror = hasMirror;
        c->firstCall = firstCall;

        for (auto [from, to] : { std::pair { &same, &c->same }, std::pair { &mirror, &c->mirror } })
        {
            to->setSize (from->getSize());

            if (from->getSize() > 0)
                std::memcpy (to->data(), from->data(), from->getBytes());
        }

        return c;
    }
};

/** The kernel the transformer's call number `call` takes, pinned for one job: the newest,
    or the held one while the newest waits for its first call. */
class SpectralTransformer::KernelForCall
{
public:
    KernelForCall (const SpectralTransformer& t, juce::int64 call) noexcept
        : newest (t.kernels.pin()), held (t.heldKernels.pin()),
          kernel (newest && newest->firstCall > call ? held.get() : newest.get())
    {
    }

    const Kernel* get() const noexcept { return kernel; }

private:
    const HandOverSlot<Kernel>::Pin newest, held;
    const Kernel* const kernel;
};

namespace
{
/** Entry k (0 .. N - 1) of the complex spectrum whose real-spectrum layout (entries 0
    .. N/2 the real parts, N/2 + k the negated imaginary parts) one lane of e holds. */
inline StereoFrame complexBin (const SSE2Buffer& e, int lane, int k, int n) noexcept
{
    const int half = n / 2;

    if (k == 0 || k == half)
        return frame::make (0.0, frame::lane (e.frames[k], lane));

    if (k < half)
        return frame::make (-frame::lane (e.frames[half + k], lane), frame::lane (e.frames[k], lane));

    return frame::make (frame::lane (e.frames[half + n - k], lane), frame::lane (e.frames[n - k], lane));
}

/** i z. */
inline StereoFrame timesI (StereoFrame z) noexcept { return frame::mul (frame::swap (z), frame::make (1.0, -1.0)); }

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace avx2path
{
/** The loops of a job, eight floats at a time; each returns how many values it did. */
int narrow (const double* from, float* to, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        const __m128 low = _mm256_cvtpd_ps (_mm256_loadu_pd (from + i));
        const __m128 high = _mm256_cvtpd_ps (_mm256_loadu_pd (from + i + 4));
        _mm256_storeu_ps (to + i, _mm256_set_m128 (high, low));
    }

    return i;
}

int widen (const float* from, double* to, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
    {
        const __m256 v = _mm256_loadu_ps (from + i);
        _mm256_storeu_pd (to + i, _mm256_cvtps_pd (_mm256_castps256_ps128 (v)));
        _mm256_storeu_pd (to + i + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)));
    }

    return i;
}

/** The products of four pairs of complex values: (ar br - ai bi, ai br + ar bi). */
inline __m256 times (__m256 a, __m256 b) noexcept
{
    return _mm256_fmaddsub_ps (a, _mm256_moveldup_ps (b), _mm256_mul_ps (_mm256_permute_ps (a, 0xb1), _mm256_movehdup_ps (b)));
}

inline __m256 conjugated (__m256 a) noexcept
{
    return _mm256_xor_ps (a, _mm256_set_ps (-0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f));
}

/** Four complex values in reverse order. */
inline __m256 reversed (__m256 a) noexcept
{
    return _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (a), 0x1b));
}

/** s *= p on interleaved complex values (count floats). */
int multiply (float* s, const float* p, int count) noexcept
{
    int i = 0;

    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (s + i, times (_mm256_loadu_ps (s + i), _mm256_loadu_ps (p + i)));

    return i;
}

/** s[k] = p[k] s[k] + q[k] conj s[n - k] for the bins k = 1 .. n/2 - 1 and their
    mirrors, four of each at a time from k = 1; returns the first k not done. */
int multiplyWithMirror (float* s, const float* p, const float* q, int n) noexcept
{
    int k = 1;

    for (; k + 4 <= n / 2; k += 4)
    {
        const int m = n - k - 3; // the mirrors of k .. k + 3, from the last
        const __m256 a = _mm256_loadu_ps (s + 2 * k), b = reversed (_mm256_loadu_ps (s + 2 * m));
        const __m256 atK = _mm256_add_ps (times (a, _mm256_loadu_ps (p + 2 * k)), times (conjugated (b), _mm256_loadu_ps (q + 2 * k)));
        const __m256 atM = _mm256_add_ps (times (b, reversed (_mm256_loadu_ps (p + 2 * m))),
                                          times (conjugated (a), reversed (_mm256_loadu_ps (q + 2 * m))));
        _mm256_storeu_ps (s + 2 * k, atK);
        _mm256_storeu_ps (s + 2 * m, reversed (atM));
    }

    return k;
}
} // namespace avx2path

ORBALINDE_END_AVX2_FUNCTIONS
#endif

/** Whether the job loops take their AVX2 form. */
inline bool jobsTakeAvx2() noexcept
{
#if ORBALINDE_AVX2_KERNELS
    return vectorpath::getPath() == vectorpath::Path::avx2Fma;
#else
    return false;
#endif
}

/** Doubles to floats (the job's input) or floats to doubles (its output). */
template <typename From, typename To>
void convertValues (const From* from, To* to, int count) noexcept
{
    int i = 0;

#if ORBALINDE_AVX2_KERNELS
    if (jobsTakeAvx2())
    {
        if constexpr (std::is_same_v<From, double>)
            i = avx2path::narrow (from, to, count);
        else
            i = avx2path::widen (from, to, count);
    }
#endif

    for (; i < count; ++i)
        to[i] = (To) from[i];
}
} // namespace

/** Computes jobs: its own FFT and work buffers, so each thread needs one. */
class SpectralTransformer::Executor
{
public:
    void prepare (int newOrder, bool measurePlans)
    {
        order = newOrder;

        if (measurePlans)
            fft.prepare (order);
        else
            fft.prepareWithoutMeasuring (order);

        packed.setSize (1 << order);
        packedSpectrum.setSize (1 << order);
    }

    size_t getBytes() const noexcept { return packed.getBytes() + packedSpectrum.getBytes(); }

    void render (const SSE2Buffer& input, StereoFrame* output, const Kernel* kernel) noexcept
    {
        render (input.frames, 1 << order, nullptr, output, kernel);
    }

    /** The N input frames are first[0 .. firstCount - 1], then second (the two runs of
        a ring, read where they lie). */
    void render (const StereoFrame* first, int firstCount, const StereoFrame* second, StereoFrame* output,
                 const Kernel* kernel) noexcept
    {
        // Also on the audio thread, when it computes a job itself.
        const juce::ScopedNoDenormals noDenormals;
        const int n = 1 << order;
        const int hop = n / 2;

        if (kernel == nullptr || kernel->order != order)
        {
            // A flat kernel is a delay of hop / 2: the valid frames are the input's.
            for (int i = 0; i < hop; ++i)
            {
                const int at = hop / 2 + i;
                output[i] = at < firstCount ? first[at] : second[at - firstCount];
            }

            return;
        }

        // Both channels in one complex FFT (a frame read as one complex number, right
        // lane the real part), filtered in that packed form, and back.
        float* z = packed.data();

        convertValues (reinterpret_cast<const double*> (first), z, 2 * firstCount);
        convertValues (reinterpret_cast<const double*> (second), z + 2 * firstCount, 2 * (n - firstCount));

        fft.forward (packed, packedSpectrum);
        multiply (packedSpectrum.data(), *kernel, n);
        fft.inverse (packedSpectrum, packed);

        convertValues (packed.data() + 2 * hop, reinterpret_cast<double*> (output), 2 * hop);
    }

private:
    /** Z'[k] = same[k] Z[k] (+ mirror[k] conj Z[N - k]), in place on interleaved
        complex values: bins k and N - k are done together. */
    static void multiply (float* s, const Kernel& kernel, int n) noexcept
    {
        const float* p = kernel.same.data();

        if (! kernel.hasMirror)
        {
            int i = 0;

#if ORBALINDE_AVX2_KERNELS
            if (jobsTakeAvx2())
                i = avx2path::multiply (s, p, 2 * n);
#endif

            // One product per bin, written out so that it vectorises.
            for (; i < 2 * n; i += 2)
            {
                const float ar = s[i], ai = s[i + 1], br = p[i], bi = p[i + 1];
                s[i] = ar * br - ai * bi;
                s[i + 1] = ar * bi + ai * br;
            }

            return;
        }

        const float* q = kernel.mirror.data();
        const int half = n / 2;

        // same[k] a + mirror[k] conj b, a and b the values at k and at N - k.
        const auto filtered = [p, q] (int k, float ar, float ai, float br, float bi, float* into) noexcept
        {
            const float pr = p[2 * k], pi = p[2 * k + 1], qr = q[2 * k], qi = q[2 * k + 1];
            into[0] = ar * pr - ai * pi + br * qr + bi * qi;
            into[1] = ar * pi + ai * pr + br * qi - bi * qr;
        };

        for (int k : { 0, half })
            filtered (k, s[2 * k], s[2 * k + 1], s[2 * k], s[2 * k + 1], s + 2 * k);

        int k = 1;

#if ORBALINDE_AVX2_KERNELS
        if (jobsTakeAvx2())
            k = avx2path::multiplyWithMirror (s, p, q, n);
#endif

        for (; k < half; ++k)
        {
            const int m = n - k;
            const float ar = s[2 * k], ai = s[2 * k + 1], br = s[2 * m], bi = s[2 * m + 1];
            filtered (k, ar, ai, br, bi, s + 2 * k);
            filtered (m, br, bi, ar, ai, s + 2 * m);
        }
    }

    int order = 0;
    SingleFFT fft;
    ComplexFloats packed, packedSpectrum;
};

/** One hop's work: written by the audio thread while free, computed by whoever
    claims it (queued to running), read back by the audio thread once done. */
struct SpectralTransformer::Job
{
    SSE2Buffer input;  // N frames, oldest first
    SSE2Buffer output; // the hop valid frames
    Executor executor; // the worker's that claims it
    std::atomic<int> state { jobFree };
    std::atomic<juce::int64> id { -1 };
    std::atomic<juce::int64> call { 0 }; // the transformer's call that handed it over
};

//==============================================================================
/** The running configuration: rings, job slots and the audio thread's executor.
    Built whole on the configuration thread; used by one audio thread, and by the
    pool's workers while it is enlisted there. An engine whose jobs are small computes
    each one on the audio thread at its hop boundary (no worker, no job slots). */
struct SpectralTransformer::Engine
{
    Engine (SpectralTransformer& t, int o, int l, bool computeOnCaller, bool measurePlans);

    void handOver (juce::int64 job) noexcept;
    void collectNext() noexcept;
    void clear() noexcept;
    void process (StereoFrame* frames, StereoFrame* dry, int numFrames) noexcept;
    size_t getBytes() const noexcept;

    /** Any thread: takes the oldest queued job, or answers nullptr. */
    Job* claimOldestQueued() noexcept;

    /** Any thread: whether a job waits for a worker. */
    bool hasQueuedJob() const noexcept
    {
        return std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.state.load() == jobQueued; });
    }

    /** Computes a claimed job into its slot and marks it done (or frees a slot whose
        job the audio thread has computed in the meantime). */
    void computeClaimed (Job& job, Executor& executor) noexcept;

    SpectralTransformer& owner;
    const int order, n, hop, latency;
    const bool jobsOnCaller;
    SSE2Buffer inputRing;    // power of two >= latency + hop, by stream frame number
    SSE2Buffer outputRing;   // two hops, job j's frames in hop j mod 2, by filtered frame number + hop / 2
    SSE2Buffer callerInput;  // a job computed at once, its slot still held by a worker
    SSE2Buffer callerOutput; // a job the audio thread computes beside a worker
    std::array<Job, numJobSlots> jobs;
    std::array<SSE2Buffer, numJobSlots> computedHere; // results kept beside held slots
    std::array<juce::int64, numJobSlots> computedHereId; // which job computedHere holds (-1: none)
    Executor callerExecutor;
    std::optional<juce::SharedResourcePointer<WorkerPool>> pool; // not made when jobs run on the caller

    juce::int64 framesProcessed = 0, jobsHandedOver = 0, jobsCollected = 0;
};

//==============================================================================
namespace
{
/** Wakes a sleeping worker: a POSIX semaphore, whose post is an atomic increment plus,
    only while a thread sleeps on it, one futex wake. Neither takes a lock nor blocks (a
    condition variable's notify may wait for the mutex its sleeper holds). */
class WakeSignal
{
public:
    WakeSignal() { sem_init (&semaphore, 0, 0); }
    ~WakeSignal() { sem_destroy (&semaphore); }

    void post() noexcept { sem_post (&semaphore); }

    void wait() noexcept
    {
        while (sem_wait (&semaphore) != 0 && errno == EINTR)
        {
        }
    }

    /** Sleeps up to ms; true when woken by a post. */
    bool waitFor (int ms) noexcept
    {
        timespec until {};
        clock_gettime (CLOCK_MONOTONIC, &until);
        until.tv_nsec += (long) ms * 1000000L;
        until.tv_sec += until.tv_nsec / 1000000000L;
        until.tv_nsec %= 1000000000L;

        for (;;)
        {
            if (sem_clockwait (&semaphore, CLOCK_MONOTONIC, &until) == 0)
                return true;

            if (errno != EINTR)
                return false;
        }
    }

private:
    sem_t semaphore;
};

/** How often the watching worker looks for queued jobs, and how long it goes on looking
    without finding one before it sleeps until woken. A job may wait for a worker for
    about half a hop (at least some 5 ms, at the largest rates and the smallest size the
    workers take), so a look every 2 ms delays none of them noticeably. */
constexpr int watchLookMs = 2;
constexpr std::chrono::seconds watchIdleTime { 1 };

std::atomic<int> poolThreads { 0 };
std::atomic<juce::int64> wakePosts { 0 };
} // namespace

/** The process's "fft" worker threads, shared by every transformer: one per core but
    one (at least one, at most maxPoolThreads). Engines are enlisted while they run
    and withdrawn before they retire; a worker takes the oldest queued job of the next
    engine in turn, holding a share of that engine while it computes, so an engine is
    never deleted under a worker. Made with the first engine and deleted with the last
    one (SharedResourcePointer).

    The audio thread wakes nobody while jobs keep coming: one worker watches, looking
    for queued jobs every watchLookMs and waking another (a post from its own thread)
    when it finds any; each woken worker wakes one more while jobs remain. Only once
    the watcher has found none for a second does it sleep, like the others, on the
    wake signal; the audio thread then posts for the first job it queues, and a worker
    free takes the watch again. So the audio thread makes a system call once at the
    start of playing, and never while it plays. */
class SpectralTransformer::WorkerPool
{
public:
    WorkerPool()
    {
        const int count = juce::jlimit (1, maxPoolThreads, juce::SystemStats::getNumCpus() - 1);
        threadCount = count;

        for (int i = 0; i < count; ++i)
            threads.push_back (std::make_unique<Worker> (*this));

        for (auto& t : threads)
            t->start();

        poolThreads.store (count);
    }

    ~WorkerPool()
    {
        exiting.store (true);
        watchSignal.post();

        for (size_t i = 0; i < threads.size(); ++i)
            wakeSignal.post();

        threads.clear();
        poolThreads.store (0);
    }

    void enlist (std::shared_ptr<Engine> engine)
    {
        const std::lock_guard<std::mutex> guard (lock);
        engines.push_back (std::move (engine));
    }

    /** Afterwards no worker takes a job of the engine (one in hand is finished). */
    void withdraw (const Engine* engine)
    {
        const std::lock_guard<std::mutex> guard (lock);
        engines.erase (std::remove_if (engines.begin(), engines.end(), [engine] (auto& e) { return e.get() == engine; }),
                       engines.end());
    }

    /** Audio thread, after a job's state says queued: a post only while no worker
        watches. (The job's store and this load, and the watcher's store of its leaving
        and its last look, are ordered alike, so either it sees the job or this the
        watch ended.) */
    void jobQueued() noexcept
    {
        if (! watching.load())
        {
            wakePosts.fetch_add (1, std::memory_order_relaxed);
            wakeSignal.post();
        }
    }

private:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (WorkerPool& p) : juce::Thread ("fft"), pool (p) {}
        ~Worker() override { stopThread (-1); }

        void start()
        {
            // Realtime, so that the message thread and the editor never hold a hop up,
            // but at the lowest realtime priority: a worker woken from the audio thread
            // must never take that thread's core from it (hosts run their audio threads
            // at a higher realtime priority). Realtime scheduling needs a privilege the
            // process may not have.
            juce::Thread::RealtimeOptions options;
            options.priority = 0;

            if (! startRealtimeThread (options))
                startThread (juce::Thread::Priority::highest);
        }

        void run() override
        {
            const juce::ScopedNoDenormals noDenormals;

            while (! pool.exiting.load())
            {
                // The watch ends after a second without a job: then this worker sleeps
                // too, until a post.
                if (! pool.watching.exchange (true))
                    watch();

                if (pool.exiting.load())
                    return;

                pool.wakeSignal.wait();

                if (pool.exiting.load())
                    return;

                computeQueued();
            }
        }

    private:
        /** Looks for jobs every watchLookMs, and wakes another worker for those it finds
            (each woken worker wakes one more while jobs remain), so that the watch goes
            on while they compute; a pool of one thread computes them itself. After a
            second without a job it leaves the watch, and looks once more for a job
            queued while the audio thread still saw it watched. */
        void watch()
        {
            using Clock = std::chrono::steady_clock;

            for (auto lastFound = Clock::now(); Clock::now() - lastFound < watchIdleTime;)
            {
                // Its own signal (posted only when the pool goes), so that it never
                // takes a post meant for the workers it wakes.
                pool.watchSignal.waitFor (watchLookMs);

                if (pool.exiting.load())
                    return;

                if (! pool.anyQueued())
                    continue;

                lastFound = Clock::now();

                if (pool.threadCount > 1)
                    pool.wakeSignal.post();
                else
                    computeQueued();
            }

            pool.watching.store (false);
            computeQueued();
        }

        /** Every queued job, of whichever engine, until none is left; another worker is
            woken while more than this one waits. Answers the jobs computed. */
        int computeQueued()
        {
            // A worker that comes late (tests): the jobs stay queued meanwhile.
            if (const int delay = workerDelayMs.load(); delay > 0)
                juce::Thread::sleep (delay);

            int computed = 0;

            for (;;)
            {
                Job* job = nullptr;
                const auto engine = pool.claimNext (job);

                if (engine == nullptr)
                    return computed;

                if (pool.anyQueued())
                    pool.wakeSignal.post();

                if (const int stall = workerStallMs.load(); stall > 0)
                    juce::Thread::sleep (stall);

                engine->computeClaimed (*job, job->executor);
                ++computed;
            }
        }

        WorkerPool& pool;
    };

    /** Whether any enlisted engine has a job queued. */
    bool anyQueued()
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& e : engines)
            if (e->hasQueuedJob())
                return true;

        return false;
    }

    /** The engine of a job taken, held until the job is done, or nullptr. */
    std::shared_ptr<Engine> claimNext (Job*& job)
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (size_t i = 0; i < engines.size(); ++i)
        {
            const size_t at = (nextEngine + i) % engines.size();

            if ((job = engines[at]->claimOldestQueued()) != nullptr)
            {
                nextEngine = at + 1;
                return engines[at];
            }
        }

        return nullptr;
    }

    std::mutex lock; // the list of engines: workers and configuration threads only
    std::vector<std::shared_ptr<Engine>> engines;
    size_t nextEngine = 0;
    WakeSignal wakeSignal, watchSignal;
    std::atomic<bool> exiting { false }, watching { false };
    std::vector<std::unique_ptr<Worker>> threads;
    int threadCount = 0; // set before the threads start
};

int SpectralTransformer::getPoolThreadCount() noexcept
{
    return poolThreads.load();
}

juce::int64 SpectralTransformer::getWakePostsForTesting() noexcept
{
    return wakePosts.load();
}

//==============================================================================
SpectralTransformer::Engine::Engine (SpectralTransformer& t, int o, int l, bool computeOnCaller, bool measurePlans)
    : owner (t), order (o), n (1 << o), hop (n / 2), latency (l), jobsOnCaller (computeOnCaller)
{
    sizeAndClear (inputRing, (int) juce::nextPowerOfTwo (latency + hop + 1));
    sizeAndClear (outputRing, 2 * hop);
    computedHereId.fill (-1);
    callerExecutor.prepare (order, measurePlans);

    if (jobsOnCaller)
        return;

    sizeAndClear (callerInput, n);
    sizeAndClear (callerOutput, hop);

    for (auto& job : jobs)
    {
        sizeAndClear (job.input, n);
        sizeAndClear (job.output, hop);
        job.executor.prepare (order, measurePlans);
    }

    for (auto& c : computedHere)
        sizeAndClear (c, hop);

    pool.emplace();
}

size_t SpectralTransformer::Engine::getBytes() const noexcept
{
    size_t total = bytesOf (inputRing) + bytesOf (outputRing) + bytesOf (callerInput) + bytesOf (callerOutput)
                 + callerExecutor.getBytes();

    if (! jobsOnCaller)
        for (auto& job : jobs)
            total += bytesOf (job.input) + bytesOf (job.output) + job.executor.getBytes();

    for (auto& c : computedHere)
        total += bytesOf (c);

    return total;
}

SpectralTransformer::Job* SpectralTransformer::Engine::claimOldestQueued() noexcept
{
    for (;;)
    {
        Job* oldest = nullptr;

        for (auto& j : jobs)
            if (j.state.load() == jobQueued && (oldest == nullptr || j.id.load() < oldest->id.load()))
                oldest = &j;

        if (oldest == nullptr)
            return nullptr;

        int expected = jobQueued;

        if (oldest->state.compare_exchange_strong (expected, jobRunning))
            return oldest;
    }
}

void SpectralTransformer::Engine::computeClaimed (Job& job, Executor& executor) noexcept
{
    {
        const KernelForCall kernel (owner, job.call.load());
        executor.render (job.input, job.output.frames, kernel.get());
    }

    // Abandoned meanwhile: the audio thread has its own result; the slot is free again.
    int expected = jobRunning;

    if (! job.state.compare_exchange_strong (expected, jobDone))
        job.state.store (jobFree);
}

void SpectralTransformer::Engine::handOver (juce::int64 id) noexcept
{
    // A slot still holding an uncollected job is collected first (not reached with
    // the latencies this engine runs at, but never overwrite a job).
    while (jobsCollected <= id - numJobSlots)
        collectNext();

    // Job id holds the n frames up to its hop boundary, (id + 1) hop.
    const int mask = inputRing.size - 1;
    const int start = (int) (((id + 1) * hop - n) & mask);
    const int first = juce::jmin (n, inputRing.size - start);

    if (jobsOnCaller)
    {
        // Computed here and now, from the ring where it lies, into its hop of the
        // output ring (the previous job's hop is still being read out).
        const KernelForCall kernel (owner, owner.callsStarted.load (std::memory_order_relaxed));
        callerExecutor.render (inputRing.frames + start, first, inputRing.frames, outputRing.frames + (id & 1) * hop, kernel.get());
        jobsCollected = id + 1;
        return;
    }

    const size_t slot = (size_t) (id % numJobSlots);
    auto& job = jobs[slot];
    const auto copyInput = [&] (SSE2Buffer& into) noexcept
    {
        std::memcpy (into.frames, inputRing.frames + start, sizeof (StereoFrame) * (size_t) first);
        std::memcpy (into.frames + first, inputRing.frames, sizeof (StereoFrame) * (size_t) (n - first));
    };

    if (job.state.load() != jobFree)
    {
        // A worker held up since the audio thread computed this slot's last job still
        // reads the slot: the job is computed here, now, and the slot left to it.
        copyInput (callerInput);
        const KernelForCall kernel (owner, owner.callsStarted.load (std::memory_order_relaxed));
        callerExecutor.render (callerInput, computedHere[slot].frames, kernel.get());
        computedHereId[slot] = id;
        owner.jobsComputedByCaller.fetch_add (1);
        return;
    }

    copyInput (job.input);
    job.id.store (id);
    job.call.store (owner.callsStarted.load (std::memory_order_relaxed));
    job.state.store (jobQueued);
    (*pool)->jobQueued();
}

void SpectralTransformer::Engine::collectNext() noexcept
{
    const juce::int64 id = jobsCollected++;

    StereoFrame* const into = outputRing.frames + (id & 1) * hop;

    if (id >= jobsHandedOver)
    {
        // Never reached: the latency leaves every job time to be handed over.
        jassertfalse;
        std::memset ((void*) into, 0, sizeof (StereoFrame) * (size_t) hop);
        return;
    }

    const size_t slot = (size_t) (id % numJobSlots);

    if (computedHereId[slot] == id)
    {
        std::memcpy (into, computedHere[slot].frames, sizeof (StereoFrame) * (size_t) hop);
        computedHereId[slot] = -1;
        return;
    }

    auto& job = jobs[slot];
    int expected = jobQueued;

    // Unstarted: the audio thread takes it.
    if (job.state.compare_exchange_strong (expected, jobRunning))
    {
        computeClaimed (job, callerExecutor);
        owner.jobsComputedByCaller.fetch_add (1);
    }

    // On a worker (blocks come faster than real time, as when a host renders offline,
    // or the worker is held up): newer jobs no worker has taken are computed first,
    // which gives the worker that time; if it still runs, the job is computed beside it
    // and the worker's result dropped.
    if (job.state.load() == jobRunning)
    {
        while (auto* newer = claimOldestQueued())
        {
            computeClaimed (*newer, callerExecutor);
            owner.jobsComputedByCaller.fetch_add (1);

            if (job.state.load() != jobRunning)
                break;
        }
    }

    expected = jobRunning;

    if (job.state.compare_exchange_strong (expected, jobAbandoned))
    {
        const KernelForCall kernel (owner, job.call.load());
        callerExecutor.render (job.input, callerOutput.frames, kernel.get());
        std::memcpy (into, callerOutput.frames, sizeof (StereoFrame) * (size_t) hop);
        owner.jobsComputedByCaller.fetch_add (1);
        owner.jobsComputedTwice.fetch_add (1);
        return;
    }

    // Done.
    std::memcpy (into, job.output.frames, sizeof (StereoFrame) * (size_t) hop);
    job.state.store (jobFree);
}

void SpectralTransformer::Engine::clear() noexcept
{
    // Queued jobs are withdrawn, finished ones dropped; a job on a worker is abandoned
    // to it (its slot is free again once the worker is done).
    for (auto& j : jobs)
    {
        for (int state = j.state.load(); state != jobFree && state != jobAbandoned;)
            if (j.state.compare_exchange_weak (state, state == jobRunning ? jobAbandoned : jobFree))
                break;
    }

    computedHereId.fill (-1);
    inputRing.clear();
    outputRing.clear();
    framesProcessed = jobsHandedOver = jobsCollected = 0;
}

void SpectralTransformer::Engine::process (StereoFrame* frames, StereoFrame* dry, int numFrames) noexcept
{
    const int inputMask = inputRing.size - 1;
    const int hopMask = hop - 1, outputMask = 2 * hop - 1;
    const int kernelDelay = hop / 2;
    int done = 0;

    // Copies between a block and a ring in at most two runs (before and after the
    // ring's end).
    const auto intoRing = [] (SSE2Buffer& ring, int at, const StereoFrame* from, int count) noexcept
    {
        const int first = juce::jmin (count, ring.size - at);
        std::memcpy (ring.frames + at, from, sizeof (StereoFrame) * (size_t) first);
        std::memcpy (ring.frames, from + first, sizeof (StereoFrame) * (size_t) (count - first));
    };

    const auto outOfRing = [] (const SSE2Buffer& ring, int at, StereoFrame* to, int count) noexcept
    {
        const int first = juce::jmin (count, ring.size - at);
        std::memcpy (to, ring.frames + at, sizeof (StereoFrame) * (size_t) first);
        std::memcpy (to + first, ring.frames, sizeof (StereoFrame) * (size_t) (count - first));
    };

    // Segments end at hop boundaries: the segment goes into the input ring, a job for the
    // workers is handed over at the boundary, then the same number of frames comes out,
    // each the filtered (and the dry) stream `latency` frames earlier. A job on the
    // caller is computed when its first frame is due to come out, the frame after its
    // boundary: where a block ends at the boundary, at the start of the next block, so
    // a kernel handed over between the two (for a host's write in the first) is the one
    // it takes.
    while (done < numFrames)
    {
        const int count = juce::jmin (numFrames - done, hop - (int) (framesProcessed & hopMask));
        StereoFrame* segment = frames + done;
        const juce::int64 segmentStart = framesProcessed;

        intoRing (inputRing, (int) (segmentStart & inputMask), segment, count);
        framesProcessed += count;

        if (! jobsOnCaller && (framesProcessed & hopMask) == 0)
            handOver (jobsHandedOver++);

        // Frames from before the stream's start are silence.
        int i = (int) juce::jlimit ((juce::int64) 0, (juce::int64) count, (juce::int64) latency - segmentStart);

        if (i > 0)
        {
            std::memset ((void*) segment, 0, sizeof (StereoFrame) * (size_t) i);

            if (dry != nullptr)
                std::memset ((void*) (dry + done), 0, sizeof (StereoFrame) * (size_t) i);
        }

        // Then runs that stay within one job's frames of the output ring.
        while (i < count)
        {
            const juce::int64 m = segmentStart + i - latency;
            const int at = (int) ((m + kernelDelay) & outputMask);
            const int run = juce::jmin (count - i, hop - (at & hopMask));

            // Job j holds the filtered frames j hop - hop/2 .. (j + 1) hop - hop/2 - 1.
            const juce::int64 job = (m + kernelDelay) / hop;

            if (jobsOnCaller)
                while (jobsHandedOver <= job)
                    handOver (jobsHandedOver++);

            while (jobsCollected <= job)
                collectNext();

            std::memcpy (segment + i, outputRing.frames + at, sizeof (StereoFrame) * (size_t) run);

            if (dry != nullptr)
                outOfRing (inputRing, (int) (m & inputMask), dry + done + i, run);

            i += run;
        }

        done += count;
    }
}

//==============================================================================
SpectralTransformer::SpectralTransformer (int defaultOrder, int largest)
    : largestOrder (juce::jlimit (minOrder, maxRunOrder, largest)),
      order ("order", minOrder, largestOrder, juce::jlimit (minOrder, largestOrder, defaultOrder))
{
    order.setClamping (false);
    order.setHostName ("DFT size eq");

    for (int i = minOrder; i <= maxOrder; ++i)
        order.addOption (new ParameterOption (juce::String (1 << i), (double) i));

    configuredOrder = getOrder();
    order.setRecalculator (this);
}

SpectralTransformer::~SpectralTransformer()
{
    order.setRecalculator (nullptr);

    if (auto* deferral = DeferredBuilds::current())
        deferral->remove (*this);

    const juce::ScopedLock cl (configLock);
    retireEngine (nullptr, true);
    heldKernels.set (nullptr, true);
    kernels.set (nullptr, true);
}

void SpectralTransformer::setWorkerDelayForTesting (int milliseconds) noexcept
{
    workerDelayMs.store (juce::jmax (0, milliseconds));
}

void SpectralTransformer::setWorkerStallForTesting (int milliseconds) noexcept
{
    workerStallMs.store (juce::jmax (0, milliseconds));
}

int SpectralTransformer::getWorkerDelayForTesting() noexcept
{
    return workerDelayMs.load();
}

void SpectralTransformer::setBuildDelayForTesting (int milliseconds) noexcept
{
    buildDelayMs.store (juce::jmax (0, milliseconds));
}

//==============================================================================
int SpectralTransformer::getOrder()
{
    return orderFor (order.getValue());
}

int SpectralTransformer::orderFor (double v)
{
    if (! std::isfinite (v))
        return juce::jlimit (minOrder, largestOrder, (int) order.getDefault());

    return (int) juce::jlimit ((double) minOrder, (double) largestOrder, v);
}

bool SpectralTransformer::computesOnCaller (int o, int block) noexcept
{
    return block > 0 && o <= largestCallerOrder && (1 << o) <= maxCallerFFTPerBlock * block;
}

int SpectralTransformer::latencyFor (int o, int block) noexcept
{
    const int hop = (1 << o) / 2;

    // On the caller: the kernel's half length (hop / 2) plus the frames a job waits
    // for its hop to fill, whatever lengths the blocks have, and one frame more, so that
    // a job's first frame comes out after its boundary (see process). On the workers:
    // besides, one and a half hops for a worker to deliver the job.
    if (computesOnCaller (o, block))
        return hop + hop / 2;

    return 3 * hop - (block > 0 ? juce::jmin (block, hop) : 0);
}

std::shared_ptr<SpectralTransformer::Engine> SpectralTransformer::buildEngine()
{
    if (! enabled.load() || recordOnly)
        return nullptr;

    const int o = configuredOrder.load();

    // Unity gains until a source fills them (a delay through the same transforms).
    if (const auto& kernel = kernels.owned(); kernel == nullptr || kernel->order != o)
        kernels.set (designKernel (nullptr));

    enginesBuilt.fetch_add (1);

    if (const int delay = buildDelayMs.load(); delay > 0)
        juce::Thread::sleep (delay);

    const int block = hostBlockSize.load();
    auto engine = std::make_shared<Engine> (*this, o, latencyFor (o, block), computesOnCaller (o, block), preparingForPlayback);

    if (engine->pool)
        (*engine->pool)->enlist (engine);

    return engine;
}

//==============================================================================
thread_local bool SpectralTransformer::preparingForPlayback = false;

SpectralTransformer::PlaybackPreparation::PlaybackPreparation() noexcept : outer (preparingForPlayback)
{
    preparingForPlayback = true;
}

SpectralTransformer::PlaybackPreparation::~PlaybackPreparation()
{
    preparingForPlayback = outer;
}

void SpectralTransformer::retireEngine (std::shared_ptr<Engine> next, bool waitForReaders)
{
    // Withdrawn from the workers first: until the swap, the audio thread computes the
    // jobs it hands over to the old engine itself.
    if (const auto& current = engines.owned(); current != nullptr && current->pool)
        (*current->pool)->withdraw (current.get());

    engines.set (std::move (next), waitForReaders);
}

void SpectralTransformer::publishEngine()
{
    if (holdPublishing)
        return;

    if (auto* deferral = DeferredBuilds::current())
    {
        deferral->add (*this, nullptr);

        if (enabled.load() && ! recordOnly)
        {
            // Silence until the deferral ends and builds the engine: told before the
            // engine goes, so that a block without one knows it waits.
            engineDeferred.store (true);
            retireEngine (nullptr);
            return;
        }
    }

    retireEngine (buildEngine());
    engineDeferred.store (false);
}

void SpectralTransformer::dropKernel()
{
    if (auto* deferral = DeferredBuilds::current())
        deferral->add (*this, nullptr);

    kernels.set (nullptr);
}

//==============================================================================
namespace
{
thread_local SpectralTransformer::DeferredBuilds* deferralOfThread = nullptr;
} // namespace

SpectralTransformer::DeferredBuilds::DeferredBuilds (bool active)
{
    if (active && deferralOfThread == nullptr)
    {
        deferralOfThread = this;
        owns = true;
    }
}

SpectralTransformer::DeferredBuilds::~DeferredBuilds()
{
    if (! owns)
        return;

    // From here on the work is done at once, this deferral's included.
    deferralOfThread = nullptr;

    for (auto& w : waiting)
    {
        auto& t = *w.transformer;
        const juce::ScopedLock cl (t.configLock);

        // Freed with the next hand-over of their slots (no block reaches them any more).
        w.engineBefore.reset();
        w.kernelBefore.reset();

        if (t.enabled.load() && ! t.recordOnly)
        {
            // The kernel first, at the configuration the engine is built for: the engine
            // then takes it rather than a flat one it would design first.
            if (w.source != nullptr)
                t.setSource (*w.source);

            if (t.engineDeferred.load())
                t.publishEngine();
        }

        t.engineDeferred.store (false);

        // What was kept alive goes now, where no hand-over above has freed it yet.
        t.engines.releaseRetired (false);
        t.kernels.releaseRetired (false);
    }
}

SpectralTransformer::DeferredBuilds* SpectralTransformer::DeferredBuilds::current() noexcept
{
    return deferralOfThread;
}

void SpectralTransformer::DeferredBuilds::add (SpectralTransformer& transformer, Source* source)
{
    for (auto& w : waiting)
        if (w.transformer == &transformer)
        {
            if (source != nullptr)
                w.source = source;

            return;
        }

    waiting.push_back ({ &transformer, source, transformer.engines.owned(), transformer.kernels.owned() });
}

void SpectralTransformer::DeferredBuilds::remove (SpectralTransformer& transformer) noexcept
{
    waiting.erase (std::remove_if (waiting.begin(), waiting.end(), [&] (const Waiting& w) { return w.transformer == &transformer; }),
                   waiting.end());
}

void SpectralTransformer::configure (bool shouldBeEnabled, int hostBlock, double orderValue, bool rebuildAnyway)
{
    const juce::ScopedLock cl (configLock);
    bool changed = rebuildAnyway;

    {
        const juce::ScopedValueSetter<bool> hold (holdPublishing, true);
        const int orderBefore = configuredOrder.load();
        order.setValue (nullptr, {}, true, orderValue);
        const bool newOrder = configuredOrder.load() != orderBefore;

        hostBlock = juce::jmax (0, hostBlock);
        const bool newBlock = hostBlockSize.exchange (hostBlock) != hostBlock;
        const bool newState = enabled.exchange (shouldBeEnabled) != shouldBeEnabled;
        changed = changed || newOrder || newBlock || newState;
    }

    if (changed)
        publishEngine();

    if (! shouldBeEnabled)
        dropKernel();
}

void SpectralTransformer::setEnabled (bool shouldBeEnabled)
{
    const juce::ScopedLock cl (configLock);

    if (enabled.load() == shouldBeEnabled)
        return;

    enabled.store (shouldBeEnabled);
    publishEngine();

    // Nothing is kept while disabled; an owner enabling again gives its source anew.
    if (! shouldBeEnabled)
        dropKernel();
}

void SpectralTransformer::setRecordOnly (bool shouldOnlyRecord)
{
    const juce::ScopedLock cl (configLock);
    recordOnly = shouldOnlyRecord;
    dropKernel();
    publishEngine();
}

void SpectralTransformer::setHostBlockSize (int numFrames)
{
    const juce::ScopedLock cl (configLock);
    numFrames = juce::jmax (0, numFrames);

    if (hostBlockSize.load() == numFrames)
        return;

    hostBlockSize.store (numFrames);
    publishEngine();
}

void SpectralTransformer::rebuild()
{
    const juce::ScopedLock cl (configLock);
    publishEngine();
}

void SpectralTransformer::recalculate (Parameter* changed)
{
    if (changed != nullptr && changed != &order)
        return;

    const juce::ScopedLock cl (configLock);
    const int newOrder = getOrder();

    if (newOrder == configuredOrder.load() && changed != nullptr)
        return;

    configuredOrder.store (newOrder);
    dropKernel();
    publishEngine();
}

void SpectralTransformer::setSource (Source& source)
{
    const juce::ScopedLock cl (configLock);

    if (auto* deferral = DeferredBuilds::current(); deferral != nullptr && ! recordOnly)
    {
        deferral->add (*this, &source);
        return;
    }

    if (! recordOnly)
    {
        auto kernel = designKernel (&source);

        // Designed in an offline block (for a host's write): the next call, that block's,
        // still takes the kernel before (held), so a render hears the write in the hop a
        // real-time one does when the builder has it ready for the call after the write.
        // One kernel is held at a time: a second design in the same block keeps the one
        // that block's call takes. Any other kernel holds none.
        const auto& current = kernels.owned();
        const juce::int64 blockCall = callsStarted.load (std::memory_order_relaxed) + 1;

        if (parameterwrites::isOfflineBlock() && current != nullptr && current->order == kernel->order)
        {
            kernel->firstCall = blockCall + 1;

            if (current->firstCall <= blockCall)
                heldKernels.set (current->copy());
        }
        else
        {
            heldKernels.set (nullptr);
        }

        kernels.set (std::move (kernel));
    }

    engines.releaseRetired (false);
}

std::shared_ptr<SpectralTransformer::Kernel> SpectralTransformer::designKernel (Source* source)
{
    if (source != nullptr)
    {
        kernelsDesigned.fetch_add (1);

        if (const int delay = buildDelayMs.load(); delay > 0)
            juce::Thread::sleep (delay);
    }

    const int o = configuredOrder.load();
    const int n = 1 << o;
    const int halfLength = halfLengthFor (o);
    const int designOrder = designOrderFor (o);
    const int m = 1 << designOrder;

    // The responses on the design grid: lr and ms from the source, then the 2x2 matrix
    // they make (mid = L + R and side = R - L filtered, decoded, then the L/R gains).
    SSE2Buffer lr (m), ms (m);

    for (int i = 0; i < m; ++i)
        lr.frames[i] = ms.frames[i] = frame::splat (1.0);

    if (source != nullptr)
        source->fill (lr, ms);

    auto kernel = std::make_shared<Kernel>();
    kernel->order = o;
    SSE2Buffer diag (m), cross (m);
    diag.clear();
    cross.clear();
    bool hasCross = false, lanesDiffer = false;

    for (int k = 0; k <= m / 2; ++k)
    {
        auto finite = [] (double v) { return std::isfinite (v) ? v : 0.0; };
        const double l = finite (frame::left (lr.frames[k])), r = finite (frame::right (lr.frames[k]));
        const double mid = finite (frame::left (ms.frames[k])), side = finite (frame::right (ms.frames[k]));
        const double same = 0.5 * (mid + side), other = 0.5 * (mid - side);
        diag.frames[k] = frame::make (l * same, r * same);
        cross.frames[k] = frame::make (l * other, r * other);
        hasCross = hasCross || std::abs (other) > 1.0e-12;
        lanesDiffer = lanesDiffer || l != r;
    }

    // Zero-phase impulse responses (real, even), windowed to the taps the FFT size
    // leaves without wrap-around, centred on tap n/4, then transformed at size n.
    FFTWrapper fft;
    SSE2Buffer time (n);

    SSE2Buffer windowed (m);

    auto design = [&] (SSE2Buffer& response, SSE2Buffer& into)
    {
        designTaps (response, windowed, halfLength, designOrder, fft);
        time.clear();

        for (int t = -halfLength; t <= halfLength; ++t)
            time.frames[halfLength + t] = windowed.frames[(t + m) & (m - 1)];

        sizeAndClear (into, n);
        fft.forward (into.frames, time.frames, o);
    };

    // The four channel kernels' spectra, in the channels' real-spectrum layout: diag
    // left lane A (left to left), right lane D (right to right); cross left lane B
    // (right to left), right lane C (left to right).
    SSE2Buffer diagSpectrum, crossSpectrum;
    design (diag, diagSpectrum);

    if (hasCross)
        design (cross, crossSpectrum);

    // On the packed spectrum Z = R + i L, with R = (Z + W) / 2 and L = (Z - W) / 2i
    // (W[k] = conj Z[N - k]), the output R' + i L' = (D R + C L) + i (B R + A L) is
    // P Z + Q W with P = (A + D + i (B - C)) / 2 and Q = (D - A + i (B + C)) / 2.
    kernel->hasMirror = hasCross || lanesDiffer;
    kernel->same.setSize (n);

    if (kernel->hasMirror)
        kernel->mirror.setSize (n);

    const StereoFrame scale = frame::splat (0.5 / n);

    for (int k = 0; k < n; ++k)
    {
        const StereoFrame a = complexBin (diagSpectrum, 1, k, n), d = complexBin (diagSpectrum, 0, k, n);
        const StereoFrame b = hasCross ? complexBin (crossSpectrum, 1, k, n) : frame::zero();
        const StereoFrame c = hasCross ? complexBin (crossSpectrum, 0, k, n) : frame::zero();

        const auto store = [k] (ComplexFloats& into, StereoFrame value) noexcept
        {
            into.data()[2 * k] = (float) frame::right (value);
            into.data()[2 * k + 1] = (float) frame::left (value);
        };

        store (kernel->same, frame::mul (frame::add (frame::add (a, d), timesI (frame::sub (b, c))), scale));

        if (kernel->hasMirror)
            store (kernel->mirror, frame::mul (frame::add (frame::sub (d, a), timesI (frame::add (b, c))), scale));
    }

    return kernel;
}

//==============================================================================
bool SpectralTransformer::process (StereoFrame* frames, StereoFrame* dry, int numFrames) noexcept
{
    callsStarted.store (callsStarted.load (std::memory_order_relaxed) + 1, std::memory_order_relaxed);

    // Asked before the engine: the flag is cleared only after a deferred engine is
    // published, so a block that finds none while it was set finds none for good reason.
    const bool waitsForEngine = engineDeferred.load();
    const auto engine = engines.pin();

    if (! engine)
    {
        if (! waitsForEngine || frames == nullptr || numFrames <= 0)
            return waitsForEngine;

        std::fill (frames, frames + numFrames, frame::zero());

        if (dry != nullptr)
            std::fill (dry, dry + numFrames, frame::zero());

        return true;
    }

    if (frames != nullptr && numFrames > 0)
        engine->process (frames, dry, numFrames);

    return true;
}

void SpectralTransformer::clearFromAudioThread() noexcept
{
    if (const auto engine = engines.pin())
        engine->clear();
}

size_t SpectralTransformer::getAllocatedBytes() const
{
    size_t total = 0;

    if (const auto engine = engines.pin())
        total += engine->getBytes();

    if (const auto kernel = kernels.pin())
        total += kernel->same.getBytes() + kernel->mirror.getBytes();

    return total;
}

//==============================================================================
SpectralTransformer::BuildCounts SpectralTransformer::getBuildCounts() noexcept
{
    return { enginesBuilt.load(), kernelsDesigned.load() };
}

double SpectralTransformer::KernelResponse::magnitudeAt (double normalisedFrequency) const noexcept
{
    if (amplitudes.empty() || ! std::isfinite (normalisedFrequency))
        return 1.0;

    // The grid spans 0 .. 1/2 of the rate; the kernel's response is even about both
    // ends. Read with a cubic through the four points around the frequency (a straight
    // line between two would flatten the narrowest responses by a few hundredths of a dB).
    const int last = (int) amplitudes.size() - 1;
    const double position = juce::jlimit (0.0, 0.5, std::abs (normalisedFrequency)) * 2.0 * last;
    const int below = juce::jmin ((int) position, last - 1);
    const double t = position - below;

    const auto at = [this, last] (int k)
    {
        k = std::abs (k);
        return (double) amplitudes[(size_t) (k > last ? 2 * last - k : k)];
    };

    const double p0 = at (below - 1), p1 = at (below), p2 = at (below + 1), p3 = at (below + 2);
    const double amplitude = p1 + 0.5 * t * (p2 - p0 + t * (2.0 * p0 - 5.0 * p1 + 4.0 * p2 - p3 + t * (3.0 * (p1 - p2) + p3 - p0)));
    return std::abs (amplitude);
}

std::shared_ptr<const SpectralTransformer::KernelResponse>
    SpectralTransformer::designResponse (int fftOrder, const std::function<double (double)>& gain)
{
    fftOrder = juce::jlimit (minOrder, maxRunOrder, fftOrder);
    const int halfLength = halfLengthFor (fftOrder);
    const int designOrder = designOrderFor (fftOrder);
    const int m = 1 << designOrder;

    // The wanted magnitude on the design grid, as a source gives it, then the taps the
    // kernel would have.
    // (Entries above m/2 are the imaginary parts: 0.)
    SSE2Buffer response (m), windowed (m);
    response.clear();

    for (int k = 0; k <= m / 2; ++k)
    {
        const double g = gain ((double) k / m);
        response.frames[k] = frame::splat (std::isfinite (g) ? g : 0.0);
    }

    FFTWrapper fft;
    designTaps (response, windowed, halfLength, designOrder, fft);

    // The taps' response on a grid four times as fine as the FFT (where the FFT service
    // allows): real, as the taps are even.
    const int gridOrder = juce::jmin (fftOrder + 2, FFTWrapper::maxLog2Size);
    const int g = 1 << gridOrder;
    SSE2Buffer taps (g), spectrum (g);
    taps.clear();

    for (int t = -halfLength; t <= halfLength; ++t)
        taps.frames[(t + g) & (g - 1)] = windowed.frames[(t + m) & (m - 1)];

    fft.forward (spectrum.frames, taps.frames, gridOrder);

    auto result = std::make_shared<KernelResponse>();
    result->order = fftOrder;
    result->amplitudes.resize ((size_t) g / 2 + 1);

    for (int k = 0; k <= g / 2; ++k)
        result->amplitudes[(size_t) k] = (float) frame::left (spectrum.frames[k]);

    return result;
}
