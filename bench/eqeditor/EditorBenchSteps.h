#pragma once

// Steps the benchmarks of the assembled editor share: catching the window up with what
// a gesture posted, and showing the band list.

#include "support/AssembledEditor.h"
#include "support/MessageLoopStep.h"
#include "ui/layout/UIState.h"

#include <functional>

namespace editorbench
{
/** Delivers what is pending and paints what is due, until the condition holds and
    nothing more is pending. */
inline void catchUp (AssembledEditor& app, const std::function<bool()>& done = {})
{
    for (int round = 0; round < 100000; ++round)
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }

        app.getPeer().performAnyPendingRepaintsNow();

        if (! juce::dispatchNextMessageOnSystemQueue (true) && (! done || done()))
            return;
    }
}

/** Shows the band list by its toolbar button (the layout the state is then saved with
    keeps it shown). */
inline void showBandList (AssembledEditor& app)
{
    auto* row = app.findById ("BandList");

    if (row != nullptr && row->isShowing())
        return;

    if (auto* toggle = dynamic_cast<UIControllButton*> (app.findById ("BandListButton")))
        app.click (toggle->getButton());

    app.pumpUntil ([&] { return app.findById ("BandList") != nullptr && app.findById ("BandList")->isShowing(); });
    catchUp (app);
}
} // namespace editorbench
