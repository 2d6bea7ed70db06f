#pragma once

// Level measurements at one frequency, shared by the tests that drive the equaliser
// directly and through a plug-in host.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace sinemeasurement
{
constexpr double rate = 44100.0;
constexpr double twoPi = 6.283185307179586;

/** A stereo sine at the measurement rate, the same on both channels. */
inline juce::AudioBuffer<float> sine (double hz, int samples, double amplitude = 0.25)
{
    juce::AudioBuffer<float> b (2, samples);

    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, (float) (amplitude * std::sin (twoPi * hz * i / rate)));

    return b;
}

/** The amplitude of the component at hz (an integer number of hertz: the one-second
    window from `from` holds whole cycles) on the left channel. */
inline double amplitudeAt (const juce::AudioBuffer<float>& b, double hz, int from)
{
    const int n = (int) rate;
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double w = twoPi * hz * (from + i) / rate;
        re += b.getSample (0, from + i) * std::cos (w);
        im += b.getSample (0, from + i) * std::sin (w);
    }

    return 2.0 * std::sqrt (re * re + im * im) / n;
}

/** The amplitude of the component at hz on the left channel of a whole buffer at
    sampleRate, which holds whole cycles of it (a block whose length the period divides). */
inline double amplitudeOver (const juce::AudioBuffer<float>& b, double hz, double sampleRate)
{
    const int n = b.getNumSamples();
    double re = 0.0, im = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double w = twoPi * hz * i / sampleRate;
        re += b.getSample (0, i) * std::cos (w);
        im += b.getSample (0, i) * std::sin (w);
    }

    return n > 0 ? 2.0 * std::sqrt (re * re + im * im) / n : 0.0;
}

/** The gain at hz in dB of whatever `run` does to a three-second sine, measured over
    the last second (after glides and latency have passed). */
inline double gainDbAt (const std::function<juce::AudioBuffer<float> (const juce::AudioBuffer<float>&)>& run, double hz)
{
    const int length = 3 * (int) rate;
    const auto in = sine (hz, length);
    const auto out = run (in);
    const int from = length - (int) rate;
    return 20.0 * std::log10 (amplitudeAt (out, hz, from) / amplitudeAt (in, hz, from));
}
} // namespace sinemeasurement
