#pragma once

#include "eqeditor/EQBandItemComp.h"

/** A band's tile in the band list ("BandList" row): six rows with nearly all of the
    band's controls, each editing only this band, a delete button for this band alone
    and buttons that move the band one place earlier ("EQBandMovePrev") or later
    ("EQBandMoveNext") in its scene's band list. Selection by click as in any item row. */
class EQBandListGUI : public EQBandItemComp
{
public:
    explicit EQBandListGUI (EQSceneBand* band);
    ~EQBandListGUI() override;

    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    IconButton& getMoveNextButton() { return *moveNextButton; }
    IconButton& getMovePrevButton() { return *movePrevButton; }

private:
    std::unique_ptr<ToolbarSlider> gainQSlider, dynamicsWidthSlider;
    std::unique_ptr<IconButton> moveNextButton, movePrevButton;
};
