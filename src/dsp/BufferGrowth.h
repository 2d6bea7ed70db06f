#pragma once

#include "dsp/SSE2Buffer.h"
#include "params/ModulationNode.h"

#include <atomic>
#include <memory>
#include <vector>

/** Storage grown for buffers that blocks are still using: allocated (and its pages
    written) while the blocks run on with the old storage, then swapped in by the thread
    that runs the blocks, at a block's start, where the swap only exchanges pointers. The
    old storage is freed with the growth, on the thread that made it.

    Each buffer is given to one growth once. replace and reserve on the thread that
    changes the model; apply() where no block uses the buffers (the audio thread between
    its blocks), once: a second call does nothing. The buffers must outlive the growth's
    apply(). */
class BufferGrowth
{
public:
    /** New storage of numFrames for buffer, made now whatever room it has, and handed
        over by apply(). The blocks exchange stereo buffers' storage among themselves,
        so only apply() reads or writes the buffer. */
    void replace (SSE2Buffer& buffer, int numFrames);

    /** Room for at least numValues in a parameter's per-sample values, made now where
        they lack it and handed over by apply(). */
    void reserve (ModulationBuffer& values, int numValues);

    /** Hands every grown storage to its buffer (the number of frames or values in use
        kept, the content lost, as a buffer's own growth loses it). Allocates nothing. */
    void apply() noexcept;

    /** Whether apply() ran (any thread). */
    bool isApplied() const noexcept { return applied.load (std::memory_order_acquire); }

private:
    std::atomic<bool> applied { false };

    template <typename Buffer, typename Storage>
    struct Grown
    {
        Buffer* buffer;
        Storage storage;
    };

    std::vector<Grown<SSE2Buffer, std::unique_ptr<SSE2Buffer>>> frames;
    std::vector<Grown<ModulationBuffer, ModulationBuffer>> values;
};
