#include "dsp/StereoBiquad.h"

#include <cmath>

std::complex<double> BiquadCoefficients::responseAt (double normalisedFrequency) const noexcept
{
    const double w = 2.0 * 3.14159265358979323846 * normalisedFrequency;
    const std::complex<double> z1 = std::polar (1.0, -w), z2 = z1 * z1;
    return (b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2);
}

void processStereoBiquad (StereoFrame* frames, int numFrames, const BiquadCoefficients& c, StereoBiquadState& s) noexcept
{
    // Local copies: stores to the frames may alias any double, so coefficients and
    // history read through references would be reloaded for every frame.
    const BiquadCoefficients k = c;
    StereoBiquadState history = s;

    for (int i = 0; i < numFrames; ++i)
        frames[i] = processBiquadFrame (k, history, frames[i]);

    history.recover();
    s = history;
}
