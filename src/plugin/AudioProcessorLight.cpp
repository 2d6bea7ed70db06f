#include "plugin/AudioProcessorLight.h"
#include "params/HostModulationSource.h"
#include "plugin/MessageThreadSection.h"

#include <cmath>
#include <utility>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace
{
/** How often the message thread looks for host writes handed over by other threads:
    often while they arrive, less often once a look finds none, so that an idle window
    is not woken two hundred times a second. */
constexpr int handoverPollMs = 5;
constexpr int quietPollMs = 20;

/** The processor and index of the host write the calling thread is applying. */
thread_local const AudioProcessorLight* processorBeingWritten = nullptr;
thread_local int indexBeingWritten = -1;
} // namespace

AudioProcessorLight::AudioProcessorLight (const BusesProperties& buses)
    : juce::AudioProcessor (buses), hostEntries (new HostEntryState[maxHandedOverEntries])
{
    pluginParameters.setName ("pluginParameters");

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimer (handoverPollMs);
}

AudioProcessorLight::~AudioProcessorLight()
{
    stopApplyingHostWrites();
}

void AudioProcessorLight::stopApplyingHostWrites()
{
    // As message-thread code, so that no timer callback is running meanwhile.
    const MessageThreadSection section;
    stopTimer();
}

bool AudioProcessorLight::isMessageThreadCode()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm == nullptr || mm->currentThreadHasLockedMessageManager();
}

//==============================================================================
void AudioProcessorLight::setParameter (int index, float value)
{
    const bool handOver = ! isMessageThreadCode() && index < maxHandedOverEntries
                       && dynamic_cast<HostSlotParameter*> (pluginParameters.getParameterAt (index)) != nullptr;

    if (handOver)
    {
        auto& e = hostEntries[index];
        e.pendingValue.store (value, std::memory_order_relaxed);
        e.pending.store (true, std::memory_order_release);
        anyWritePending.store (true, std::memory_order_release);
        return;
    }

    // A newer write than any handed over before.
    if (index < maxHandedOverEntries)
        hostEntries[index].pending.store (false);

    applyHostWrite (index, value);
}

bool AudioProcessorLight::isApplyingHostWrite (int index) const noexcept
{
    return processorBeingWritten == this && indexBeingWritten == index;
}

void AudioProcessorLight::applyHostWrite (int index, float value)
{
    if (! juce::isPositiveAndBelow (index, pluginParameters.size()))
        return;

    auto& entry = HostSlotParameter::hostEntryFor (pluginParameters, index);

    {
        const auto* outerProcessor = std::exchange (processorBeingWritten, this);
        const int outerIndex = std::exchange (indexBeingWritten, index);
        entry.setNormalisedValue (nullptr, true, (double) value);
        processorBeingWritten = outerProcessor;
        indexBeingWritten = outerIndex;
    }

    if (index >= maxHandedOverEntries)
        return;

    // A stepped parameter snaps the host's position to one of its values; the host
    // keeps reading its own position as long as the parameter stays at that value.
    auto& e = hostEntries[index];

    if (entry.getNumOptions() > 1)
    {
        e.positionAppliedAs.store (entry.getNormalisedValue());
        e.position.store (value);
    }
    else
    {
        e.position.store (-1.0f);
    }
}

void AudioProcessorLight::applyPendingHostWrites()
{
    if (! anyWritePending.exchange (false, std::memory_order_acquire))
        return;

    const int n = juce::jmin (pluginParameters.size(), maxHandedOverEntries);

    for (int i = 0; i < n; ++i)
        if (hostEntries[i].pending.exchange (false, std::memory_order_acquire))
            applyHostWrite (i, hostEntries[i].pendingValue.load (std::memory_order_relaxed));
}

void AudioProcessorLight::hostEntryRebound (int index)
{
    // The slots' owner tells the host to read the entry again (FrameHostParameters).
    if (juce::isPositiveAndBelow (index, maxHandedOverEntries))
        hostEntries[index].position.store (-1.0f);
}

void AudioProcessorLight::timerCallback()
{
    const bool arrived = anyWritePending.load (std::memory_order_acquire);
    applyPendingHostWrites();

    if (const int wanted = arrived ? handoverPollMs : quietPollMs; getTimerInterval() != wanted)
        startTimer (wanted);
}

