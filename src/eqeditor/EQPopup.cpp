/*
 * Builds and shows a popup of three stacked sliders for one equaliser band. showForBand keeps the
 * popup already on screen when it holds the same band, and otherwise gives the shared CompPopup a
 * new EQPopup. The constructor gets each control from makeSlider, which asks an installed maker
 * first, so setSliderMaker affects only popups made after it.
 */
#include "eqeditor/EQPopup.h"

#include "eqeditor/BandGainSlider.h"
#include "ui/look/ShottyLook.h"
#include "ui/params/ParameterSlider.h"
#include "ui/popup/CompPopup.h"

//==============================================================================
namespace
{
EQPopup::SliderMaker& sliderMaker()
{
    // Constructed at the first call, so a maker can be installed whatever the order in which other
    // statics are set up.
    static EQPopup::SliderMaker maker;
    return maker;
}

std::unique_ptr<juce::Component> makeSlider (Parameter& p, EQSceneBand& b)
{
    if (auto& maker = sliderMaker())
        return maker (p, b);

    // Compared by address: only the band's own gain object gets the gain control, not another
    // parameter of equal value.
    if (&p == &b.gain)
        return std::make_unique<BandGainSlider> (&b, true);

    return std::make_unique<ParameterSlider> (&p, juce::String(), true);
}
} // namespace

void EQPopup::setSliderMaker (SliderMaker maker)
{
    sliderMaker() = std::move (maker);
}

EQPopup::EQPopup (EQSceneBand* b, juce::Component* t)
    : band (b), target (t)
{
    if (b != nullptr)
    {
        gainSlider = makeSlider (b->gain, *b);
        frequencySlider = makeSlider (b->frequency, *b);
        widthSlider = makeSlider (b->width, *b);

        // The band panel's IDs, so that the popup's sliders show the same help (the
        // band's own gain control keeps the one its type gives it).
        const char* gainId = dynamic_cast<BandGainSlider*> (gainSlider.get()) == nullptr ? "BandGain" : nullptr;

        for (auto [slider, id] : { std::pair<juce::Component*, const char*> { gainSlider.get(), gainId },
                                   { widthSlider.get(), "BandWidth" }, { frequencySlider.get(), "BandFrequency" } })
            if (slider != nullptr)
            {
                if (id != nullptr)
                    slider->setComponentID (id);

                addAndMakeVisible (slider);
            }
    }

    const int u = ShottyLook::getInstance()->rowHeight;
    setSize (100, 3 * u);
}

EQPopup::~EQPopup() = default;

void EQPopup::resized()
{
    const int u = ShottyLook::getInstance()->rowHeight;
    int y = 0;

    for (auto* slider : { gainSlider.get(), frequencySlider.get(), widthSlider.get() })
    {
        if (slider != nullptr)
            slider->setBounds (0, y, getWidth(), u);

        // The row advances even past a null slider, so the others keep their places: at a row
        // height of 20 they sit at 0, 20 and 40.
        y += u;
    }
}

void EQPopup::showForBand (EQSceneBand* band, juce::Component* target)
{
    if (band == nullptr)
        return;

    auto* popup = CompPopup::getInstance();

    // The popup holds its band weakly: once that band is deleted getBand() gives null, which
    // cannot match the non-null band here, and a new popup is made.
    if (auto* shown = dynamic_cast<EQPopup*> (popup->getContent()); shown != nullptr && shown->getBand() == band)
        popup->show (nullptr, target);
    else
        popup->show (new EQPopup (band, target), target);
}

void EQPopup::closeSoon (int milliseconds)
{
    CompPopup::closeAfter (milliseconds);
}
