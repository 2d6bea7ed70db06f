#pragma once

// What a VST3 host does with a built bundle that the tests and the benchmarks share:
// a fresh home folder for the plug-in, and the plug-in's own state given through the
// host's state document.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace hostedvst3
{

/** Points HOME at a fresh empty folder for the object's lifetime, so the plug-in
    starts from its built-in defaults instead of a default state saved in the user's
    ~/.config. */
class ScopedHome
{
public:
    ScopedHome()
        : folder (juce::File::createTempFile ("orbalinde-home"))
    {
        folder.createDirectory();

        if (const char* home = std::getenv ("HOME"))
            previous = home;

        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedHome()
    {
        if (previous)
            ::setenv ("HOME", previous->c_str(), 1);
        else
            ::unsetenv ("HOME");

        folder.deleteRecursively();
    }

private:
    juce::File folder;
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedHome)
};

inline juce::MemoryBlock stateOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock block;
    instance.getStateInformation (block);
    return block;
}

/** Gives a hosted instance the plug-in's own state, wrapped in the host's state
    document as the instance itself would write it. False when that document is not
    of the expected form. */
inline bool giveHostedState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& pluginState)
{
    const auto hostState = stateOf (instance);
    auto document = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    auto* component = document != nullptr ? document->getChildByName ("IComponent") : nullptr;

    if (component == nullptr)
        return false;

    component->deleteAllTextElements();
    component->addTextElement (pluginState.toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*document, block);
    instance.setStateInformation (block.getData(), (int) block.getSize());
    return true;
}

} // namespace hostedvst3
