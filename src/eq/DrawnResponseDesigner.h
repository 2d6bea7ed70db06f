#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/** Designs the kernel responses the views draw for linear-phase bands, on a thread of its
    own ("drawdesign"): a design takes a millisecond or more (many more in a checked or
    sanitized build), which the message thread must never spend while the window waits.
    One for the process, made with the first view that holds it (hold) and gone with the
    last holder; while none lives, submit refuses and the asker designs itself.

    A job is keyed by what asked (a band): a newer job takes the place of one of the same
    key not yet started, so values superseded before their design are never designed, and
    a key's jobs start at least minimumIntervalMs apart, so a band that a host moves every
    block costs at most one design a frame. A job hands its result back itself (to the
    message thread, through a message). Stopped when the process exits, after the job in
    hand. */
class DrawnResponseDesigner
{
public:
    ~DrawnResponseDesigner();

    /** The process's designer, made here when none lives. */
    static std::shared_ptr<DrawnResponseDesigner> hold();

    /** Queues work under key on the live designer: answers that designer's number, or 0
        (nothing queued) when none lives. */
    static juce::uint32 submit (const void* key, std::function<void()> work);

    /** The live designer's number (each designer made takes the next), 0 when none
        lives: jobs queued on a designer that went since were dropped with it. */
    static juce::uint32 getLiveNumber();

    /** Jobs run by designers of the process so far. */
    static juce::int64 getJobsRun() noexcept;

    /** Whether a job is queued or under way. */
    static bool isBusy();

    /** For tests: while one lives, the designer starts no job (the one in hand ends);
        what is submitted meanwhile waits, superseded as ever, until it goes. */
    class ScopedPause
    {
    public:
        ScopedPause();
        ~ScopedPause();
        JUCE_DECLARE_NON_COPYABLE (ScopedPause)
    };

    static constexpr int minimumIntervalMs = 30;

private:
    class Worker;
    struct ExitStop;
    DrawnResponseDesigner();

    std::unique_ptr<Worker> worker;
};
