/*
 * Builds the controls that the views of one band share, wires them to the band's parameters and
 * keeps their overlay in step with the band. The constructor makes the sliders and subscribes to
 * the band and to its scene's band selection; adding the sliders as children and placing them is
 * left to the subclass. The subclass also forwards change messages to bandChangeLeavesOverlay,
 * which tells whether the overlay drawn by paintBandOverlay needs refreshing. Band and scene are
 * held weakly, so each method looks them up again and does nothing without them.
 */
#include "eqeditor/EQBandItemComp.h"

#include "core/VexoHistory.h"
#include "eqeditor/BandGainSlider.h"
#include "eqeditor/DynamicBandThresholdSlider.h"
#include "eqeditor/GraphSubscriptions.h"
#include "plugin/Translate.h"
#include "ui/look/ShottyLook.h"

namespace
{
std::unique_ptr<ToolbarSlider> sliderOn (Parameter* p, bool alwaysShowValue)
{
    return std::make_unique<ToolbarSlider> (p, juce::String(), alwaysShowValue);
}

// Entries 4 and 6 have wordings of their own; any other entry gets the solo text, so a new button
// needs a case here.
juce::String tooltip (int entry)
{
    const char* plain = entry == 4 ? "Removes the band." : entry == 6 ? "Switches the band on or off." : "Plays only this band.";
    return Translate::textOr ("EQBand", juce::String (entry), plain);
}
} // namespace

EQBandItemComp::EQBandItemComp (EQSceneBand* b, bool showValues, bool dynamicsMenus)
    : AudioItemComp (b), band (b), scene (b != nullptr ? graph::sceneOf (*b) : nullptr)
{
    // The lambdas passed in capture nothing, so they convert to plain function pointers. Without a
    // band they are not called and the slider is made on a null parameter.
    auto param = [b] (Parameter& (*get) (EQSceneBand&)) -> Parameter* { return b != nullptr ? &get (*b) : nullptr; };

    frequencySlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.frequency; }), showValues);
    gainSlider = std::make_unique<BandGainSlider> (b, showValues);
    widthSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.width; }), showValues);
    linearPhaseSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.linearPhase; }), false);
    channelSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.channel; }), false);
    typeSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.type; }), false);
    dynamicsBypassSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.bypassDynamics; }), false);

    if (dynamicsMenus)
    {
        thresholdSlider = std::make_unique<DynamicBandThresholdSlider> (b);
        ratioSlider = std::make_unique<DynamicBandRatioSlider> (b);
    }
    else
    {
        thresholdSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.getCompressor().threshold; }), false);
        ratioSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.ratio; }), false);
    }

    attackSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.getCompressor().attack; }), false);
    releaseSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.getCompressor().release; }), false);
    rangeSlider = sliderOn (param ([] (EQSceneBand& x) -> Parameter& { return x.range; }), false);
    keySourceChooser = std::make_unique<SideChainSourceChooser> (b);

    getDeleteButton().setTooltip (tooltip (4));
    getMuteButton().setTooltip (tooltip (6));
    getSoloButton().setTooltip (tooltip (7));

    if (b != nullptr)
        b->addChangeListener (this);

    if (auto* s = scene.get())
        s->getBandList().getSelection().addChangeListener (this);
}

EQBandItemComp::~EQBandItemComp()
{
    // The band or the scene may be gone before the row, so each subscription is removed only while
    // its weak reference still holds.
    if (auto* b = band.get())
        b->removeChangeListener (this);

    if (auto* s = scene.get())
        s->getBandList().getSelection().removeChangeListener (this);
}

ParameterSlider* EQBandItemComp::findSlider (const juce::String& id) const
{
    // Searches direct children only: a slider not yet added to the row is not found, and a match
    // that is no ParameterSlider gives null.
    for (auto* child : getChildren())
        if (child->getComponentID() == id)
            return dynamic_cast<ParameterSlider*> (child);

    return nullptr;
}

