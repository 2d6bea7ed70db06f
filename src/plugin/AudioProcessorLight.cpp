#include "plugin/AudioProcessorLight.h"
#include "params/HostModulationSource.h"
#include "plugin/MessageThreadSection.h"

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

AudioProcessorLight::AudioProcessorLight (const BusesProperties& buses)
    : juce::AudioProcessor (buses)
{
    pluginParameters.setName ("pluginParameters");
}

AudioProcessorLight::~AudioProcessorLight() = default;

int AudioProcessorLight::getNumParameters()
{
    return pluginParameters.size();
}

// A host-automation slot answers for the parameter bound to it (Parameter's own
// answers while it is free), so every question goes through the slot's binding.
const juce::String AudioProcessorLight::getParameterName (int index)
{
    return HostSlotParameter::forHostEntry (pluginParameters, index, [] (Parameter& p) { return p.getHostName(); });
}

float AudioProcessorLight::getParameter (int index)
{
    return HostSlotParameter::forHostEntry (pluginParameters, index,
                                            [] (Parameter& p) { return (float) p.getNormalisedValue(); });
}

const juce::String AudioProcessorLight::getParameterText (int index)
{
    return HostSlotParameter::forHostEntry (pluginParameters, index, [] (Parameter& p) { return p.getText(); });
}

float AudioProcessorLight::getParameterDefaultValue (int index)
{
    return HostSlotParameter::forHostEntry (pluginParameters, index,
                                            [] (Parameter& p) { return (float) p.getNormalisedDefault(); });
}

int AudioProcessorLight::getParameterNumSteps (int index)
{
    if (const int options = pluginParameters.getParameterAt (index)->getNumOptions(); options > 1)
        return options;

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool AudioProcessorLight::isParameterDiscrete (int index) const
{
    // The framework asks through a const call; the list answers through its entries.
    return const_cast<ParameterList&> (pluginParameters).getParameterAt (index)->getNumOptions() > 1;
}

void AudioProcessorLight::setParameter (int index, float value)
{
    HostSlotParameter::forHostEntry (pluginParameters, index,
                                     [value] (Parameter& p) { p.setNormalisedValue (nullptr, true, (double) value); });
}

bool AudioProcessorLight::isParameterForHost (int index)
{
    return HostSlotParameter::forHostEntry (pluginParameters, index, [] (Parameter& p) { return ! p.isHiddenFromHost(); });
}

const juce::String AudioProcessorLight::getProgramName (int index)
{
    return "getProgramName(" + juce::String (index) + ")";
}

void AudioProcessorLight::writeStateBlock (const juce::XmlElement& xml, juce::MemoryBlock& block)
{
    // The framework's state block: magic, text length, the text on one line without an
    // XML declaration, a zero byte.
    juce::XmlElement::TextFormat format;
    format.addDefaultHeader = false;
    format.newLineChars = nullptr;
    const auto text = xml.toString (format);
    const auto length = (juce::uint32) text.getNumBytesAsUTF8();

    block.reset();
    juce::MemoryOutputStream out (block, false);
    out.writeInt ((int) stateBlockMagic);
    out.writeInt ((int) length);
    out.write (text.toRawUTF8(), length);
    out.writeByte (0);
}

std::unique_ptr<juce::XmlElement> AudioProcessorLight::readStateBlock (const void* data, int size)
{
    // Anything short or of the wrong kind is refused; a length field larger than the
    // block is cut to what the block holds.
    if (data == nullptr || size < 9)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != stateBlockMagic)
        return {};

    const auto length = juce::jmin ((juce::int64) juce::ByteOrder::littleEndianInt (bytes + 4), (juce::int64) size - 8);

    if (length < 1 || ! juce::CharPointer_UTF8::isValidString (bytes + 8, (int) length))
        return {};

    const auto text = juce::String::fromUTF8 (bytes + 8, (int) length).trimEnd();
    auto root = juce::parseXML (text);

    // The parser forgives text that simply stops; a document cut short is refused too.
    const bool complete = root != nullptr
        && (text.endsWith ("</" + root->getTagName() + ">")
            || (text.endsWith ("/>") && root->getNumChildElements() == 0));

    return complete ? std::move (root) : nullptr;
}

void AudioProcessorLight::getStateInformation (juce::MemoryBlock& block)
{
    std::unique_ptr<juce::XmlElement> xml;

    {
        // The model is read as the message thread would read it; the text is written
        // outside the lock.
        const MessageThreadSection section;
        xml.reset (createXml());
    }

    if (xml != nullptr)
        writeStateBlock (*xml, block);
}

void AudioProcessorLight::getCurrentProgramStateInformation (juce::MemoryBlock& block)
{
    getStateInformation (block);
}

void AudioProcessorLight::setStateInformation (const void* data, int size)
{
    // Parsed on the host's thread; applied as message-thread code, since the restore
    // rebuilds listeners and references that the message thread walks.
    if (auto xml = readStateBlock (data, size))
    {
        const MessageThreadSection section;
        restoreFromXml (*xml);
    }
}

void AudioProcessorLight::setCurrentProgramStateInformation (const void* data, int size)
{
    setStateInformation (data, size);
}

juce::String AudioProcessorLight::channelName (const juce::String& prefix, int index)
{
    return prefix + " " + juce::String (index / 2 + 1) + " " + ((index % 2) == 0 ? "L" : "R");
}

const juce::String AudioProcessorLight::getInputChannelName (int index) const
{
    return channelName ("In", index);
}

const juce::String AudioProcessorLight::getOutputChannelName (int index) const
{
    return channelName ("Out", index);
}

void AudioProcessorLight::restoreFromXml (const juce::XmlElement&) {}

juce::XmlElement* AudioProcessorLight::createXml()
{
    return nullptr;
}

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