float AudioProcessorLight::hostValueOf (int index, Parameter& entry)
{
    const double normalised = entry.getNormalisedValue();

    if (index < maxHandedOverEntries)
    {
        auto& e = hostEntries[index];

        if (e.pending.load (std::memory_order_acquire))
            return e.pendingValue.load (std::memory_order_relaxed);

        if (const float position = e.position.load(); position >= 0.0f && e.positionAppliedAs.load() == normalised)
            return position;
    }

    return (float) normalised;
}

//==============================================================================
juce::String AudioProcessorLight::getParameterID (int index)
{
    if (auto* slot = dynamic_cast<HostSlotParameter*> (pluginParameters.getParameterAt (index)))
        return slot->getHostId();

    return juce::String (index);
}

void AudioProcessorLight::writeHostValues (juce::XmlElement& root)
{
    auto* values = root.createNewChildElement ("hostparameters");

    for (int i = 0; i < pluginParameters.size(); ++i)
    {
        auto* entry = pluginParameters.getParameterAt (i);
        auto* slot = dynamic_cast<HostSlotParameter*> (entry);
        double value = -1.0;

        if (slot != nullptr && slot->getBoundTarget() == nullptr)
        {
            value = slot->getNormalisedValue();
        }
        else if (auto& target = HostSlotParameter::hostEntryFor (pluginParameters, i); target.getNumOptions() > 1)
        {
            // Only a position other than the value itself needs keeping.
            const float read = hostValueOf (i, target);

            if (read != (float) target.getNormalisedValue())
                value = (double) read;
        }

        if (value < 0.0)
            continue;

        auto* element = values->createNewChildElement ("parameter");
        element->setAttribute ("id", getParameterID (i));
        XmlAble::setDoubleAttribute (*element, "value", value);
    }
}

void AudioProcessorLight::restoreHostValues (const juce::XmlElement& root)
{
    const auto* values = root.getChildByName ("hostparameters");

    for (int i = 0; i < pluginParameters.size(); ++i)
    {
        const auto id = getParameterID (i);
        const juce::XmlElement* stored = nullptr;

        if (values != nullptr)
            for (auto* child : values->getChildWithTagNameIterator ("parameter"))
                if (child->getStringAttribute ("id") == id)
                    stored = child;

        const double value = stored != nullptr ? stored->getDoubleAttribute ("value", -1.0) : -1.0;
        const bool valid = std::isfinite (value) && value >= 0.0 && value <= 1.0;
        auto* slot = dynamic_cast<HostSlotParameter*> (pluginParameters.getParameterAt (i));

        if (slot != nullptr && slot->getBoundTarget() == nullptr)
        {
            if (valid)
                slot->setNormalisedValue (nullptr, true, value);

            continue;
        }

        if (i >= maxHandedOverEntries)
            continue;

        // A position counts only while it still stands for the restored value.
        auto& entry = HostSlotParameter::hostEntryFor (pluginParameters, i);
        auto& e = hostEntries[i];
        e.position.store (-1.0f);

        if (valid && entry.getNumOptions() > 1
            && entry.snapToOption (entry.getMinimum() + (entry.getMaximum() - entry.getMinimum()) * value) == entry.getValue())
        {
            e.positionAppliedAs.store (entry.getNormalisedValue());
            e.position.store ((float) value);
        }
    }
}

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
                                            [this, index] (Parameter& p) { return hostValueOf (index, p); });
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
    if (const int options = HostSlotParameter::forHostEntry (pluginParameters, index, [] (Parameter& p) { return p.getNumOptions(); });
        options > 1)
        return options;

    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool AudioProcessorLight::isParameterDiscrete (int index) const
{
    // The framework asks through a const call; the list answers through its entries.
    return HostSlotParameter::forHostEntry (const_cast<ParameterList&> (pluginParameters), index,
                                            [] (Parameter& p) { return p.getNumOptions() > 1; });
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
        // The model is read as the message thread would read it, with every host write
        // made so far; the text is written outside the lock.
        const MessageThreadSection section;
        applyPendingHostWrites();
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
        // Host writes made before the restore come first; the state then replaces them.
        const MessageThreadSection section;
        applyPendingHostWrites();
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
