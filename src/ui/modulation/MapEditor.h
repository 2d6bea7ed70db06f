#pragma once

#include "curves/VeloMap.h"
#include "ui/look/IconButton.h"
#include "ui/modulation/VeloMapGraph.h"
#include "ui/presets/PresetListGUI.h"

#include <functional>

/** The tabbed editor of one map: "curve" (the breakpoint curve's editor), "draw" (the
    drawn steps) and "disabled". The shown tab is the map's mode; choosing a tab sets
    the mode. */
class MapEditor : public juce::TabbedComponent
{
public:
    MapEditor();

    /** Rebuilds the tabs for the map (null leaves the editor empty). */
    void setMap (VeloMap* map);
    VeloMap* getMap() const { return map.get(); }

    void currentTabChanged (int index, const juce::String& name) override;

    /** The drawing component of the "draw" tab, or null. */
    VeloMapGraph<double>* getGraph() const;

    /** Where the "curve" tab's editor comes from: the curve editors register a maker;
        until then the tab is empty. */
    static void setCurveEditorMaker (std::function<juce::Component* (AutomationLoop&)> maker);

private:
    juce::WeakReference<VeloMap> map;
    juce::Array<int> tabModes;
};

/** The editor a map shows as its context editor: its preset bar above the tabbed
    editor, and a marker line at the index each client of the map reads now. */
class MapEditorII : public juce::Component,
                    public juce::ChangeListener
{
public:
    explicit MapEditorII (VeloMap* map);
    ~MapEditorII() override;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    MapEditor& getMapEditor() { return mapEditor; }
    PresetListGUI& getPresetBar() { return presetBar; }

    /** The x of a client's marker in a component of the width. */
    static int markerX (int width, int index, int numSteps);

private:
    PresetListGUI presetBar;
    MapEditor mapEditor;
    BevelOverlayComp overlay;
    juce::WeakReference<VeloMap> map;
};
