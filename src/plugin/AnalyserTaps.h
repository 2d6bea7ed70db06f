#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class VexoHistory;

/** The live analysers an element feeds, "pre" on its input and "post" on its output,
    with their settings and state. The analysis layer installs the maker; without one
    an element has no taps and keeps a stored taps element as it came. feedPre and
    feedPost run on the audio thread without allocating or waiting; the rest on the
    message thread. */
class AnalyserTaps
{
public:
    virtual ~AnalyserTaps() = default;

    /** The host sample rate and the largest block the element will feed. */
    virtual void prepare (double sampleRate, int maxBlockSize) = 0;

    /** The element's input, before any oversampling (audio thread). */
    virtual void feedPre (const juce::AudioBuffer<float>& block) noexcept = 0;

    /** The element's output, after downsampling (audio thread). */
    virtual void feedPost (const juce::AudioBuffer<float>& block) noexcept = 0;

    /** New property components for the taps' settings, appended to the element's
        property list (owned by the caller). None by default. */
    virtual juce::Array<juce::PropertyComponent*> createPropertyComponents() { return {}; }

    /** Writes the taps as one child element of the element's own. */
    virtual void addToXml (juce::XmlElement& parent, int flags) = 0;

    /** Reads the taps from their child of the element's own; without one nothing
        changes. */
    virtual void loadFromParent (const juce::XmlElement& parent, int flags, VexoHistory* history) = 0;

    using Maker = std::function<std::unique_ptr<AnalyserTaps>()>;

    /** Installs the maker of every element's taps (an empty function removes it). */
    static void setMaker (Maker maker);

    /** New taps from the installed maker, or null without one. */
    static std::unique_ptr<AnalyserTaps> make();
};
