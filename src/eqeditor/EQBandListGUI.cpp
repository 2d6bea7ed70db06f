#include "eqeditor/EQBandListGUI.h"

#include "core/VexoHistory.h"
#include "eqeditor/GraphSubscriptions.h"
#include "ui/look/ShottyLook.h"

EQBandListGUI::EQBandListGUI (EQSceneBand* b) : EQBandItemComp (b, false, false)
{
    gainQSlider = std::make_unique<ToolbarSlider> (b != nullptr ? &b->gainQInteraction : nullptr, juce::String(), false);
    dynamicsWidthSlider = std::make_unique<ToolbarSlider> (b != nullptr ? &b->boostRatio : nullptr, juce::String(), false);

    for (auto* slider : { frequencySlider.get(), gainSlider.get(), widthSlider.get(), typeSlider.get(),
                          linearPhaseSlider.get(), gainQSlider.get(), dynamicsWidthSlider.get(), channelSlider.get(),
                          thresholdSlider.get(), ratioSlider.get(), attackSlider.get(), releaseSlider.get(),
                          dynamicsBypassSlider.get(), rangeSlider.get() })
        addAndMakeVisible (slider);

    moveNextButton = std::make_unique<IconButton> ("right");
    movePrevButton = std::make_unique<IconButton> ("left");

    for (auto* button : { moveNextButton.get(), movePrevButton.get() })
    {
        button->setTooltip ({});
        addAndMakeVisible (button);
        button->addListener (this);
    }

    addAndMakeVisible (*keySourceChooser);

    const int u = ShottyLook::getInstance()->rowHeight;
    setSize (6 * u, 6 * u);

    setBandComponentIDs();
    moveNextButton->setComponentID ("EQBandMoveNext");
    movePrevButton->setComponentID ("EQBandMovePrev");
    changeListenerCallback (b);
}

EQBandListGUI::~EQBandListGUI()
{
    moveNextButton->removeListener (this);
    movePrevButton->removeListener (this);
}

void EQBandListGUI::resized()
{
    // The rows fill a square at the top: a list taller than the tile (no scroll bar
    // under it) leaves the rest empty rather than stretching the cells, whose texts
    // would then be drawn rotated in cells taller than wide.
    const int w = getWidth(), h = juce::jmin (getHeight(), w);
    const int r = h / 6, q = h / 12;

    // Each row's cells run from x 0; the last cell takes what is left of the width.
    const auto row = [w, r] (int index, std::initializer_list<std::pair<juce::Component*, int>> cells)
    {
        int x = 0;
        const auto* last = cells.end() - 1;

        for (const auto* cell = cells.begin(); cell != cells.end(); ++cell)
        {
            const int width = cell == last ? w - x : cell->second;
            cell->first->setBounds (x, index * r, width, r);
            x += width;
        }
    };

    row (0, { { movePrevButton.get(), q }, { moveNextButton.get(), r - q }, { &getNameLabel(), w - 2 * r }, { &getDeleteButton(), r } });
    row (1, { { &getMuteButton(), w / 5 }, { &getSoloButton(), w / 5 }, { typeSlider.get(), w / 5 },
              { channelSlider.get(), w / 5 }, { linearPhaseSlider.get(), 0 } });
    row (2, { { frequencySlider.get(), w / 3 }, { gainSlider.get(), w / 3 }, { widthSlider.get(), 0 } });
    row (3, { { gainQSlider.get(), w / 2 }, { dynamicsWidthSlider.get(), 0 } });
    row (4, { { thresholdSlider.get(), w / 4 }, { ratioSlider.get(), w / 4 }, { keySourceChooser.get(), w / 4 },
              { dynamicsBypassSlider.get(), 0 } });
    row (5, { { attackSlider.get(), w / 3 }, { releaseSlider.get(), w / 3 }, { rangeSlider.get(), 0 } });
}

void EQBandListGUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (band.get() == nullptr)
        return;

    // The tile's values moved alone (a host automating them): its controls show them.
    if (! bandChangeLeavesOverlay (source))
        AudioItemComp::changeListenerCallback (source);

    updateChooser();
}

void EQBandListGUI::buttonClicked (juce::Button* button)
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    if (button == &getDeleteButton())
    {
        deleteBands ({ b }, "delete band", *this);
        return;
    }

    if (button != moveNextButton.get() && button != movePrevButton.get())
        return; // mute and solo change this band only, by themselves

    auto* history = HistorySource::beginTransaction ("move band", this);
    const graph::ModelChange change (b, this);

    if (button == moveNextButton.get())
        b->moveDown (history);
    else
        b->moveUp (history);
}

void EQBandListGUI::paintOverChildren (juce::Graphics& g)
{
    paintBandOverlay (g, 5.0f);
}
