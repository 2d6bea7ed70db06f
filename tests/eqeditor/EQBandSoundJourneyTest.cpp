// What a band a user adds sounds like, and what the window says of it, in the editor the
// program assembles: a band added in an add area is one a user would pick for its type,
// measured at the outputs; a type whose gain sets the Q shows that Q wherever the gain
// shows; the scene's gain scale says that it scales every band. Needs a display
// (scripts/display-tests.sh).

#include "EQJourneySteps.h"

#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQPopup.h"
#include "eqeditor/ReferenceGUI.h"
#include "ui/params/ParameterPopup.h"
#include "ui/popup/CompPopup.h"

#include <cmath>

namespace eq_band_sound_journey_test
{

using namespace eqjourney;

namespace
{
/** The add areas' horizontal position of a frequency. */
float positionOf (double hz)
{
    return (float) (1.0 + std::log (hz / 22000.0) / std::log (2205.0));
}

/** The status bar's parameter row once the pointer rests on the control. */
ParameterAnalyzer* helpRowFor (AssembledEditor& app, juce::Component& control)
{
    app.move (control);
    ParameterAnalyzer* row = nullptr;
    app.pumpUntil ([&] {
        auto* bar = app.findById ("InlineHelpBar");
        row = bar != nullptr ? dynamic_cast<ParameterAnalyzer*> (bar->getChildComponent (0)) : nullptr;
        return row != nullptr && row->getSlider() != nullptr && row->getSlider()->getMainParameter() == dynamic_cast<ParameterSlider&> (control).getMainParameter();
    });
    return row;
}

EQPopup* popupOver (AssembledEditor& app, EQBandGUIGraphic& handle)
{
    app.move (handle);
    EQPopup* popup = nullptr;
    app.pumpUntil ([&] {
        auto* window = CompPopup::getInstanceWithoutCreating();
        popup = window != nullptr ? dynamic_cast<EQPopup*> (window->getContent()) : nullptr;
        return popup != nullptr && popup->isShowing();
    });
    return popup;
}
} // namespace

//==============================================================================
// A double-click in an add area whose type takes its Q from the gain gives a band that
// sounds as the area's hint promises: cuts without resonance where they are heard (a
// high pass from 30 Hz up, a low pass from 16 kHz down, however far into the corner),
// a band pass an octave or so wide, and a notch that takes only its own frequency,
// whose handle stays over the click on the 0 dB line rather than up among the boosts.
// Measured at the outputs, the notch takes its frequency, the cuts cut what lies beyond
// them and keep the spectrum they do not cut.
struct AddedBandCase
{
    const char* area;
    float x, y;
    int type;
    const char* q;
    double passedHz[3];
    double cutHz; // cut by at least 3 dB (0: none checked)
};

class EQAddedBandJourney : public ::testing::TestWithParam<AddedBandCase>
{
};

TEST_P (EQAddedBandJourney, ABandAddedInAnAreaHasTheTypesUsualQAndShowsIt)
{
    ORBALINDE_NEEDS_DISPLAY();
    const auto c = GetParam();
    AssembledEditor app;
    app.getEQ().getShowPopUps().setValue (nullptr, {}, true, 1.0);

    auto* band = addBandByDoubleClick (app, c.x, c.y);
    ASSERT_NE (band, nullptr);
    ASSERT_EQ (typeOf (*band), c.type);

    for (double hz : c.passedHz)
        if (hz > 0.0)
        {
            EXPECT_GT (app.measureGainDb (hz), -0.5) << hz << " Hz passes";
        }

    if (c.cutHz > 0.0)
    {
        EXPECT_LT (app.measureGainDb (c.cutHz), -3.0) << "a cut at " << band->frequency.getFrequency() << " Hz leaves " << c.cutHz << " Hz uncut";
    }

    if (c.type == BandTypeParameter::notch)
    {
        EXPECT_LT (app.measureGainDb (band->frequency.getFrequency()), -20.0) << "the notch takes its frequency";

        // Its handle right above the click, not above the 0 dB line.
        auto* handle = handleOf (app, band);
        auto& areas = addAreas (app);
        ASSERT_NE (handle, nullptr);
        const auto centre = areas.getLocalPoint (handle, handle->getLocalBounds().getCentre());
        EXPECT_NEAR (centre.x, areas.getWidth() * c.x, 2.0);
        EXPECT_GE (centre.y, areas.getHeight() / 2 - 1) << "the notch's handle sits among the boosts, far from the click at the bottom";
    }

    // The panel shows the Q that sounds, and its help tells what the control does here.
    auto* handle = selectByHandle (app, band);
    ASSERT_NE (handle, nullptr);
    EXPECT_EQ (panelSlider (app, "BandGain"), nullptr) << "no control reads as a gain";
    auto* q = panelSlider (app, "BandGainQ");
    ASSERT_NE (q, nullptr);
    EXPECT_EQ (q->getMainParameter(), &band->gain);
    EXPECT_EQ (q->getText(), c.q);

    auto* row = helpRowFor (app, *q);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->getTitleLabel().getText(), "Q");
    EXPECT_FALSE (row->getHelpText().containsIgnoreCase ("boost or cut")) << row->getHelpText();

