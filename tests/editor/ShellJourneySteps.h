#pragma once

// Steps the journeys through the editor's shell share: adding a band on the graph, the
// status bar's line, the product, and rows of the settings panel.

#include "support/AssembledEditor.h"

#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eqeditor/EQAddAreaPane.h"
#include "plugin/MultiFxProduct.h"
#include "ui/params/ParameterPopup.h"

namespace shelljourney
{
inline constexpr auto ctrl = juce::ModifierKeys::ctrlModifier;

/** Adds a band by a double-click on the graph's middle row, at x (a fraction of its
    width). */
inline EQSceneBand* addBandInTheMiddle (AssembledEditor& app, float x = 0.5f)
{
    auto* pane = app.find<EQAddAreaPane>();

    if (pane == nullptr)
        return nullptr;

    const auto before = app.getBands();
    app.doubleClick (*pane, juce::Point<float> ((float) pane->getWidth() * x, (float) pane->getHeight() * 0.5f));

    for (auto* band : app.getBands())
        if (! before.contains (band))
            return band;

    return nullptr;
}

/** The text the status bar shows (its one line), or "" while it shows none. */
inline juce::String statusLine (AssembledEditor& app)
{
    auto* bar = app.findById ("InlineHelpBar");
    auto* line = bar != nullptr ? dynamic_cast<juce::Label*> (bar->getChildComponent (0)) : nullptr;
    return line != nullptr ? line->getText() : juce::String();
}

inline MultiFxProduct& productOf (AssembledEditor& app)
{
    return *dynamic_cast<MultiFxProduct*> (app.getFrame().getProduct());
}

/** The settings panel's row of the parameter with that name. */
inline ParameterPropertyComp* settingsRow (AssembledEditor& app, const juce::String& name)
{
    auto* panel = app.findById ("AdvancedSettings");

    if (panel == nullptr)
        return nullptr;

    return app.find<ParameterPropertyComp> (panel, [name] (ParameterPropertyComp& row) {
        auto* p = row.getSlider().getMainParameter();
        return p != nullptr && p->getName() == name;
    });
}

/** Scrolls the settings panel so that the row is inside its view (a wheel over the
    panel would turn the slider under the pointer). */
inline bool scrollIntoView (AssembledEditor& app, juce::PropertyPanel& panel, juce::Component& row)
{
    auto& viewport = panel.getViewport();

    if (auto* viewed = viewport.getViewedComponent())
        viewport.setViewPosition (0, juce::jmax (0, viewed->getLocalPoint (&row, juce::Point<int>()).y - 10));

    app.dispatchWaiting();
    return viewport.getLocalBounds().contains (viewport.getLocalArea (&row, row.getLocalBounds()));
}
} // namespace shelljourney
