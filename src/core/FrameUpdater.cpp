#include "core/FrameUpdater.h"

#include <algorithm>
#include <vector>

namespace
{
/** Per window, its last frame as its views counted it: the frame's slot, the slot of the
    last first frame of a slot, and whether the frame is still running. A frame runs
    every view's frame callback in one message, then paints: the message posted at its
    first call comes after all of them, and closes the frame. */
struct SlotFrames
{
    struct Window
    {
        const juce::ComponentPeer* peer;
        juce::int64 frameSlot, firstFrameSlot;
        bool firstOfSlot, open;
    };

    std::vector<Window> windows;
};

SlotFrames& slotFrames()
{
    static SlotFrames frames;
    return frames;
}
} // namespace

juce::int64 FrameUpdater::slotOfFrame (const juce::ComponentPeer* window)
{
    const auto& frames = slotFrames().windows;
    const auto found = std::find_if (frames.begin(), frames.end(), [window] (const auto& w) { return w.peer == window; });
    return found != frames.end() ? found->frameSlot : currentSlot();
}

FrameUpdater::Frame FrameUpdater::frameOf (const juce::ComponentPeer* window)
{
    auto& frames = slotFrames();
    auto found = std::find_if (frames.windows.begin(), frames.windows.end(), [window] (const auto& w) { return w.peer == window; });

    if (found != frames.windows.end() && found->open)
        return { found->frameSlot, found->firstOfSlot };

    const auto slot = currentSlot();

    if (found == frames.windows.end())
    {
        // Windows gone leave their entries: those of slots long past go first.
        frames.windows.erase (std::remove_if (frames.windows.begin(), frames.windows.end(),
                                              [slot] (const auto& w) { return w.frameSlot < slot - 1; }),
                              frames.windows.end());
        found = frames.windows.insert (frames.windows.end(), { window, slot, slot - 1, false, false });
    }

    found->firstOfSlot = found->firstFrameSlot != slot;
    found->frameSlot = slot;
    found->firstFrameSlot = slot;
    found->open = true;

    // Closed once this frame's callbacks and paint are over (at once where no message can
    // be posted any more: the frames after are counted each for itself).
    if (! juce::MessageManager::callAsync ([window]
        {
            for (auto& w : slotFrames().windows)
                if (w.peer == window)
                    w.open = false;
        }))
        found->open = false;

    return { slot, found->firstOfSlot };
}
