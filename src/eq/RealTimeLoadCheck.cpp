/*
 * Judges whether processing the blocks takes longer than the audio in them lasts. On the audio
 * thread a Block adds its wall time, frames and thread clock to atomic counters. A look in the
 * background takes what was added since the look before and compares it with the frames' duration.
 * Consecutive slow looks fill a finding and raise a flag, which takeNotice() turns into text. Each
 * look asks for the next until blocks stop coming; restart() sets the chain going again.
 */
#include "eq/RealTimeLoadCheck.h"

#include <chrono>
#include <utility>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
 #include <time.h>
#endif

juce::int64 RealTimeLoadCheck::Clocks::nowNs() noexcept
{
    // CLOCK_MONOTONIC, which Linux answers in the vDSO.
    return (juce::int64) std::chrono::duration_cast<std::chrono::nanoseconds> (
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

juce::int64 RealTimeLoadCheck::Clocks::currentThreadClock() noexcept
{
#if JUCE_LINUX || JUCE_BSD
    // The thread's id made into a clock id: no system call (reading that clock is one,
    // which the looking thread makes). A clock id is never 0.
    clockid_t id {};

    if (pthread_getcpuclockid (pthread_self(), &id) == 0)
        return (juce::int64) id;
#endif

    // Zero means no clock: look() then has no CPU time and finds no span slow.
    return 0;
}

juce::int64 RealTimeLoadCheck::Clocks::threadCpuNs (juce::int64 clock) noexcept
{
#if JUCE_LINUX || JUCE_BSD
    timespec t {};

    if (clock != 0 && clock_gettime ((clockid_t) clock, &t) == 0)
        return (juce::int64) t.tv_sec * 1000000000 + (juce::int64) t.tv_nsec;
#else
    juce::ignoreUnused (clock);
#endif

    return -1;
}

//==============================================================================
RealTimeLoadCheck::RealTimeLoadCheck (std::function<double()> processingRate, std::function<void()> noticeDue)
    : rate (std::move (processingRate)), tell (std::move (noticeDue))
{
    BackgroundBuilder::join (*this);
    joined = true;
}

RealTimeLoadCheck::~RealTimeLoadCheck()
{
    stop();
}

void RealTimeLoadCheck::stop()
{
    // The exchange lets a stop() before the destructor leave the builder only once.
    if (std::exchange (joined, false))
        BackgroundBuilder::leave (*this);
}

RealTimeLoadCheck::Block::Block (RealTimeLoadCheck& c, int n) noexcept
    : check (c), frames (n), startNs (c.clocksInUse->nowNs())
{
}

RealTimeLoadCheck::Block::~Block()
{
    auto& clocks = *check.clocksInUse;
    const auto took = clocks.nowNs() - startNs;
    constexpr auto order = std::memory_order_relaxed;

    // Only this thread writes them: plain adds, published one by one.
    check.processingNs.store (check.processingNs.load (order) + juce::jmax ((juce::int64) 0, took), order);
    check.blocks.store (check.blocks.load (order) + 1, order);
    check.threadClock.store (clocks.currentThreadClock(), order);
    // Stored last with release: a look that acquires these frames also sees the time, count and
    // clock of their blocks.
    check.frames.store (check.frames.load (order) + frames, std::memory_order_release);
}

void RealTimeLoadCheck::restart()
{
    // Only a flag, since the look's own values change under lookLock; the next look takes it and
    // starts from a new baseline.
    restarts.store (true);

    if (joined)
    {
        cancelTimedCall();
        askIn (lookIntervalMs);
    }
}

void RealTimeLoadCheck::build()
{
    if (look())
        askIn (lookIntervalMs);
}

bool RealTimeLoadCheck::look()
{
    const juce::ScopedLock sl (lookLock);

    if (restarts.exchange (false))
    {
        looked = false;
        looksWithoutBlocks = 0;
    }

    const auto nowFrames = frames.load (std::memory_order_acquire);
    const auto nowProcessing = processingNs.load (std::memory_order_relaxed);
    const auto nowBlocks = blocks.load (std::memory_order_relaxed);
    const auto nowClock = threadClock.load (std::memory_order_relaxed);
    const auto nowCpu = nowClock != 0 ? clocksInUse->threadCpuNs (nowClock) : (juce::int64) -1;

    const auto newFrames = nowFrames - framesAtLook;
    const auto newProcessing = nowProcessing - processingAtLook;
    const auto newBlocks = nowBlocks - blocksAtLook;
    // The audio thread's CPU time since the look before, when the same thread ran the
    // blocks throughout (as far as can be told) and its clock was read both times.
    const auto newCpu = nowClock == clockAtLook && nowCpu >= 0 && cpuAtLook >= 0 ? nowCpu - cpuAtLook : (juce::int64) -1;
    const bool firstLook = ! looked;

    // The baselines move on even when nothing is judged, so a span never reaches back past the
    // look before.
    framesAtLook = nowFrames;
    processingAtLook = nowProcessing;
    blocksAtLook = nowBlocks;
    clockAtLook = nowClock;
    cpuAtLook = nowCpu;
    looked = true;

    const double framesPerSecond = rate ? rate() : 0.0;

    if (firstLook || framesPerSecond <= 0.0 || newFrames <= 0 || newBlocks <= 0)
    {
        // A span that cannot be judged breaks the run of slow looks, but leaves told as it is.
        slowLooks = 0;

        // A host that stopped its blocks: the looks stop until it prepares again.
        return firstLook || newFrames > 0 || ++looksWithoutBlocks < 2;
    }

    looksWithoutBlocks = 0;
    // 4800 frames at 48000 per second give 100 ms. With 130 ms of wall time but 60 ms of CPU time
    // the thread was mostly held up, not overloaded, so both must exceed the audio.
    const double audioNs = (double) newFrames / framesPerSecond * 1.0e9;
    const bool slow = (double) newProcessing > audioNs && newCpu >= 0 && (double) newCpu > audioNs;

    if (! slow)
    {
        slowLooks = 0;
        // Only a span that kept up allows another notice.
        told = false;
        return true;
    }

    if (++slowLooks >= 2 && ! told)
    {
        told = true;
        finding.processingMsPerBlock = (double) newProcessing / (double) newBlocks / 1.0e6;
        finding.audioMsPerBlock = audioNs / (double) newBlocks / 1.0e6;
        finding.cpuShare = (double) newCpu / audioNs;
        // Raised once the finding is filled; takeNotice() then waits for lookLock and reads it
        // whole.
        noticeToTell.store (true);

        if (tell)
            tell();
    }

    return true;
}

juce::String RealTimeLoadCheck::takeNotice()
{
    if (! noticeToTell.exchange (false))
        return {};

    const juce::ScopedLock sl (lookLock);
    return describe (finding);
}

juce::String RealTimeLoadCheck::describe (const Finding& f)
{
    // 13 ms for 10 ms of audio gives 130; a finding without audio time gives 0 instead of a
    // division by zero.
    const auto percent = f.audioMsPerBlock > 0.0 ? juce::roundToInt (100.0 * f.processingMsPerBlock / f.audioMsPerBlock) : 0;

    return "The bands take more than this machine can run in real time: processing a block took "
           + juce::String (f.processingMsPerBlock, 1) + " ms for " + juce::String (f.audioMsPerBlock, 1)
           + " ms of audio (" + juce::String (percent) + " %) on the audio thread. "
           + "Fewer dynamic or linear-phase bands, or less oversampling, would keep up.";
}
