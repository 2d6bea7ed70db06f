#pragma once

#include "core/ModelReadForViews.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** An update of a view that runs at most once a frame: trigger() marks it due, and the
    next frame of the view's window (its vertical blank, which the framework's window runs
    whether anything is drawn or not) runs it, however many triggers came meanwhile. So a
    model that changes every few milliseconds (a host automating it) costs the view one
    update a frame. A view outside a window gets no frames: its update runs on the next
    message, as an AsyncUpdater's does. The update reads the model: while another thread
    holds it (a host's restore, ModelReadForViews), it stays due for the next frame (or
    message).

    While no mouse button is held (a host automating the model, not a user dragging), an
    update runs only at the first frame of each slot of pacePeriodMs that its window
    shows, the slots the same for every view of the process, so that the layers of one
    window move on the same frame and the window draws them once a slot: a view whose
    change message came after that frame (the messages of one pass of a host's writes
    can come on either side of a frame) waits for the next slot's first frame instead of
    drawing the window again within the slot. A model that moves without end costs its
    views at most one update a slot, and a change is shown at the first frame of the
    next slot at the latest. Message thread. */
class FrameUpdater : private juce::AsyncUpdater
{
public:
    FrameUpdater (juce::Component& v, std::function<void()> u)
        : view (v), update (std::move (u)), frames (&v, [this] { onFrame(); })
    {
    }

    ~FrameUpdater() override { cancelPendingUpdate(); }

    /** Marks the update due. */
    void trigger()
    {
        due = true;

        // The window's next frame runs it; without a window, the next message.
        if (view.getPeer() == nullptr)
            triggerAsyncUpdate();
    }

    /** Runs the update now if it is due. */
    void updateNowIfDue() { updateNowIfDue (currentSlot()); }

    bool isDue() const noexcept { return due; }

    /** How many times the update ran. */
    int getNumUpdates() const noexcept { return updates; }

    /** The shortest time between two of a frame's updates while no mouse button is held:
        a graph a host automates moves thirty times a second. */
    static constexpr double pacePeriodMs = 1000.0 / 30.0;

    /** The slot of pacePeriodMs the time (juce::Time::getMillisecondCounterHiRes) lies in. */
    static juce::int64 slotAt (double milliseconds) { return (juce::int64) (milliseconds / pacePeriodMs); }

    /** The slot in which the views of the window last counted a frame of it: the one
        now running, once they have looked (for a paint, the slot whose update it draws). */
    static juce::int64 slotOfFrame (const juce::ComponentPeer* window);

private:
    static juce::int64 currentSlot() { return slotAt (juce::Time::getMillisecondCounterHiRes()); }

    /** A frame of a window as its views count it: its slot, and whether it is the first
        frame the window shows in that slot. */
    struct Frame
    {
        juce::int64 slot;
        bool firstOfSlot;
    };

    /** The frame of the window (peer) now running; asked by every view at every frame.
        The first view to ask counts it, at the time it asks, and every other view of that
        frame gets the same answer: a slot that ends while the frame's views run (one of
        them updating at length, or the thread kept off its core) does not part them. */
    static Frame frameOf (const juce::ComponentPeer* window);

    void onFrame()
    {
        const auto frame = frameOf (view.getPeer());

        // A user's drag is followed at every frame, a host's automation at the first frame
        // of a slot in which the view has not been updated yet.
        if (due && ! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()
            && (lastSlot == frame.slot || ! frame.firstOfSlot))
            return;

        updateNowIfDue (frame.slot);
    }

    /** Runs the update now if it is due, as one of the slot's. */
    void updateNowIfDue (juce::int64 slot)
    {
        if (! due)
            return;

        const ModelReadForViews read;

        if (! read.isAllowed())
        {
            if (view.getPeer() == nullptr)
                triggerAsyncUpdate();

            return;
        }

        due = false;
        lastSlot = slot;
        ++updates;
        cancelPendingUpdate();
        update();
    }

    void handleAsyncUpdate() override { updateNowIfDue(); }

    juce::Component& view;
    std::function<void()> update;
    bool due = false;
    juce::int64 lastSlot = -1;
    int updates = 0;
    juce::VBlankAttachment frames;
};
