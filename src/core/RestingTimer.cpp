/*
 * Swaps a view's periodic timer for a check on each window frame while nothing changes, and back
 * again.
 */
#include "core/RestingTimer.h"

RestingTimer::RestingTimer (juce::Component& view)
    : frames (&view, [this] { frame(); })
{
}

void RestingTimer::rest()
{
    // A second rest() would read 0 from the stopped timer and lose the saved interval.
    if (isTimerRunning())
        restingInterval = getTimerInterval();

    stopTimer();
}

void RestingTimer::frame()
{
    if (isResting() && hasNews())
    {
        startTimer (restingInterval);
        timerCallback();
    }
}
