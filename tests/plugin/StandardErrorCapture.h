#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

/** Sends everything written to the process's standard error to a temporary file while
    it lives, and hands the text back. A hosted plug-in's JUCE reports a failed assertion
    there (it has no logger of ours), as the sanitizers report what they find. */
class StandardErrorCapture
{
public:
    StandardErrorCapture();
    ~StandardErrorCapture();

    /** Restores standard error, repeats the captured text on it and answers it. */
    juce::String release();

    /** The lines of a captured text that report a fault: a JUCE assertion (of the
        plug-in or of the host) or a sanitizer's finding. */
    static juce::StringArray faultReports (const juce::String& text);

private:
    std::FILE* file = std::tmpfile();
    int saved = -1;
    juce::String text;

    JUCE_DECLARE_NON_COPYABLE (StandardErrorCapture)
};
