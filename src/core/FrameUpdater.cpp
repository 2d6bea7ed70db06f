#include "core/FrameUpdater.h"

#include <algorithm>
#include <vector>

namespace
{
/** Per window, the slot of its last first frame and whether that frame is still
    running. A frame runs every view's frame callback in one message, then paints: the
    message posted at its first call comes after all of them, and closes the frame. */
struct SlotFrames
{
    struct Window
    {
        const juce::ComponentPeer* peer;
        juce::int64 slot;
        bool open;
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
    return found != frames.end() ? found->slot : currentSlot();
}

bool FrameUpdater::isFirstFrameOfSlot (const juce::ComponentPeer* window)
{
    auto& frames = slotFrames();
    const auto slot = currentSlot();
    auto found = std::find_if (frames.windows.begin(), frames.windows.end(), [window] (const auto& w) { return w.peer == window; });

    if (found != frames.windows.end() && found->slot == slot)
        return found->open;

    if (found == frames.windows.end())
    {
        // Windows gone leave their entries: those of slots long past go first.
        frames.windows.erase (std::remove_if (frames.windows.begin(), frames.windows.end(),
                                              [slot] (const auto& w) { return w.slot < slot - 1; }),
                              frames.windows.end());
        frames.windows.push_back ({ window, slot, true });
    }
    else
    {
        found->slot = slot;
        found->open = true;
    }

    // Closed once this frame's callbacks and paint are over.
    juce::MessageManager::callAsync ([window, slot]
    {
        for (auto& w : slotFrames().windows)
            if (w.peer == window && w.slot == slot)
                w.open = false;
    });

    return true;
}
