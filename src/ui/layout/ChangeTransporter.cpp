/*
 * Passes each change on twice, by queued message and by direct call.
 */
#include "ui/layout/ChangeTransporter.h"

void ChangeTransporter::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();

    // Counting down lets a listener remove itself during its call.
    for (int i = directListeners.size(); --i >= 0;)
        if (auto* l = directListeners[i])
            l->changeListenerCallback (this);
}
