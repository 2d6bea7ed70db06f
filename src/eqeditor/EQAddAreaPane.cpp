/*
 * Turns a double-click on the empty graph into a new band. The constructor listens to the child
 * areas, so a click on one of them reaches mouseDoubleClick, which takes the type from the area
 * hit and hands type, point and modifiers to addBandAt. That maps the point to a gain and a
 * frequency, adjusts both to the type and creates the band within one history transaction.
 */
#include "eqeditor/EQAddAreaPane.h"

#include "core/VexoHistory.h"
#include "eqeditor/GraphSubscriptions.h"

EQAddAreaPane::EQAddAreaPane (EQScene* s, EQScenes* owner)
    : scene (s), scenes (owner)
{
    // Not buffered: it draws nothing but the hovered area, and a whole-size image of
    // nothing would be blended into the handle layer every time a handle moves.
    for (int i = areas.size(); --i >= 0;)
    {
        addAndMakeVisible (areas.getUnchecked (i));
        // The areas cover the pane and receive the clicks themselves; without this listener
        // mouseDoubleClick would not hear of them.
        areas.getUnchecked (i)->addMouseListener (this, false);
    }

    const std::pair<AreaComp*, const char*> tips[] = {
        { &middle, "peak band" },        { &top, "band pass" },        { &bottom, "notch" },
        { &leftUpper, "low shelf" },     { &rightUpper, "high shelf" },
        { &leftLower, "high pass (alt: 18 dB per octave)" }, { &rightLower, "low pass (alt: 6 dB per octave)" },
    };

    for (const auto& [area, kind] : tips)
        area->setTooltip (juce::String ("Double-click to add a ") + kind + " here; right-click to choose the type.");
}

EQAddAreaPane::~EQAddAreaPane()
{
    for (auto* a : areas)
        a->removeMouseListener (this);
}

void EQAddAreaPane::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < 1 || h < 1)
        return;

    // The lower and middle areas take the rounding remainder, so no gap is left: 1005 x 401 gives
    // c = 100, s = 60 and half = 200, a middle of 805 x 281 and lower corners 201 high.
    const int c = (int) (w * 0.1), s = (int) (h * 0.15), half = h / 2;

    leftUpper.setBounds (0, 0, c, half);
    leftLower.setBounds (0, half, c, h - half);
    top.setBounds (c, 0, w - 2 * c, s);
    middle.setBounds (c, s, w - 2 * c, h - 2 * s);
    bottom.setBounds (c, h - s, w - 2 * c, s);
    rightUpper.setBounds (w - c, 0, c, half);
    rightLower.setBounds (w - c, half, c, h - half);
}

int EQAddAreaPane::getBandTypeAt (const juce::MouseEvent& e)
{
    // The event's coordinates are relative to the area clicked, while the bounds tested below are
    // relative to the pane.
    const auto p = e.getEventRelativeTo (this).getPosition();
    const bool alt = e.mods.isAltDown();

    struct Rule { AreaComp* area; int type, altType; };
    // Alt matters only in the two lower corners. The middle has no rule and falls through to -1.
    const Rule rules[] = { { &leftLower, 5, 8 }, { &rightLower, 4, 10 }, { &rightUpper, 2, 2 },
                           { &leftUpper, 1, 1 }, { &bottom, 6, 6 },      { &top, 3, 3 } };

    for (const auto& rule : rules)
        if (rule.area->getBounds().contains (p))
            return alt ? rule.altType : rule.type;

    return -1;
}

void EQAddAreaPane::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    addBandAt (getBandTypeAt (e), e.getEventRelativeTo (this).getPosition(), e.mods);
}

EQSceneBand* EQAddAreaPane::addBandAt (int type, juce::Point<int> p, juce::ModifierKeys mods)
{
    auto* s = scene.get();

    if (s == nullptr || getWidth() < 1 || getHeight() < 1)
        return nullptr;

    // Height maps to 1 at the top, 0 in the middle and -1 at the bottom: y = 100 of 400 gives 1 -
    // 0.5 = 0.5.
    const double gainFraction = gainForNewBand (type, 1.0 - 2.0 * p.y / (double) getHeight());
    const double position = p.x / (double) getWidth();

    auto* history = HistorySource::beginTransaction ("add band", this);
    EQSceneBand* band = nullptr;

    {
        // The scope ends the model change before the selection is touched.
        graph::ModelChange change (&s->getOwner(), this);
        band = s->createBand (history, type, frequencyForNewBand (type, graph::frequencyAtPosition (*s, position)), gainFraction);
    }

    if (band != nullptr)
        s->getBandList().getSelection().addToSelectionBasedOnModifiers (band, mods);

    return band;
}

double EQAddAreaPane::gainForNewBand (int type, double gainAtPoint)
{
    // The default type -1 is looked up as type 0 here.
    const int t = juce::jlimit (0, 10, type);

    if (EQSceneBand::gainRoleOf (t) != BiquadPeakEQCoeffs::GainRole::q)
        return gainAtPoint;

    switch (t)
    {
        case BandTypeParameter::notch:     return juce::jlimit (EQSceneBand::gainForQ (1.0), EQSceneBand::gainForQ (30.0), gainAtPoint);
        case BandTypeParameter::lowPass:
        case BandTypeParameter::highPass:  return EQSceneBand::gainForQ (juce::MathConstants<double>::sqrt2 / 2.0);
        default:                           return EQSceneBand::gainForQ (1.0);
    }
}

double EQAddAreaPane::frequencyForNewBand (int type, double hzAtPoint)
{
    // A high pass clicked at 12 Hz starts at 30 Hz, one clicked at 100 Hz stays there. The default
    // type -1 keeps the point's frequency.
    switch (type)
    {
        case BandTypeParameter::highPass:
        case BandTypeParameter::highPass18:
        case BandTypeParameter::highPass6:  return juce::jmax (30.0, hzAtPoint);
        case BandTypeParameter::lowPass:
        case BandTypeParameter::lowPass6:   return juce::jmin (16000.0, hzAtPoint);
        default:                            return hzAtPoint;
    }
}

void EQAddAreaPane::AreaComp::paint (juce::Graphics& g)
{
    if (hovered)
        g.fillAll (juce::Colours::black.withAlpha (0.05f));
}
