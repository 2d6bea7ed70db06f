#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** The last frames an element put out, kept so that a change which makes the host hear
    the element later (a longer latency, told from the block where the change is first
    heard) crosses over from them: the host hears the frames of that difference again,
    and across them the old output, delayed by the difference to the new latency, gives
    way to the new one, sample for sample at the same time of the input. The old output
    is heard whole up to the last longestFade frames of the difference (where the new
    output may still be settling: a filter that starts to hear its input), and the
    crossfade takes those.

    Made on the thread that prepares (no block runs); then the audio thread's alone: it
    allocates nothing and never waits. */
class OutputRecord
{
public:
    /** Room for the last capacity frames of channels channels; what was kept is forgotten. */
    void prepare (int channels, int capacity);

    /** The frames kept count no more (a pass that bypassed the record, a reset). */
    void forget() noexcept { filled = 0; fadeLength = 0; }

    /** From the next block on: the output is heard laterBy frames later than before. Where
        the record holds them, the frames heard again cross over from the old output to the
        new; otherwise (or for a latency no longer) nothing is done. */
    void crossFromRecorded (int laterBy) noexcept;

    /** The block's output: crossed over from the old output where a crossing runs, then
        kept. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** Whether a crossing runs (tests). */
    bool isCrossing() const noexcept { return fadeDone < fadeLength; }

    /** The longest crossfade, at the end of the frames heard again. */
    static constexpr int longestFade = 128;

private:
    juce::AudioBuffer<float> ring;
    int capacity = 0, position = 0, filled = 0;
    int fadeRead = 0, fadeDone = 0, fadeLength = 0;
};
