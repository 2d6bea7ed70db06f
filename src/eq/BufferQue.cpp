#include "eq/BufferQue.h"

#include <cstring>

BufferQue::Ring::Ring (int numSlots, int capacityToHold) : capacity (capacityToHold)
{
    for (int i = 0; i < numSlots; ++i)
    {
        slots.push_back (std::make_unique<Slot>());
        slots.back()->frames.setSize (capacity);
        slots.back()->frames.setSize (0);
    }
}

//==============================================================================
BufferQue::BufferQue (int slots) : numSlots (juce::jmax (2, slots))
{
    ring.publish (std::make_unique<Ring> (numSlots, 0));
}

void BufferQue::prepare (int maxFrames)
{
    capacityFrames = juce::jmax (capacityFrames, maxFrames);
    ring.publish (std::make_unique<Ring> (numSlots, capacityFrames));
}

bool BufferQue::hasBlocks() const noexcept
{
    const auto r = ring.read();
    return r && r->holdsBlocks.load();
}

int BufferQue::findSlotToWrite (Ring& r) noexcept
{
    const int n = (int) r.slots.size();
    const int newest = r.newest.load();

    for (int step = 1; step <= n; ++step)
    {
        const int i = (juce::jmax (0, newest) + step) % n;

        if (i != newest && r.slots[(size_t) i]->readers.load() == 0)
            return i;
    }

    return -1;
}

void BufferQue::push (const SSE2Buffer& block, double sampleRate) noexcept
{
    // Nobody has read lately: no copy.
    if (pushesWanted.load (std::memory_order_relaxed) <= 0)
        return;

    pushesWanted.fetch_sub (1, std::memory_order_relaxed);
    const auto r = ring.read();

    if (! r || block.size > r->capacity)
        return; // not prepared for it: dropped

    const int i = findSlotToWrite (*r.get());

    if (i < 0)
        return; // every other slot is being read: dropped

    auto& slot = *r->slots[(size_t) i];
    slot.frames.setSize (block.size);
    std::memcpy (slot.frames.frames, block.frames, sizeof (StereoFrame) * (size_t) block.size);
    slot.size = block.size;
    slot.rate = sampleRate;
    r->newest.store (i);
    r->holdsBlocks.store (true);
}

bool BufferQue::copyNewest (SSE2Buffer& destination, int frames, double sampleRate) noexcept
{
    pushesWanted.store (readerBlocks, std::memory_order_relaxed);
    const auto r = ring.read();

    if (! r)
        return false;

    // Two tries: a writer that names a new slot between the look and the mark makes the
    // first miss.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const int i = r->newest.load();

        if (i < 0)
            return false;

        auto& slot = *r->slots[(size_t) i];
        slot.readers.fetch_add (1);

        // Still the newest once marked: the writer finished it before naming it, and
        // leaves it alone while it is marked.
        if (r->newest.load() == i)
        {
            const bool fits = slot.size == frames && slot.rate == sampleRate && destination.capacity >= frames;

            if (fits)
            {
                destination.setSize (frames);
                std::memcpy (destination.frames, slot.frames.frames, sizeof (StereoFrame) * (size_t) frames);
            }

            slot.readers.fetch_sub (1);
            return fits;
        }

        slot.readers.fetch_sub (1);
    }

    return false;
}
