#include "dsp/RateBridge.h"

#include <cmath>
#include <numeric>

namespace
{
/** The largest whole factor between a processing rate and the host's. */
constexpr juce::int64 largestFactor = 128;

juce::int64 ceilDiv (juce::int64 a, juce::int64 b) noexcept { return (a + b - 1) / b; }
} // namespace

void RateBridge::ratioOf (double engineRate, double streamRate, juce::int64& u, juce::int64& d) noexcept
{
    // Both rates are the host's times a whole factor, so the ratio is a fraction whose
    // denominator is at most the largest factor: the first one that matches it.
    const double ratio = streamRate / engineRate;

    for (juce::int64 q = 1; q <= largestFactor; ++q)
    {
        const auto p = (juce::int64) std::llround (ratio * (double) q);

        if (p > 0 && std::abs ((double) p / (double) q - ratio) <= 1.0e-9 * ratio)
        {
            const auto g = std::gcd (p, q);
            u = p / g;
            d = q / g;
            return;
        }
    }

    // Rates that are no such multiples: the nearest fraction of that denominator.
    const auto p = juce::jmax ((juce::int64) 1, (juce::int64) std::llround (ratio * (double) largestFactor));
    const auto g = std::gcd (p, largestFactor);
    u = p / g;
    d = largestFactor / g;
}

void RateBridge::start (double engineRate, double streamRate) noexcept
{
    ratioOf (engineRate, streamRate, up, down);
    fromRate = engineRate;
    toRate = streamRate;
    streamFrames = engineFrames = 0;
    lastWet = lastDry = frame::zero();
    active = true;
}

bool RateBridge::bridges (double engineRate, double streamRate) const noexcept
{
    return active && fromRate == engineRate && toRate == streamRate;
}

int RateBridge::getLargestCall() const noexcept
{
    // count stream frames reach at most count down / up + 2 engine frames.
    return (int) juce::jlimit ((juce::int64) 1, (juce::int64) room, (room - 2) * up / down);
}

int RateBridge::latencyInStream (int engineLatency, double engineRate, double streamRate) noexcept
{
    return (int) std::llround ((double) engineLatency * streamRate / engineRate);
}

void RateBridge::process (LinearPhaseEngine& engine, const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int count) noexcept
{
    // The engine frames that fall before the end of these stream frames, each with the
    // stream frame at or before it.
    const juce::int64 first = engineFrames;
    const juce::int64 end = ceilDiv ((streamFrames + count) * down, up);
    const int n = (int) (end - first);
    jassert (n <= room);

    for (int k = 0; k < n; ++k)
        input[k] = in[(int) ((first + k) * up / down - streamFrames)];

    for (int done = 0; done < n;)
    {
        // Within a hop of the engine's, as it takes them.
        const int piece = juce::jmin (n - done, engine.hop - (int) (engine.getFramesFed() % engine.hop));
        engine.process (input + done, wet != nullptr ? wetOut + done : nullptr, dry != nullptr ? dryOut + done : nullptr, piece);
        done += piece;
    }

    // Each stream frame takes the engine's output at or before it: the last one of the
    // call before where none of this call's is.
    for (int j = 0; j < count; ++j)
    {
        const int k = (int) ((streamFrames + j) * down / up - first);

        if (wet != nullptr)
            wet[j] = k >= 0 ? wetOut[k] : lastWet;

        if (dry != nullptr)
            dry[j] = k >= 0 ? dryOut[k] : lastDry;
    }

    if (n > 0)
    {
        if (wet != nullptr)
            lastWet = wetOut[n - 1];

        if (dry != nullptr)
            lastDry = dryOut[n - 1];
    }

    streamFrames += count;
    engineFrames = end;
}
