#pragma once

// Linear-phase engines and stages as the tests drive them, shared by the tests of the
// spectral transformer: stereo frames and their noise, responses of peak bands, an
// engine made for an order and a host block, and a stream run through it in blocks of
// a given pattern with changes at given frames.

#include "dsp/SpectralTransformer.h"
#include "dsp/VectorPath.h"
#include "dsp/BiquadPeakEQCoeffs.h"
#include "dsp/FFTWorkerPool.h"
#include "params/ParameterWriteFollower.h"
#include "support/AllocationCounter.h"
#include "support/HeldDesigners.h"
#include "support/LockCounter.h"
#include "support/StereoFrames.h"

#include "FilterMeasurement.h"

#include <gtest/gtest.h>

#include <optional>
#include <tuple>

#include <complex>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace spectral_transformer_test
{

constexpr double rate = 44100.0;

/** A copyable block of stereo frames. */
class Frames
{
public:
    explicit Frames (size_t n = 0) : values (n, frame::zero()) {}

    size_t size() const { return values.size(); }
    StereoFrame* data() { return values.data(); }
    const StereoFrame* data() const { return values.data(); }
    StereoFrame& operator[] (size_t i) { return values[i]; }
    const StereoFrame& operator[] (size_t i) const { return values[i]; }

    /** The frames from `from` on, as a block of their own. */
    Frames from (size_t first) const
    {
        Frames f (first < size() ? size() - first : 0);
        std::copy (values.begin() + (long) std::min (first, size()), values.end(), f.values.begin());
        return f;
    }

private:
    StereoFrames values;
};

inline Frames noise (int numFrames, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> dist (-1.0, 1.0);
    Frames f ((size_t) numFrames);

    for (size_t i = 0; i < f.size(); ++i)
    {
        const double l = dist (rng);
        f[i] = frame::make (l, dist (rng));
    }

    return f;
}

inline BandResponse peak (double gainDb, double hz, double q, int channel = 0)
{
    BandResponse r;
    r.channel = channel;
    r.numSections = 1;
    r.sections[0] = BiquadPeakEQCoeffs::designSection (0, std::pow (10.0, gainDb / 40.0), juce::MathConstants<double>::twoPi * hz / rate, q);
    return r;
}

inline ResponseSpec specOf (std::initializer_list<BandResponse> responses)
{
    ResponseSpec spec (8);

    for (const auto& r : responses)
        spec.add (r);

    return spec;
}

/** An engine whose blocks render offline (a job designs a kernel nobody designed ahead
    of it), unless realTime (the workers design its kernels). */
inline std::shared_ptr<LinearPhaseEngine> makeEngine (int order, int hostBlock, int capacity = 8, bool realTime = false)
{
    LinearPhaseEngine::Setup setup;
    setup.order = order;
    setup.hostBlockSize = hostBlock;
    setup.sampleRate = rate;
    setup.bandCapacity = capacity;
    auto e = std::make_shared<LinearPhaseEngine> (setup);
    e->setRendersOffline (! realTime);
    e->enlist();

    // The workers hold an enlisted engine until it withdraws: the test's last pointer to it
    // withdraws it, so that no engine (and no worker pool) outlives its test.
    struct Enlisted
    {
        std::shared_ptr<LinearPhaseEngine> engine;
        ~Enlisted() { engine->withdraw(); }
    };

    auto enlisted = std::make_shared<Enlisted>();
    enlisted->engine = e;
    return std::shared_ptr<LinearPhaseEngine> (enlisted, e.get());
}

using testsupport::HeldDesigners;

/** A response asked for at a block that starts at a frame. */
struct Change
{
    int at;
    ResponseSpec response;
};

/** The signal through the engine in blocks whose lengths cycle through the pattern,
    with the changes asked for at the blocks that start where they are. */
inline Frames runEngine (LinearPhaseEngine& e, const Frames& signal, const std::vector<int>& pattern, const std::vector<Change>& changes = {},
                  Frames* dry = nullptr, const std::function<void (int framesFed)>& beforeBlock = {})
{
    Frames out (signal.size());

    if (dry != nullptr)
        *dry = Frames (signal.size());

    size_t next = 0;

    for (int start = 0, total = (int) signal.size(); start < total;)
    {
        for (const auto& c : changes)
            if (c.at == start)
                e.changeResponse (c.response, e.getFramesFed());

        const int n = std::min (pattern[next++ % pattern.size()], total - start);

        if (beforeBlock)
            beforeBlock (start);

        for (int done = 0; done < n;)
        {
            const int piece = std::min (n - done, e.hop - (int) (e.getFramesFed() % e.hop));
            e.process (signal.data() + start + done, out.data() + start + done, dry != nullptr ? dry->data() + start + done : nullptr, piece);
            done += piece;
        }

        start += n;
    }

    e.withdraw();
    return out;
}

/** Frames i0 .. i1 - 1 of a and b, the same to the bit. */
inline bool sameFrames (const Frames& a, const Frames& b, size_t i0, size_t i1)
{
    i1 = std::min ({ i1, a.size(), b.size() });
    return i1 <= i0 || std::memcmp (a.data() + i0, b.data() + i0, sizeof (StereoFrame) * (i1 - i0)) == 0;
}

} // namespace spectral_transformer_test
