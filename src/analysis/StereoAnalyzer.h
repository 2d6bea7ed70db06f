#pragma once

#include "analysis/Analyser.h"
#include "core/AudioThreadFifo.h"
#include "dsp/ChannelSwitches.h"
#include "dsp/SSE2Buffer.h"

#include <atomic>
#include <vector>

/** A reader of an analyser's frames, told on the reading thread (the message thread)
    whenever frames arrived since it was last told: set a flag and nothing else. */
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

/** The live analyser of a stereo tap: the newest 65536 host-rate frames for the
    renderers. The audio thread queues its frames (AudioThreadFifo: no lock, wait,
    allocation or post) and the readers take them into the ring on their own thread
    when they look. Taps push only while a renderer reads (hasReaders), so an unseen
    analyser costs the audio thread nothing. */
class StereoAnalyzer : public Analyser,
                       public ParameterListener
{
public:
    static constexpr int ringSize = 1 << 16;

    explicit StereoAnalyzer (AnalyserSettings* settings);
    ~StereoAnalyzer() override;

    /** Queues the frames for the readers (audio thread, one at a time). Where the queue
        lacks room (no reader took frames for more than a ring's length), the oldest of
        the block are dropped and counted. */
    void pushSamples (const StereoFrame* frames, int numFrames) noexcept;
    void pushSamples (const SSE2Buffer& block) noexcept { pushSamples (block.frames, block.size); }

    /** The same for two float channels (frame i = (left[i], right[i]); the pointers
        may be the same channel), converted straight into the queue. */
    void pushChannels (const float* left, const float* right, int numFrames) noexcept;

    /** Readers: takes the queued frames into the ring, then copies the newest n frames
        (n <= ring size), oldest first, into destination. */
    void copyNewest (StereoFrame* destination, int n);

    /** Readers: takes the queued frames into the ring and tells the listeners when
        anything was pushed since they were last told (an empty block too). */
    void takeQueuedFrames();

    /** Readers: where the next frame taken goes in the ring (after taking the queue). */
    int getWriteIndex();

    /** Blocks pushed so far that held anything but silence (a sample other than 0): a
        view at rest looks here for signal (any thread). */
    juce::uint32 getSignalPushes() const noexcept { return signalPushes.load (std::memory_order_acquire); }

    /** Frames dropped so far because the queue was full (no reader took them in time). */
    int getDroppedFrames() const noexcept { return queue.getNumDropped(); }

    /** Whether any renderer reads the analyser now (any thread). */
    bool hasReaders() const noexcept { return numReaders.load (std::memory_order_relaxed) > 0; }

    /** Readers join and leave (a reader's thread). */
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

    /** Queues the newest frames of a block that fit, made by write (queue frames, source
        offset, count); counts the push, and the signal's. Audio thread. */
    template <typename Write>
    void push (int numFrames, bool signal, Write&& write) noexcept;

    /** Under the readers' lock. */
    void takeQueuedFramesLocked();

    /** A frame as the queue holds it (a vector type cannot be a template argument
        without losing its attributes). */
    struct QueuedFrame
    {
        StereoFrame frame;
    };

    AudioThreadFifo<QueuedFrame> queue { ringSize };
    std::atomic<juce::uint32> pushes { 0 }; // blocks pushed, empty ones too
    std::atomic<juce::uint32> signalPushes { 0 }; // blocks pushed that were not silent

    // The readers' side, under their lock (readers may be on more than one thread).
    juce::CriticalSection readLock;
    SSE2Buffer ring { ringSize };
    int writeIndex = 0;
    juce::uint32 pushesTold = 0;
    juce::Array<StereoAnalyzerListener*> listeners;

    std::atomic<int> numReaders { 0 };
    ChannelSwitches switches { "analyzer", true, false };
    juce::WeakReference<AnalyserSettings> orderSource;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StereoAnalyzer)
    JUCE_DECLARE_NON_COPYABLE (StereoAnalyzer)
};

/** The frequency axis of the analyser curves for one spectrum size and view width:
    the bins each display point covers, and the gain of the tilt at each bin. Built
    once per size, width, axis, rate and tilt; the curves of one renderer share it. */
class AnalyserCurveAxis
{
public:
    /** Rebuilds the table when any argument differs from the last build; true when it
        did. Display point j of numPoints lies at 22000 Hz x ratio^(j / (numPoints - 1))
        / ratio; bin k of numBins (bins 0 .. N/2) at k x sampleRate / N. */
    bool update (int numBins, int numPoints, double ratio, double sampleRate, double slope);

    /** The bins of point j: first .. end - 1; none (first == end) above the Nyquist
        frequency. */
    int getFirstBin (int j) const noexcept { return firstBin[(size_t) j]; }
    int getEndBin (int j) const noexcept { return endBin[(size_t) j]; }

    /** The tilt at bin k as an amplitude factor: slope dB per octave below the Nyquist
        frequency (none at it), constant below the axis's lowest frequency. */
    double getTiltGain (int k) const noexcept { return tiltGain[(size_t) k]; }

    int getNumBuilds() const noexcept { return numBuilds; }

private:
    int numBins = -1, numPoints = -1;
    double ratio = 0.0, sampleRate = 0.0, slope = 0.0;
    std::vector<int> firstBin, endBin;
    std::vector<double> tiltGain;
    int numBuilds = 0;
};

/** Turns the newest N frames into four magnitude spectra (left, right, mid = (L + R) / 2,
    side = (L - R) / 2) on the message thread, only when frames arrived. Hann-windowed
    and scaled for its coherent gain, so a sine on a bin reads its peak amplitude. */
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

    /** How many times the spectrum was asked for (a count for tests and benchmarks). */
    int getNumRequests() const noexcept { return numRequests; }

    /** Whether the renderer reads an analyser now (it is one of its listeners). */
    bool isReading() const { return analyser.get() != nullptr; }

    /** The signal count of the analyser read (StereoAnalyzer::getSignalPushes), 0 without one. */
    juce::uint32 getSignalPushes() const;

    /** The curve axis the curves of this renderer share (message thread). */
    AnalyserCurveAxis& getCurveAxis() noexcept { return curveAxis; }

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
    int numTransforms = 0, numRequests = 0;
    AnalyserCurveAxis curveAxis;

    JUCE_DECLARE_WEAK_REFERENCEABLE (StereoAnalyzerRenderer)
    JUCE_DECLARE_NON_COPYABLE (StereoAnalyzerRenderer)
};
