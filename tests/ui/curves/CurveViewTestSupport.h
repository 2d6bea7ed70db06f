#pragma once

// Helpers of the curve editor tests: mouse gestures synthesised with their press
// position, so that drag distances are what a real mouse would report.

#include "ui/UITestSupport.h"

namespace curveview
{

using juce::ModifierKeys;

inline const ModifierKeys left { ModifierKeys::leftButtonModifier };
inline const ModifierKeys right { ModifierKeys::rightButtonModifier };
inline const ModifierKeys middle { ModifierKeys::middleButtonModifier };

/** An event at a position of the target, pressed at another one (both in the
    target's coordinates). */
inline juce::MouseEvent event (juce::Component& target, juce::Point<float> position, ModifierKeys mods,
                               juce::Point<float> pressedAt, int clicks = 1, juce::Component* originator = nullptr)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target,
                             originator != nullptr ? originator : &target, now, pressedAt, now, clicks,
                             position != pressedAt);
}

/** Press at from, drag in steps to to, release there; the release reports the button
    as JUCE does. Positions in the target's coordinates at the press (the target may
    move while dragged: later positions are converted from where it was). */
inline void drag (juce::Component& target, juce::Point<float> from, juce::Point<float> to,
                  ModifierKeys mods = left, int steps = 4)
{
    juce::Component::SafePointer<juce::Component> safe (&target);
    const auto origin = target.getScreenPosition().toFloat();
    const auto local = [&] (juce::Point<float> p) { return p + origin - safe->getScreenPosition().toFloat(); };

    target.mouseDown (event (target, from, mods, from));

    for (int i = 1; i <= steps && safe != nullptr; ++i)
    {
        const auto p = from + (to - from) * ((float) i / (float) steps);
        safe->mouseDrag (event (*safe, local (p), mods, local (from)));
    }

    if (safe != nullptr)
        safe->mouseUp (event (*safe, local (to), mods, local (from)));
}

/** A double-click as JUCE delivers it: press, release, press, double-click, release. */
inline void doubleClick (juce::Component& target, juce::Point<float> at, ModifierKeys mods = left)
{
    target.mouseDown (event (target, at, mods, at));
    target.mouseUp (event (target, at, mods, at));
    target.mouseDown (event (target, at, mods, at, 2));
    target.mouseDoubleClick (event (target, at, mods, at, 2));
    target.mouseUp (event (target, at, mods, at, 2));
}

} // namespace curveview
