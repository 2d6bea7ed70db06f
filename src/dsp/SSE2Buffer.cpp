#include "dsp/SSE2Buffer.h"

#include <algorithm>
#include <cstring>

#include <new>

namespace
{
StereoFrame* allocateFrames (int n)
{
    // Written through here, by the thread that allocates: the system maps a page of new
    // storage at its first write, and the audio thread, which never allocates, would
    // otherwise pay for every page of a buffer grown for it (a block after an
    // oversampling change took milliseconds more).
    const auto bytes = sizeof (StereoFrame) * (size_t) n;
    auto* frames = static_cast<StereoFrame*> (::operator new[] (bytes, std::align_val_t (16)));
    std::memset (static_cast<void*> (frames), 0, bytes);
    return frames;
}

void freeFrames (StereoFrame* frames)
{
    if (frames != nullptr)
        ::operator delete[] (frames, std::align_val_t (16));
}
} // namespace

SSE2Buffer::SSE2Buffer (int numFrames)
{
    if (numFrames > 0)
    {
        frames = allocateFrames (numFrames);
        capacity = numFrames;
        size = numFrames;
    }
}

SSE2Buffer::~SSE2Buffer()
{
    freeFrames (frames);
}

void SSE2Buffer::setSize (int numFrames)
{
    if (numFrames < 0)
        numFrames = 0;

    if (capacity < numFrames)
    {
        freeFrames (frames);
        frames = allocateFrames (numFrames);
        capacity = numFrames;
    }

    size = numFrames;
}

void SSE2Buffer::reserve (int numFrames)
{
    const int used = size;
    setSize (std::max (numFrames, capacity));
    size = used;
}

void SSE2Buffer::clear() noexcept
{
    for (int i = 0; i < size; ++i)
        frames[i] = frame::zero();
}

//==============================================================================
void DelaySS2E::setSize (int numFrames)
{
    if (numFrames == size)
        return;

    SSE2Buffer::setSize (numFrames);
    clear();
    position = 0;
}

void DelaySS2E::write (const StereoFrame* input, int numFrames, ConstantBlockListener* listener) noexcept
{
    if (size == 0)
        return;

    const int blockSize = listener != nullptr ? listener->getBlockSize() : 0;

    // In runs that end at the ring's end or at the next multiple of the block size.
    for (int done = 0; done < numFrames;)
    {
        int run = std::min (numFrames - done, size - position);

        if (blockSize > 0)
            run = std::min (run, blockSize - position % blockSize);

        std::memcpy (frames + position, input + done, sizeof (StereoFrame) * (size_t) run);
        done += run;
        position += run;

        if (position == size)
            position = 0;

        if (blockSize > 0 && position % blockSize == 0)
            listener->processBlock (*this);
    }
}

void DelaySS2E::read (StereoFrame* block, int numFrames) noexcept
{
    if (size == 0)
        return;

    for (int done = 0; done < numFrames;)
    {
        const int run = std::min (numFrames - done, size - position);
        std::memcpy (block + done, frames + position, sizeof (StereoFrame) * (size_t) run);
        done += run;
        position += run;

        if (position == size)
            position = 0;
    }
}

void DelaySS2E::delay (StereoFrame* block, int numFrames) noexcept
{
    if (size == 0)
        return;

    // In runs up to the ring's end.
    for (int done = 0; done < numFrames;)
    {
        const int run = std::min (numFrames - done, size - position);

        if (block != nullptr)
            std::swap_ranges (block + done, block + done + run, frames + position);
        else
            std::fill (frames + position, frames + position + run, frame::zero());

        done += run;
        position += run;

        if (position == size)
            position = 0;
    }
}
