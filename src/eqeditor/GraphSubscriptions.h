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

/** columnPosition of every column of the width. */
std::vector<double> columnPositions (int width);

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

/** Where a layer drawn along the columns of its width changed between two drawings:
    per column, the rows the old and the new drawing cover there. */
class ChangedColumns
{
public:
    explicit ChangedColumns (int width);

    /** Adds rows y1 .. y2 of a column (ignored outside the width). */
    void include (int column, float y1, float y2);

    /** Adds the rows a line through rows (one per column) covers at a column: those of
        the segments to either neighbour. */
    void includeLine (int column, const std::vector<float>& rows);

    /** The changed columns as rectangles of a few columns each, grown by margin (the
        width of strokes and their antialiasing) and kept within bounds. */
    juce::RectangleList<int> getArea (int margin, juce::Rectangle<int> bounds) const;

    /** Repaints the component over getArea in few rectangles: those close to each other
        as one, where that costs less than drawing them apart (the window draws every
        rectangle it is asked for on its own). Returns whether anything was asked. */
    bool repaint (juce::Component&, int margin) const;

    /** Whether two traced rows may render differently: any difference, as the mitred
        joint of a sharp bend can turn the smallest move into a visible one. */
    static bool differ (float a, float b) { return a != b; }

private:
    std::vector<float> top, bottom;
};

/** Calls include (k) once for each column k within one of a column x where changed (x)
    (x - 1 .. x + 1: a column that moved moves the segments to its neighbours), in
    order; k may be -1 or width. */
template <typename Changed, typename Include>
void forColumnsAroundChanges (int width, Changed&& changed, Include&& include)
{
    int next = -1; // the first column not included yet

    for (int x = 0; x < width; ++x)
        if (changed (x))
            for (int k = juce::jmax (x - 1, next); k <= x + 1; ++k)
            {
                include (k);
                next = k + 1;
            }
}

/** What a layer that repaints only its changes shows: the drawing as last taken. Its
    paints draw that drawing and trace nothing, so the window shows one drawing at a
    time, and a change repaints only where the new drawing differs from it. */
template <typename Drawing>
class ShownDrawings
{
public:
    /** Takes the new drawing: include (before, now) is called with the drawing shown so
        far. False (nothing included) when the layer must repaint whole. */
    template <typename Include>
    bool takeChanges (Drawing now, Include&& include)
    {
        const bool partial = known;

        if (partial)
            include (shown, now);

        shown = std::move (now);
        known = true;
        return partial;
    }

    /** Takes the new drawing and repaints the component where the drawing shown so far
        differs from it; include (changed, before, now) adds the columns where two
        drawings differ, margin is the width of the pen around them. */
    template <typename Include>
    void repaintChanges (juce::Component& component, Drawing now, int margin, Include&& include)
    {
        ChangedColumns changed (component.getWidth());

        if (! takeChanges (std::move (now), [&] (const Drawing& before, const Drawing& next) { include (changed, before, next); }))
        {
            component.repaint();
            return;
        }

        changed.repaint (component, margin);
    }

    /** The drawing the layer shows (empty before the first one is taken). */
    const Drawing& get() const noexcept { return shown; }

    /** Forgets what was drawn: the next change repaints the whole layer. */
    void forget() { known = false; }

private:
    Drawing shown;
    bool known = false;
};

/** The analyser refresh period of the instance in milliseconds: trunc (1000 / rate),
    the default rate of 20 per second without analyser settings. */
int refreshPeriod (EQScenes* scenes);
} // namespace graph
