/*
 * Lays out one slider per analyser setting and watches the mouse on the release slider. The
 * sliders are bound straight to the settings' parameters, so the only event handled here is the
 * end of a release gesture.
 */
#include "ui/analysers/AnalyserSetupGUI.h"

AnalyserSetupGUI::AnalyserSetupGUI (AnalyserSettings* s)
    : settings (s),
      rangeSlider (&s->range, {}, false),
      centerSlider (&s->center, {}, false),
      releaseSlider (&s->release, {}, false),
      slopeSlider (&s->slope, {}, false),
      smoothSlider (&s->smooth, {}, false),
      orderSlider (&s->order, {}, true),
      refreshRateSlider (&s->refreshRate, {}, false)
{
    // The order of this list is the order on screen, as resized places the children by index.
    for (auto* c : { &rangeSlider, &centerSlider, &slopeSlider, &smoothSlider, &releaseSlider, &refreshRateSlider, &orderSlider })
        addAndMakeVisible (c);

    // Passing true also delivers events from nested children, so mouseUp has to sort out the
    // release slider and its parts.
    addMouseListener (this, true);
}

AnalyserSetupGUI::~AnalyserSetupGUI()
{
    removeMouseListener (this);
}

void AnalyserSetupGUI::mouseUp (const juce::MouseEvent& e)
{
    auto* origin = e.originalComponent;

    if (origin == nullptr || (origin != &releaseSlider && ! releaseSlider.isParentOf (origin)))
        return;

    if (auto* s = settings.get())
        s->markChanged();
}

void AnalyserSetupGUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const int n = getNumChildComponents();

    if (n == 0)
        return;

    if (w > h)
    {
        const int cell = w / n;

        // The last cell takes the rounding remainder: 7 controls in 100 pixels get 14 each, the
        // last one 16.
        for (int i = 0; i < n; ++i)
            getChildComponent (i)->setBounds (i * cell, 0, i == n - 1 ? w - (n - 1) * cell : cell, h);

        return;
    }

    // Taller than wide: one control per row, in the same order.
    const int cell = h / n;

    for (int i = 0; i < n; ++i)
        getChildComponent (i)->setBounds (0, i * cell, w, i == n - 1 ? h - (n - 1) * cell : cell);
}
