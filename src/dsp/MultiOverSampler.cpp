/*
 * Turns an element's oversampling settings and the host rate into a factor, a number of doublings
 * and a filter type, and tells the listeners the processing rate that follows. A write to the
 * ratio, type or minimum rate arrives in parameterChanged, which either leaves the work owed to a
 * hold on the writing thread or recomputes and announces at once. recompute stores its results in
 * atomics, and the queries read them from whichever oversampler is in force, this one or its sync
 * master. Recomputing and announcing share one lock, so listeners hear the rate of the settings
 * just computed.
 */
#include "dsp/MultiOverSampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
/** The sync switch's host name and help text for an oversampler and its master, made
    once for each pair of names (every element names its two alike). */
std::pair<juce::String, juce::String> syncTexts (const juce::String& own, const juce::String& master)
{
    static juce::CriticalSection lock;
    static juce::String lastOwn, lastMaster, hostName, helpText;
    const juce::ScopedLock sl (lock);

    // Only the last pair is kept, so a different pair replaces it. The empty host name marks the
    // first call, where two empty names would otherwise match the empty cache.
    if (own != lastOwn || master != lastMaster || hostName.isEmpty())
    {
        lastOwn = own;
        lastMaster = master;
        hostName = "same as: " + master;
        helpText = "While on, " + own + " takes the settings of " + master
                 + ", and its own rows are greyed out; switch it off to give it settings of its own.";
    }

    // The strings are copied into the result before sl lets go of the lock, so another thread
    // cannot replace them halfway.
    return { hostName, helpText };
}

/** The innermost hold of the announcements on this thread. */
thread_local MultiOverSampler::HeldAnnouncements* heldOnThisThread = nullptr;

// Counts the doublings that fit into n: 3 gives 1 (2 fits, 4 does not), 4 gives 2, and anything
// below 2 gives 0.
int log2Floor (int n)
{
    int stages = 0;

    while ((2 << stages) <= n)
        ++stages;

    return stages;
}
} // namespace

MultiOverSampler::MultiOverSampler (int taps)
    : tapsPerPhase (taps)
{
    // The parameters are written under the same lock that recomputeAndAnnounce takes; this works
    // because a juce::CriticalSection can be entered again by the thread that holds it.
    for (auto* p : { static_cast<Parameter*> (&ratio), static_cast<Parameter*> (&type),
                     static_cast<Parameter*> (&minRate), static_cast<Parameter*> (&sync) })
        p->setWriteLock (&lock);

    ratio.addListener (this);
    minRate.addListener (this);
    type.addListener (this);
    // "sync" has a follower of its own because it changes whose settings are in force, not the own
    // factor: it only updates which rows are enabled.
    sync.addListener (&syncFollower);

    ratio.setHostName (texts().ratioHost);
    ratio.setLabel (texts().ratioLabel);
    type.setHostName (texts().typeHost);
    type.setLabel (texts().typeLabel);
    minRate.setHostName (texts().minRateHost);
    sync.setLabel (texts().syncLabel);

    type.setValue (nullptr, {}, true, 1.0);
    setName (texts().name);

    // Every element has two oversamplers (an equaliser's every band among them): their
    // choices are the same everywhere, and made once.
    static const auto factors = Parameter::makeSharedOptions ({ { "x1", nullptr, 0.0 }, { "x2", nullptr, 1.0 }, { "x4", nullptr, 2.0 },
                                                                { "x8", nullptr, 3.0 }, { "x16", nullptr, 4.0 }, { "x32", nullptr, 5.0 },
                                                                { "x64", nullptr, 6.0 } });
    static const auto filters = Parameter::makeSharedOptions ({ { "polyphase", nullptr, 0.0 }, { "linearphase", nullptr, 1.0 } });
    ratio.shareOptions (factors);
    type.shareOptions (filters);

    // Brings the atomics in line with the parameters. On a thread with a hold this too is only
    // owed, and they keep their initial values (factor 1, no stages) until then.
    parameterChanged (&ratio, nullptr);
}

// The parameters' member initialisers call this before the constructor body runs; a function-local
// static is ready by then, whichever thread comes first.
const MultiOverSampler::Texts& MultiOverSampler::texts()
{
    static const Texts made;
    return made;
}

MultiOverSampler::~MultiOverSampler()
{
    sync.removeListener (&syncFollower);
    ratio.removeListener (this);
    minRate.removeListener (this);
    type.removeListener (this);
}

