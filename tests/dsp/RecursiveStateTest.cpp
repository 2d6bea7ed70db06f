// The recursive filters forget a bad sample at the end of its block: after a block
// that ends in a NaN, an infinity or a subnormal number, a silent block comes out
// exactly silent. Run with subnormal support on, as on a thread that does not flush
// them, so that a subnormal left in a memory would show in the silent block.

#include "dsp/ButterworthFilters.h"
#include "eq/EQBand.h"
#include "dsp/OversamplingFilters.h"
#include "eq/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace recursive_state_test
{

namespace
{
constexpr int blockSize = 64;

using Filter = std::function<void (SSE2Buffer& in, SSE2Buffer& out)>;

/** Runs in place through a filter that works on a block. */
template <typename F>
Filter inPlace (F&& f)
{
    return [f] (SSE2Buffer& in, SSE2Buffer& out)
    {
        f (in);
        std::swap (in.frames, out.frames);
        std::swap (in.size, out.size);
        std::swap (in.capacity, out.capacity);
    };
}

struct Case
{
    const char* name;
    std::function<Filter()> make;
};

const Case cases[] = {
    { "one biquad section", []
      {
          BiquadCoefficients c;
          c.a1 = -1.9;
          c.a2 = 0.95;
          c.b0 = 0.5;
          c.b1 = -0.3;
          c.b2 = 0.2;
          auto state = std::make_shared<StereoBiquadState>();
          return inPlace ([c, state] (SSE2Buffer& b) { processStereoBiquad (b.frames, b.size, c, *state); });
      } },
    { "band element on the mid channel", []
      {
          auto band = std::make_shared<EQBand>();
          band->prepareToPlay (48000.0, blockSize);
          band->gain.setValue (nullptr, {}, true, 0.8);
          band->channel.setValue (nullptr, {}, true, 3.0);
          return inPlace ([band] (SSE2Buffer& b) { band->process (b, band->getStateFrames().frames); });
      } },
    { "Butterworth high pass (third order)", []
      {
          auto filter = std::make_shared<ButterworthHighPass> (3, 0);
          filter->setParameters (48000.0, 3, 200.0);
          return inPlace ([filter] (SSE2Buffer& b) { filter->process (b.frames, b.size); });
      } },
    { "half-band interpolation", []
      {
          auto stage = std::make_shared<HalfbandAllpass>();
          return Filter ([stage] (SSE2Buffer& in, SSE2Buffer& out)
                         {
                             out.setSize (2 * in.size);
                             stage->interpolate (in, out);
                         });
      } },
    { "half-band decimation", []
      {
          auto stage = std::make_shared<HalfbandAllpass>();
          return Filter ([stage] (SSE2Buffer& in, SSE2Buffer& out)
                         {
                             out.setSize (in.size / 2);
                             stage->decimate (in, out);
                         });
      } },
    { "saturation \"Agressive\"", []
      {
          auto unit = std::make_shared<Saturation>();
          unit->getTypeParameter().setValue (nullptr, {}, true, Saturation::agressive);
          unit->getMix().setValue (nullptr, {}, true, 1.0);
          return inPlace ([unit] (SSE2Buffer& b) { unit->process (b, nullptr); });
      } },
    { "saturation \"Full\"", []
      {
          auto unit = std::make_shared<Saturation>();
          unit->getTypeParameter().setValue (nullptr, {}, true, Saturation::full);
          unit->getMix().setValue (nullptr, {}, true, 1.0);
          return inPlace ([unit] (SSE2Buffer& b) { unit->process (b, nullptr); });
      } },
};

/** Subnormal numbers supported (no flush to zero) for the lifetime of the object. */
struct SubnormalsOn
{
    SubnormalsOn() { juce::FloatVectorOperations::disableDenormalisedNumberSupport (false); }
    ~SubnormalsOn() { juce::FloatVectorOperations::disableDenormalisedNumberSupport (wereOff); }

    const bool wereOff = juce::FloatVectorOperations::areDenormalsDisabled();
};
} // namespace

TEST (RecursiveState, ASilentBlockAfterABadSampleComesOutSilent)
{
    const SubnormalsOn subnormals;
    ASSERT_FALSE (juce::FloatVectorOperations::areDenormalsDisabled());

    const double bad[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1.0e-310 };

    for (const auto& c : cases)
    {
        for (double value : bad)
        {
            SCOPED_TRACE (juce::String (c.name) + ", " + juce::String (value));
            const auto filter = c.make();
            SSE2Buffer in (blockSize), out (blockSize);

            // Silence, then the bad value in the left lane of the block's last frame.
            in.clear();
            in.frames[blockSize - 1] = frame::make (value, 0.0);
            filter (in, out);

            in.setSize (blockSize);
            in.clear();
            filter (in, out);

            int loud = 0;

            for (int i = 0; i < out.size; ++i)
                loud += frame::left (out.frames[i]) != 0.0 || frame::right (out.frames[i]) != 0.0;

            EXPECT_EQ (loud, 0) << "first frame " << frame::left (out.frames[0]) << ", " << frame::right (out.frames[0]);
        }
    }
}

} // namespace recursive_state_test
