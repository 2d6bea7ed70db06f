#include "dsp/LinearPhaseKernel.h"

#include "core/ProcessWide.h"
#include "dsp/VectorPath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

namespace
{
std::atomic<juce::int64> designs { 0 };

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

/** Taps either side of the centre that a kernel of an FFT of 2^order frames has: hop
    + 1 taps in all, so that a block's middle hop is free of wrap-around. */
int halfLengthFor (int order) noexcept { return (1 << order) / 4; }

/** The grid on which kernels are designed: twice as fine as the FFT. */
int designOrderFor (int order) noexcept { return juce::jmin (order + 1, ComplexFFT::maxLog2Size); }

/** The lane of a packed value: 0 the right (real part), 1 the left (imaginary part). */
inline double laneOf (std::complex<double> v, int lane) noexcept { return lane == 0 ? v.real() : v.imag(); }

inline void setLane (std::complex<double>& v, int lane, double x) noexcept
{
    if (lane == 0)
        v.real (x);
    else
        v.imag (x);
}

/** |b0 + b1 z^-1 + b2 z^-2|^2 on the unit circle with phi = sin^2 (w / 2): free of the
    cancellation the cosine form suffers at low frequencies and near poles and zeros. */
inline double squaredMagnitude (double c0, double c1, double c2, double phi) noexcept
{
    const double sum = c0 + c1 + c2;
    return sum * sum - 4.0 * phi * (c0 * c1 + c1 * c2 + 4.0 * c0 * c2) + 16.0 * c0 * c2 * phi * phi;
}

inline double finiteOrZero (double v) noexcept { return std::isfinite (v) ? v : 0.0; }
} // namespace

//==============================================================================
bool BandResponse::operator== (const BandResponse& other) const noexcept
{
    if (channel != other.channel || numSections != other.numSections)
        return false;

    return std::memcmp (sections, other.sections, sizeof (BiquadCoefficients) * (size_t) juce::jlimit (0, maxSections, numSections)) == 0;
}

void ResponseSpec::setCapacity (int numBands)
{
    if (numBands > (int) bands.size())
        bands.resize ((size_t) numBands);
}

bool ResponseSpec::add (const BandResponse& response) noexcept
{
    if (count >= (int) bands.size())
        return false;

    bands[(size_t) count++] = response;
    return true;
}

bool ResponseSpec::copyFrom (const ResponseSpec& other) noexcept
{
    if (other.count > (int) bands.size())
    {
        count = 0;
        return false;
    }

    std::copy (other.bands.begin(), other.bands.begin() + other.count, bands.begin());
    count = other.count;
    return true;
}

bool ResponseSpec::sameAs (const ResponseSpec& other) const noexcept
{
    if (count != other.count)
        return false;

    for (int i = 0; i < count; ++i)
        if (bands[(size_t) i] != other.bands[(size_t) i])
            return false;

    return true;
}

//==============================================================================
namespace
{
/** Z'[k] = p Z[k] + q conj Z[N - k] for the pair of bins k and N - k at once (the
    kernel is even), written out in real arithmetic. */
inline void filterBinPair (const std::complex<double>* z, std::complex<double>* out, int k, int mirrorK,
                           std::complex<double> p, std::complex<double> q) noexcept
{
    const double ar = z[k].real(), ai = z[k].imag(), br = z[mirrorK].real(), bi = z[mirrorK].imag();
    const double pr = p.real(), pi = p.imag(), qr = q.real(), qi = q.imag();

    // p a + q conj b, and p b + q conj a.
    out[k] = { ar * pr - ai * pi + (br * qr + bi * qi), ar * pi + ai * pr + (br * qi - bi * qr) };
    out[mirrorK] = { br * pr - bi * pi + (ar * qr + ai * qi), br * pi + bi * pr + (ar * qi - ai * qr) };
}

/** out[i] = z[i] p[step i] for i in 0 .. count - 1 (step 1 or -1): the product of a run of
    bins with the kernel's entries read forwards, or backwards for the bins past N/2.
    Written out in real arithmetic, the real part before the imaginary one. */
inline void multiplyScalar (const std::complex<double>* z, const std::complex<double>* p, int step,
                            std::complex<double>* out, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double ar = z[i].real(), ai = z[i].imag();
        const double pr = p[step * i].real(), pi = p[step * i].imag();
        out[i] = { ar * pr - ai * pi, ai * pr + ar * pi };
    }
}

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace avx2path
{
/** multiplyScalar two bins at a time, with the same operations lane by lane (the same
    results to the bit). Returns the bins done. */
int multiply (const std::complex<double>* z, const std::complex<double>* p, int step,
              std::complex<double>* out, int count) noexcept
{
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const __m256d a = _mm256_loadu_pd (reinterpret_cast<const double*> (z + i));
        __m256d q;

        if (step > 0)
            q = _mm256_loadu_pd (reinterpret_cast<const double*> (p + i));
        else
            q = _mm256_permute2f128_pd (_mm256_loadu_pd (reinterpret_cast<const double*> (p - i - 1)),
                                        _mm256_loadu_pd (reinterpret_cast<const double*> (p - i - 1)), 0x01);

        const __m256d re = _mm256_movedup_pd (q);           // pr pr
        const __m256d im = _mm256_permute_pd (q, 0xf);      // pi pi
        const __m256d swapped = _mm256_permute_pd (a, 0x5); // ai ar
        const __m256d byRe = _mm256_mul_pd (a, re), byIm = _mm256_mul_pd (swapped, im);
        _mm256_storeu_pd (reinterpret_cast<double*> (out + i), _mm256_addsub_pd (byRe, byIm));
    }

    return i;
}
} // namespace avx2path

