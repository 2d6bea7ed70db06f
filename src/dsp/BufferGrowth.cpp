#include "dsp/BufferGrowth.h"

#include <algorithm>
#include <utility>

namespace
{
/** The entry of buffer in list, or a new one (with storage still to make). */
template <typename List, typename Buffer>
auto& entryFor (List& list, Buffer& buffer)
{
    const auto same = std::find_if (list.begin(), list.end(), [&buffer] (const auto& g) { return g.buffer == &buffer; });

    if (same != list.end())
        return *same;

    list.push_back ({ &buffer, {} });
    return list.back();
}
} // namespace

void BufferGrowth::reserve (SSE2Buffer& buffer, int numFrames)
{
    if (buffer.capacity >= numFrames)
        return;

    auto& grown = entryFor (frames, buffer);

    if (grown.storage == nullptr || grown.storage->capacity < numFrames)
        grown.storage = std::make_unique<SSE2Buffer> (numFrames);
}

void BufferGrowth::reserve (ModulationBuffer& buffer, int numValues)
{
    if (buffer.allocated >= numValues)
        return;

    auto& grown = entryFor (values, buffer);

    if (grown.storage.allocated < numValues)
        grown.storage.resize (numValues);
}

void BufferGrowth::apply() noexcept
{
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
        g.buffer->data = g.buffer->storage.get();
    }
}
