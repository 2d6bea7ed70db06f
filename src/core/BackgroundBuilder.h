#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

/** One thread for the whole process that builds, beside the audio and the message
    thread, what a block asked for and cannot build itself (linear-phase engines and
    kernels, filter designs). It is made with the first client and gone with the last,
    and sleeps on a semaphore while nothing is asked: it never wakes on a timer.

    A client asks with ask(), from any thread: two atomic stores, and a semaphore post
    only when the builder sleeps (a futex wake, the one system call the audio thread
    may make here, as it makes for the linear-phase workers). The builder then calls
    the build() of every client that asked, one at a time. */
class BackgroundBuilder
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        /** Any thread, without a lock or an allocation. */
        void ask() noexcept;

    protected:
        /** The builder's thread: builds what was asked for since the last call. */
        virtual void build() = 0;

    private:
        friend class BackgroundBuilder;
        std::atomic<bool> asked { false };
    };

    /** A client joins (the first makes the thread). Not on the audio thread. */
    static void join (Client& client);

    /** It leaves, once any build under way has ended (the last stops the thread). Not
        under a lock that a build takes. */
    static void leave (Client& client);

    /** Whether the builder's thread exists, for tests. */
    static bool isRunning();

    /** Builds completed since the process started, for tests. */
    static juce::int64 getBuildCount() noexcept;

private:
    /** The builder's thread. */
    static void run();
};