ORBALINDE_END_AVX2_FUNCTIONS
#endif

/** multiplyScalar, on the processor's vector path where it has one. */
void multiply (const std::complex<double>* z, const std::complex<double>* p, int step,
               std::complex<double>* out, int count) noexcept
{
    int i = 0;

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
        i = avx2path::multiply (z, p, step, out, count);
#endif

    multiplyScalar (z + i, p + step * i, step, out + i, count - i);
}
} // namespace

void LinearPhaseKernel::applyTo (const std::complex<double>* z, std::complex<double>* out) const noexcept
{
    const int n = 1 << order;
    const auto* p = same.data();

    if (! mirrored)
    {
        // Both channels alike: bin by bin, Z'[k] = same[k] Z[k] with same[N - k] = same[k].
        multiply (z, p, 1, out, n / 2 + 1);
        multiply (z + n / 2 + 1, p + n / 2 - 1, -1, out + n / 2 + 1, n / 2 - 1);
        return;
    }

    const auto* q = mirror.data();

    for (int k = 0; k <= n / 2; ++k)
        filterBinPair (z, out, k, (n - k) & (n - 1), p[k], q[k]);
}

//==============================================================================
void LinearPhaseKernel::prepare (int newOrder)
{
    order = newOrder;
    const int entries = (1 << newOrder) / 2 + 1;
    same.setSize (entries);
    mirror.setSize (entries);
    mirrored = false;
}

void LinearPhaseKernel::release() noexcept
{
    order = 0;
    same.setSize (0);
    mirror.setSize (0);
    mirrored = false;
}

//==============================================================================
juce::int64 KernelDesigner::getDesignCount() noexcept
{
    return designs.load();
}

void KernelDesigner::prepare (int newOrder)
{
    order = juce::jlimit (ComplexFFT::minLog2Size + 1, ComplexFFT::maxLog2Size - 1, newOrder);
    designOrder = designOrderFor (order);
    halfLength = halfLengthFor (order);

    const int m = 1 << designOrder;
    fft.prepare (order);
    designFft.prepare (designOrder);
    diag.setSize (m);
    cross.setSize (m / 2 + 1);
    taps.setSize (m);
    // deepenZeros keeps the running maxima of 2 reach + 1 bins around each bin of the half
    // grid beyond the bins of the achieved response it reads (0 .. m / 2 + 1): room a grid
    // of fewer than some hundred bins lacks.
    work.setSize (juce::jmax (m, 2 << order, m / 2 + 2 + (zeroSearchCount() + 1) / 2 + 1));
    phi.assign ((size_t) m / 2 + 1, 0.0);
    phiRate = 0.0;
}

size_t KernelDesigner::getBytes() const noexcept
{
    return diag.getBytes() + cross.getBytes() + taps.getBytes() + work.getBytes() + sizeof (double) * phi.size();
}

double KernelDesigner::zeroWidth() const noexcept
{
    // Bins: twice the kernel's resolution.
    return 2.0 * (1 << designOrder) / (2 * halfLength + 1);
}

int KernelDesigner::zeroSearchCount() const noexcept
{
    return (1 << designOrder) / 2 + 1 + 2 * (int) (4.0 * zeroWidth());
}

