#pragma once

// Shared helpers of the GUI toolkit tests: the look-and-feel installed with the test
// typeface, synthesised mouse events, the message loop run for a while, pixel probes
// and a UI-state host.

#include "core/ComponentServices.h"
#include "core/VexoHistory.h"
#include "support/TestFonts.h"
#include "ui/layout/UIState.h"
#include "ui/look/ShottyLook.h"
#include "support/MessageLoopStep.h"

#include <gtest/gtest.h>

namespace uitest
{

/** Installs ShottyLook as the default look-and-feel while it lives. */
struct ScopedLook
{
    ScopedLook()
    {
        useTestTypeface (look);
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
    }

    ~ScopedLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    ShottyLook& look = *ShottyLook::getInstance();
};

/** ShottyLook as the default look-and-feel for one test. */
struct LookFixture : ::testing::Test
{
    ScopedLook scopedLook;
    ShottyLook& look = scopedLook.look;
};

/** Delivers posted messages and timer callbacks for the given time. */
inline void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

/** Runs the message loop until the condition holds or a second has passed. */
template <typename Condition>
bool runMessagesUntil (Condition condition)
{
    for (int i = 0; i < 100 && ! condition(); ++i)
        runMessages (10);

    return condition();
}

inline juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &target, &target, now, position, now, 1, false);
}

/** A press and release at a local position, with the given button held (the release
    reports the button as JUCE does). */
inline void click (juce::Component& target, juce::Point<float> position,
                   juce::ModifierKeys button = juce::ModifierKeys::leftButtonModifier)
{
    target.mouseDown (mouseEvent (target, position, button));
    target.mouseUp (mouseEvent (target, position, button));
}

inline juce::Image snapshot (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds());
}

/** Whether two colours differ by at most the tolerance in every channel. */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

inline int countPixels (const juce::Image& image, std::function<bool (juce::Colour)> matches)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

/** The smallest rectangle holding every pixel that differs from the background. */
inline juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Colour background)
{
    juce::Rectangle<int> bounds;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != background)
                bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                          : bounds.getUnion ({ x, y, 1, 1 });

    return bounds;
}

/** A window-like top component that hands out its own UI-state element. */
struct StateHost : public juce::Component,
                   public UIStateSource
{
    StateHost() { setSize (400, 400); }
    juce::XmlElement* getUIStateXml() override { return &state; }

    juce::XmlElement state { "uistate" };
};

/** A top component that offers an undo history and a lock to the components in it. */
struct EditHost : public juce::Component,
                  public HistorySource,
                  public LockSource
{
    EditHost() { setSize (400, 400); }
    VexoHistory* getHistory() override { return &history; }
    juce::CriticalSection& getLock() override { return lock; }

    /** The names of the undo steps, newest first. */
    juce::StringArray undoSteps() { return history.getUndoDescriptions(); }

    VexoHistory history;
    juce::CriticalSection lock;
};

} // namespace uitest
