#pragma once

#include "eq/EQScene.h"
#include "eqeditor/SideChainSourceChooser.h"
#include "ui/items/AudioItemComp.h"
#include "ui/params/ParameterSlider.h"

/** What a band's editor panel and its band-list tile share: the item row of the band
    with sliders on the band's parameters, the key-source chooser (enabled while the
    band is dynamic), the component IDs of the band controls, the tooltips of the
    delete, mute and solo buttons, and the veils and outline painted over the
    children. Listens to the band and to the selection of its scene's band list. */
class EQBandItemComp : public AudioItemComp
{
public:
    /** showValues: the frequency, gain and width sliders always show their values;
        dynamicsMenus: the threshold and ratio sliders carry the dynamics menus. */
    EQBandItemComp (EQSceneBand* band, bool showValues, bool dynamicsMenus);
    ~EQBandItemComp() override;

    EQSceneBand* getBand() const { return band.get(); }
    SideChainSourceChooser& getKeySourceChooser() { return *keySourceChooser; }

    /** The slider of a control by its component ID, or null. */
    ParameterSlider* findSlider (const juce::String& componentID) const;

    /** Deletes the bands from the last to the first in one named step on the history
        above the component; each band goes only when it may (not locked, its list above
        its minimum count), under the lock of its instance. */
    static void deleteBands (const juce::Array<EQSceneBand*>& bands, const juce::String& transactionName,
                             const juce::Component& component);

    /** The tile that holds the keyboard focus shows it: Delete removes its band. */
    void focusGained (FocusChangeType) override { repaint(); }
    void focusLost (FocusChangeType) override { repaint(); }

protected:
    /** The key-source chooser follows whether the band is dynamic. */
    void updateChooser();

    /** The highlight tint and the muted veil over everything, then the outline in the
        colour of the band's instance, and the focus outline while the row has the
        keyboard focus. */
    void paintBandOverlay (juce::Graphics& g, float lineThickness);

    /** Whether a change the band told of leaves what the tile paints itself (its
        overlay, see paintBandOverlay; the selection's tint follows the selection's own
        messages) as it is: its values moved (a host automating them), which its
        controls show by themselves. Notes the look that is painted next. */
    bool bandChangeLeavesOverlay (juce::ChangeBroadcaster* source, const juce::String& moreOfTheLook = {});

    /** The IDs shared by the panel and the tile. */
    void setBandComponentIDs();

    std::unique_ptr<ToolbarSlider> frequencySlider, gainSlider, widthSlider, linearPhaseSlider, channelSlider,
        typeSlider, dynamicsBypassSlider, thresholdSlider, ratioSlider, attackSlider, releaseSlider, rangeSlider;
    std::unique_ptr<SideChainSourceChooser> keySourceChooser;
    juce::WeakReference<EQSceneBand> band;
    juce::WeakReference<EQScene> scene;

private:
    juce::String paintedOverlay; // what paintBandOverlay last had to show
};
