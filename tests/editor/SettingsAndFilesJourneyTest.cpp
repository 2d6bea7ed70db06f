// The settings, state files and skins as a user meets them in the window: every
// setting of the settings panel across a restart of the program. Needs a display
// (scripts/display-tests.sh).

#include "ShellJourneySteps.h"

#include "curves/ClassicModulationSources.h"
#include "curves/LFO.h"
#include "dsp/BandParameters.h"
#include "editor/DemoSkin.h"
#include "editor/FrameToolbar.h"
#include "editor/SkinGUI.h"
#include "editor/VexoFrameGUI.h"
#include "editor/VexoSkin.h"
#include "eqeditor/EQToolbar.h"
#include "plugin/ModulatableMultiFxProduct.h"
#include "plugin/MultiFxFrame.h"
#include "ui/presets/PresetListGUI.h"
#include "ui/UITestSupport.h"

using namespace shelljourney;

//==============================================================================
namespace
{
/** Opens the settings panel with the gear unless it is open; the panel, or null. */
juce::PropertyPanel* openSettings (AssembledEditor& app)
{
    auto* panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));

    if (panel == nullptr || ! panel->isShowing())
        if (auto* gear = app.findById ("GlobalSettings"))
            app.click (*gear);

    panel = dynamic_cast<juce::PropertyPanel*> (app.findById ("AdvancedSettings"));
    return panel != nullptr && app.pumpUntil ([panel] { return panel->isShowing(); }) ? panel : nullptr;
}

/** Changes the setting of a row as a user does: a click switches an on/off setting,
    a click opens the menu of a choice (the next choice is taken), a drag moves any
    other. Answers the setting's new value. */
double changeSetting (AssembledEditor& app, juce::PropertyPanel& panel, ParameterPropertyComp& row)
{
    auto& slider = row.getSlider();
    auto* p = slider.getMainParameter();
    EXPECT_TRUE (scrollIntoView (app, panel, row)) << row.getName();

    if (p->getNumOptions() == 2)
    {
        app.click (slider);
    }
    else if (p->getNumOptions() > 2)
    {
        app.click (slider);
        const auto& options = p->getOptions();
        int now = 0;

        for (int i = 0; i < options.size(); ++i)
            if (options[i]->getValue() == p->getValue())
                now = i;

        EXPECT_TRUE (app.chooseMenuItem (options[(now + 1) % options.size()]->getName())) << row.getName();
    }
    else
    {
        // Towards the far end of the range from where the setting stands.
        const auto centre = slider.getLocalBounds().toFloat().getCentre();
        const bool up = p->getNormalisedValue() < 0.5;
        app.drag (slider, centre, centre.translated (0.0f, up ? -40.0f : 40.0f));
    }

    app.pump (30);
    return p->getValue();
}
} // namespace

// The stand-alone program keeps every setting its window offers from one run to the
// next: each is changed in the settings panel as a user changes it, the program quits
// and starts again, and the panel shows each setting as it was left.
TEST (SettingsAndFilesJourney, EverySettingTheWindowOffersIsKeptAcrossARestart)
{
    ORBALINDE_NEEDS_DISPLAY();
    AssembledEditor::Restart restart;
    juce::StringArray names;
    juce::Array<double> values;

    {
        AssembledEditor app;
        auto* panel = openSettings (app);
        ASSERT_NE (panel, nullptr);
        const auto rows = app.findAll<ParameterPropertyComp> (panel);
        ASSERT_GE (rows.size(), 15);

        for (auto* row : rows)
        {
            // Power is the last: switched off, it would veil the window.
            if (row->getSlider().getMainParameter() == &app.getFrame().getPowerParameter())
                continue;

            const double before = row->getSlider().getMainParameter()->getValue();
            const double after = changeSetting (app, *panel, *row);
            EXPECT_NE (after, before) << row->getName() << " did not change";
            names.add (row->getName());
            values.add (after);
        }

        auto& power = app.getFrame().getPowerParameter();
        auto* powerRow = app.find<ParameterPropertyComp> (panel, [&power] (ParameterPropertyComp& row) {
            return row.getSlider().getMainParameter() == &power;
        });
        ASSERT_NE (powerRow, nullptr);
        names.add (powerRow->getName());
        values.add (changeSetting (app, *panel, *powerRow));
        EXPECT_EQ (values.getLast(), 0.0) << "switched off";

        restart = app.quit();
    }

    AssembledEditor again (restart);
    auto* panel = openSettings (again);
    ASSERT_NE (panel, nullptr);
    const auto rows = again.findAll<ParameterPropertyComp> (panel);

    for (int i = 0; i < names.size(); ++i)
    {
        auto* row = again.find<ParameterPropertyComp> (panel, [&] (ParameterPropertyComp& r) { return r.getName() == names[i]; });
        ASSERT_NE (row, nullptr) << names[i];
        EXPECT_DOUBLE_EQ (row->getSlider().getMainParameter()->getValue(), values[i]) << names[i];
    }

    EXPECT_EQ (rows.size(), names.size()) << "the same rows";
}
