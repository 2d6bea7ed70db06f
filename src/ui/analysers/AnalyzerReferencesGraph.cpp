/*
 * Draws the curves of all references in one component, repainted by a timer. A change message from
 * the references rebuilds the curve list, while one from the settings or the refresh rate only
 * restarts the timer. The list is guarded by a lock wherever it is rebuilt, painted or counted.
 */
#include "ui/analysers/AnalyzerReferencesGraph.h"

namespace
{
AnalyserSettings* settingsOf (AnalyserReferences* refs)
{
    auto* a = refs != nullptr ? refs->getAnalyser() : nullptr;
    return a != nullptr ? a->getSettings() : nullptr;
}
} // namespace

AnalyzerReferencesGraph::AnalyzerReferencesGraph (AnalyserReferences* refs, AnalyserSettings* s)
    : references (refs), settings (s != nullptr ? s : settingsOf (refs))
{
    setInterceptsMouseClicks (false, false);

    if (refs != nullptr)
        refs->addChangeListener (this);

    // The settings announce changes of what curves hold; the refresh rate is told by its
    // parameter.
    if (auto* st = settings.get())
    {
        st->addChangeListener (this);
        st->refreshRate.addChangeListener (this);
    }

    // The references as source take the rebuilding branch, which fills the curves for the first
    // time.
    changeListenerCallback (refs);
    restartTimer();
}

AnalyzerReferencesGraph::~AnalyzerReferencesGraph()
{
    // The timer and the listeners go first, so that no callback starts while the curves are being
    // deleted.
    stopTimer();

    if (auto* refs = references.get())
        refs->removeChangeListener (this);

    if (auto* st = settings.get())
    {
        st->removeChangeListener (this);
        st->refreshRate.removeChangeListener (this);
    }

    const juce::ScopedLock sl (lock);
    curves.clear();
}

void AnalyzerReferencesGraph::restartTimer()
{
    // A rate of 30 gives 33 ms. Rates below 1 count as 1, which avoids a division by zero and caps
    // the interval at one second.
    if (auto* st = settings.get())
        startTimer ((int) (1000.0 / juce::jmax (1.0, st->refreshRate.getValue())));
}

void AnalyzerReferencesGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    const juce::ScopedLock sl (lock);
    auto* st = settings.get();

    if (st != nullptr && (source == static_cast<juce::ChangeBroadcaster*> (st) || source == &st->refreshRate))
    {
        restartTimer();
        return;
    }

    curves.clear();
    auto* refs = references.get();
    auto* master = refs != nullptr ? refs->getMasterReference() : nullptr;

    // Without a master reference bound to an analyser nothing is drawn, even if other references
    // exist.
    if (master == nullptr || master->getAnalyser() == nullptr)
        return;

    for (int i = refs->size(); --i >= 0;)
        if (auto* ref = refs->getReference (i))
            for (auto* client : ref->getClients())
            {
                // Every client gets the graph's own settings, so the curves of all references
                // follow the same ones.
                client->setSettings (st);

                // The array owns its curves, so a client listed twice would be deleted twice.
                if (! curves.contains (client))
                    curves.add (client);
            }
}

void AnalyzerReferencesGraph::timerCallback()
{
    if (references != nullptr)
        repaint();
}

void AnalyzerReferencesGraph::paint (juce::Graphics& g)
{
    const juce::ScopedLock sl (lock);

    for (auto* curve : curves)
        curve->paint (g, getWidth(), getHeight(), colour.isTransparent() ? curve->getColour() : colour);
}

void AnalyzerReferencesGraph::resized()
{
    const juce::ScopedLock sl (lock);

    // A new size is passed on to the curves as if the references had changed; the curves
    // themselves are kept.
    if (auto* refs = references.get())
        for (int i = curves.size(); --i >= 0;)
            curves.getUnchecked (i)->changeListenerCallback (refs);
}

void AnalyzerReferencesGraph::colourChanged (const juce::Colour& c)
{
    colour = c;
    repaint();
}

int AnalyzerReferencesGraph::getNumCurves() const
{
    const juce::ScopedLock sl (lock);
    return curves.size();
}
