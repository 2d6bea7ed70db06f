#include "dsp/StripComp.h"

#include "dsp/RecursiveState.h"
#include "dsp/VectorPath.h"
#include "params/DeZipper.h"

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

#if ORBALINDE_AVX2_KERNELS
ORBALINDE_BEGIN_AVX2_FUNCTIONS

namespace
{
namespace fmapath
{
/** ln x for four finite x >= 1 at once, to about an ulp: x = 2^k m with m within
    [sqrt(2)/2, sqrt(2)), f = m - 1, s = f / (2 + f), and ln m = 2s + s R(s^2) by the
    classic minimax polynomial, in its two forms for small and for larger f. */
inline __m256d logOfAtLeastOne (__m256d x) noexcept
{
    const __m256i bits = _mm256_castpd_si256 (x);
    const __m256i high = _mm256_srli_epi64 (bits, 32);
    const __m256i hx = _mm256_and_si256 (high, _mm256_set1_epi64x (0x000fffff));

    // i: 1 << 20 when the mantissa is at or above sqrt(2), which then halves.
    const __m256i i = _mm256_and_si256 (_mm256_add_epi64 (hx, _mm256_set1_epi64x (0x95f64)), _mm256_set1_epi64x (0x100000));
    const __m256i k = _mm256_add_epi64 (_mm256_sub_epi64 (_mm256_srli_epi64 (high, 20), _mm256_set1_epi64x (1023)),
                                        _mm256_srli_epi64 (i, 20));
    const __m256i mHigh = _mm256_or_si256 (hx, _mm256_xor_si256 (i, _mm256_set1_epi64x (0x3ff00000)));
    const __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_slli_epi64 (mHigh, 32),
                                                            _mm256_and_si256 (bits, _mm256_set1_epi64x (0xffffffff))));

    // k (0 .. 1024 here) as a double: its bits under those of 2^52, less 2^52.
    const __m256d twoTo52 = _mm256_set1_pd (4503599627370496.0);
    const __m256d dk = _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (k, _mm256_castpd_si256 (twoTo52))), twoTo52);

    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d f = _mm256_sub_pd (m, one);
    const __m256d s = _mm256_div_pd (f, _mm256_add_pd (_mm256_set1_pd (2.0), f));
    const __m256d z = _mm256_mul_pd (s, s);
    const __m256d w = _mm256_mul_pd (z, z);

    const __m256d t1 = _mm256_mul_pd (w, _mm256_fmadd_pd (w, _mm256_fmadd_pd (w, _mm256_set1_pd (1.531383769920937332e-01), _mm256_set1_pd (2.222219843214978396e-01)), _mm256_set1_pd (3.999999999940941908e-01)));
    const __m256d t2 = _mm256_mul_pd (z, _mm256_fmadd_pd (w, _mm256_fmadd_pd (w, _mm256_fmadd_pd (w, _mm256_set1_pd (1.479819860511658591e-01), _mm256_set1_pd (1.818357216161805012e-01)), _mm256_set1_pd (2.857142874366239149e-01)), _mm256_set1_pd (6.666666666666735130e-01)));
    const __m256d r = _mm256_add_pd (t2, t1);

    const __m256d ln2High = _mm256_set1_pd (6.93147180369123816490e-01), ln2Low = _mm256_set1_pd (1.90821492927058770002e-10);
    const __m256d kHigh = _mm256_mul_pd (dk, ln2High), kLow = _mm256_mul_pd (dk, ln2Low);

    // Larger f: ln m = f - (hfsq - s (hfsq + R)), hfsq = f^2 / 2.
    const __m256d hfsq = _mm256_mul_pd (_mm256_set1_pd (0.5), _mm256_mul_pd (f, f));
    const __m256d large = _mm256_sub_pd (kHigh, _mm256_sub_pd (_mm256_sub_pd (hfsq, _mm256_add_pd (_mm256_mul_pd (s, _mm256_add_pd (hfsq, r)), kLow)), f));

    // Small f: ln m = f - s (f - R).
    const __m256d small = _mm256_sub_pd (kHigh, _mm256_sub_pd (_mm256_sub_pd (_mm256_mul_pd (s, _mm256_sub_pd (f, r)), kLow), f));

    // The larger form where the high mantissa bits lie between 0x6147a and 0x6b851.
    const __m256i useLarge = _mm256_and_si256 (_mm256_cmpgt_epi64 (hx, _mm256_set1_epi64x (0x6147a)),
                                               _mm256_cmpgt_epi64 (_mm256_set1_epi64x (0x6b851), hx));
    return _mm256_blendv_pd (small, large, _mm256_castsi256_pd (useLarge));
}

