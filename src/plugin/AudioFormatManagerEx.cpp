/*
 * A JUCE singleton whose basic formats are registered on request, not by its constructor.
 */
#include "plugin/AudioFormatManagerEx.h"

JUCE_IMPLEMENT_SINGLETON (AudioFormatManagerEx)

AudioFormatManagerEx::~AudioFormatManagerEx()
{
    // Keeps the singleton's pointer from outliving the object.
    clearSingletonInstance();
}

AudioFormatManagerEx* AudioFormatManagerEx::ensureBasicFormats()
{
    auto* manager = getInstance();

    if (manager != nullptr && manager->getNumKnownFormats() == 0)
        manager->registerBasicFormats();

    return manager;
}
