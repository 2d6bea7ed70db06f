/*
 * Draws the beat ruler of a sequence and toggles its snapping from a popup menu. Painting derives
 * every tick from the sequence's length, tempo and the component's width, and a change message
 * from the sequence triggers the repaint.
 */
#include "ui/curves/TimeRulerGUI.h"
#include "core/RepaintBeforeWork.h"

#include "ui/look/ShottyLook.h"

TimeRulerGUI::TimeRulerGUI (Sequence* s)
    : sequence (s)
{
    setComponentID ("TimeRuler");

    if (s != nullptr)
        s->addChangeListener (this);

    setBufferedToImage (true);
}

TimeRulerGUI::~TimeRulerGUI()
{
    if (auto* s = sequence.get())
        s->removeChangeListener (this);
}

void TimeRulerGUI::paint (juce::Graphics& g)
{
    auto* s = sequence.get();

    if (s == nullptr)
        return;

    g.setColour (ShottyLook::getInstance()->textColour);
    g.setFont (g.getCurrentFont().withHeight (0.7f * g.getCurrentFont().getHeight()));

    const float n = (float) s->getLength();
    const float W = (float) getWidth(), H = (float) getHeight();

    // A length of 0 would stay 0 when multiplied and the loop below would never end. Beats 10
    // pixels apart or closer draw nothing.
    if (! (n > 0.0f && n < 0.1f * W))
        return;

    const double bpm = s->getTempo().getBpm();
    float c = n;

    // With 8 beats in 400 pixels, the first level is 50 pixels apart at full height and the second
    // 12.5 apart at half height; 128 ticks would exceed the limit of 40, so it stops.
    for (int k = 1; c < 0.1f * W; ++k, c *= 4.0f)
    {
        const float spacing = W / c;
        const float top = (1.0f - 1.0f / (float) k) * H;

        for (int i = 0; (float) i < c; ++i)
        {
            const float x = (float) i * spacing;
            g.drawVerticalLine ((int) x, top, H);

            if (k == 1)
            {
                // x / W * n is the beat number: beat 4 at 120 bpm reads 2.0.
                const double seconds = (double) (x / W) * n * 60.0 / bpm;
                g.drawText (juce::String (seconds, 1), (int) (x + 2.0f), 1, 20, (int) (0.8f * H),
                            juce::Justification::left, true);
            }
        }
    }
}

void TimeRulerGUI::buildMenu (juce::PopupMenu& menu)
{
    auto* s = sequence.get();
    menu.addItem (1, "snap", true, s != nullptr && s->isSnapping());
}

void TimeRulerGUI::applyMenuResult (int result)
{
    if (auto* s = sequence.get())
        if (result == 1)
            s->setSnapping (! s->isSnapping());
}

void TimeRulerGUI::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    juce::PopupMenu menu;
    buildMenu (menu);
    // The menu is asynchronous, so the ruler may be deleted before the answer arrives.
    juce::Component::SafePointer<TimeRulerGUI> self (this);
    auto apply = RepaintBeforeWork::choice<int> (this, [self] (int result)
    {
        if (auto* r = self.getComponent())
            r->applyMenuResult (result);
    });

    if (presentMenu)
        presentMenu (menu, apply);
    else
        menu.showMenuAsync ({}, apply);
}
