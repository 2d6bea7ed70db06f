#pragma once

#include "curves/VeloMap.h"

#include <functional>

/** Draws and edits a map's drawn steps (painting with the mouse, or a shape from the
    popup menu). Each gesture that changed them is one undo step "change map"; steps are
    written under the map's lock, and the map then publishes its new table. */
template <typename Value>
class VeloMapGraph : public juce::Component,
                     public juce::ChangeListener
{
public:
    VeloMapGraph();
    ~VeloMapGraph() override;

    /** Follows the map (null allowed). */
    void setMap (DrawableMap* map);
    DrawableMap* getMap() const { return map.get(); }

    enum MenuIds
    {
        sineId = 1,
        rectId = 2,
        rampId = 3,
        flipId = 100
    };

    /** The shape menu, built and applied by these two. */
    static void buildMenu (juce::PopupMenu& menu);
    void applyMenuResult (int result);

    /** How the menu is shown: asynchronously at the mouse by default; the callback
        gets the chosen id (0 when dismissed). */
    std::function<void (juce::PopupMenu&, std::function<void (int)>)> presentMenu;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

private:
    /** One undo step from the values at the press to the current ones, when they differ. */
    void recordChange();

    ModulationBuffer snapshot;
    juce::int32 lastMouseY = 0, lastMouseX = 0;
    juce::WeakReference<DrawableMap> map;
};
