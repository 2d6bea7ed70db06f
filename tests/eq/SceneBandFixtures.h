#pragma once

// Small stand-ins for what a scene band needs around it: a scene with settable
// values, a band list, a spare pool and an active array, and an EQ instance that
// offers side-chain blocks the way the EQ element does.

#include "../dsp/NoiseFill.h"
#include "eq/BufferQue.h"
#include "eq/EQSceneBand.h"

#include <atomic>
#include <cstring>

namespace scenetest
{
/** A scene with settable values. Bands added with addBand are items of its band list
    (which owns them); process plans the active array as it is and runs the plan, as
    the scene's process runs its published plan: one segment, with a linear-phase stage
    of its own once a static band is in linear phase. */
class FakeScene : public BandScene
{
public:
    FakeScene() = default;

    ~FakeScene() override
    {
        for (int i = bandList.size(); --i >= 0;)
            if (auto* b = dynamic_cast<EQSceneBand*> (bandList.getItem (i)))
                b->setScene (nullptr);
    }

    double getRange() override { return range; }
    double getScaleQ() override { return scaleQ; }
    bool isPowerOn() override { return power; }
    bool isEqBypassed() override { return eqBypassed; }

    bool isChannelSwitchOn (SwitchSet set, int channel) override
    {
        const int c = channel >= 0 && channel < 5 ? channel : 0;
        return set == SwitchSet::proc ? proc[c] : view[c];
    }

    double getMinFrequency() override { return 10.0; }
    double getNyquistFrequency() override { return 22000.0; }
    double xToFrequency (double x) override { return 22000.0 * std::pow (1000.0, x - 1.0); }
    double dbToY (double db) override { return range == 0.0 ? 0.5 : 0.5 - db / (2.0 * range); }
    bool isLoading() override { return false; }

    juce::CriticalSection& getLock() override { return bandList.getLock(); }

    /** One write lock for every band's parameters, taken before the scene lock, as an
        element's lock is in the program. */
    juce::CriticalSection* getParameterWriteLock() override { return &parameterWriteLock; }
    bool isInBandList (const EQSceneBand& band) override { return const_cast<EQSceneBand&> (band).getList() == &bandList; }
    bool holdsBand (const EQSceneBand* band) override
    {
        for (int i = bandList.size(); --i >= 0;)
            if (bandList.getItem (i) == band)
                return true;

        return false;
    }

    bool isInActiveBands (const EQSceneBand& band) override { return active.contains (const_cast<EQSceneBand*> (&band)); }
    void removeFromActiveBands (EQSceneBand& band) override { active.removeFirstMatchingValue (&band); }

    void rebuildActiveBands() override
    {
        const juce::ScopedLock sl (getLock());
        active.clearQuick();

        for (int i = bandList.size(); --i >= 0;)
            if (auto* b = dynamic_cast<EQSceneBand*> (bandList.getItem (i)); b != nullptr && b->isAudible())
                active.add (b);

        configureStage();
    }

    /** The stage, configured once a static band is linear (model side). */
    void configureStage()
    {
        for (int i = 0; i < bandList.size(); ++i)
            if (auto* b = dynamic_cast<EQSceneBand*> (bandList.getItem (i)); b != nullptr && b->isLinearPhase() && ! b->isDynamic())
            {
                stage.configure ({ order, hostBlockSize, rate, 64 });
                stageWanted = true;
                return;
            }

        stageWanted = false;
    }

    void bandPlanChanged() override { configureStage(); }
    void bandCurveChanged() override { ++curveChanges; }

    void moveToSparePool (EQSceneBand& band, VexoHistory* history) override { band.moveTo (&spares, 0, history); }
    EQSceneBand* getMonitorBand() override { return nullptr; }
    ParameterListener* getBandParameterListener() override { return nullptr; }


    int getBandTransformerOrder() override { return order; }
    int getBandHostBlockSize() override { return hostBlockSize; }
    void notifyLatencyChanged() override { ++latencyNotifications; }
    BandSideChainSource* getOwnSideChainSource() override { return owner; }

    /** Adds a band to the band list (owned by it), joins it to the scene and prepares
        it at the rate. */
    EQSceneBand& addBand (EQSceneBand* band, double bandRate)
    {
        rate = bandRate;
        band->moveTo (&bandList, -1, nullptr);
        band->setScene (this);
        band->prepareToPlay (bandRate, hostBlockSize);
        configureStage();
        return *band;
    }

