#pragma once

// Two EQ instances in one process with a window-like host that offers the undo
// history, the lock and the UI state to the graph views inside it.

#include "../ui/UITestSupport.h"

#include "core/FrameUpdater.h"
#include "core/VexoHistory.h"
#include "eq/DrawnResponseDesigner.h"
#include "eq/EQScene.h"
#include "eq/EQScenes.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/SummedBandCurves.h"

namespace graphtest
{
struct Host : juce::Component,
              HistorySource,
              LockSource,
              UIStateSource
{
    VexoHistory* getHistory() override { return &history; }
    juce::CriticalSection& getLock() override { return lock; }
    juce::XmlElement* getUIStateXml() override { return &state; }

    juce::CriticalSection lock;
    VexoHistory history;
    juce::XmlElement state { "uistate" };
};

/** A mouse event on target at position, pressed at down. */
inline juce::MouseEvent dragEvent (juce::Component& target, juce::Point<float> down, juce::Point<float> position,
                                   juce::ModifierKeys mods, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target, now, down,
                             now, clicks, down != position);
}

/** Two instances "a" and "b" of one reference group, their lists rebuilt. */
struct TwoInstances : uitest::LookFixture
{
    TwoInstances()
    {
        host.setBounds (0, 0, 1000, 400);
        settle();
    }

    ~TwoInstances() override { host.deleteAllChildren(); }

    static void settle()
    {
        // Linear-phase bands' drawn responses, and the traces of their curves that a layer
        // asks for once it has drawn them, come from the designer's thread in messages;
        // a layer asks at its next frame. Until a round of frames asks for nothing more.
        const auto designerIdle = [] { return ! DrawnResponseDesigner::isBusy() && BandTraces::getTracesInFlight() == 0; };

        for (;;)
        {
            if (auto* registry = EQInstanceList::getInstanceWithoutCreating())
                registry->dispatchPendingMessages();

            uitest::runMessages (20);

            while (! designerIdle())
                uitest::runMessages (5);

            // A design a layer asks for in the frames below may end before they do, its
            // answer still on its way: a round in which a design ran is followed by another.
            const auto designsBefore = DrawnResponseDesigner::getJobsRun();
            waitForFrames();

            // A layer updated within the frame's slot already runs its update at the next
            // slot's first frame (no mouse button is held): that frame too.
            const auto slot = FrameUpdater::slotAt (juce::Time::getMillisecondCounterHiRes());
            uitest::runMessagesUntil ([slot] { return FrameUpdater::slotAt (juce::Time::getMillisecondCounterHiRes()) > slot; });
            waitForFrames();

            if (designerIdle() && DrawnResponseDesigner::getJobsRun() == designsBefore)
                return;
        }
    }

    /** Runs messages until every window on the desktop has shown a frame: a layer in a
        window follows its changes at the window's next frame. */
    static void waitForFrames()
    {
        auto& desktop = juce::Desktop::getInstance();
        std::vector<std::unique_ptr<juce::VBlankAttachment>> frames;
        int waiting = 0;

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            if (auto* window = desktop.getComponent (i); window != nullptr && window->getPeer() != nullptr)
            {
                ++waiting;
                frames.push_back (std::make_unique<juce::VBlankAttachment> (window, [&waiting, shown = false]() mutable
                {
                    if (! std::exchange (shown, true))
                        --waiting;
                }));
            }
        }

        uitest::runMessagesUntil ([&waiting] { return waiting == 0; });
    }

    /** A band of the type at graph position x with a gain fraction, made without undo. */
    static EQSceneBand* addBand (EQScenes& eq, int type, double x, double gainFraction, int channel = 0)
    {
        auto* band = eq.getScene().createBand (nullptr, type, 1000.0, gainFraction);
        band->frequency.setValue (nullptr, {}, true, x);
        band->channel.setValue (nullptr, {}, true, channel);
        return band;
    }

    static EQSceneBand* bandAt (EQScenes& eq, int index) { return eq.getScene().getBandList().getTypedMembers()[index]; }
    static int numBands (EQScenes& eq) { return eq.getScene().getBandList().getTypedMembers().size(); }

    /** The number of undo steps the history holds. */
    int undoSteps()
    {
        int steps = 0;

        while (host.history.canUndo())
        {
            host.history.undo();
            ++steps;
        }

        for (int i = 0; i < steps; ++i)
            host.history.redo();

        return steps;
    }

    EQScenesInstanceReference* ref (EQScenes& holder, EQScenes& target) { return holder.getChildren().findReferenceById (target.getId()); }

    EQScenes a, b;
    Host host;
};

/** The largest difference of a colour channel between two images, and where the
    pixels that differ by more than tolerance lie. */
struct ImageDifference
{
    ImageDifference (const juce::Image& a, const juce::Image& b, int tolerance)
    {
        const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = da.getPixelColour (x, y).getPixelARGB(), q = db.getPixelColour (x, y).getPixelARGB();
                const int d = juce::jmax (std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()),
                                          std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
                largest = juce::jmax (largest, d);

                if (d > tolerance)
                    where = where.getUnion ({ x, y, 1, 1 });
            }
    }

    int largest = 0;
    juce::Rectangle<int> where;
};
} // namespace graphtest
