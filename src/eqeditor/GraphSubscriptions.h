#pragma once

#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"

class AnalyserSettings;

#include <functional>
#include <vector>

/** The change broadcasters one graph view listens to, each with a test of whether the
    object that owns it still lives, so that the view stops listening only to what is
    still there. */
class GraphSubscriptions
{
public:
    explicit GraphSubscriptions (juce::ChangeListener& l) : listener (l) {}
    ~GraphSubscriptions() { clear(); }

    void add (juce::ChangeBroadcaster& broadcaster, std::function<bool()> alive);

    /** The scene, its power switch, its "proc" and "view" switches, its curve relay and
        its owning instance. */
    void addScene (EQScene& scene);

    /** The scene's power switch, its "proc" and "view" switches and its scale. */
    void addSceneSwitches (EQScene& scene);

    /** Every parameter of the band and the band itself. */
    void addBand (EQSceneBand& band);

    /** The edit selection of the instance's references list. */
    void addEditSelection (EQScenes& scenes);

    void clear();

private:
    struct Entry
    {
        juce::ChangeBroadcaster* broadcaster;
        std::function<bool()> alive;
    };

    juce::ChangeListener& listener;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (GraphSubscriptions)
};

/** Where graph positions and band colours come from. */
namespace graph
{
/** x / (width - 1) for a column, 0 for layers narrower than two pixels. */
double columnPosition (int column, int width);

/** The colour of a band or curve of target channel index (the target minus 1, -1 for
    both) whose instance is owner, drawn in the view of scenes. */
juce::Colour bandColour (EQScenes* scenes, int channelIndex, EQScenes* owner);

/** The scene of a band when it is a whole scene, else null. */
EQScene* sceneOf (EQSceneBand& band);

/** The instance that owns the band, or null. */
EQScenes* instanceOf (EQSceneBand& band);

/** The band's target channel, 0 .. 4. */
int targetOf (EQSceneBand& band);

/** The frequency at graph position x as a band's frequency parameter of the scene maps
    it, so that a band made for that frequency sits at x exactly. */
double frequencyAtPosition (EQScene& scene, double x);

/** Holds the lock of the instance that owns the band for one model change (the
    element's model-change lock), else the lock found above the component. */
class ModelChange
{
public:
    ModelChange (EQSceneBand* band, const juce::Component* component);
    ModelChange (EQScenes* instance, const juce::Component* component);
    ~ModelChange();

private:
    std::unique_ptr<EQScenes::LockedChange> instanceChange;
    juce::CriticalSection* fallback = nullptr;
    JUCE_DECLARE_NON_COPYABLE (ModelChange)
};

/** The analyser settings of the instance's live analysers, or null without them. */
AnalyserSettings* analyserSettingsOf (EQScenes* scenes);

/** The analyser refresh period of the instance in milliseconds: trunc (1000 / rate),
    the default rate of 20 per second without analyser settings. */
int refreshPeriod (EQScenes* scenes);
} // namespace graph
