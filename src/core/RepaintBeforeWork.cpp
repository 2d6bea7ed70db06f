#include "core/RepaintBeforeWork.h"

#include <memory>

namespace
{
int numWaiting = 0;
int numBusy = 0;

juce::ListenerList<RepaintBeforeWork::BusyListener>& busyListeners()
{
    static juce::ListenerList<RepaintBeforeWork::BusyListener> listeners;
    return listeners;
}

/** Counts a work from the moment it waits until it has run; the listeners hear when the
    first begins and when the last ends. */
void beginBusy()
{
    if (numBusy++ == 0)
        busyListeners().call ([] (RepaintBeforeWork::BusyListener& l) { l.busyChanged (true); });
}

void endBusy()
{
    if (--numBusy == 0)
        busyListeners().call ([] (RepaintBeforeWork::BusyListener& l) { l.busyChanged (false); });
}

/** Laid over a window for its next paint, which it takes as the sign that the window
    painted: it draws nothing and takes neither the mouse nor the keyboard. It runs the
    work in the message after that paint, or once the window no longer shows (or has not
    painted within five seconds), and deletes itself. */
class PaintSign final : public juce::Component,
                        private juce::Timer
{
public:
    PaintSign (juce::Component& window, std::function<void()> w) : work (std::move (w))
    {
        ++numWaiting;
        beginBusy();
        setInterceptsMouseClicks (false, false);
        setWantsKeyboardFocus (false);
        setAccessible (false);
        setBounds (window.getLocalBounds());

        // Laid over whatever the window holds, a document window's content included; it
        // takes no part in the window's layout.
        window.juce::Component::addAndMakeVisible (this);
        window.repaint();
        startTimer (100);
    }

    void paint (juce::Graphics&) override
    {
        if (std::exchange (painted, true))
            return;

        // The paint is sent to the display once the window's painting ends, before the
        // next message.
        juce::MessageManager::callAsync ([sign = juce::Component::SafePointer<PaintSign> (this)]
                                         {
                                             if (sign != nullptr)
                                                 sign->finish();
                                         });
    }

private:
    // A window that no longer shows (minimised) paints nothing; one that shows paints at
    // its next frame, which a busy machine may delay by far more than a frame's time (a
    // second and more beside a loaded build): the limit is for a window that never does.
    void timerCallback() override
    {
        if (! isShowing() || ++ticks >= 50)
            finish();
    }

    void finish()
    {
        stopTimer();

        // The work may keep the window from answering: the pointer says so while it runs.
        juce::MouseCursor::showWaitCursor();

        // A question the display answers sends it everything asked before, the paint and
        // the cursor included: the pixels are on the screen before the work starts.
        if (auto* peer = getPeer())
            peer->isMinimised();

        auto toRun = std::move (work);

        if (auto* parent = getParentComponent())
            parent->removeChildComponent (this);

        --numWaiting;
        delete this;

        struct EndOfWork
        {
            ~EndOfWork()
            {
                juce::MouseCursor::hideWaitCursor();
                endBusy();
            }
        } end;

        toRun();
    }

    std::function<void()> work;
    bool painted = false;
    int ticks = 0;
};
} // namespace

void RepaintBeforeWork::run (juce::Component& component, std::function<void()> work)
{
    auto* window = component.getTopLevelComponent();

    if (window == nullptr || window->getPeer() == nullptr || ! component.isShowing())
    {
        work();
        return;
    }

    new PaintSign (*window, std::move (work));
}

int RepaintBeforeWork::getNumWaiting()
{
    return numWaiting;
}

bool RepaintBeforeWork::isBusy()
{
    return numBusy > 0;
}

void RepaintBeforeWork::addBusyListener (BusyListener* listener)
{
    busyListeners().add (listener);
}

void RepaintBeforeWork::removeBusyListener (BusyListener* listener)
{
    busyListeners().remove (listener);
}

juce::Component* RepaintBeforeWork::findWindowInUse()
{
    for (auto* c : { juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse(),
                     juce::Component::getCurrentlyFocusedComponent() })
        if (c != nullptr && c->isShowing())
            return c;

    return juce::TopLevelWindow::getActiveTopLevelWindow();
}
