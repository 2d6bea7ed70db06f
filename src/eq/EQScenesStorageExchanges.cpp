#include "eq/EQScenes.h"
#include "plugin/AudioProcessorLight.h"

#include <chrono>
#include <thread>

//==============================================================================
namespace
{
/** The exclusion whose block this thread is running (set for the block only): an
    exchange begun from inside the block (a host writing on its audio thread) does not
    wait for the block it is part of. */
thread_local const EQScenes::StorageExchanges* blockRunsUnder = nullptr;

/** The exclusion of this thread's outermost exchange, and how deep its exchanges nest:
    one nested in an exchange of the same exclusion waits for no block's end. */
thread_local const EQScenes::StorageExchanges* exchangeBegunHere = nullptr;
thread_local int exchangeDepth = 0;
} // namespace

bool EQScenes::StorageExchanges::enterBlock (bool waitsForExchange) noexcept
{
    for (;;)
    {
        // Odd while a block runs. A host's block that goes on from a pass that was not
        // idle to its processing is still running.
        if (const auto edge = blockEdges.load (std::memory_order_relaxed); (edge & 1u) == 0)
            blockEdges.store (edge + 1, std::memory_order_seq_cst);

        if (exchanges.load (std::memory_order_seq_cst) == 0)
        {
            blockRunsUnder = this;
            return true;
        }

        blockEdges.store (blockEdges.load (std::memory_order_relaxed) + 1, std::memory_order_release);

        // A block rendered offline is bound to no device's period: it waits for the
        // exchange (which never waits for a block that has left) rather than leave its
        // input in the render. One inside an exchange of its own thread cannot.
        if (! waitsForExchange || exchangeBegunHere == this)
            return false;

        while (exchanges.load (std::memory_order_acquire) > 0)
            std::this_thread::sleep_for (std::chrono::microseconds (20));
    }
}

void EQScenes::StorageExchanges::leaveBlock (bool blockEnds) noexcept
{
    blockRunsUnder = nullptr;

    if (blockEnds)
        blockEdges.store (blockEdges.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

bool EQScenes::StorageExchanges::blockEndedSince (unsigned edge) const noexcept
{
    // From a running block (odd) its own end; from between two blocks the next one's.
    return blockEdges.load (std::memory_order_acquire) - edge >= ((edge & 1u) != 0 ? 1u : 2u);
}

void EQScenes::StorageExchanges::begin (std::chrono::microseconds period)
{
    // Not nested in an exchange of this exclusion, nor begun on a thread that runs the
    // blocks (which would end the block it waits for): it waits for the end of a block,
    // so that the exchange falls between two.
    if (exchangeBegunHere != this && blockRunsUnder != this && ! AudioProcessorLight::currentThreadRunsBlocks()
        && period.count() > 0)
        waitForABlocksEnd (period);

    if (exchangeDepth++ == 0)
        exchangeBegunHere = this;

    exchanges.fetch_add (1, std::memory_order_seq_cst);

    // Not the audio thread: a block lasts a fraction of a millisecond.
    while (blockRunsUnder != this && (blockEdges.load (std::memory_order_seq_cst) & 1u) != 0)
        std::this_thread::yield();
}

void EQScenes::StorageExchanges::waitForABlocksEnd (std::chrono::microseconds period) const
{
    using Clock = std::chrono::steady_clock;

    // A look that comes more than a quarter of a period after the one before (this thread
    // held up on a loaded machine) cannot tell when the block it sees ended: the next one
    // may be about to come. It then waits for the next block's end, so that an exchange
    // begins with most of a period before it. Blocks that no longer come (or a thread held
    // up at every look) let it begin after a few periods all the same.
    const auto fresh = period / 4;
    auto edge = blockEdges.load (std::memory_order_acquire);
    auto lastLook = Clock::now();
    auto until = lastLook + 2 * period;
    const auto latest = lastLook + 6 * period;

    for (;;)
    {
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        const auto look = Clock::now();

        if (blockEndedSince (edge))
        {
            if (look - lastLook <= fresh)
                return;

            edge = blockEdges.load (std::memory_order_acquire);
            until = juce::jmin (latest, look + 2 * period);
        }

        if (look >= until)
            return;

        lastLook = look;
    }
}

void EQScenes::StorageExchanges::waitForBlockUnderWay (std::chrono::microseconds period) const
{
    if (blockRunsUnder == this || AudioProcessorLight::currentThreadRunsBlocks() || period.count() <= 0)
        return;

    const auto edge = blockEdges.load (std::memory_order_seq_cst);
    const auto until = std::chrono::steady_clock::now() + period;

    while ((edge & 1u) != 0 && blockEdges.load (std::memory_order_acquire) == edge && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for (std::chrono::microseconds (50));
}

void EQScenes::StorageExchanges::end()
{
    exchanges.fetch_sub (1, std::memory_order_seq_cst);

    if (--exchangeDepth == 0)
        exchangeBegunHere = nullptr;
}
