#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "params/ParameterList.h"

/** The thin processor layer under the frame: it answers every host question about
    parameters from one list of the system's own parameters, "pluginParameters", and
    wraps the state document in the framework's state block.

    The list is filled by others (the product puts the main element's parameters at
    its front, the host-automation slots follow). The host reads it on its own threads
    without a lock; values are atomics inside the parameters, and writes go through
    Parameter::setValue, which serialises writers with the parameter's write lock.

    The framework's index-based parameter calls are used on purpose: they let the
    system hand its own Parameter objects to the host without wrapping each one in a
    framework parameter class.
*/
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

class AudioProcessorLight : public juce::AudioProcessor
{
public:
    explicit AudioProcessorLight (const BusesProperties& buses);
    ~AudioProcessorLight() override;

    const juce::String getName() const override { return "unnamed"; }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return true; }

    //==============================================================================
    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    float getParameterDefaultValue (int index) override;

    /** A choice (switches included) has one step per option, so a host holds one of
        the values the parameter can take; other parameters are continuous. */
    int getParameterNumSteps (int index) override;
    bool isParameterDiscrete (int index) const override;
    void setParameter (int index, float value) override;
    using juce::AudioProcessor::getParameterName;
    using juce::AudioProcessor::getParameterText;

    //==============================================================================
    int getNumPrograms() override { return 0; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override;
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& block) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& block) override;
    void setStateInformation (const void* data, int size) override;
    void setCurrentProgramStateInformation (const void* data, int size) override;

    //==============================================================================
    const juce::String getInputChannelName (int index) const override;
    const juce::String getOutputChannelName (int index) const override;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }

    /** True unless the entry is hidden from the host. */
    virtual bool isParameterForHost (int index);

    /** Applies a state document; nothing here (the frame applies it). */
    virtual void restoreFromXml (const juce::XmlElement& xml);

    /** A new state document, or null; the caller owns it. Null here (the frame builds
        it). */
    virtual juce::XmlElement* createXml();

    ParameterList& getHostParameters() { return pluginParameters; }

    static constexpr juce::uint32 stateBlockMagic = 0x21324356;

    /** Writes a state document in the framework's state block format. */
    static void writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& block);

    /** Reads a state block; null for a block that is short, has the wrong magic, claims
        more text than it holds, or whose text is not XML. */
    static std::unique_ptr<juce::XmlElement> readStateBlock (const void* data, int size);

    /** "In 1 L", "In 1 R", "In 2 L", ... (prefix "In" or "Out"). */
    static juce::String channelName (const juce::String& prefix, int index);

private:
    ParameterList pluginParameters;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorLight)
};

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
