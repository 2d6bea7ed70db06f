// The EQ editor as the program assembles it, driven through its window: bands added,
// selected, edited and removed as a user does it, with the model, the undo steps and the
// picture checked after each step. Needs a display (scripts/display-tests.sh).

#include "support/AssembledEditor.h"

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQBandGUIGraphic.h"

namespace
{
int typeOf (EQSceneBand& band)
{
    return juce::roundToInt (band.type.getValue());
}

EQAddAreaPane& addAreas (AssembledEditor& app)
{
    auto* pane = app.find<EQAddAreaPane>();
    EXPECT_NE (pane, nullptr);
    return *pane;
}

/** A point of the add-band areas, in fractions of their size. */
juce::Point<float> at (juce::Component& c, float x, float y)
{
    return { (float) c.getWidth() * x, (float) c.getHeight() * y };
}

/** The handle of the band once the handle layer has rebuilt. */
EQBandGUIGraphic* handleOf (AssembledEditor& app, EQSceneBand* band)
{
    EQBandGUIGraphic* handle = nullptr;
    app.pumpUntil ([&] {
        handle = app.find<EQBandGUIGraphic> (nullptr, [band] (EQBandGUIGraphic& h) { return h.getBand() == band; });
        return handle != nullptr && handle->isShowing();
    });
    return handle;
}

EQSceneBand* addBandByDoubleClick (AssembledEditor& app, float x, float y, juce::ModifierKeys keys = {})
{
    auto& pane = addAreas (app);
    const auto before = app.getBands();
    app.doubleClick (pane, at (pane, x, y), keys.withFlags (AssembledEditor::left));

    for (auto* band : app.getBands())
        if (! before.contains (band))
            return band;

    return nullptr;
}
} // namespace

//==============================================================================
TEST (EQEditorJourney, AddBandByDoubleClickInTheMiddle)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor app;
    auto& pane = addAreas (app);
    ASSERT_TRUE (pane.isShowing());

    auto* band = addBandByDoubleClick (app, 0.5f, 0.5f);
    ASSERT_NE (band, nullptr);
    EXPECT_EQ (typeOf (*band), 0) << "peak";
    EXPECT_NEAR (band->getGainDb(), 0.0, 0.5);
    EXPECT_EQ (app.getUndoNames().joinIntoString ("|"), "add band");

    auto* handle = handleOf (app, band);
    ASSERT_NE (handle, nullptr);
    EXPECT_NEAR (app.areaOf (*handle).getCentreX(), app.areaOf (pane).getCentreX(), 2);
}
