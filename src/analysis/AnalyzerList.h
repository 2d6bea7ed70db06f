#pragma once

#include <juce_events/juce_events.h>

class Analyser;

/** The analysers of one name in the whole process ("pre": the inputs of every
    instance, "post": their outputs), in registration order, so that an instance can
    show the analysers of the others. The list owns none of them.

    Ids are unique within a list: a newcomer whose id is taken gets a new one. Every
    add and remove sends one change message and asks the reference lists of the process
    for a pass (AnalyserReferences::resolveSoon). Hosts may build instances on several
    threads, so the list and the registry of lists guard themselves with locks. */
class AnalyzerList : public juce::ChangeBroadcaster,
                     public juce::DeletedAtShutdown
{
public:
    AnalyzerList() = default;
    ~AnalyzerList() override;

    /** The process-wide list of the name, made on first use (never null). A list lives
        until shutdown; emptied it is handed out again. */
    static AnalyzerList* getShared (const juce::String& name);

    /** Registers the analyser (once); a clashing id is regenerated on the newcomer. */
    void add (Analyser* analyser);

    /** Removes every entry of the analyser. */
    void remove (Analyser* analyser);

    int size() const;
    Analyser* getUnchecked (int index) const;
    bool contains (const Analyser* analyser) const;

    /** A copy of the registered analysers, in order. */
    juce::Array<Analyser*> getAnalysers() const;

private:
    juce::CriticalSection lock;
    juce::Array<Analyser*> analysers;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AnalyzerList)
    JUCE_DECLARE_NON_COPYABLE (AnalyzerList)
};
