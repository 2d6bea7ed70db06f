#pragma once

#include "core/ColorableObject.h"
#include "dsp/SSE2Buffer.h"

#include <atomic>
#include <functional>

class MeterGUI;

/** The colours of the program's look that meters use: the accent (a new meter's
    colour), the background and the text colour of its view. The look-and-feel
    installs its own source when it starts; until then a dark default scheme answers. */
struct MeterLook
{
    juce::Colour accent, background, text;

    static MeterLook get();

    /** Replaces the source of the colours (an empty function restores the default);
        set once at start-up, on the message thread. */
    static void setSource (std::function<MeterLook()> source);
};

/** Measures a stereo stream per channel: a level falling linearly and jumping to louder
    magnitudes, and a peak held until reset; free while no view is attached. process
    works on the audio thread's own copy and publishes it after every block; views and
    resets belong to the message thread, and a reset is seen at the next block. */
class Meter : public SimpleColorableObject
{
public:
    Meter();
    ~Meter() override;

    /** For each frame, both lanes at once: level = max (|x|, level - decrement),
        peak = max (|x|, peak). Nothing happens without a view, without a block or for
        an empty block. NaN is never measured; a level or peak made infinite starts
        again from silence after its block. Allocates nothing. */
    void process (const SSE2Buffer* block) noexcept;

    /** The level falls by 1.0 (full scale) in x frames; before the first call it does
        not fall. */
    void setDecay (double x);
    double getDecrement() const noexcept { return decrement.load (std::memory_order_relaxed); }

    /** Level and held peak start again from silence. */
    void reset();

    double getRefreshInterval() const noexcept { return refreshInterval; }

    /** The last published values. */
    struct Reading
    {
        double levelLeft, levelRight, peakLeft, peakRight;
    };
    Reading read() const noexcept;

    /** Views attach and detach themselves (message thread). */
    void addViewer (MeterGUI* viewer);
    void removeViewer (MeterGUI* viewer);
    int getNumViewers() const noexcept { return numViewers.load (std::memory_order_relaxed); }

private:
    double refreshInterval = 50.0;
    juce::Array<MeterGUI*> viewers;
    std::atomic<int> numViewers { 0 };
    std::atomic<double> decrement { 0.0 };

    /** The audio thread's working values: frame 0 the level, frame 1 the held peak. */
    SSE2Buffer levels { 2 };

    /** What views read: level left, level right, peak left, peak right. */
    std::atomic<double> published[4] {};
    std::atomic<bool> resetPending { false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (Meter)
    JUCE_DECLARE_NON_COPYABLE (Meter)
};
