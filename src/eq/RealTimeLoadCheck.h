#pragma once

#include "core/BackgroundBuilder.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

/** Tells whether a scene's blocks take longer to process than the audio they carry
    lasts, and says so once, with what it measured.

    Each block is timed on the audio thread from its start to its end on a steady clock
    (a vDSO read: no system call). A look, every two seconds on the process's builder
    thread, compares the processing time of the blocks since the last look with the
    length of their audio, and reads the audio thread's own CPU time over the same time
    (the thread's CPU clock, read from the builder: reading it on the audio thread would
    be a system call). A look is slow only when both exceed the audio's length: the
    blocks' own processing is then too slow for real time. Blocks that merely arrive
    late (a busy driver, a host that renders slower) take no longer to process and say
    nothing; neither does an audio thread held up by other processes (its CPU time stays
    short), nor one busy with a host's other work (the blocks' processing stays short).
    Two slow looks in a row are told once, until a look keeps up again. No blocks at
    all (a stopped host) say nothing, and two such looks stop the looks until the next
    preparation. */
class RealTimeLoadCheck : private BackgroundBuilder::Client
{
public:
    /** Where the times come from; tests give their own. */
    struct Clocks
    {
        virtual ~Clocks() = default;

        /** A steady clock in nanoseconds: the audio thread, no system call. */
        virtual juce::int64 nowNs() noexcept;

        /** The CPU-time clock of the calling thread, as a number another thread can read
            with threadCpuNs: the audio thread, no system call (0 where there is none). */
        virtual juce::int64 currentThreadClock() noexcept;

        /** The CPU time in nanoseconds of the thread whose clock this is, read from any
            thread; -1 when it cannot be read (the thread has ended). */
        virtual juce::int64 threadCpuNs (juce::int64 threadClock) noexcept;
    };

    /** What a slow look measured, averaged over the blocks since the look before. */
    struct Finding
    {
        double processingMsPerBlock = 0.0; // from the block's start to its end
        double audioMsPerBlock = 0.0;      // the length of the block's audio
        double cpuShare = 0.0;             // the audio thread's CPU time over the audio's length
    };

    /** The rate (frames a second) the blocks' frames run at, and the call that has the
        message thread post the notice (takeNotice). */
    RealTimeLoadCheck (std::function<double()> processingRate, std::function<void()> noticeDue);
    ~RealTimeLoadCheck() override;

    /** Times one block's processing on the audio thread: no lock, allocation or system
        call. */
    class Block
    {
    public:
        Block (RealTimeLoadCheck& check, int frames) noexcept;
        ~Block();

    private:
        RealTimeLoadCheck& check;
        const int frames;
        const juce::int64 startNs;
    };

    /** From a preparation: the looks start again, the first one only counts. Not on
        the audio thread. */
    void restart();

    /** No more looks until this object is gone (before what the calls use goes). */
    void stop();

    /** One look (the builder makes them every two seconds; a test makes its own after
        stopLooksForTesting). Answers whether to look again. */
    bool look();

    /** The text for the status line when a slowness was found since the last call,
        else an empty text. Message thread. */
    juce::String takeNotice();

    static juce::String describe (const Finding& finding);

    /** Test seams: other clocks, and no more looks by the builder. */
    void setClocksForTesting (Clocks* clocks) noexcept { clocksInUse = clocks != nullptr ? clocks : &systemClocks; }
    void stopLooksForTesting() noexcept { cancelTimedCall(); }

    static constexpr int lookIntervalMs = 2000;

private:
    void build() override;

    std::function<double()> rate;
    std::function<void()> tell;
    Clocks systemClocks;
    Clocks* clocksInUse = &systemClocks;

    // Written by the audio thread alone.
    std::atomic<juce::int64> frames { 0 }, processingNs { 0 }, blocks { 0 };
    std::atomic<juce::int64> threadClock { 0 };

    // The looks' state.
    juce::CriticalSection lookLock;
    std::atomic<bool> restarts { false }, noticeToTell { false };
    juce::int64 framesAtLook = 0, processingAtLook = 0, blocksAtLook = 0;
    juce::int64 clockAtLook = 0, cpuAtLook = -1;
    bool looked = false, told = false, joined = false;
    int slowLooks = 0, looksWithoutBlocks = 0;
    Finding finding;
};
