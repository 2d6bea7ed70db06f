#pragma once

#include "core/ComponentServices.h"
#include "core/NamedObject.h"
#include "core/XmlAble.h"
#include "params/ParameterKinds.h"

#include <atomic>
#include <functional>
#include <vector>

/** An element's oversampling settings and the processing rate they give; it tells its
    listeners (the renderers, one per channel pair) the rate whenever a setting or the
    host rate changes. The factor is 2^round("ratio"), raised to the smallest integer
    reaching "minRate" when below it (to a power of two for the polyphase type, which
    only doubles). Its recursive lock guards recomputations, announcements and the
    listener list, and serialises its parameters' writes; listeners may call back in,
    and join or leave from any thread that holds no lock taken inside announcements. While synced to a
    live master, every query and announcement answers the master's values. */
class MultiOverSampler : public XmlAble,
                         public PropertySource,
                         public ParameterListener,
                         public SimpleNamableObject
{
public:
    VEXO_XMLABLE (MultiOverSampler)

    /** Everything that follows an oversampler: renderers, the effect element, the product. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The new processing rate in Hz (factor x host rate). Called under the
            announcing oversampler's lock. */
        virtual void processingRateChanged (double processingRate) = 0;

        /** After every listener heard processingRateChanged of one announcement: what
            waits until all of them prepared for the new rate goes on here. */
        virtual void processingRateAnnounced() {}

        /** A hook for listeners' own latency reports; the oversampler never calls it. */
        virtual void latencyChanged() {}
    };

    class Renderer;

    /** The largest factor the minimum-rate rule may ask for (a guard against absurd
        host rates; 2^7, above the x64 setting). */
    static constexpr int maximumFactor = 128;

    /** The largest factor any setting gives at a host rate (the ratio's and the minimum
        rate's ranges): storage made for it never grows with the settings. */
    static int largestFactorAt (double hostRate) noexcept;

    /** The linear-phase cut-off as a fraction of the host rate. */
    static constexpr double linearPhaseCutoffRatio = 0.975;

    explicit MultiOverSampler (int tapsPerPhase);
    ~MultiOverSampler() override;

    //==============================================================================
    /** Stores the host rate (non-finite or negative counts as unknown, 0), recomputes
        the factor and announces, all under the lock. */
    void setSampleRate (double hostRate);

    /** Announces the current processing rate without taking the lock (the element
        calls it under its processing locks, which include this one). */
    void notifyListeners();

    /** Recomputes type, stages and factor from the parameters, then announces; owed
        instead while the writing thread holds the announcements (HeldAnnouncements). */
    void parameterChanged (Parameter* parameter, VexoHistory* history) override;

    /** What a change of the parameters does, under the lock: recomputes type, stages and
        factor, then announces. */
    void recomputeAndAnnounce();

    /** While one lives on a thread (a host's restore beside blocks that run in real
        time), an oversampler whose setting that thread writes stores the value and
        nothing more: its factor, its announcement and everything its listeners make
        for a new rate are owed, and the holder hands them to another thread
        (recomputeAndAnnounce there). Nested holds are one; each oversampler is owed
        once, in the order of their first changes. */
    class HeldAnnouncements
    {
    public:
        HeldAnnouncements();
        ~HeldAnnouncements();

        /** The oversamplers owed, taken out of the hold. */
        std::vector<MultiOverSampler*> takeOwed();

        HeldAnnouncements (const HeldAnnouncements&) = delete;
        HeldAnnouncements& operator= (const HeldAnnouncements&) = delete;

    private:
        friend class MultiOverSampler;
        HeldAnnouncements* outer = nullptr;
        std::vector<MultiOverSampler*> owed;
    };

    /** Both take the lock: a listener removed while another thread announces is
        removed once that announcement has ended. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    int getNumListeners() const { return listeners.size(); }

    /** Follow master (weakly) while "sync" is on; null clears the link. */
    void setSyncMaster (MultiOverSampler* master);
    MultiOverSampler* getSyncMaster() const { return syncMaster.get(); }

    /** The oversampler whose values are in force: the sync master when one is set,
        alive and "sync" is on, else this one. */
    MultiOverSampler& getSourceOverSampler();

    //==============================================================================
    // Queries: each answers the oversampler in force (see getSourceOverSampler).

    /** The integer factor between processing rate and host rate. */
    int getRatio();
    /** The number of 2x stages. */
    int getStageCount();
    /** "ratio" rounded: the requested doublings before the minimum-rate rule. */
    int getRatioStages();
    /** The filter type of the last recomputation: 0 polyphase, 1 linear phase. */
    int getActiveFilterType();
    /** The host-rate samples the filters delay by: the taps per phase when at least one
        stage runs in linear phase, else 0. */
    int getLatencySamples();
    /** The host rate of the oversampler in force. */
    double getSampleRate();
    /** Factor x host rate of the oversampler in force. */
    double getProcessingRate();

    /** "type" rounded: this oversampler's own setting (what it persists). */
    virtual int getFilterType();
    int getTapsPerPhase() const { return tapsPerPhase; }

    SimpleParameter& getRatioParameter() { return ratio; }
    SimpleParameter& getTypeParameter() { return type; }
    SimpleParameter& getMinRateParameter() { return minRate; }
    OnOffParameter& getSyncParameter() { return sync; }

    juce::CriticalSection& getLock() { return lock; }

    //==============================================================================
    /** Writes "sync" (a "parameter" child), "minRate" (double), "ratio" (doublings,
        0..6) and "mode" (own filter type). The element is tagged (tag prefix +
        "MultiOverSampler") in lower case. */
    void toXml (juce::XmlElement& element, int flags) override;
    /** Reads "sync", then "ratio" (1 when missing), "mode" (1 when missing, read as
        unsigned) and "minRate" (0 when missing, so clamped to 20000), each applied
        with notification and no history. */
    void fromXml (const juce::XmlElement& element, int flags, VexoHistory* history) override;

    //==============================================================================
    /** The section title: the oversampler's name. */
    juce::String getPropertiesTitle() override { return getName(); }

    /** The parameters shown in a settings panel, in order: "sync" only while a sync
        master is alive, then "ratio", "type" and "minRate". */
    juce::Array<Parameter*> getPropertyParameters();

    /** One property component per parameter of getPropertyParameters, made by the
        factory that the GUI toolkit registers with Parameter (none without it). */
    juce::Array<juce::PropertyComponent*> getPropertyComponents() override;

