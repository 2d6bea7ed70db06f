/*
 * Keeps only the latest text; posts made before delivery merge into one change message.
 */
#include "core/StatusNotice.h"

void StatusNotice::post (const juce::String& newText)
{
    text = newText;
    sendChangeMessage();
}
