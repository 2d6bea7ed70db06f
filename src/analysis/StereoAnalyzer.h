#pragma once

#include "analysis/Analyser.h"
#include "dsp/ChannelSwitches.h"
#include "dsp/SSE2Buffer.h"

#include <atomic>
#include <vector>

/** Told, on the audio thread, whenever frames arrive: set a flag and nothing else. */
class StereoAnalyzerListener
{
public:
    virtual ~StereoAnalyzerListener() = default;
    virtual void samplesAdded() = 0;
};

class StereoAnalyzer;

/** A channel item of the stereo analyser: active while the analyser's own switch of
    the channel's name is on ("all" follows the mid switch). */
class StereoAnalyzerChannel : public AnalyserChannel
{
public:
    explicit StereoAnalyzerChannel (StereoAnalyzer* owner);
    bool isActive() override;

private:
    juce::WeakReference<StereoAnalyzer> stereoAnalyser;
};

/** The live analyser of a stereo tap: a ring holding the newest 65536 host-rate frames
    (right in lane 0, left in lane 1) that the audio thread writes and the renderers
    read.

    The audio thread never waits: it only try-locks the ring, and a block that arrives
    while a renderer copies the ring is dropped and counted (getSkippedBlocks). A change
    of "order" zeroes the ring. */
class StereoAnalyzer : public Analyser,
                       public ParameterListener
{
public:
    static constexpr int ringSize = 1 << 16;

    explicit StereoAnalyzer (AnalyserSettings* settings);
    ~StereoAnalyzer() override;

    /** Writes the frames into the ring and tells the listeners (audio thread; no
        allocation, no wait). */
    void pushSamples (const StereoFrame* frames, int numFrames) noexcept;
    void pushSamples (const SSE2Buffer& block) noexcept { pushSamples (block.frames, block.size); }

    /** The same for two float channels (frame i = (left[i], right[i]); the pointers
        may be the same channel), converted straight into the ring. */
    void pushChannels (const float* left, const float* right, int numFrames) noexcept;

    /** Copies the newest n frames (n <= ring size), oldest first, into destination. */
    void copyNewest (StereoFrame* destination, int n);

    int getWriteIndex() const;
    int getSkippedBlocks() const noexcept { return skippedBlocks.load(); }

    void addListener (StereoAnalyzerListener* listener);
    void removeListener (StereoAnalyzerListener* listener);

    ChannelSwitches& getChannelSwitches() noexcept { return switches; }

    /** "order" changed: the ring is zeroed. */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    AnalyserChannel* createItem (const juce::XmlElement* element) override;
    AnalyserReference* createReference() override;
    AnalyzerClient* createClient (int, AnalyserReference*) override { return nullptr; }
    juce::Colour getDefaultColour (int channel) override { return ChannelSwitches::getDefaultColour (channel); }
    int getNumChannels() override { return 4; }

private:
    void zeroRing();

    /** Under the ring lock (tried): write (ring frames, source offset, count) for the
        newest ring-size frames of a block, in runs up to the ring's end; then the
        listeners are told. */
    template <typename Write>
    void push (int numFrames, Write&& write) noexcept;

    juce::SpinLock ringLock;
    SSE2Buffer ring { ringSize };
    int writeIndex = 0;
    std::atomic<int> skippedBlocks { 0 };
    juce::Array<StereoAnalyzerListener*> listeners;
    ChannelSwitches switches { "analyzer", true, false };
    juce::WeakReference<AnalyserSettings> orderSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StereoAnalyzer)
    JUCE_DECLARE_NON_COPYABLE (StereoAnalyzer)
};

/** Turns the newest N frames of an analyser into calibrated magnitude spectra, on the
    message thread, when asked and only when frames arrived since the last time.

    The spectrum has four channels (0 left, 1 right, 2 mid = (L + R) / 2, 3 side =
    (L - R) / 2) of N / 2 + 1 values: the amplitude of the bin at k x rate / N. The
    frames are Hann-windowed and scaled for the window's coherent gain and to one side,
    so a sine centred on a bin reads its peak amplitude and a constant its value. */
class StereoAnalyzerRenderer : public StereoAnalyzerListener
{
public:
    StereoAnalyzerRenderer (StereoAnalyzer* analyser, AnalyserSettings* settings);
    ~StereoAnalyzerRenderer() override;

    void setAnalyzer (StereoAnalyzer* analyser);
    AnalyserSettings* getSettings() const { return settings.get(); }

    void samplesAdded() override { newData.store (true); }

    /** The last spectrum, computed again when frames arrived; zeroed once (and no
        longer computed) when the analyser or the settings are gone. */
    const juce::AudioBuffer<float>& getSpectrum();

    /** How many transforms were computed (a count for tests and benchmarks). */
    int getNumTransforms() const noexcept { return numTransforms; }

private:
    void prepareFor (int order);

    std::atomic<bool> newData { false };
    juce::AudioBuffer<float> spectrum;
    bool clear = false;
    juce::WeakReference<StereoAnalyzer> analyser;
    juce::WeakReference<AnalyserSettings> settings;
    SSE2Buffer timeBlock, freqBlock;
    std::vector<double> window;
    int preparedOrder = 0;
    int numTransforms = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StereoAnalyzerRenderer)
    JUCE_DECLARE_NON_COPYABLE (StereoAnalyzerRenderer)
};
