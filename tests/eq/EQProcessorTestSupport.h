#pragma once

// The processor as a host drives it, shared by the tests that measure the equaliser
// through it: prepared at 44.1 kHz, blocks of 512 frames, the latency reports it sends.

#include "../plugin/PluginTestSupport.h"
#include "SineMeasurement.h"
#include "support/KernelDesigns.h"
#include "../dsp/NoiseFill.h"
#include "dsp/FFTWrapper.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "plugin/MultiFxProduct.h"
#include "dsp/ComplexFFT.h"
#include "dsp/FFTWorkerPool.h"
#include "support/HeapInUse.h"
#include "support/MessageLoopStep.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace eq_processor_test
{


constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;

/** Counts the latency reports the processor sends its host. */
class LatencyReports : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

    void audioProcessorChanged (juce::AudioProcessor* p, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            values.push_back (p->getLatencySamples());
    }

    std::vector<int> values;
};

/** The processor as the plug-in's creation function builds it (the frame, and the
    product over the equaliser's factory, which the frame owns), prepared at 44.1 kHz. */
inline MultiFxFrame* makeProcessor()
{
    auto* frame = new MultiFxFrame();
    new MultiFxProduct (*frame, new EQScenes::Factory ("Orbalinde"));
    return frame;
}

struct Processor
{
    explicit Processor (double hostRate = sampleRate)
        : rate (hostRate),
          frame (makeProcessor()),
          product (dynamic_cast<MultiFxProduct*> (frame->getProduct())),
          eq (dynamic_cast<EQScenes*> (product->getMainElement()))
    {
        frame->juce::AudioProcessor::addListener (&reports);
        frame->prepareToPlay (rate, blockSize);
    }

    ~Processor() { frame->juce::AudioProcessor::removeListener (&reports); }

    EQScene& scene() { return eq->getScene(); }

    /** A band from the scene's factory; gain in dB of the default scale (15 dB). */
    EQSceneBand* addBand (int type, double hz, double db, bool linearPhase = false)
    {
        auto* band = scene().createBand (nullptr, type, hz, db / 15.0);
        band->linearPhase.setValue (nullptr, {}, true, linearPhase ? 1.0 : 0.0);
        deliverChangeMessages();
        return band;
    }

    /** What the message loop would deliver to the element: the change messages of the
        scene, its "proc" switches and its power switch. */
    void deliverChangeMessages()
    {
        scene().dispatchPendingMessages();
        scene().getProcSwitches().dispatchPendingMessages();
        scene().getPowerParameter().dispatchPendingMessages();
    }

    /** Oversampling of the active (real-time) oversampler: doublings and filter type
        (0 polyphase, 1 linear phase). */
    void setOversampling (int doublings, int type)
    {
        auto& os = eq->getActiveOverSampler();
        os.getTypeParameter().setValue (nullptr, {}, true, type);
        os.getRatioParameter().setValue (nullptr, {}, true, doublings);
        deliverChangeMessages();
    }

    /** Runs the signal through processBlock in host blocks, as a real-time host whose
        blocks leave the designers the time for the kernels due (a kernel that is late in
        real time is heard a hop late); answers the output. */
    juce::AudioBuffer<float> run (const juce::AudioBuffer<float>& input)
    {
        juce::AudioBuffer<float> output (input);
        juce::MidiBuffer midi;

        for (int start = 0; start < input.getNumSamples(); start += blockSize)
        {
            const int n = juce::jmin (blockSize, input.getNumSamples() - start);
            juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start, n);
            frame->processBlock (block, midi);
            EXPECT_TRUE (testsupport::waitForKernelDesigns (scene())) << "the linear-phase kernels due were never designed";
        }

        return output;
    }

    void runSilence (int samples)
    {
        juce::AudioBuffer<float> silence (2, samples);
        silence.clear();
        run (silence);
    }

    /** Lets the linear-phase stages no segment needs any more come to rest (a second of
        blocks), and the builder take them out of the plan as its next pass would; the
        latency report that follows is delivered. */
    void settleStages()
    {
        runSilence ((int) rate);
        scene().maintainStagesForTesting();
        deliverChangeMessages();
    }

    /** The delay of an impulse (the position of the largest output sample). */
    int impulseDelay()
    {
        // A second at the host's rate: past the bands' glides, and long enough for a new
        // stage to hear the input it needs before it delays and filters.
        runSilence ((int) rate);
        const int length = 1 << 16;
        const int at = 1000;
        juce::AudioBuffer<float> impulse (2, length);
        impulse.clear();
        impulse.setSample (0, at, 1.0f);
        impulse.setSample (1, at, 1.0f);
        const auto out = run (impulse);

        int best = 0;
        for (int i = 1; i < length; ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, best)))
                best = i;

        return best - at;
    }

    const double rate;
    std::unique_ptr<MultiFxFrame> frame;
    MultiFxProduct* product;
    EQScenes* eq;
    LatencyReports reports;
};

inline juce::AudioBuffer<float> noise (int samples)
{
    juce::Random random (42);
    juce::AudioBuffer<float> b (2, samples);

    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < 2; ++c)
            b.setSample (c, i, random.nextFloat() - 0.5f);

    return b;
}

/** The processor's gain at hz in dB, measured with a sine after the glides settle. */
inline double measuredGainDb (Processor& p, double hz)
{
    return sinemeasurement::gainDbAt ([&p] (const juce::AudioBuffer<float>& in) { return p.run (in); }, hz);
}

inline double toDb (double gain) { return 20.0 * std::log10 (gain); }

/** A band's width parameter set to give the quality factor q. */
inline void setQ (EQSceneBand& band, double q)
{
    band.width.setValue (nullptr, {}, true, -std::log10 (q));
}

using testsupport::heapInUse;

/** Every linear-phase worker wakes late while it lives (a loaded machine). */
struct DelayedWorkers
{
    explicit DelayedWorkers (int ms) { FFTWorkerPool::setWorkerDelayForTesting (ms); }
    ~DelayedWorkers() { FFTWorkerPool::setWorkerDelayForTesting (0); }
};

/** No worker takes a job while alive: every job is late, whatever the machine's pace. */
struct HeldWorkerJobs
{
    HeldWorkerJobs() { FFTWorkerPool::holdJobsForTesting (true); }
    ~HeldWorkerJobs() { FFTWorkerPool::holdJobsForTesting (false); }
};

} // namespace eq_processor_test
