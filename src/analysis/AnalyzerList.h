#pragma once

#include <juce_events/juce_events.h>

class Analyser;

/** The process's analysers of one name ("pre", "post"), not owned, so an instance can
    show the others'. A newcomer with a taken id gets a new one; every change asks the
    reference lists for a pass (resolveSoon). Hosts build instances on several threads,
    so the lists and their registry guard themselves with locks. */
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
