#include "dsp/StripComp.h"

#include "dsp/RecursiveState.h"
#include "dsp/VectorPath.h"
#include "params/DeZipper.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if ORBALINDE_AVX2_KERNELS
 #include <immintrin.h>
#endif

namespace
{
constexpr double designRate = 88200.0;
constexpr double fallbackRate = 44100.0;

/** ln (1 / 120): a 12 dB step is within 0.1 dB once the remainder is 1/120 of it. */
const double settledLog = std::log (1.0 / 120.0);
} // namespace

namespace
{
/** Frames per run of the detector's two passes (levels, then the envelope through
    them); the levels of one run stay on the stack. A multiple of four. */
constexpr int runFrames = 256;

/** The level of one frame: the louder channel's excess over the threshold in dB, 0 at
    or below it; non-finite samples count as no excess, so they never poison the
    envelope. */
inline double levelOf (StereoFrame x, double inverseThreshold) noexcept
{
    const double p = std::max (std::abs (frame::left (x)), std::abs (frame::right (x))) * inverseThreshold;
    return p > 1.0 && p <= std::numeric_limits<double>::max() ? 20.0 * std::log10 (p) : 0.0;
}

/** The envelope through the levels of frames, e' = L + k (e - L) with the release
    coefficient where the level does not exceed the envelope, the attack one where
    it does; out[i] = the envelope after frame i (both lanes), out may be in. */
double followFrames (const StereoFrame* in, StereoFrame* out, int n, const StripComp::BlockSettings& s, double e) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double level = levelOf (in[i], s.inverseThreshold);
        const double k = level <= e ? s.kRelease : s.kAttack;
        e = level + k * (e - level);
        out[i] = frame::splat (e);
    }

    return e;
}