bool KernelDesigner::fillResponses (const ResponseSpec& spec, double sampleRate, bool& lanesDiffer) noexcept
{
    const int m = 1 << designOrder, half = m / 2;

    // sin^2 (pi f / fs) for the grid's bins, f = k fs / m, held at 10 Hz at the least.
    if (phiRate != sampleRate)
    {
        const double lowest = juce::MathConstants<double>::pi * 10.0 / sampleRate;

        for (int k = 0; k <= half; ++k)
        {
            const double s = std::sin (juce::jmax (juce::MathConstants<double>::pi * k / m, lowest));
            phi[(size_t) k] = s * s;
        }

        phiRate = sampleRate;
    }

    bool hasCross = false;
    lanesDiffer = false;

    for (int k = 0; k <= half; ++k)
    {
        // One product per channel target: all, left, right, mid, side.
        double p[5] = { 1.0, 1.0, 1.0, 1.0, 1.0 };
        const double f = phi[(size_t) k];

        for (int b = 0; b < spec.size(); ++b)
        {
            const auto& band = spec[b];
            double& product = p[juce::jlimit (0, 4, band.channel)];

            for (int s = 0; s < band.numSections; ++s)
            {
                const auto& c = band.sections[s];
                const double numerator = squaredMagnitude (c.b0, c.b1, c.b2, f);
                const double denominator = squaredMagnitude (1.0, c.a1, c.a2, f);
                product *= std::sqrt (juce::jmax (numerator, 0.0) / juce::jmax (denominator, std::numeric_limits<double>::min()));
            }

            if (! std::isfinite (product))
                product = 0.0;
        }

        const double l = finiteOrZero (p[1] * p[0]), r = finiteOrZero (p[2] * p[0]);
        const double mid = finiteOrZero (p[3]), side = finiteOrZero (p[4]);
        const double sameGain = 0.5 * (mid + side), otherGain = 0.5 * (mid - side);

        // Packed: right lane the real part, left lane the imaginary part.
        diag[k] = { r * sameGain, l * sameGain };
        cross[k] = { r * otherGain, l * otherGain };
        hasCross = hasCross || std::abs (otherGain) > 1.0e-12;
        lanesDiffer = lanesDiffer || l != r;
    }

    // Even: entry m - k is entry k (the cross response's other half is made when it is
    // designed).
    for (int k = 1; k < half; ++k)
        diag[m - k] = diag[k];

    return hasCross;
}

void KernelDesigner::windowImpulseResponse (const ComplexBuffer& response, ComplexBuffer& into) noexcept
{
    const int m = 1 << designOrder;
    designFft.inverse (response.data(), into.data());
    const double scale = 1.0 / m;

    for (int t = halfLength + 1; t < m - halfLength; ++t)
        into[t] = {};

    for (int t = -halfLength; t <= halfLength; ++t)
    {
        auto& v = into[(t + m) & (m - 1)];
        v *= scale * kernelWindow (t, halfLength);
    }
}

/** A finite kernel smooths the response: a notch, whose magnitude has a corner at its
    zero, comes out shallow. Where the wanted response (real and even per lane) has an
    isolated zero that the windowed kernel fills in, a smooth bump, narrow enough to stay
    local yet wide enough for the kernel to render it, is taken from the wanted response
    so that the kernel's response reaches the zero again. The amplitude then dips a
    little below zero around the zero, where it is far down anyway. */