//==============================================================================
int MultiOverSampler::largestFactorAt (double hostRate) noexcept
{
    constexpr int largestRatio = 1 << 6;
    constexpr double largestMinimumRate = 1000000.0;

    if (! (hostRate > 0.0) || hostRate >= largestMinimumRate)
        return largestRatio;

    // At 48000 Hz this is 20 + 1 = 21, rounded up to 32 and lifted to 64, since the ratio alone
    // can ask for that. At 10000 Hz it is 101, which becomes 128.
    const double wanted = std::floor (largestMinimumRate / hostRate) + 1.0;
    const int byRate = wanted >= maximumFactor ? maximumFactor : juce::nextPowerOfTwo ((int) wanted);
    return juce::jlimit (largestRatio, maximumFactor, byRate);
}

// Call it with the lock held. It works from the own parameters even while a master is in force. An
// unknown host rate (0) skips the minimum-rate rule and leaves the plain power of two.
void MultiOverSampler::recompute()
{
    const int newType = getFilterType();
    int stages = juce::jlimit (0, 6, Parameter::roundHalfToEven (ratio.getValue()));
    int factor = 1 << stages;
    const double fs = sampleRate.load();

    if (fs > 0.0 && fs < minRate.getValue())
    {
        // At 48000 Hz with a minimum of 100000 and x1, the quotient is 2 and the factor becomes 3
        // (144000 Hz), or 4 for polyphase. The limit is applied while the value is still a double,
        // so a tiny host rate cannot overflow the int.
        const double wanted = std::floor (minRate.getValue() / fs);
        const int n = wanted >= maximumFactor ? maximumFactor : int (wanted);

        if (n >= factor)
        {
            factor = juce::jmin (n + 1, maximumFactor);

            // The cascade only doubles: a factor it cannot run is raised to one it can,
            // so that the announced rate is the rate the filters really produce.
            if (newType == 0 && ! juce::isPowerOfTwo (factor))
                factor = juce::jmin (juce::nextPowerOfTwo (factor), maximumFactor);

            // A linear-phase factor need not be a power of two, so the stages are rounded down:
            // factor 3 counts as one stage.
            stages = log2Floor (factor);
        }
    }

    // These are three separate stores, so a reader that needs the values to match each other must
    // hold the lock.
    filterType.store (newType);
    stageCount.store (stages);
    effectiveRatio.store (factor);
}

void MultiOverSampler::announce()
{
    const double rate = getProcessingRate();

    // A listener may join or leave from inside its callback, so the size is read again on each
    // pass and an index past the end gives a null that is skipped.
    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i])
            l->processingRateChanged (rate);

    for (int i = 0; i < listeners.size(); ++i)
        if (auto* l = listeners[i])
            l->processingRateAnnounced();
}

void MultiOverSampler::parameterChanged (Parameter*, VexoHistory*)
{
    if (auto* held = heldOnThisThread)
    {
        // Nested holds are one: the outermost hands the announcements on.
        while (held->outer != nullptr)
            held = held->outer;

        // A restore that writes several settings of one oversampler owes it once. The list holds
        // plain pointers, so an owed oversampler has to outlive the handing on.
        if (std::find (held->owed.begin(), held->owed.end(), this) == held->owed.end())
            held->owed.push_back (this);

        return;
    }

    recomputeAndAnnounce();
}

void MultiOverSampler::recomputeAndAnnounce()
{
    const juce::ScopedLock sl (lock);
    recompute();
    announce();
}

MultiOverSampler::HeldAnnouncements::HeldAnnouncements() : outer (heldOnThisThread)
{
    heldOnThisThread = this;
}

// Puts the enclosing hold back, so holds must end in the reverse order of their making, on the
// thread that made them.
MultiOverSampler::HeldAnnouncements::~HeldAnnouncements()
{
    heldOnThisThread = outer;
}

// Entries go to the outermost hold, so a nested one returns an empty list. Taking them leaves the
// hold empty and ready to collect again.
std::vector<MultiOverSampler*> MultiOverSampler::HeldAnnouncements::takeOwed()
{
    return std::exchange (owed, {});
}

void MultiOverSampler::setSampleRate (double hostRate)
{
    const juce::ScopedLock sl (lock);
    sampleRate.store (std::isfinite (hostRate) && hostRate > 0.0 ? hostRate : 0.0);

    // The minimum-rate rule depends on the host rate, so it is applied again here.
    recompute();
    announce();
}

void MultiOverSampler::notifyListeners()
{
    announce();
}

void MultiOverSampler::addListener (Listener* listener)
{
    const juce::ScopedLock sl (lock);
    listeners.addIfNotAlreadyThere (listener);
}

