#pragma once

#include "core/AnyThreadBroadcaster.h"
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <optional>

/** What a frequency and level grid needs from the object under it: grid frequencies,
    log frequency axis and level span. The frequencies come from the user's "frequency
    lists/default.xml" ("frequencys" of "freq" in Hz), read at every construction; with
    no file the defaults are written to a new one for the user to edit, and an unusable
    file gives the defaults and is left alone. Problems are told once per process, from
    the message loop, never from a constructor. */
class FreqPane : public virtual AnyThreadBroadcaster
{
public:
    FreqPane();
    ~FreqPane() override;

    /** The frequency at the right end of the axis (not positive while unknown). */
    virtual double getNyquistFrequency() = 0;

    /** The level span in dB of the level grid. */
    virtual double getRange() = 0;

    /** The ratio of the highest to the lowest frequency of the axis. */
    virtual double getFrequencyAxisRatio() = 0;

    /** The grid frequencies in Hz, in the order they were read or filled. */
    const juce::Array<float>& getFrequencies() const noexcept { return frequencies; }

    /** The grid frequencies that can be placed on the axis now (see frequencyToPosition);
        empty while the Nyquist frequency is unknown. */
    juce::Array<float> getPlaceableFrequencies();

    /** ratio^position / ratio: the frequency at an axis position 0..1 as a fraction of
        the frequency at the right end. */
    double positionToRelativeFrequency (double position);

    /** ln (relativeFrequency x ratio) / ln (ratio), the inverse of the above. */
    double relativeFrequencyToPosition (double relativeFrequency);

    /** The axis position of a frequency in Hz, or nothing when it cannot be placed: a
        frequency that is not finite, not above 0 or above the Nyquist frequency, an
        unknown Nyquist frequency, or an axis ratio not above 1. */
    std::optional<double> frequencyToPosition (double hz);

    //==============================================================================
    /** The thirteen default grid frequencies, ascending. */
    static juce::Array<float> getDefaultFrequencies();

    /** The grid list file: "default.xml" in the list folder. */
    static juce::File getListFile();

    /** Replaces the list folder (tests, other installs); an empty File restores the
        user's "frequency lists" folder of the maker folder. Message thread. */
    static void setListFolder (const juce::File& folder);

    /** Reads the list from a file by the rules of the class comment, writing the
        defaults when the file does not exist. */
    static juce::Array<float> loadList (const juce::File& file);

    /** The largest list file that is read (bytes). */
    static constexpr juce::int64 maxListFileSize = 1 << 20;

    /** Problems with the list file, each told to the user once per process, from the
        message loop (UserMessage, title "error"). */
    class Reports : public juce::AsyncUpdater,
                    public juce::DeletedAtShutdown
    {
    public:
        Reports() = default;
        ~Reports() override;

        /** Queues the text unless it was reported before in this process. */
        void report (const juce::String& text);

        void handleAsyncUpdate() override;

        JUCE_DECLARE_SINGLETON (Reports, false)

    private:
        juce::CriticalSection lock;
        juce::StringArray told, pending;

        JUCE_DECLARE_NON_COPYABLE (Reports)
    };

private:
    juce::Array<float> frequencies;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FreqPane)
    JUCE_DECLARE_NON_COPYABLE (FreqPane)
};
