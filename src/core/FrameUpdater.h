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
    message). Message thread. */
class FrameUpdater : private juce::AsyncUpdater
{
public:
    FrameUpdater (juce::Component& v, std::function<void()> u)
        : view (v), update (std::move (u)), frames (&v, [this] { updateNowIfDue(); })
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
    void updateNowIfDue()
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
        cancelPendingUpdate();
        update();
    }

    bool isDue() const noexcept { return due; }

private:
    void handleAsyncUpdate() override { updateNowIfDue(); }

    juce::Component& view;
    std::function<void()> update;
    bool due = false;
    juce::VBlankAttachment frames;
};