/** The excess in dB of four frames (two registers of two frames each) over a
    threshold, as levelOf does per frame: in the order frames 0, 2, 1, 3. */
inline __m256d excessOfFour (__m256d frames01, __m256d frames23, __m256d inverseThreshold) noexcept
{
    const __m256d magnitude = _mm256_castsi256_pd (_mm256_set1_epi64x (0x7fffffffffffffff));
    const __m256d a = _mm256_and_pd (frames01, magnitude), b = _mm256_and_pd (frames23, magnitude);

    // Left lanes first, as std::max (left, right) keeps the left one unless the right
    // one is larger (maxpd answers its second operand when either is not a number).
    const __m256d left = _mm256_unpackhi_pd (a, b), right = _mm256_unpacklo_pd (a, b);
    const __m256d p = _mm256_mul_pd (_mm256_max_pd (right, left), inverseThreshold);

    const __m256d counts = _mm256_and_pd (_mm256_cmp_pd (p, _mm256_set1_pd (1.0), _CMP_GT_OQ),
                                          _mm256_cmp_pd (p, _mm256_set1_pd (std::numeric_limits<double>::max()), _CMP_LE_OQ));
    const __m256d x = _mm256_blendv_pd (_mm256_set1_pd (1.0), p, counts);
    const __m256d decibelsPerNeper = _mm256_set1_pd (20.0 / 2.302585092994045684);
    return _mm256_and_pd (_mm256_mul_pd (logOfAtLeastOne (x), decibelsPerNeper), counts);
}

/** The envelope through the levels of a block, e' = k e + (1 - k) L for both
    coefficients side by side, then the one the level calls for: the feedback passes
    one multiply-add and one blend per frame. */
struct Follower
{
    __m128d ka, kr, ca, cr, envelope;

    Follower (double kAttack, double kRelease, double e) noexcept
        : ka (_mm_set1_pd (kAttack)), kr (_mm_set1_pd (kRelease)),
          ca (_mm_set1_pd (1.0 - kAttack)), cr (_mm_set1_pd (1.0 - kRelease)), envelope (_mm_set1_pd (e))
    {
    }

    /** One frame's level (in both lanes) in, the envelope after it out. */
    __m128d follow (__m128d level) noexcept
    {
        const __m128d released = _mm_fmadd_pd (kr, envelope, _mm_mul_pd (cr, level));
        const __m128d attacked = _mm_fmadd_pd (ka, envelope, _mm_mul_pd (ca, level));
        envelope = _mm_blendv_pd (attacked, released, _mm_cmple_pd (level, envelope));
        return envelope;
    }

    /** Four levels (of frames 0, 2, 1, 3) through the envelope into frames 0 to 3. */
    void followFour (StereoFrame* to, __m256d levels) noexcept
    {
        const __m256d first = _mm256_unpacklo_pd (levels, levels);  // frames 0 and 1
        const __m256d second = _mm256_unpackhi_pd (levels, levels); // frames 2 and 3
        to[0] = follow (_mm256_castpd256_pd128 (first));
        to[1] = follow (_mm256_extractf128_pd (first, 1));
        to[2] = follow (_mm256_castpd256_pd128 (second));
        to[3] = follow (_mm256_extractf128_pd (second, 1));
    }
};

/** The excess of every frame and the envelope through it in one pass over the block,
    four frames at a time (the logarithms side by side, then the envelope frame by
    frame). */
