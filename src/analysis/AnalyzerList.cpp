/*
 * Keeps one shared list of analysers per name for the whole process. getShared() finds or creates
 * a list under the registry's lock, while each list guards its own entries with a second lock.
 * add() and remove() change the entries under that lock, then release it before they notify
 * listeners and ask for references to be resolved.
 */
#include "analysis/AnalyzerList.h"
#include "analysis/Analyser.h"
#include "analysis/AnalyserReferences.h"

namespace
{
struct Registry
{
    juce::CriticalSection lock;
    juce::HashMap<juce::String, juce::WeakReference<AnalyzerList>> lists { 101 };
};

Registry& registry()
{
    static Registry instance;
    return instance;
}
} // namespace

AnalyzerList::~AnalyzerList()
{
    masterReference.clear();
}

AnalyzerList* AnalyzerList::getShared (const juce::String& name)
{
    auto& r = registry();
    const juce::ScopedLock sl (r.lock);

    // Lookup and creation share one lock, so two threads asking for the same name get the same
    // list. An unknown name or a deleted list yields null here.
    if (auto* existing = r.lists[name].get())
        return existing;

    auto* list = new AnalyzerList();
    // The map holds only a weak reference; DeletedAtShutdown deletes the list.
    r.lists.set (name, list);
    return list;
}

void AnalyzerList::add (Analyser* analyser)
{
    if (analyser == nullptr)
        return;

    {
        const juce::ScopedLock sl (lock);

        for (int i = analysers.size(); --i >= 0;)
        {
            auto* other = analysers.getUnchecked (i);

            // Adding an analyser again must not count as a clash with itself, or it would lose its
            // id.
            if (other != analyser && other->getId() == analyser->getId())
                analyser->regenerateId();
        }

        analysers.addIfNotAlreadyThere (analyser);
    }

    sendChangeMessage();
    AnalyserReferences::resolveSoon();
}

void AnalyzerList::remove (Analyser* analyser)
{
    {
        const juce::ScopedLock sl (lock);
        analysers.removeAllInstancesOf (analyser);
    }

    sendChangeMessage();
    AnalyserReferences::resolveSoon();
}

int AnalyzerList::size() const
{
    const juce::ScopedLock sl (lock);
    return analysers.size();
}

Analyser* AnalyzerList::getUnchecked (int index) const
{
    const juce::ScopedLock sl (lock);
    // Despite the method's name, the array's operator[] checks bounds: an index out of range gives
    // null.
    return analysers[index];
}

bool AnalyzerList::contains (const Analyser* analyser) const
{
    const juce::ScopedLock sl (lock);
    return analysers.contains (const_cast<Analyser*> (analyser));
}

juce::Array<Analyser*> AnalyzerList::getAnalysers() const
{
    const juce::ScopedLock sl (lock);
    // The copy is made under the lock, but the pointers in it stay unowned.
    return analysers;
}
