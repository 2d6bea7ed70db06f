#pragma once

#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQBandGUIGraphic.h"

/** The top layer of the graph: the add-band areas at the bottom, a lasso above them
    and one handle per band of the band view on top. A drag on empty graph space
    selects the handles it covers, a click deselects all bands, a popup click offers
    the band types and adds the chosen one at the click. New bands go into the scene
    the layer is made for. */
class EQBandGraphDotPane : public juce::ChangeListener,
                           public juce::Component,
                           public juce::LassoSource<ListItem*>
{
public:
    EQBandGraphDotPane (EQScene* scene, EQScenes* scenes);
    ~EQBandGraphDotPane() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void findLassoItemsInArea (juce::Array<ListItem*>& results, const juce::Rectangle<int>& area) override;
    juce::SelectedItemSet<ListItem*>& getLassoSelection() override;

    const juce::OwnedArray<EQBandGUIGraphic>& getHandles() const { return handles; }
    EQBandGUIGraphic* findHandle (EQSceneBand* band) const;
    EQAddAreaPane& getAddAreas() { return *addAreas; }

    /** Adds a band of the type at the position (a popup click's choice) in one
        "add band" step; nothing for a negative type. */
    EQSceneBand* addBandOfType (int type, juce::Point<int> position);

    /** How a handle of a size is drawn among as many handles as the layer holds across
        its width: at that size and opaque while they stand apart; closer together, smaller
        (down to minimumCrowdedSize) and then fainter, so that hundreds of handles along
        a row leave the graph under them in sight. A selected or hovered handle stays
        opaque. */
    struct HandleLook
    {
        int size = 0;
        float opacity = 1.0f;
        bool operator== (const HandleLook& o) const { return size == o.size && opacity == o.opacity; }
    };

    HandleLook getHandleLook (int size) const;

    static constexpr int minimumCrowdedSize = 10;

    /** How the band-type menu is offered; the default shows it asynchronously. */
    using TypeMenu = std::function<void (std::function<void (int)> chosen)>;
    void setTypeMenu (TypeMenu menu) { typeMenu = std::move (menu); }

private:
    /** Shows again the hidden handles of bands that are in the view and shown. */
    void showHandlesOfBandsBack();

    /** Sizes the handles again when the number of handles or the width changed how
        crowded they are. */
    void updateCrowding();

    juce::LassoComponent<ListItem*> lasso;
    juce::OwnedArray<EQBandGUIGraphic> handles;
    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQScenes> scenes;
    std::unique_ptr<EQAddAreaPane> addAreas;
    juce::WeakReference<ListReadInterface> bandView;
    TypeMenu typeMenu;
    HandleLook crowding; // for a handle of 30 pixels, as last sized
};
