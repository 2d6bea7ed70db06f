#pragma once

#include "analysis/AnalyserReferences.h"
#include "analysis/AnalyzerClient.h"
#include "core/ColorableObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The curves of every reference of a view, over a transparent background (the grid
    lies under it). It owns the curves and makes them anew on every change message of
    the references; it repaints every 1000 / "refreshRate" ms (truncated) of the
    settings the curves are bound to. */
class AnalyzerReferencesGraph : public juce::Component,
                                public juce::ChangeListener,
                                public juce::Timer,
                                public ColorListener
{
public:
    /** Without settings, the settings of the references' own analyser are used. */
    AnalyzerReferencesGraph (AnalyserReferences* references, AnalyserSettings* settings = nullptr);
    ~AnalyzerReferencesGraph() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

    /** The peak-line colour of every curve; while it is transparent each curve draws
        in its own colour. */
    void colourChanged (const juce::Colour& colour) override;

    int getNumCurves() const;
    AnalyserSettings* getSettings() const { return settings.get(); }

private:
    void restartTimer();

    juce::WeakReference<AnalyserReferences> references;
    juce::CriticalSection lock;
    juce::WeakReference<AnalyserSettings> settings;
    juce::Colour colour { juce::Colours::transparentBlack };
    juce::OwnedArray<AnalyzerClient> curves;

    JUCE_DECLARE_NON_COPYABLE (AnalyzerReferencesGraph)
};
