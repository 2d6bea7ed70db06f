/*
 * Runs a fixed linear-phase kernel over a stereo stream in place. The constructor turns the gain
 * curve into ready-scaled spectra; process trades incoming frames for finished ones and, whenever
 * a hop is full, has filterBlock compute the next. The fill position lasts between calls, so block
 * lengths need not match the hop.
 */
#include "ReferenceSpectralFilter.h"

#include "dsp/LinearPhaseKernel.h"

#include <cmath>
#include <cstring>

ReferenceSpectralFilter::ReferenceSpectralFilter (int o, const std::function<double (double)>& gain, bool crossesChannels)
    : order (o), n (1 << o), hop (n / 2), hasCross (crossesChannels)
{
    fft.prepare (order);

    // Mid gain g, side gain 1: each channel keeps (g + 1) / 2 of itself and takes
    // (g - 1) / 2 of the other.
    const auto same = KernelDesigner::designResponse (order, [&] (double f) { return crossesChannels ? 0.5 * (gain (f) + 1.0) : gain (f); });

    for (auto* b : { &diag, &cross, &input, &spectrum })
    {
        b->setSize (n);
        b->clear();
    }

    output.setSize (hop);
    output.clear();

    // Zero-phase amplitudes centred on tap hop/2: bin k turns by -pi k / 2.
    const int half = n / 2;

    for (int k = 0; k <= half; ++k)
    {
        const double a = same->magnitudeAt ((double) k / n) / n;
        // a is (g + 1) / 2 over N, so taking off 1 / N leaves (g - 1) / 2 over N: for g = 3 the
        // shares are 2 and 1.
        const double c = a - 1.0 / n;
        const double re = (k % 4 == 0 ? 1.0 : k % 4 == 2 ? -1.0 : 0.0), im = (k % 4 == 1 ? -1.0 : k % 4 == 3 ? 1.0 : 0.0);

        diag.frames[k] = frame::splat (a * re);
        cross.frames[k] = frame::splat (c * re);

        // Bins 0 and N/2 have only a real part; at k = 0, half + k would be the entry of bin N/2.
        if (k > 0 && k < half)
        {
            diag.frames[half + k] = frame::splat (-a * im);
            cross.frames[half + k] = frame::splat (-c * im);
        }
    }
}

void ReferenceSpectralFilter::process (StereoFrame* frames, int numFrames) noexcept
{
    for (int done = 0; done < numFrames;)
    {
        const int count = juce::jmin (numFrames - done, hop - filled);
        // Must come before the next copy, which overwrites the same frames with output.
        std::memcpy (input.frames + hop + filled, frames + done, sizeof (StereoFrame) * (size_t) count);
        std::memcpy (frames + done, output.frames + filled, sizeof (StereoFrame) * (size_t) count);
        filled += count;
        done += count;

        if (filled == hop)
        {
            filterBlock();
            std::memmove (input.frames, input.frames + hop, sizeof (StereoFrame) * (size_t) hop);
            filled = 0;
        }
    }
}

void ReferenceSpectralFilter::filterBlock() noexcept
{
    using namespace frame;
    StereoFrame* s = spectrum.frames;
    const StereoFrame* d = diag.frames;
    const StereoFrame* c = cross.frames;
    const int half = n / 2;

    fft.forward (s, input.frames, order);

    for (int k : { 0, half })
        s[k] = hasCross ? add (mul (s[k], d[k]), mul (swap (s[k]), c[k])) : mul (s[k], d[k]);

    // Both factors hold their imaginary parts negated, and the product keeps that form: (a - ib)(c
    // - id) = (ac - bd) - i(ad + bc).
    for (int k = 1; k < half; ++k)
    {
        const StereoFrame xr = s[k], xi = s[half + k];
        StereoFrame re = sub (mul (xr, d[k]), mul (xi, d[half + k]));
        StereoFrame im = add (mul (xr, d[half + k]), mul (xi, d[k]));

        if (hasCross)
        {
            const StereoFrame yr = swap (xr), yi = swap (xi);
            re = add (re, sub (mul (yr, c[k]), mul (yi, c[half + k])));
            im = add (im, add (mul (yr, c[half + k]), mul (yi, c[k])));
        }

        s[k] = re;
        s[half + k] = im;
    }

    fft.inverse (s, s, order);
    // The circular convolution wraps into the first half; the second is valid for a kernel of at
    // most hop + 1 taps.
    std::memcpy (output.frames, s + hop, sizeof (StereoFrame) * (size_t) hop);
}
