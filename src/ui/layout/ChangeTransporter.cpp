#include "ui/layout/ChangeTransporter.h"

void ChangeTransporter::changeListenerCallback (juce::ChangeBroadcaster*)
{
    sendChangeMessage();

    for (int i = directListeners.size(); --i >= 0;)
        if (auto* l = directListeners[i])
            l->changeListenerCallback (this);
}

void ClassMessageBroadcaster::sendClassMessage (juce::pointer_sized_int message)
{
    if (suppressCount != 0)
    {
        --suppressCount;
        return;
    }

    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->classMessageReceived (this, message);
}
