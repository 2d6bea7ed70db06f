/*
 * Measures a stereo stream on the audio thread and hands the results to the views without a lock.
 * process works on levels, then copies them into the atomic published values, which read picks up.
 * Control comes back through atomics as well: the count of attached views switches measuring on,
 * setDecay sets the slope, and reset raises a flag that process takes before it measures its next
 * block.
 */
#include "dsp/Meter.h"

#include "dsp/RecursiveState.h"

#include <cmath>

namespace
{
std::function<MeterLook()>& lookSource()
{
    static std::function<MeterLook()> source;
    return source;
}

inline StereoFrame magnitude (StereoFrame x) noexcept
{
#if ORBALINDE_SSE2_FRAMES
    return _mm_andnot_pd (_mm_set1_pd (-0.0), x); // sign bits cleared
#else
    return { { std::abs (x.lane[0]), std::abs (x.lane[1]) } };
#endif
}
} // namespace

MeterLook MeterLook::get()
{
    if (auto& source = lookSource())
        return source();

    using UI = juce::LookAndFeel_V4::ColourScheme::UIColour;
    const auto scheme = juce::LookAndFeel_V4::getDarkColourScheme();
    return { scheme.getUIColour (UI::highlightedFill), scheme.getUIColour (UI::windowBackground),
             scheme.getUIColour (UI::defaultText) };
}

void MeterLook::setSource (std::function<MeterLook()> source)
{
    lookSource() = std::move (source);
}

//==============================================================================
Meter::Meter()
{
    setColour (MeterLook::get().accent);
    levels.clear();
}

Meter::~Meter() = default;

void Meter::process (const SSE2Buffer* block) noexcept
{
    if (numViewers.load (std::memory_order_acquire) == 0 || block == nullptr || block->size <= 0)
        return;

    if (resetPending.exchange (false, std::memory_order_acq_rel))
        levels.clear();

    const StereoFrame d = frame::splat (decrement.load (std::memory_order_relaxed));
    StereoFrame level = levels.frames[0];
    StereoFrame peak = levels.frames[1];

    for (int i = 0; i < block->size; ++i)
    {
        const StereoFrame a = magnitude (block->frames[i]);
        // With d = 0.25, level and peak 1.0 and a sample of -0.5, the magnitude 0.5 loses to 1.0 -
        // 0.25: level becomes 0.75, peak stays 1.0.
        level = frame::max (a, frame::sub (level, d));
        peak = frame::max (a, peak);
    }

    levels.frames[0] = level;
    levels.frames[1] = peak;

    // An infinite sample would hold both for good (a level that falls from infinity
    // stays there): they start again from silence, as after a reset. NaN never
    // gets in, max keeps the other operand.
    recursivestate::recover (levels.frames, 2);
    // Read back, so that what is published is the recovered value, not the infinite one.
    level = levels.frames[0];
    peak = levels.frames[1];

    published[0].store (frame::left (level), std::memory_order_relaxed);
    published[1].store (frame::right (level), std::memory_order_relaxed);
    published[2].store (frame::left (peak), std::memory_order_relaxed);
    published[3].store (frame::right (peak), std::memory_order_relaxed);
}

void Meter::setDecay (double x)
{
    // x = 48000 gives 1/48000 per frame; zero, negative, infinite or NaN input gives 0, a level
    // that holds.
    decrement.store (std::isfinite (x) && x > 0.0 ? 1.0 / x : 0.0, std::memory_order_relaxed);
}

void Meter::reset()
{
    resetPending.store (true, std::memory_order_release);

    // Zeroed here too, so that views show silence even when no block arrives to take the flag.
    for (auto& v : published)
        v.store (0.0, std::memory_order_relaxed);
}

Meter::Reading Meter::read() const noexcept
{
    return { published[0].load (std::memory_order_relaxed), published[1].load (std::memory_order_relaxed),
             published[2].load (std::memory_order_relaxed), published[3].load (std::memory_order_relaxed) };
}

void Meter::addViewer (MeterGUI* viewer)
{
    // The count is taken from the list, so a view added twice counts once.
    if (viewer != nullptr && viewers.addIfNotAlreadyThere (viewer))
        numViewers.store (viewers.size(), std::memory_order_release);
}

void Meter::removeViewer (MeterGUI* viewer)
{
    viewers.removeAllInstancesOf (viewer);
    numViewers.store (viewers.size(), std::memory_order_release);
}