    // The handle's read-out and the hover popup say the same.
    EXPECT_TRUE (handle->getTooltip().contains (c.q)) << handle->getTooltip();
    auto* popup = popupOver (app, *handle);
    ASSERT_NE (popup, nullptr);
    auto* popupQ = dynamic_cast<ParameterSlider*> (popup->getGainSlider());
    ASSERT_NE (popupQ, nullptr);
    EXPECT_EQ (popupQ->getText(), c.q);
    EXPECT_EQ (popupQ->getComponentID(), "BandGainQ");
    delete CompPopup::getInstanceWithoutCreating();
}

INSTANTIATE_TEST_SUITE_P (
    Areas, EQAddedBandJourney,
    ::testing::Values (AddedBandCase { "bottom", positionOf (1000.0), 0.95f, BandTypeParameter::notch, "Q 1.00", { 250.0, 4000.0, 10000.0 }, 0.0 },
                       AddedBandCase { "leftLower", 0.05f, 0.9f, BandTypeParameter::highPass, "Q 0.71", { 200.0, 1000.0, 10000.0 }, 20.0 },
                       AddedBandCase { "rightLower", 0.95f, 0.9f, BandTypeParameter::lowPass, "Q 0.71", { 100.0, 1000.0, 5000.0 }, 0.0 },
                       AddedBandCase { "rightLowerCorner", 0.99f, 0.9f, BandTypeParameter::lowPass, "Q 0.71", { 100.0, 1000.0, 5000.0 }, 19000.0 },
                       AddedBandCase { "top", positionOf (1000.0), 0.05f, BandTypeParameter::bandPass, "Q 1.00", { 0.0, 0.0, 0.0 }, 0.0 }),
    [] (const auto& instance) { return std::string (instance.param.area); });

//==============================================================================
// A Q typed into the control reads back as the Q shown; a type that takes nothing from
// the gain says so, and a peak band's control is the gain again.
TEST (EQAddedBandJourney, TheControlFollowsTheTypeAndReadsBackATypedQ)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* band = addBandByDoubleClick (app, positionOf (1000.0), 0.95f);
    auto* handle = selectByHandle (app, band);
    ASSERT_NE (handle, nullptr);

    auto* q = panelSlider (app, "BandGainQ");
    ASSERT_NE (q, nullptr);
    app.doubleClick (*q);
    ASSERT_TRUE (app.pumpUntil ([&] { return q->getCurrentTextEditor() != nullptr; }));
    q->getCurrentTextEditor()->setText ("Q 4", false);
    app.pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_NEAR (band->getEffectiveQ(), 4.0, 1.0e-9);
    ASSERT_TRUE (app.pumpUntil ([&] { return q->getText() == "Q 4.00"; })) << q->getText();

    band->setType (BandTypeParameter::highPass18, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return panelSlider (app, "BandGainUnused") != nullptr; }));
    EXPECT_EQ (panelSlider (app, "BandGainUnused")->getText(), "unused");
    EXPECT_FALSE (handle->getTooltip().contains ("Q")) << handle->getTooltip();

    band->setType (BandTypeParameter::peak, nullptr);
    ASSERT_TRUE (app.pumpUntil ([&] { return panelSlider (app, "BandGain") != nullptr; }));
    EXPECT_TRUE (panelSlider (app, "BandGain")->getText().endsWith ("dB")) << panelSlider (app, "BandGain")->getText();
}

//==============================================================================
// The scene's "scale" is the gain of every band at the top of the graph: the header's
// control is named and explained as the gain scale it is, and moving it changes every
// band's gain by the same proportion while the handles keep their places.
TEST (EQGainScaleJourney, TheHeadersScaleSaysItScalesEveryBand)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto* shelf = app.getScene().createBand (nullptr, BandTypeParameter::lowShelf, 100.0, 0.53);
    auto* handle = shelf != nullptr ? handleOf (app, shelf) : nullptr;
    ASSERT_NE (handle, nullptr);

    auto* header = app.findById ("EQMasterUI");
    ASSERT_NE (header, nullptr);
    auto* scale = dynamic_cast<ParameterSlider*> (app.findById ("EQScale", header));
    ASSERT_NE (scale, nullptr);
    EXPECT_TRUE (scale->getCaption().containsIgnoreCase ("gain")) << scale->getCaption();

    auto* row = helpRowFor (app, *scale);
    ASSERT_NE (row, nullptr);
    EXPECT_TRUE (row->getTitleLabel().getText().containsIgnoreCase ("gain")) << row->getTitleLabel().getText();
    EXPECT_TRUE (row->getHelpText().containsIgnoreCase ("every band")) << row->getHelpText();

    const double db = shelf->getGainDb(), range = app.getScene().getRange();
    const auto place = handle->getBounds();
    const auto centre = scale->getLocalBounds().toFloat().getCentre();
    app.drag (*scale, centre, centre.translated (0.0f, -30.0f));
    ASSERT_GT (app.getScene().getRange(), range);
    EXPECT_NEAR (shelf->getGainDb(), db * app.getScene().getRange() / range, 1.0e-6) << "every band scales with it";
    app.pumpWhileTimerTicks (5); // the graph's updates of the new range run: the handle stays
    EXPECT_EQ (handle->getBounds(), place);
    EXPECT_TRUE (app.getUndoNames().joinIntoString ("|").contains ("gain scale")) << app.getUndoNames().joinIntoString ("|");
}

} // namespace eq_band_sound_journey_test
