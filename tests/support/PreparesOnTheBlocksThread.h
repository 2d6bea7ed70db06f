#pragma once

#include "dsp/MultiOverSampler.h"

#include <atomic>
#include <thread>

namespace testsupport
{
/** Counts the announcements of a processing rate, and those heard on the thread that is
    running the host's blocks meanwhile: a switch prepared there. Join it to an element's
    oversamplers (MultiFXChainElement::attachToOverSamplers) and leave them before it goes. */
struct PreparesOnTheBlocksThread : MultiOverSampler::Listener
{
    void processingRateChanged (double) override
    {
        ++all;

        if (blocksThread.load() == std::this_thread::get_id())
            ++inBlocks;
    }

    std::atomic<std::thread::id> blocksThread {};
    std::atomic<int> all { 0 }, inBlocks { 0 };
};
} // namespace testsupport