private:
    void recompute();
    void announce();

    /** The own ratio, type and minimum rate are greyed out (their rows in a settings
        panel take no edits, and show the master's values) while the master's are in
        force. */
    void updateOwnSettingsEnablement();

    struct SyncFollower : ParameterListener
    {
        explicit SyncFollower (MultiOverSampler& o) : owner (o) {}
        void parameterChanged (Parameter*, VexoHistory*) override { owner.updateOwnSettingsEnablement(); }
        MultiOverSampler& owner;
    };

    /** The names and texts every oversampler gives its parameters, made once (an
        equaliser's every band has two oversamplers). */
    struct Texts
    {
        juce::String ratio { "ratio" }, type { "type" }, minRate { "minRate" }, sync { "sync" };
        juce::String ratioHost { "oversampling ratio" }, ratioLabel { "OverSamplingRatio" };
        juce::String typeHost { "oversampling filter type" }, typeLabel { "OverSamplingType" };
        juce::String minRateHost { "minimum sample rate" }, syncLabel { "OverSamplingSync" };
        juce::String name { "Oversampler" };
    };

    static const Texts& texts();

    SimpleParameter ratio { texts().ratio, 0.0, 6.0, 0.0 };
    SimpleParameter type { texts().type, 0.0, 1.0, 0.0 };
    SimpleParameter minRate { texts().minRate, 20000.0, 1000000.0, 20000.0 };
    OnOffParameter sync { texts().sync, true };

    juce::CriticalSection lock;
    juce::Array<Listener*> listeners;

    std::atomic<int> stageCount { 0 };
    std::atomic<int> effectiveRatio { 1 };
    std::atomic<int> filterType { 1 };
    const int tapsPerPhase;
    std::atomic<double> sampleRate { 0.0 };
    juce::WeakReference<MultiOverSampler> syncMaster;
    SyncFollower syncFollower { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MultiOverSampler)
    JUCE_DECLARE_NON_COPYABLE (MultiOverSampler)
};