void KernelDesigner::deepenZeros (ComplexBuffer& response, ComplexBuffer& windowed) noexcept
{
    const int m = 1 << designOrder, half = m / 2;
    const double sigma = zeroWidth();
    const int reach = (int) (4.0 * sigma);

    // The response the windowed taps achieve (real and even per lane, as the taps are),
    // read at bins -1 .. half + 1 only.
    designFft.forward (windowed.data(), work.data());

    // |wanted| at bins -reach .. half + reach (the response is even and periodic), and
    // its largest value over the 2 reach + 1 bins around each bin 0 .. half, taken in
    // one pass by blocks of that width: the largest value to each block's end, kept in
    // the work area past the bins read, and the largest from each block's start, run
    // along with the bins looked at. The wanted response changes only once a lane's
    // zeros are all found.
    const int width = 2 * reach + 1, count = zeroSearchCount();
    auto* toEnd = reinterpret_cast<double*> (work.data() + half + 2);

    for (int lane = 0; lane < 2; ++lane)
    {
        auto wanted = [&] (int k) { return laneOf (response[(k % m + m) % m], lane); };
        auto achievedAt = [&] (int k) { return laneOf (work[(k % m + m) % m], lane); };
        auto magnitude = [&] (int i) { return std::abs (wanted (i - reach)); };

        for (int i = count; --i >= 0;)
            toEnd[i] = i % width == width - 1 || i == count - 1 ? magnitude (i) : std::max (toEnd[i + 1], magnitude (i));

        double fromStart = 0.0;
        int fromStartAt = -1;

        auto fromStartTo = [&] (int i)
        {
            while (fromStartAt < i)
            {
                ++fromStartAt;
                fromStart = fromStartAt % width == 0 ? magnitude (fromStartAt) : std::max (fromStart, magnitude (fromStartAt));
            }

            return fromStart;
        };

        // Bins k - reach .. k + reach are entries k .. k + width - 1.
        auto largestAround = [&] (int k) { return std::max (toEnd[k], fromStartTo (k + width - 1)); };

        struct Zero { double bin, depth; };
        Zero zeros[16];
        int numZeros = 0;

        for (int k = 0; k <= half && numZeros < 16; ++k)
        {
            const double a = std::abs (wanted (k - 1)), v = std::abs (wanted (k)), c = std::abs (wanted (k + 1));

            if (v > a || v > c || a + c <= 0.0)
                continue;

            // An isolated deep minimum: a magnitude with a corner (a zero between the
            // bins, where |T| falls linearly from both sides).
            if (v > 0.05 * largestAround (k))
                continue;

            const double x = k == 0 ? 0.0 : juce::jlimit (-0.5, 0.5, (a - c) / (a + c));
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

                for (double centre : { zeros[z].bin, -zeros[z].bin })
                {
                    const double d = (k - centre) / sigma;
                    bump += d * d < 60.0 ? std::exp (-0.5 * d * d) : 0.0;
                }

                if (zeros[z].bin == 0.0)
                    bump *= 0.5;

                if (bump == 0.0)
                    continue;

                const double changed = laneOf (response[k], lane) - zeros[z].depth * bump;
                setLane (response[k], lane, changed);

                if (k > 0 && k < half)
                    setLane (response[m - k], lane, changed);
            }
        }
    }
}

void KernelDesigner::designTaps (ComplexBuffer& response, ComplexBuffer& into) noexcept
{
    windowImpulseResponse (response, into);
    deepenZeros (response, into);
    windowImpulseResponse (response, into);
}

void KernelDesigner::kernelSpectrum (const ComplexBuffer& windowedTaps, std::complex<double>* spectrum) noexcept
{
    const int n = 1 << order, m = 1 << designOrder;
    auto* time = work.data();
    auto* transformed = work.data() + n;

    std::fill (time, time + n, std::complex<double>());

    for (int t = -halfLength; t <= halfLength; ++t)
        time[(t + n) & (n - 1)] = windowedTaps[(t + m) & (m - 1)];

    fft.forward (time, transformed);
    std::copy (transformed, transformed + n / 2 + 1, spectrum);
}

void KernelDesigner::design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& kernel) noexcept
{
    designs.fetch_add (1, std::memory_order_relaxed);

    const int n = 1 << order;
    auto* same = kernel.same.data();
    auto* mirror = kernel.mirror.data();

    if (kernel.order != order || same == nullptr || mirror == nullptr || ! (sampleRate > 0.0))
        return;

    bool lanesDiffer = false;
    const bool hasCross = fillResponses (spec, sampleRate, lanesDiffer);

    // The diagonal's taps' spectrum (right lane D: right to right, left lane A: left to
    // left) and the cross one's (C: left to right, B: right to left), each real and
    // even, kept in the kernel's arrays until they are combined.
    designTaps (diag, taps);
    kernelSpectrum (taps, same);

    if (hasCross)
    {
        // The cross response, whole, where the diagonal one was.
        const int m = 1 << designOrder, half = m / 2;
        std::copy (cross.data(), cross.data() + half + 1, diag.data());

        for (int k = 1; k < half; ++k)
            diag[m - k] = cross[k];

        designTaps (diag, taps);
        kernelSpectrum (taps, mirror);
    }

    // On the packed spectrum Z = R + i L, with R = (Z + W) / 2 and L = (Z - W) / 2i
    // (W[k] = conj Z[N - k]), the output R' + i L' = (D R + C L) + i (B R + A L) is
    // P Z + Q W with P = (A + D + i (B - C)) / 2 and Q = (D - A + i (B + C)) / 2.
    const double scale = 0.5 / n;

    for (int k = 0; k <= n / 2; ++k)
    {
        const double d = same[k].real(), a = same[k].imag();
        const double c = hasCross ? mirror[k].real() : 0.0, b = hasCross ? mirror[k].imag() : 0.0;
        same[k] = { (a + d) * scale, (b - c) * scale };
        mirror[k] = { (d - a) * scale, (b + c) * scale };
    }

    kernel.mirrored = hasCross || lanesDiffer;
}

