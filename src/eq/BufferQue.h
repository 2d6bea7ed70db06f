#pragma once

#include "core/PublishedSnapshot.h"
#include "dsp/SSE2Buffer.h"

#include <atomic>
#include <memory>
#include <vector>

/** A queue of stereo-pair blocks that one EQ instance offers to the bands of other
    instances (their side chain). The audio thread of the offering instance pushes and
    other instances' audio threads read, each without a lock, a wait or an allocation:
    the writer fills a slot no reader is in and that is not the newest, then names it the
    newest; a reader marks the newest slot as read, and copies it only when it is still
    the newest after the mark (a slot that is the newest is never written). A block is
    dropped when every other slot is being read; a read finds nothing when the writer
    names two slots in the time it marks one. The storage is replaced as a whole (prepare)
    and the one replaced goes once no reader holds it. */
class BufferQue
{
public:
    explicit BufferQue (int slots = 4);

    /** Storage for blocks up to maxFrames long (never less than before), emptied. Any
        thread but an audio thread; the callers serialise. */
    void prepare (int maxFrames);

    /** Offers a copy of the block (the offering instance's audio thread). The copy is made
        only while someone reads: after a read, for the next readerBlocks pushes; a first
        read after a quiet spell therefore finds nothing and starts the copies. */
    void push (const SSE2Buffer& block, double sampleRate) noexcept;

    static constexpr int readerBlocks = 64;

    /** Copies the newest block into destination when its length is frames and its rate
        is sampleRate; false (destination untouched) otherwise or when none can be read
        now. Any thread. */
    bool copyNewest (SSE2Buffer& destination, int frames, double sampleRate) noexcept;

    bool hasBlocks() const noexcept;

    /** Whether a reader has asked for blocks lately (push copies them). */
    bool isWanted() const noexcept { return pushesWanted.load (std::memory_order_relaxed) > 0; }

private:
    struct Slot
    {
        SSE2Buffer frames;
        int size = 0;
        double rate = 0.0;
        std::atomic<int> readers { 0 };
    };

    struct Ring
    {
        Ring (int numSlots, int capacity);

        std::vector<std::unique_ptr<Slot>> slots;
        const int capacity;
        std::atomic<int> newest { -1 };
        std::atomic<bool> holdsBlocks { false };
    };

    /** The slot to write: not the newest, not being read; -1 when there is none. */
    static int findSlotToWrite (Ring& ring) noexcept;

    const int numSlots;
    int capacityFrames = 0; // the configuring thread's
    PublishedSnapshot<Ring> ring;
    std::atomic<int> pushesWanted { 0 };
};
