#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A thread of its own that runs one job whenever asked: asks made before the job starts
    are one, and an ask made while it runs has it run once more afterwards (the job finds
    for itself what is left to do). The thread starts at the first ask; deleting the
    object waits for the job in hand, and runs no other. */
class JobThread : private juce::Thread
{
public:
    JobThread (const juce::String& name, std::function<void()> job);
    ~JobThread() override;

    /** Has the job run soon (any thread but the audio thread: it may start the thread). */
    void ask();

    /** Whether the calling thread is this one. */
    bool isThisThread() const noexcept { return getCurrentThreadId() == getThreadId(); }

    /** Ends the thread after the job in hand; asks from then on run nothing. */
    void stop();

private:
    void run() override;

    std::function<void()> job;
    juce::CriticalSection startLock;
    bool stopped = false;
};