std::shared_ptr<const KernelResponse> KernelDesigner::designResponse (int fftOrder, const std::function<double (double)>& gain)
{
    KernelDesigner designer;
    designer.prepare (fftOrder);
    fftOrder = designer.order;

    const int m = 1 << designer.designOrder, half = m / 2;

    for (int k = 0; k <= half; ++k)
    {
        const double g = finiteOrZero (gain ((double) k / m));
        designer.diag[k] = { g, g };

        if (k > 0 && k < half)
            designer.diag[m - k] = designer.diag[k];
    }

    designer.designTaps (designer.diag, designer.taps);

    // The taps' response on a grid four times as fine as the FFT (where the FFT allows):
    // real, as the taps are even.
    const int gridOrder = juce::jmin (fftOrder + 2, ComplexFFT::maxLog2Size);
    const int g = 1 << gridOrder;
    ComplexBuffer time (g), spectrum (g);
    ComplexFFT gridFft;
    gridFft.prepare (gridOrder);

    for (int t = -designer.halfLength; t <= designer.halfLength; ++t)
        time[(t + g) & (g - 1)] = designer.taps[(t + m) & (m - 1)];

    gridFft.forward (time.data(), spectrum.data());

    auto result = std::make_shared<KernelResponse>();
    result->order = fftOrder;
    result->amplitudes.resize ((size_t) g / 2 + 1);

    for (int k = 0; k <= g / 2; ++k)
        result->amplitudes[(size_t) k] = (float) spectrum[k].real();

    return result;
}

//==============================================================================
double KernelResponse::magnitudeAt (double normalisedFrequency) const noexcept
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

//==============================================================================
std::shared_ptr<SharedKernelDesigner> SharedKernelDesigner::forOrder (int order)
{
    static auto& registryLock = makeProcessWide<std::mutex>();
    static auto& registry = makeProcessWide<std::map<int, std::weak_ptr<SharedKernelDesigner>>>();

    const std::lock_guard<std::mutex> guard (registryLock);
    auto& held = registry[order];

    if (auto designer = held.lock())
        return designer;

    auto designer = std::make_shared<SharedKernelDesigner> (order);
    held = designer;
    return designer;
}

SharedKernelDesigner::SharedKernelDesigner (int o) : order (o)
{
    designers.push_back (std::make_unique<Designer>());
    designers.back()->designer.prepare (order);
}

size_t SharedKernelDesigner::getBytes()
{
    const std::lock_guard<std::mutex> guard (listLock);
    size_t total = 0;

    for (auto& d : designers)
        total += d->designer.getBytes();

    return total;
}

SharedKernelDesigner::Designer& SharedKernelDesigner::free()
{
    {
        const std::lock_guard<std::mutex> guard (listLock);

        if (order >= sharedFromOrder)
            return *designers.front();

        for (auto& d : designers)
            if (d->inUse.try_lock())
            {
                d->inUse.unlock();
                return *d;
            }
    }

    // All in use: one more, prepared outside the list's lock (where there is no room for
    // it, the first, in turn).
    try
    {
        auto made = std::make_unique<Designer>();
        made->designer.prepare (order);
        const std::lock_guard<std::mutex> guard (listLock);
        designers.push_back (std::move (made));
        return *designers.back();
    }
    catch (const std::bad_alloc&)
    {
        const std::lock_guard<std::mutex> guard (listLock);
        return *designers.front();
    }
}

void SharedKernelDesigner::design (const ResponseSpec& spec, double sampleRate, LinearPhaseKernel& kernel)
{
    // Another thread may take the designer found free before this one locks it: it then
    // waits for that one design at most.
    auto& d = free();
    const std::lock_guard<std::mutex> guard (d.inUse);
    d.designer.design (spec, sampleRate, kernel);
}
