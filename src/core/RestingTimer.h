#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The refresh timer of a view that rests while what it shows does not move (a meter
    or an analyser curve in silence): rest() stops the timer, and from then on every
    frame of the view's window (its vertical blank, which the framework's window runs
    whether anything is drawn or not, so following it wakes nothing) asks the view
    whether anything new arrived (a cheap look: a counter, a reading). On a yes the
    timer runs again at the interval it had and ticks at once, so the view answers
    within a frame. A view outside a window gets no frames: it wakes when its owner
    starts the timer again. Message thread. */
class RestingTimer : public juce::Timer
{
public:
    explicit RestingTimer (juce::Component& view);

    /** Stops the timer until the view has news; the interval is kept for then. */
    void rest();

    /** Whether the timer rests: stopped by rest() and not started since. */
    bool isResting() const noexcept { return restingInterval > 0 && ! isTimerRunning(); }

protected:
    /** Whether the view has anything new to show; asked at every frame while resting. */
    virtual bool hasNews() = 0;

private:
    void frame();

    int restingInterval = 0;
    juce::VBlankAttachment frames;
};
