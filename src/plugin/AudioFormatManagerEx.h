#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

/** The process-wide audio-format manager, created on first use under a lock and
    deleted at shutdown. */
class AudioFormatManagerEx : public juce::AudioFormatManager,
                             public juce::DeletedAtShutdown
{
public:
    AudioFormatManagerEx() = default;
    ~AudioFormatManagerEx() override;

    /** Makes sure the instance exists and knows the basic formats (registered only
        when it knows none yet); answers it. */
    static AudioFormatManagerEx* ensureBasicFormats();

    JUCE_DECLARE_SINGLETON (AudioFormatManagerEx, false)
};