/** x = rangeGain ((1 - g) from + g toward) for every frame, g from its envelope. */
void crossfadeFrames (const StereoFrame* envelopes, StereoFrame* x, const StereoFrame* y, int n, const StripComp::Crossfade& c) noexcept
{
    using namespace frame;

    const StereoFrame a = splat (c.slope), top = splat (c.depth), inverse = splat (1.0 / c.depth);
    const StereoFrame rangeGain = splat (c.rangeGain), one = splat (1.0);
    const StereoFrame* from = c.boost ? x : y;
    const StereoFrame* toward = c.boost ? y : x;

    for (int i = 0; i < n; ++i)
    {
        const StereoFrame g = mul (max (min (mul (envelopes[i], a), top), zero()), inverse);
        x[i] = mul (rangeGain, add (mul (sub (one, g), from[i]), mul (g, toward[i])));
    }
}
} // namespace

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace
{
namespace fmapath
{
/** 20 log10 x for four x >= 1 at once, to within about 1e-15 of the level in dB (a
    few units in the last place at the levels a detector meets). x = 2^k m with m in
    [1, 2), s = (m - sqrt 2) / (m + sqrt 2) and ln x = (k + 1/2) ln 2 + 2 atanh s, by
    the classic minimax series in s^2 on |s| < 0.172. Any other bit pattern (0,
    subnormal, infinite, not a number) gives some finite value, which the caller
    masks. */
inline __m256d decibelsOfAtLeastOne (__m256d x) noexcept
{
    // The exponent field under the bits of 2^52, less 2^52 + 1023: k as a double.
    const __m256d twoTo52 = _mm256_set1_pd (4503599627370496.0);
    const __m256i field = _mm256_srli_epi64 (_mm256_castpd_si256 (x), 52);
    const __m256d k = _mm256_sub_pd (_mm256_or_pd (_mm256_castsi256_pd (field), twoTo52), _mm256_set1_pd (4503599627370496.0 + 1023.0));

    const __m256d mantissaBits = _mm256_castsi256_pd (_mm256_set1_epi64x (0x000fffffffffffffLL));
    const __m256d m = _mm256_or_pd (_mm256_and_pd (x, mantissaBits), _mm256_set1_pd (1.0));

    const __m256d root2 = _mm256_set1_pd (1.41421356237309504880);
    const __m256d s = _mm256_div_pd (_mm256_sub_pd (m, root2), _mm256_add_pd (m, root2));
    const __m256d z = _mm256_mul_pd (s, s);

    // 2 atanh s = s (2 + z R(z))
    __m256d r = _mm256_set1_pd (1.479819860511658591e-01);
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (1.531383769920937332e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (1.818357216161805012e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (2.222219843214978396e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (2.857142874366239149e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (3.999999999940941908e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (6.666666666666735130e-01));
    r = _mm256_fmadd_pd (r, z, _mm256_set1_pd (2.0));

    const double decibelsPerNeper = 20.0 / 2.302585092994045684;
    const double decibelsPerOctave = 0.693147180559945309417 * decibelsPerNeper;
    const __m256d atanhPart = _mm256_fmadd_pd (_mm256_mul_pd (s, _mm256_set1_pd (decibelsPerNeper)), r, _mm256_set1_pd (0.5 * decibelsPerOctave));
    return _mm256_fmadd_pd (k, _mm256_set1_pd (decibelsPerOctave), atanhPart);
}

/** The levels of four frames (two registers of two frames each), as levelOf gives
    them, in the order frames 0, 2, 1, 3. */
inline __m256d levelsOfFour (__m256d frames01, __m256d frames23, __m256d inverseThreshold) noexcept
{
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
    const __m256d a = _mm256_and_pd (frames01, magnitude), b = _mm256_and_pd (frames23, magnitude);

    // Left lanes first, as std::max (left, right) keeps the left one unless the right
    // one is larger (maxpd answers its second operand when either is not a number).
    const __m256d left = _mm256_unpackhi_pd (a, b), right = _mm256_unpacklo_pd (a, b);
    const __m256d p = _mm256_mul_pd (_mm256_max_pd (right, left), inverseThreshold);

    const __m256d counts = _mm256_and_pd (_mm256_cmp_pd (p, _mm256_set1_pd (1.0), _CMP_GT_OQ),
                                          _mm256_cmp_pd (p, _mm256_set1_pd (std::numeric_limits<double>::max()), _CMP_LE_OQ));
    return _mm256_and_pd (decibelsOfAtLeastOne (p), counts);
}

/** The levels of n <= runFrames frames, four at a time, each four in the order 0, 2,
    1, 3; a last incomplete four is filled up with silence. */
void levelsOf (const StereoFrame* in, double* levels, int n, double inverseThreshold) noexcept
{
    const __m256d threshold = _mm256_set1_pd (inverseThreshold);
    int i = 0;

    for (; i + 4 <= n; i += 4)
        _mm256_store_pd (levels + i, levelsOfFour (_mm256_loadu_pd (reinterpret_cast<const double*> (in + i)),
                                                   _mm256_loadu_pd (reinterpret_cast<const double*> (in + i + 2)), threshold));

    if (i < n)
    {
        StereoFrame last[4] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };

        for (int j = 0; i + j < n; ++j)
            last[j] = in[i + j];

        _mm256_store_pd (levels + i, levelsOfFour (_mm256_loadu_pd (reinterpret_cast<const double*> (last)),
                                                   _mm256_loadu_pd (reinterpret_cast<const double*> (last + 2)), threshold));
    }
}

/** The envelope, two frames per step. For an attack no slower than the release
    (kAttack <= kRelease) each frame's envelope is the larger of its attacked and its
    released value (the attacked one is larger exactly when the level exceeds the
    envelope), otherwise the smaller one. Both values grow with the envelope, so two
    frames make the larger (or smaller) of four lines in it, and the two that pass
    one attack and one release share their slope: the envelope two frames on is the
    pick of three multiply-adds, independent of the frame between, which follows
    beside it. The feedback passes one multiply-add and two picks per two frames. */
template <bool attackSlower>
struct Follower
{
    __m128d ka, kr, ca, cr, slopeRR, slopeAR, slopeAA, envelope;

    Follower (double kAttack, double kRelease, double e) noexcept
        : ka (_mm_set1_pd (kAttack)), kr (_mm_set1_pd (kRelease)), ca (_mm_set1_pd (1.0 - kAttack)),
          cr (_mm_set1_pd (1.0 - kRelease)), slopeRR (_mm_set1_pd (kRelease * kRelease)),
          slopeAR (_mm_set1_pd (kAttack * kRelease)), slopeAA (_mm_set1_pd (kAttack * kAttack)), envelope (_mm_set1_pd (e))
    {
    }

    static __m128d pick (__m128d a, __m128d b) noexcept { return attackSlower ? _mm_min_pd (a, b) : _mm_max_pd (a, b); }

    /** One frame's level (both lanes) in; the envelope after it. */
    __m128d step (__m128d level) noexcept
    {
        envelope = pick (_mm_fmadd_pd (ka, envelope, _mm_mul_pd (ca, level)), _mm_fmadd_pd (kr, envelope, _mm_mul_pd (cr, level)));
        return envelope;
    }

    /** Two frames' levels in; the envelope after the first into first, after the
        second into envelope. */
    void stepTwo (__m128d level1, __m128d level2, __m128d& first) noexcept
    {
        const __m128d a1 = _mm_mul_pd (ca, level1), r1 = _mm_mul_pd (cr, level1);
        const __m128d a2 = _mm_mul_pd (ca, level2), r2 = _mm_mul_pd (cr, level2);
        const __m128d offsetRR = _mm_fmadd_pd (kr, r1, r2);
        const __m128d offsetAR = pick (_mm_fmadd_pd (ka, r1, a2), _mm_fmadd_pd (kr, a1, r2));
        const __m128d offsetAA = _mm_fmadd_pd (ka, a1, a2);

        const __m128d e = envelope;
        first = pick (_mm_fmadd_pd (ka, e, a1), _mm_fmadd_pd (kr, e, r1));
        envelope = pick (pick (_mm_fmadd_pd (slopeRR, e, offsetRR), _mm_fmadd_pd (slopeAR, e, offsetAR)),
                         _mm_fmadd_pd (slopeAA, e, offsetAA));
    }
};

/** The envelope into frames (both lanes). */
struct EnvelopeWriter
{
    StereoFrame* out;

    void one (int i, __m128d e) noexcept { out[i] = e; }

    void two (int i, __m128d e1, __m128d e2) noexcept
    {
        out[i] = e1;
        out[i + 1] = e2;
    }
};

/** The crossfade of crossfadeFrames from the envelope, two frames per operation:
    x = G (toward - from) + rangeGain from, with G = rangeGain g. */
struct CrossfadeWriter
{
    StereoFrame* x;
    const StereoFrame *from, *toward;
    __m256d slope, depth, scale, rangeGain;

    CrossfadeWriter (StereoFrame* xFrames, const StereoFrame* yFrames, const StripComp::Crossfade& c) noexcept
        : x (xFrames), from (c.boost ? xFrames : yFrames), toward (c.boost ? yFrames : xFrames),
          slope (_mm256_set1_pd (c.slope)), depth (_mm256_set1_pd (c.depth)), scale (_mm256_set1_pd (c.rangeGain / c.depth)),
          rangeGain (_mm256_set1_pd (c.rangeGain))
    {
    }

    void two (int i, __m128d e1, __m128d e2) noexcept
    {
        const __m256d e = _mm256_insertf128_pd (_mm256_castpd128_pd256 (e1), e2, 1);
        const __m256d g = _mm256_mul_pd (_mm256_max_pd (_mm256_min_pd (_mm256_mul_pd (e, slope), depth), _mm256_setzero_pd()), scale);
        const __m256d f = _mm256_loadu_pd (reinterpret_cast<const double*> (from + i));
        const __m256d t = _mm256_loadu_pd (reinterpret_cast<const double*> (toward + i));
        _mm256_storeu_pd (reinterpret_cast<double*> (x + i), _mm256_fmadd_pd (g, _mm256_sub_pd (t, f), _mm256_mul_pd (rangeGain, f)));
    }

    void one (int i, __m128d e) noexcept
    {
        const __m128d g = _mm_mul_pd (_mm_max_pd (_mm_min_pd (_mm_mul_pd (e, _mm256_castpd256_pd128 (slope)), _mm256_castpd256_pd128 (depth)),
                                                  _mm_setzero_pd()),
                                      _mm256_castpd256_pd128 (scale));
        const __m128d f = from[i], t = toward[i];
        x[i] = _mm_fmadd_pd (g, _mm_sub_pd (t, f), _mm_mul_pd (_mm256_castpd256_pd128 (rangeGain), f));
    }
};

/** The detector over n frames in runs: the levels of a run, then the envelope
    through them into the writer, two frames at a time. Returns the envelope. */
template <bool attackSlower, typename Writer>
double follow (const StereoFrame* in, int n, const StripComp::BlockSettings& s, double e, Writer& writer) noexcept
{
    Follower<attackSlower> follower (s.kAttack, s.kRelease, e);
    alignas (32) double levels[runFrames];

    for (int start = 0; start < n; start += runFrames)
    {
        const int count = std::min (runFrames, n - start);
        levelsOf (in + start, levels, count, s.inverseThreshold);

        // Each four holds frames 0, 2, 1, 3.
        int i = 0;
        __m128d first;

        for (; i + 4 <= count; i += 4)
        {
            follower.stepTwo (_mm_loaddup_pd (levels + i), _mm_loaddup_pd (levels + i + 2), first);
            writer.two (start + i, first, follower.envelope);
            follower.stepTwo (_mm_loaddup_pd (levels + i + 1), _mm_loaddup_pd (levels + i + 3), first);
            writer.two (start + i + 2, first, follower.envelope);
        }

        const int rest = count - i;

        if (rest >= 2)
        {
            follower.stepTwo (_mm_loaddup_pd (levels + i), _mm_loaddup_pd (levels + i + 2), first);
            writer.two (start + i, first, follower.envelope);

            if (rest == 3)
                writer.one (start + i + 2, follower.step (_mm_loaddup_pd (levels + i + 1)));
        }
        else if (rest == 1)
        {
            writer.one (start + i, follower.step (_mm_loaddup_pd (levels + i)));
        }
    }

    return _mm_cvtsd_f64 (follower.envelope);
}

template <typename Writer>
double detect (const StereoFrame* in, int n, const StripComp::BlockSettings& s, double e, Writer& writer) noexcept
{
    return s.kAttack > s.kRelease ? follow<true> (in, n, s, e, writer) : follow<false> (in, n, s, e, writer);
}
} // namespace fmapath
} // namespace

ORBALINDE_END_AVX2_FUNCTIONS
#endif

StripComp::StripComp()
{
    attack.setIconName ("attack");
    release.setIconName ("release");
    threshold.setIconName ("threshold");
    attack.setTextConverter (this);
    release.setTextConverter (this);
}

StripComp::~StripComp()
{
    attack.setTextConverter (nullptr);
    release.setTextConverter (nullptr);
}

void StripComp::setSampleRate (double fs)
{
    sampleRate.store (std::isfinite (fs) && fs > 0.0 ? fs : 0.0, std::memory_order_relaxed);
    envelope = 0.0;
}

double StripComp::rateOrDefault (double fs) const
{
    if (fs > 0.0 && std::isfinite (fs))
        return fs;

    const double stored = getSampleRate();
    return stored > 0.0 ? stored : fallbackRate;
}

//==============================================================================
double StripComp::attackLog88 (double value) const
{
    // k88 = 1 + (cb - 1) s + (ca - 1) (1 - s), ca = (0.99 a)^0.007, cb = (0.6 a)^0.0001,
    // s = sqrt (a); written with expm1 / log1p so that k88 near 1 keeps its digits.
    const double setting = value >= 0.0 ? value : attack.getValue();
    const double a = juce::jlimit (0.0, 1.0, std::isnan (setting) ? 0.0 : setting);
    const double caMinusOne = std::expm1 (0.007 * std::log (0.99 * a));
    const double cbMinusOne = std::expm1 (0.0001 * std::log (0.6 * a));
    const double s = std::sqrt (a);
    return std::log1p (cbMinusOne * s + caMinusOne * (1.0 - s));
}

double StripComp::releaseLog88 (double value) const
{
    // k88 = (0.95 r + 0.001)^0.0001
    const double setting = value >= 0.0 ? value : release.getValue();
    const double r = juce::jlimit (0.0, 1.0, std::isnan (setting) ? 0.0 : setting);
    return 0.0001 * std::log (0.95 * r + 0.001);
}

double StripComp::logCoefficientAt (double log88, double fs)
{
    const double lk = log88 * (designRate / fs);

    if (std::isnan (lk))
        return -std::numeric_limits<double>::infinity(); // k = 0

    static const double logMaximum = std::log (DeZipper::maximumCoefficient());
    return std::min (lk, logMaximum);
}

double StripComp::coefficientAt (double log88, double fs)
{
    return std::exp (logCoefficientAt (log88, fs));
}

double StripComp::getAttackCoefficient (double fs) const
{
    return coefficientAt (attackLog88(), rateOrDefault (fs));
}

double StripComp::getReleaseCoefficient (double fs) const
{
    return coefficientAt (releaseLog88(), rateOrDefault (fs));
}

double StripComp::settlingFrames (double logCoefficient)
{
    // y(n) = 12 (1 - k^n) >= 11.9  <=>  n ln k <= ln (1/120); k = 0 settles in one frame.
    if (std::isnan (logCoefficient) || logCoefficient >= 0.0)
        return std::numeric_limits<double>::infinity();

    return std::max (1.0, std::ceil (settledLog / logCoefficient));
}

//==============================================================================
StripComp::BlockSettings StripComp::blockSettings (double attackValue, double releaseValue) const
{
    const double fs = rateOrDefault (0.0);
    const double gain = threshold.getLinearGain();
    return { coefficientAt (attackLog88 (attackValue), fs), coefficientAt (releaseLog88 (releaseValue), fs), gain > 0.0 ? 1.0 / gain : 1.0 };
}

void StripComp::keepEnvelope (double e) noexcept
{
    recursivestate::recover (&e, 1);
    envelope = e;
}

void StripComp::detectLevel (const SSE2Buffer& in, SSE2Buffer& out) noexcept
{
    const BlockSettings s = blockSettings();
    const int n = std::min (in.size, out.size);

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
    {
        fmapath::EnvelopeWriter writer { out.frames };
        keepEnvelope (fmapath::detect (in.frames, n, s, envelope, writer));
        return;
    }
#endif

    keepEnvelope (followFrames (in.frames, out.frames, n, s, envelope));
}

double StripComp::detectAndCrossfade (const SSE2Buffer& detector, SSE2Buffer& x, const SSE2Buffer& y, const Crossfade& c,
                                      double lastGain) noexcept
{
    const BlockSettings s = blockSettings (c.attack, c.release);
    const int n = std::min ({ detector.size, x.size, y.size });

    if (n <= 0)
        return lastGain;

    double e = envelope;

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
    {
        fmapath::CrossfadeWriter writer (x.frames, y.frames, c);
        e = fmapath::detect (detector.frames, n, s, e, writer);
    }
    else
#endif
    {
        StereoFrame envelopes[runFrames];

        for (int start = 0; start < n; start += runFrames)
        {
            const int count = std::min (runFrames, n - start);
            e = followFrames (detector.frames + start, envelopes, count, s, e);
            crossfadeFrames (envelopes, x.frames + start, y.frames + start, count, c);
        }
    }

    keepEnvelope (e);
    return std::max (std::min (e * c.slope, c.depth), 0.0) * (1.0 / c.depth);
}

//==============================================================================
juce::String StripComp::valueToText (Parameter* parameter, double value)
{
    double log88;
    const double setting = std::isnan (value) ? 0.0 : juce::jlimit (0.0, 1.0, value);

    if (parameter == &attack)
        log88 = attackLog88 (setting);
    else if (parameter == &release)
        log88 = releaseLog88 (setting);
    else
        return {};

    auto text = static_cast<PercentageParameter*> (parameter)->PercentageParameter::valueToText (parameter, value);
    const double fs = getSampleRate();

    if (fs <= 0.0)
        return text;

    const double frames = settlingFrames (logCoefficientAt (log88, fs));
    return text + " (" + juce::String (frames / fs * 1000.0, 2) + "ms)";
}

juce::String StripComp::nameToText (Parameter* parameter)
{
    return parameter != nullptr ? parameter->getHostName() : juce::String();
}