void EQBandItemComp::setBandComponentIDs()
{
    setComponentID ("SelectBandEditor");
    getNameLabel().setComponentID ("BandName");
    getMuteButton().setComponentID ("EQBandMuteButton");
    getSoloButton().setComponentID ("BandSolo");
    getDeleteButton().setComponentID ("EQBandClearButton");
    keySourceChooser->setComponentID ("DynamicKeySource");

    const std::pair<ToolbarSlider*, const char*> ids[] = {
        { frequencySlider.get(), "BandFrequency" }, { widthSlider.get(), "BandWidth" },
        { typeSlider.get(), "BandTypeControl" },
        { channelSlider.get(), "BandChannel" },     { dynamicsBypassSlider.get(), "DynamicBypass" },
        { attackSlider.get(), "Attack" },           { releaseSlider.get(), "Release" },
        { rangeSlider.get(), "MakeupGain" },        { linearPhaseSlider.get(), "LinearPhaseSwitch" }
    };

    // The gain's ID follows what the gain does for the band's type (BandGainSlider).
    for (auto [slider, id] : ids)
        slider->setComponentID (id);
}

void EQBandItemComp::updateChooser()
{
    if (auto* b = band.get())
        keySourceChooser->setEnabled (b->isDynamic());
}

bool EQBandItemComp::bandChangeLeavesOverlay (juce::ChangeBroadcaster* source, const juce::String& moreOfTheLook)
{
    auto* b = band.get();

    if (b == nullptr)
        return false;

    auto* instance = graph::instanceOf (*b);
    // The key joins three flags and the instance's colour: a highlighted, unmuted row with focus
    // starts with "h-f". It has at least three characters, so it differs from the empty initial
    // paintedOverlay and the first call with a band returns false.
    const auto look = juce::String (b->isHighlighted() ? "h" : "-") + (b->isMuted() ? "m" : "-") + (hasKeyboardFocus (false) ? "f" : "-")
                      + (instance != nullptr ? instance->getColour().toString() : juce::String()) + moreOfTheLook;
    const bool same = look == paintedOverlay;
    paintedOverlay = look;
    // The key is stored whatever the source, but a message from the selection returns false even
    // when the key is unchanged.
    return same && source == b;
}

void EQBandItemComp::paintBandOverlay (juce::Graphics& g, float lineThickness)
{
    auto* b = band.get();

    if (b == nullptr)
        return;

    auto& look = *ShottyLook::getInstance();

    if (b->isHighlighted())
        g.fillAll (look.highlightTintColour);

    if (b->isMuted())
        g.fillAll (look.disabledColour);

    if (auto* instance = graph::instanceOf (*b))
    {
        g.setColour (instance->getColour().withAlpha (0.2f));
        g.drawRoundedRectangle (getLocalBounds().toFloat(), 10.0f, lineThickness);
    }

    if (hasKeyboardFocus (false))
    {
        // A 2 pixel line centred 1 pixel inside the bounds lies wholly within the row, whereas the
        // instance outline is centred on the edge and shows about half its thickness.
        g.setColour (look.highlightColour);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 10.0f, 2.0f);
    }
}

void EQBandItemComp::deleteBands (const juce::Array<EQSceneBand*>& bands, const juce::String& transactionName,
                                  const juce::Component& component)
{
    // Weak references let the loop skip null entries and bands that an earlier removal deleted.
    juce::Array<juce::WeakReference<EQSceneBand>> targets;

    for (auto* b : bands)
        targets.add (b);

    auto* history = HistorySource::beginTransaction (transactionName, &component);

    for (int i = targets.size(); --i >= 0;)
    {
        auto* b = targets.getReference (i).get();

        if (b == nullptr)
            continue;

        const graph::ModelChange change (b, &component);

        // Asked anew for each band, since every removal shortens the list: with three bands, all
        // passed in, and a minimum of one, the last two go and the first stays.
        if (canRemove (b))
            b->moveToSpares (history);
    }
}
