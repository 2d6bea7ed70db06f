#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Runs the work of a choice made in a menu or a dialog once the window it was made over
    shows again what the menu or dialog covered. Such a window goes when its choice is
    handed over, and the window under it shows the covered area only once it has painted
    it and the display has the pixels; work that keeps the message thread busy (a
    duplicate of many bands, a preset's load) would otherwise leave the closed menu's or
    dialog's picture on the screen for as long as it runs.

    The window is repainted whole (a dialog still on the screen when its choice arrives
    goes after it; the area another program's dialog covered is not known), and the work
    runs in a message of its own after the window's next paint, the paint sent to the
    display first. A window that no longer shows (minimised) does not hold the work, and
    one that has not painted within five seconds holds it no longer. */
class RepaintBeforeWork
{
public:
    /** Runs the work once the window of the component has painted, or at once where the
        component is not in a showing window. On the message thread; the work checks for
        itself that what it works on is still there. */
    static void run (juce::Component& component, std::function<void()> work);

    /** The callback to hand a menu or dialog as it opens over the component: a choice
        (any result but `dismissed`) runs as run() runs work, a dismissal at once. A menu
        or dialog with no component of its own (shown at the pointer) passes null: it
        covers the window under the pointer as it opens, or else the one with the focus. */
    template <typename Result, typename Chosen>
    static std::function<void (Result)> choice (juce::Component* over, Chosen chosen, Result dismissed = Result())
    {
        juce::Component::SafePointer<juce::Component> window (over != nullptr ? over : findWindowInUse());

        return [window, chosen = std::move (chosen), dismissed] (Result result)
        {
            if (result == dismissed || window == nullptr)
                chosen (result);
            else
                run (*window, [chosen, result] { chosen (result); });
        };
    }

    /** Works still waiting for their window's paint (tests wait until none is left). */
    static int getNumWaiting();

    /** Whether a work waits for its window's paint or runs: the program is busy with a
        gesture, and the window may not answer until it is done. */
    static bool isBusy();

    /** Told on the message thread when the program becomes busy with a gesture's work
        (before the paint the work waits for, so that the window can show in that paint
        that it is busy) and when no work waits or runs any more. While a work runs, the
        pointer shows the wait cursor. */
    class BusyListener
    {
    public:
        virtual ~BusyListener() = default;
        virtual void busyChanged (bool busy) = 0;
    };

    static void addBusyListener (BusyListener*);
    static void removeBusyListener (BusyListener*);

private:
    static juce::Component* findWindowInUse();
};
