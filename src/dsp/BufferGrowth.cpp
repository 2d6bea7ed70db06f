/*
 * Prepares larger storage ahead of time and later exchanges it with the buffers' own by swapping
 * pointers, so the old storage lives on in the growth until that is destroyed.
 */
#include "dsp/BufferGrowth.h"

#include <utility>

void BufferGrowth::replace (SSE2Buffer& buffer, int numFrames)
{
    frames.push_back ({ &buffer, std::make_unique<SSE2Buffer> (numFrames) });
}

void BufferGrowth::reserve (ModulationBuffer& buffer, int numValues)
{
    if (buffer.allocated >= numValues)
        return;

    values.push_back ({ &buffer, {} });
    values.back().storage.resize (numValues);
}

void BufferGrowth::apply() noexcept
{
    if (applied.load (std::memory_order_relaxed))
        return;

    // The old storage goes to the growth, which frees it.
    for (auto& g : frames)
    {
        std::swap (g.buffer->frames, g.storage->frames);
        std::swap (g.buffer->capacity, g.storage->capacity);
    }

    for (auto& g : values)
    {
        std::swap (g.buffer->storage, g.storage.storage);
        std::swap (g.buffer->allocated, g.storage.allocated);
        // data is a separate pointer that the swaps leave alone, so it must be aimed at the new
        // storage.
        g.buffer->data = g.buffer->storage.get();
    }

    applied.store (true, std::memory_order_release);
}