    void process (SSE2Buffer& block)
    {
        // Kept between blocks, so that steady blocks allocate nothing here either.
        planned.clear();

        {
            const juce::ScopedLock sl (getLock());

            for (auto* b : active)
                planned.push_back (b->plan());
        }

        const bool runs = stage.beginBlock (stageWanted);
        response.clear();

        // About to run, as a scene's stage: the kernel of its bands is asked for ahead.
        if (! runs && stageWanted)
            askAhead();

        EQSceneBand::processBands (planned.data(), (int) planned.size(), block, runs ? &response : nullptr,
                                   juce::jmax (32, (1 << order) / 32));
        stage.process (block.frames, nullptr, block.size, response);
        designAsWorkersDo();
    }

    void askAhead()
    {
        EQSceneBand::gatherStageResponse (planned.data(), (int) planned.size(), response);
        stage.designAhead (response);
        response.clear();
    }

    /** The designs the "fft" workers make, keeping up as between real-time blocks (the
        blocks design no kernel in real time). */
    void designAsWorkersDo()
    {
        if (stage.hasRequestedDesigns())
            stage.designRequestedKernels();
    }

    /** Blocks of silence until the stage runs (it has heard its latency and more). */
    void warmUp (int blockSize = 512)
    {
        SSE2Buffer silence (blockSize);

        for (int i = 0; i < 400 && ! stage.beginBlock (stageWanted); ++i)
        {
            silence.clear();
            response.clear();

            if (stageWanted)
            {
                const juce::ScopedLock sl (getLock());
                planned.clear();

                for (auto* b : active)
                    planned.push_back (b->plan());

                askAhead();
            }

            stage.process (silence.frames, nullptr, silence.size, response);
            designAsWorkersDo();
        }
    }

    std::vector<PlannedBand> planned;
    SpectralTransformer stage;
    ResponseSpec response { 64 };
    std::atomic<bool> stageWanted { false }; // set under the lock, read by the blocks
    double rate = 44100.0;
    double range = 15.0, scaleQ = 0.0;
    bool power = true, eqBypassed = false;
    bool proc[5] = { true, true, true, true, true }, view[5] = { true, true, true, true, true };
    int order = 13, hostBlockSize = 128;
    int latencyNotifications = 0;
    int curveChanges = 0; // a band asked for its curve to be drawn again
    BandSideChainSource* owner = nullptr;

    juce::CriticalSection parameterWriteLock; // outlives the bands, which leave it in the destructor
    SimpleOwnedList bandList, spares;
    juce::Array<EQSceneBand*> active;
};

/** An EQ instance in the registry that offers its blocks to other instances' bands
    through the queue the equaliser offers them with. */
class FakeInstance : public EQInstance,
                     public SimpleNamableObject,
                     public BandSideChainSource,
                     public Dependency
{
public:
    explicit FakeInstance (const juce::String& name, int capacity = 4096)
    {
        SimpleNamableObject::setName (name);
        queue.prepare (capacity);
        EQInstanceList::getInstance()->insertItem (this, -1);
    }

    ~FakeInstance() override
    {
        if (auto* list = EQInstanceList::getInstanceWithoutCreating())
            list->removeItem (this);
    }

    const SSE2Buffer* getHostSideChainPair() override { return hostPair; }

    void offer (const SSE2Buffer& block, double rate) noexcept { queue.push (block, rate); }

    bool copyNewestBlock (SSE2Buffer& destination, int numFrames, double processingRate) noexcept override
    {
        return queue.copyNewest (destination, numFrames, processingRate);
    }

    bool dependsOn (Dependency* other) override { return other == this; }

    const SSE2Buffer* hostPair = nullptr;

private:
    BufferQue queue;
};

using ::fillNoise;

inline void setBand (EQSceneBand& band, int bandType, double hz, double gainDb, double q)
{
    band.type.setValue (nullptr, {}, true, bandType);
    band.frequency.setValue (nullptr, {}, true, band.frequency.frequencyToValue (hz));
    band.gain.setValue (nullptr, {}, true, gainDb / band.getMaxGainDb());
    band.width.setValue (nullptr, {}, true, -std::log10 (q));
}
} // namespace scenetest