void MultiOverSampler::removeListener (Listener* listener)
{
    // An announcement under way on another thread (the builder's, switching the
    // rendering mode) ends first: once this returns, the listener is neither running
    // nor called again, and its owner may destroy it.
    const juce::ScopedLock sl (lock);
    listeners.removeAllInstancesOf (listener);
}

void MultiOverSampler::setSyncMaster (MultiOverSampler* master)
{
    syncMaster = master;

    // Greyed out while the master's settings are in force, the own rows show those.
    ratio.setShownWhileDisabled (master != nullptr ? &master->ratio : nullptr);
    type.setShownWhileDisabled (master != nullptr ? &master->type : nullptr);
    minRate.setShownWhileDisabled (master != nullptr ? &master->minRate : nullptr);

    if (master != nullptr)
    {
        // The names go into the texts as they stand now, so both oversamplers should be named
        // before they are linked.
        const auto [hostName, helpText] = syncTexts (getName(), master->getName());
        sync.setHostName (hostName);
        sync.setHelpText (helpText);
    }

    updateOwnSettingsEnablement();
}

void MultiOverSampler::updateOwnSettingsEnablement()
{
    const bool own = &getSourceOverSampler() == this;

    for (auto* p : { static_cast<Parameter*> (&ratio), static_cast<Parameter*> (&type), static_cast<Parameter*> (&minRate) })
        p->setEnabled (own);
}

// Follows one link only: the master is returned even if it is itself synced to another. An
// oversampler set as its own master counts as unsynced.
MultiOverSampler& MultiOverSampler::getSourceOverSampler()
{
    if (auto* master = syncMaster.get())
        if (master != this && sync.getValue() != 0.0)
            return *master;

    return *this;
}

//==============================================================================
int MultiOverSampler::getRatio() { return getSourceOverSampler().effectiveRatio.load(); }
int MultiOverSampler::getStageCount() { return getSourceOverSampler().stageCount.load(); }
int MultiOverSampler::getActiveFilterType() { return getSourceOverSampler().filterType.load(); }
double MultiOverSampler::getSampleRate() { return getSourceOverSampler().sampleRate.load(); }

int MultiOverSampler::getRatioStages()
{
    // This reads the setting, not the result: with x1 raised to x4 by the minimum rate it gives 0
    // while getStageCount gives 2.
    return Parameter::roundHalfToEven (getSourceOverSampler().ratio.getValue());
}

int MultiOverSampler::getLatencySamples()
{
    auto& source = getSourceOverSampler();

    if (source.stageCount.load() == 0 || source.filterType.load() != 1)
        return 0;

    return source.tapsPerPhase;
}

double MultiOverSampler::getProcessingRate()
{
    auto& source = getSourceOverSampler();
    return source.effectiveRatio.load() * source.sampleRate.load();
}

int MultiOverSampler::getFilterType()
{
    return Parameter::roundHalfToEven (type.getValue());
}

//==============================================================================
void MultiOverSampler::toXml (juce::XmlElement& element, int flags)
{
    sync.addToParametersXml (element, flags, {});
    setDoubleAttribute (element, "minRate", minRate.getValue());
    element.setAttribute ("ratio", Parameter::roundHalfToEven (ratio.getValue()));
    element.setAttribute ("mode", getFilterType());
}

void MultiOverSampler::fromXml (const juce::XmlElement& element, int flags, VexoHistory* history)
{
    // Each value below is set with notification, so one load can announce several times; a
    // HeldAnnouncements on the calling thread gathers these into one.
    sync.loadFromParametersXml (element, flags, history, {});

    // Missing attributes take these defaults (x2, linear phase, the lowest minimum
    // rate after clamping); stored states rely on them.
    ratio.setValue (nullptr, {}, true, double (element.getIntAttribute ("ratio", 1)));
    // Read as unsigned, a negative mode becomes a huge number and clamps to 1 (linear phase)
    // instead of 0.
    type.setValue (nullptr, {}, true, double (static_cast<juce::uint32> (element.getIntAttribute ("mode", 1))));
    minRate.setValue (nullptr, {}, true, readDoubleAttribute (element, "minRate", 0.0));
}

//==============================================================================
juce::Array<Parameter*> MultiOverSampler::getPropertyParameters()
{
    juce::Array<Parameter*> result;

    if (syncMaster.get() != nullptr)
        result.add (&sync);

    result.add (&ratio);
    result.add (&type);
    result.add (&minRate);
    return result;
}

juce::Array<juce::PropertyComponent*> MultiOverSampler::getPropertyComponents()
{
    juce::Array<juce::PropertyComponent*> components;

    for (auto* p : getPropertyParameters())
        if (auto* c = p->createPropertyComponent())
            components.add (c);

    return components;
}
