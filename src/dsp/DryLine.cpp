#include "dsp/DryLine.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
int wrap (int index, int size) noexcept
{
    index %= size;
    return index < 0 ? index + size : index;
}
} // namespace

DryLine::DryLine (int c) : capacity (juce::jmax (1, c))
{
    // Every page written once here, so that no block is the first to touch them.
    ring.setSize (capacity);
    ring.clear();
}

StereoFrame& DryLine::at (int back) noexcept
{
    return ring.frames[wrap (position - back, capacity)];
}

void DryLine::restart() noexcept
{
    filled = 0;
    length = -1;
    factor = 0;
    fadeShare = 1.0;
    heldOn = false;
}

void DryLine::carry (const StereoFrame* fromRing, int fromCapacity, int from, int fromFactor,
                     StereoFrame* toRing, int toCapacity, int to, int toFactor, int n) noexcept
{
    // The frame k back at toFactor falls at k / toFactor; the one held at or before that
    // time is ceil (k fromFactor / toFactor) back.
    const auto source = [=] (int k)
    {
        const auto back = ((juce::int64) k * fromFactor + toFactor - 1) / toFactor;
        return fromRing[wrap (from - (int) back, fromCapacity)];
    };

    // In place, frames spread out (a higher factor) read no further back than they are
    // written: from the oldest on, each reads one not yet written over. Drawn together,
    // they read no nearer: from the newest on.
    if (fromRing == toRing && toFactor > fromFactor)
        for (int k = n; k >= 1; --k)
            toRing[wrap (to - k, toCapacity)] = source (k);
    else
        for (int k = 1; k <= n; ++k)
            toRing[wrap (to - k, toCapacity)] = source (k);
}

void DryLine::continueFrom (const DryLine& before, int f) noexcept
{
    restart();

    if (before.factor <= 0 || before.filled <= 0 || f <= 0)
        return;

    const int n = (int) juce::jmin ((juce::int64) capacity, (juce::int64) before.filled * f / before.factor);
    position = 0;
    carry (before.ring.frames, before.capacity, before.position, before.factor, ring.frames, capacity, position, f, n);
    filled = n;
    factor = f;
    length = before.length > 0 ? (int) std::lround ((double) before.length * f / before.factor) : before.length;
    heldOn = true;
}

void DryLine::convertTo (int f) noexcept
{
    if (factor <= 0 || filled <= 0 || f <= 0)
    {
        factor = f;
        return;
    }

    const int n = (int) juce::jmin ((juce::int64) capacity, (juce::int64) filled * f / factor);
    carry (ring.frames, capacity, position, factor, ring.frames, capacity, position, f, n);
    filled = n;

    if (length > 0)
        length = (int) std::lround ((double) length * f / factor);

    factor = f;
    fadeShare = 1.0;
    heldOn = true;
}

void DryLine::process (StereoFrame* frames, int count, int latency, int f, int fadeFrames) noexcept
{
    if (f != factor)
        convertTo (f);

    if (latency <= 0)
    {
        // Passed: a latency that comes back starts from silence.
        filled = 0;
        length = 0;
        fadeShare = 1.0;
        heldOn = false;
        return;
    }

    if (latency != length)
    {
        if (fadeFrames > 0 && length > 0 && filled >= juce::jmax (latency, length))
        {
            fadeFrom = length;
            fadeShare = 0.0;
            fadeStep = 1.0 / fadeFrames;
        }
        else if (! (heldOn && filled >= latency))
        {
            filled = 0;
        }

        length = latency;
    }

    heldOn = false;

    for (int i = 0; i < count;)
    {
        if (fadeShare >= 1.0 && filled >= latency)
        {
            // Settled: runs that wrap neither the frames read nor those written move as
            // blocks. A run no longer than the latency reads none of its own input, so
            // it may read all of it before it writes (as frame by frame, where a latency
            // of the whole ring reads the slot about to be written).
            constexpr int most = 256;
            const int from = wrap (position - latency, capacity);
            int n = juce::jmin (juce::jmin (count - i, latency), capacity - position, capacity - from);

            if (from == position)
            {
                // The whole ring late (the line as long as the latency, as a rule): each
                // frame changes places with the one it stands for.
                std::swap_ranges (frames + i, frames + i + n, ring.frames + position);
            }
            else if (from + n <= position || position + n <= from)
            {
                // Apart: the input written first leaves the frames read as they were.
                std::copy (frames + i, frames + i + n, ring.frames + position);
                std::copy (ring.frames + from, ring.frames + from + n, frames + i);
            }
            else
            {
                n = juce::jmin (n, most);
                StereoFrame late[most];
                std::copy (ring.frames + from, ring.frames + from + n, late);
                std::copy (frames + i, frames + i + n, ring.frames + position);
                std::copy (late, late + n, frames + i);
            }

            position = position + n == capacity ? 0 : position + n;
            filled = juce::jmin (capacity, filled + n);
            i += n;
            continue;
        }

        // Read before the input is written: a latency of the whole ring reads the slot
        // about to be written.
        auto late = filled >= latency ? at (latency) : frame::zero();

        if (fadeShare < 1.0)
        {
            const auto before = filled >= fadeFrom ? at (fadeFrom) : frame::zero();
            fadeShare = juce::jmin (1.0, fadeShare + fadeStep);
            late = frame::add (before, frame::mul (frame::splat (fadeShare), frame::sub (late, before)));
        }

        ring.frames[position] = frames[i];
        frames[i] = late;
        position = position + 1 == capacity ? 0 : position + 1;
        filled = juce::jmin (capacity, filled + 1);
        ++i;
    }
}
