#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** One thread for the whole process that builds, beside the audio and the message
    thread, what a block asked for and cannot build itself (the plan published again
    without the linear-phase stages come to rest, filter designs), and makes the looks its
    clients ask for at a time (the poller of host writes, the pace of the blocks). The
    linear-phase kernels are not its: the "fft" workers design them (FFTWorkerPool), so
    that no instance's designs wait behind another's pass. It is made with the first client and
    gone with the last, and sleeps on a semaphore while nothing is asked or due: it
    wakes only when a client has something for it.

    A client asks with ask(), from any thread but an audio thread: two atomic stores,
    and a semaphore post when the builder sleeps. An audio thread asks with
    askAtNextPass() instead, which posts nothing: the builder takes the ask at its next
    pass, which the timed calls of the poller of host writes bring every 100 ms while
    blocks run (and once a second while an instance is prepared without them). The
    builder then calls the build() of every client that asked, one at a time. askIn()
    asks for a call after a delay instead, from any thread but an audio thread. */
class BackgroundBuilder
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        /** Any thread but an audio thread, without a lock or an allocation. */
        void ask() noexcept;

        /** The audio thread: two atomic stores, no system call. Built at the builder's
            next pass, whatever wakes it. */
        void askAtNextPass() noexcept;

        /** A call of build() in ms milliseconds, or sooner if one is due sooner: from the
            builder's thread (build() asking for its next call) or a thread that runs no
            blocks, as it may wake the builder to wait less. */
        void askIn (int ms) noexcept;

        /** Forgets a call askIn() asked for (a call under way still ends). */
        void cancelTimedCall() noexcept { due.store (0); }

        /** Whether a call asked for by askIn() is due. */
        bool hasTimedCall() const noexcept { return due.load() != 0; }

    protected:
        /** The builder's thread: builds what was asked for since the last call. */
        virtual void build() = 0;

    private:
        friend class BackgroundBuilder;
        std::atomic<bool> asked { false };
        std::atomic<juce::int64> due { 0 }; // steady-clock nanoseconds, 0 for none

        /** Takes a timed call due by now (the builder's thread). */
        bool takeDueCall (juce::int64 now) noexcept;
    };

    /** A client joins (the first makes the thread). Not on the audio thread. */
    static void join (Client& client);

    /** It leaves, once any build under way has ended (the last stops the thread). Not
        under a lock that a build takes. */
    static void leave (Client& client);

    /** Whether the builder's thread exists, for tests. */
    static bool isRunning();

    /** Calls of build() completed since the process started, for tests. */
    static juce::int64 getBuildCount() noexcept;

    /** The posts the calling thread made to wake the builder, for tests. */
    static int getPostsFromThisThread() noexcept;

    /** Returns once every build asked for before the call is made: a pass of the builder
        that began after the call has ended. For tests that play a host which leaves the
        builder the time it needs, however loaded the machine. Not on the builder's
        thread nor on an audio thread. */
    static void waitForAskedBuilds();

private:
    /** The builder's thread. */
    static void run();
};
