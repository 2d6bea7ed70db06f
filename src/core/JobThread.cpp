/*
 * Sleeps between asks; startLock keeps an ask from starting the thread once stop has set its flag.
 */
#include "core/JobThread.h"

JobThread::JobThread (const juce::String& name, std::function<void()> j) : juce::Thread (name), job (std::move (j)) {}

JobThread::~JobThread()
{
    stop();
}

void JobThread::ask()
{
    {
        const juce::ScopedLock sl (startLock);

        if (stopped)
            return;

        if (! isThreadRunning())
            startThread();
    }

    notify();
}

void JobThread::stop()
{
    {
        const juce::ScopedLock sl (startLock);
        stopped = true;
    }

    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

void JobThread::run()
{
    while (! threadShouldExit())
    {
        // A notify sent during the job stays pending, so this wait then returns at once.
        wait (-1);

        if (threadShouldExit())
            return;

        job();
    }
}
