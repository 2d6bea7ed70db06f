/*
 * Ties an editor's tabs to the mode of one map, in both directions: setMap rebuilds the three tabs
 * and selects the one for the mode, and currentTabChanged writes the mode back when a tab is
 * chosen. The outer component listens to the map and to its drawn steps; a message from the map
 * rebuilds the tabs, and either one repaints the markers. Both components hold the map weakly, so
 * it may go first.
 */
#include "ui/modulation/MapEditor.h"

#include "core/MakerHook.h"
#include "ui/look/ShottyLook.h"

namespace
{
// Function-local, so the hook is built on first use and a maker registered during static
// initialisation finds it ready.
MakerHook<juce::Component, AutomationLoop>& curveEditorMaker()
{
    static MakerHook<juce::Component, AutomationLoop> hook;
    return hook;
}

constexpr int tabBarDepth = 15;

int tabIndexForMode (int mode)
{
    return mode == 0 || mode == 1 ? mode : 2;
}
} // namespace

//==============================================================================
MapEditor::MapEditor()
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop)
{
}

void MapEditor::setCurveEditorMaker (std::function<juce::Component* (AutomationLoop&)> maker)
{
    curveEditorMaker().set (std::move (maker));
}

void MapEditor::setMap (VeloMap* newMap)
{
    // Deletes the old contents, which addTab made the tabs own, so a pointer from an earlier
    // getGraph ends here.
    clearTabs();
    map = newMap;

    if (newMap == nullptr)
        return;

    auto* graph = new VeloMapGraph<double>();
    graph->setMap (&newMap->getDrawn());

    auto* curveEditor = curveEditorMaker().make (newMap->getCurve());

    // An empty component keeps the tab count at three and the graph at index 1, which
    // currentTabChanged and getGraph rely on.
    if (curveEditor == nullptr)
        curveEditor = new juce::Component();

    const auto colour = ShottyLook::getInstance()->baseColour;
    const std::pair<const char*, juce::Component*> contents[] = { { "curve", curveEditor }, { "draw", graph }, { "disabled", new juce::Component() } };
    const char* tabIds[] = { "MapCurveTab", "MapDrawTab", "MapDisabledTab" };
    graph->setComponentID ("MapDrawing");

    for (int i = 0; i < 3; ++i)
    {
        addTab (contents[i].first, colour, contents[i].second, true);

        if (auto* tab = getTabbedButtonBar().getTabButton (i))
            tab->setComponentID (tabIds[i]);

        if (tabModes.size() <= i)
            tabModes.add (i);
        else
            tabModes.set (i, i);
    }

    getTabbedButtonBar().setCurrentTabIndex (tabIndexForMode (newMap->getMode()), false);
}

VeloMapGraph<double>* MapEditor::getGraph() const
{
    return dynamic_cast<VeloMapGraph<double>*> (getTabContentComponent (1));
}

void MapEditor::currentTabChanged (int index, const juce::String&)
{
    const int mode = juce::isPositiveAndBelow (index, tabModes.size()) ? tabModes[index] : 0;
    auto* m = map.get();

    // The first addTab already selects tab 0 and lands here with one tab; without the count test a
    // rebuild would overwrite the map's mode with 0.
    if (m == nullptr || getNumTabs() != 3 || mode == m->getMode())
        return;

    const juce::ScopedLock sl (LockSource::findLock (this));
    m->setMode (mode);
}

//==============================================================================
MapEditorII::MapEditorII (VeloMap* m)
    : presetBar (m != nullptr ? &m->getPresets() : nullptr, m), map (m)
{
    if (m != nullptr)
    {
        m->addChangeListener (this);
        m->getDrawn().addChangeListener (this);
    }

    mapEditor.setTabBarDepth (tabBarDepth);
    mapEditor.setMap (m);
    overlay.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (presetBar);
    addAndMakeVisible (mapEditor);
    addAndMakeVisible (overlay);
}

MapEditorII::~MapEditorII()
{
    if (auto* m = map.get())
    {
        m->removeChangeListener (this);
        m->getDrawn().removeChangeListener (this);
    }
}

void MapEditorII::resized()
{
    presetBar.setBounds (0, 0, getWidth(), ShottyLook::getInstance()->rowHeight);
    mapEditor.setBounds (0, presetBar.getHeight(), getWidth(), getHeight() - presetBar.getHeight());
    overlay.setBounds (0, tabBarDepth, getWidth(), getHeight() - tabBarDepth);
}

void MapEditorII::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* m = map.get();

    // The drawn steps' messages must not rebuild the tabs, as that would delete the graph that
    // shows them.
    if (m != nullptr && source == static_cast<juce::ChangeBroadcaster*> (m))
        mapEditor.setMap (m);

    repaint();
}

int MapEditorII::markerX (int width, int index, int numSteps)
{
    // The last index falls on the last pixel: with width 101 and 5 steps, index 2 gives 100 * (2 /
    // 4) = 50 and index 4 gives 100. A single step would divide by zero, hence the test for two in
    // paintOverChildren.
    return (int) ((float) (width - 1) * ((float) index / (float) (numSteps - 1)));
}

void MapEditorII::paint (juce::Graphics& g)
{
    g.fillAll (ShottyLook::getInstance()->backgroundColour);
}

void MapEditorII::paintOverChildren (juce::Graphics& g)
{
    // The markers go over the tabs' contents, which fill their areas.
    auto* m = map.get();

    if (m == nullptr || m->getNumSteps() < 2)
        return;

    g.setColour (juce::Colours::white);
    const auto clients = m->getClients();
    const float top = (float) (mapEditor.getY() + mapEditor.getTabBarDepth());

    for (int i = clients.size(); --i >= 0;)
    {
        const int x = markerX (getWidth(), clients.getUnchecked (i)->getCurrentIndex(), m->getNumSteps());
        g.drawVerticalLine (x, top, (float) getHeight());
    }
}
