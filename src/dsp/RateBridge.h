#pragma once

#include "dsp/LinearPhaseEngine.h"

#include <juce_core/juce_core.h>

/** Runs a linear-phase engine built for one processing rate on a stream of frames at
    another, so that what the engine has heard goes on sounding after the processing rate
    changed, until an engine at the new rate has heard enough to take over.

    Both ways a frame takes the latest frame of the other rate at or before its own time
    (sample and hold): no delay of its own, so the engine's output goes on from where it
    was, a latency late in time as before. What the engine heard at its own rate comes out
    exactly; what it hears through the bridge is dropped to the lower rate or held at the
    higher one, which within the host's band costs at most the hold's droop (about half a
    dB at 10 kHz where the rate doubles from the host's, less at higher rates) while it
    lasts.

    The rates are whole multiples of the host rate, so their ratio is a fraction of small
    whole numbers (up to the largest oversampling factor either way). Audio thread only:
    allocates nothing, never waits. */
class RateBridge
{
public:
    /** From the stream's next frame on: the engine runs at engineRate, the stream at
        streamRate. */
    void start (double engineRate, double streamRate) noexcept;
    void stop() noexcept { active = false; }

    bool isActive() const noexcept { return active; }

    /** Whether it runs an engine at engineRate on a stream at streamRate now. */
    bool bridges (double engineRate, double streamRate) const noexcept;

    /** The most stream frames one process call takes (at least 1). */
    int getLargestCall() const noexcept;

    /** An engine's latency in frames of a stream at streamRate. */
    static int latencyInStream (int engineLatency, double engineRate, double streamRate) noexcept;

    /** Feeds the engine what the count frames of the stream in hold at its rate, and writes
        the count stream frames that come out: wet the filtered stream (when given), dry
        the input the engine delays (when given), as LinearPhaseEngine::process. count at
        most getLargestCall(). */
    void process (LinearPhaseEngine& engine, const StereoFrame* in, StereoFrame* wet, StereoFrame* dry, int count) noexcept;

private:
    /** streamRate / engineRate as up / down, in lowest terms. */
    static void ratioOf (double engineRate, double streamRate, juce::int64& up, juce::int64& down) noexcept;

    static constexpr int room = 256; // engine frames one call feeds at most

    juce::int64 up = 1, down = 1;
    double fromRate = 0.0, toRate = 0.0;
    bool active = false;

    // Frames since the start: the stream's seen, the engine's fed. Stream frame j falls at
    // j down, engine frame i at i up, in the same unit of time.
    juce::int64 streamFrames = 0, engineFrames = 0;
    StereoFrame lastWet {}, lastDry {}; // the engine's last output frames, held into the next call
    StereoFrame input[room], wetOut[room], dryOut[room];
};