double detect (const StereoFrame* in, StereoFrame* out, int n, double inverseThreshold, double kAttack, double kRelease, double e) noexcept
{
    const __m256d threshold = _mm256_set1_pd (inverseThreshold);
    Follower follower (kAttack, kRelease, e);
    int i = 0;

    for (; i + 4 <= n; i += 4)
        follower.followFour (out + i, excessOfFour (_mm256_loadu_pd (reinterpret_cast<const double*> (in + i)),
                                                    _mm256_loadu_pd (reinterpret_cast<const double*> (in + i + 2)), threshold));

    if (i < n)
    {
        StereoFrame last[4] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };
        StereoFrame envelopes[4];
        const int rest = n - i; // 1 to 3

        for (int j = 0; j < rest; ++j)
            last[j] = in[i + j];

        // The frames past the block pass through a copy, which is then dropped.
        Follower tail = follower;
        tail.followFour (envelopes, excessOfFour (_mm256_loadu_pd (reinterpret_cast<const double*> (last)),
                                                  _mm256_loadu_pd (reinterpret_cast<const double*> (last + 2)), threshold));

        for (int j = 0; j < rest; ++j)
            out[i + j] = envelopes[j];

        return _mm_cvtsd_f64 (envelopes[rest - 1]);
    }

    return _mm_cvtsd_f64 (follower.envelope);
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
double StripComp::attackLog88() const
{
    // k88 = 1 + (cb - 1) s + (ca - 1) (1 - s), ca = (0.99 a)^0.007, cb = (0.6 a)^0.0001,
    // s = sqrt (a); written with expm1 / log1p so that k88 near 1 keeps its digits.
    const double a = juce::jlimit (0.0, 1.0, std::isnan (attack.getValue()) ? 0.0 : attack.getValue());
    const double caMinusOne = std::expm1 (0.007 * std::log (0.99 * a));
    const double cbMinusOne = std::expm1 (0.0001 * std::log (0.6 * a));
    const double s = std::sqrt (a);
    return std::log1p (cbMinusOne * s + caMinusOne * (1.0 - s));
}

double StripComp::releaseLog88() const
{
    // k88 = (0.95 r + 0.001)^0.0001
    const double r = juce::jlimit (0.0, 1.0, std::isnan (release.getValue()) ? 0.0 : release.getValue());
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
void StripComp::detectLevel (const SSE2Buffer& in, SSE2Buffer& out) noexcept
{
    const double fs = rateOrDefault (0.0);
    const double kAttack = coefficientAt (attackLog88(), fs);
    const double kRelease = coefficientAt (releaseLog88(), fs);
    const double gain = threshold.getLinearGain();
    const double inverseThreshold = gain > 0.0 ? 1.0 / gain : 1.0;

    const int n = std::min (in.size, out.size);
    double e = envelope;

#if ORBALINDE_AVX2_KERNELS
    if (vectorpath::getPath() == vectorpath::Path::avx2Fma)
    {
        e = fmapath::detect (in.frames, out.frames, n, inverseThreshold, kAttack, kRelease, e);
        recursivestate::recover (&e, 1);
        envelope = e;
        return;
    }
#endif

    for (int i = 0; i < n; ++i)
    {
        const StereoFrame x = in.frames[i];
        const double p = std::max (std::abs (frame::left (x)), std::abs (frame::right (x))) * inverseThreshold;

        // Below the threshold the excess is 0 dB; only louder frames need the logarithm.
        // Non-finite samples count as no excess, so they never poison the envelope.
        const double level = p > 1.0 && p <= std::numeric_limits<double>::max() ? 20.0 * std::log10 (p) : 0.0;
        const double k = level <= e ? kRelease : kAttack;
        e = level + k * (e - level);
        out.frames[i] = frame::splat (e);
    }

    recursivestate::recover (&e, 1);
    envelope = e;
}

//==============================================================================
juce::String StripComp::valueToText (Parameter* parameter)
{
    double log88;

    if (parameter == &attack)
        log88 = attackLog88();
    else if (parameter == &release)
        log88 = releaseLog88();
    else
        return {};

    auto text = static_cast<PercentageParameter*> (parameter)->PercentageParameter::valueToText (parameter);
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
