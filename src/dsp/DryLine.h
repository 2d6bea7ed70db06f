#pragma once

#include "dsp/SSE2Buffer.h"

/** The dry signal's delay line: the blocks write their input into a ring and read it back
    `latency` frames later, so that the dry signal lines up with the wet one.

    A new latency starts from silence: what the ring held leaves as silence until it has
    taken the latency anew. Two changes keep what it holds instead. One crossed over a
    fade (a linear-phase stage's new engine taking over from the old one) reads both
    latencies and crossfades from the old to the new one as the stage does. One under a new
    processing factor (another oversampling) converts the frames held to the new factor,
    each frame taking the held one at or before its time, so the line goes on where it was,
    the same time late. A line handed over whole (grown ahead) takes over what the line
    before it held, the same way.

    Made whole off the audio thread, every page of its ring written once; then the audio
    thread's alone: it allocates nothing. */
class DryLine
{
public:
    explicit DryLine (int capacity);

    /** The longest latency it holds. */
    int getCapacity() const noexcept { return capacity; }

    /** Forgets what it holds: the next frames start from silence. */
    void restart() noexcept;

    /** Takes over what the line before it held (the frames at factor, the latency it was
        reading, converted to factor), as far as it has room. */
    void continueFrom (const DryLine& before, int factor) noexcept;

    /** The frames in place, each replaced by the input `latency` frames before it (0:
        passed, and what it held forgotten); factor: the processing factor they are at; a
        changed latency crossfades over fadeFrames where the ring holds both (0: it starts
        from silence). latency at most the capacity. */
    void process (StereoFrame* frames, int count, int latency, int factor, int fadeFrames) noexcept;

private:
    /** What it holds at its factor converted to factor, in place. */
    void convertTo (int factor) noexcept;

    /** Writes the n frames before position `to` in toRing (capacity toCapacity) from the
        frames before `from` in fromRing, each the one at or before its time (fromFactor
        frames per toFactor). In place (the same ring and position) when they are the same. */
    static void carry (const StereoFrame* fromRing, int fromCapacity, int from, int fromFactor,
                       StereoFrame* toRing, int toCapacity, int to, int toFactor, int n) noexcept;

    StereoFrame& at (int back) noexcept;

    SSE2Buffer ring;
    const int capacity;
    int position = 0; // where the next input frame goes
    int filled = 0;   // frames written since the last start, at most the capacity
    int length = -1;  // the latency read
    int factor = 0;   // the processing factor of the frames held (0: none held)
    bool heldOn = false; // what it holds was carried over (a latency within it is read at once)

    int fadeFrom = 0; // the latency a crossfade leaves
    double fadeShare = 1.0, fadeStep = 0.0;
};
