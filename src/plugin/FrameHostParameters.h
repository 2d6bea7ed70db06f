#pragma once

#include "core/AnyThreadBroadcaster.h"
#include "params/HostModulationSource.h"
#include "plugin/VexoFrame.h"

/** The processor frame as the host-automation slots see it. A slot bound or freed
    tells the host, from the message thread, that parameter info changed, so that it
    reads the entries' names, steps and defaults again. */
class FrameHostParameters : public HostParameterOwner,
                            private AnyThreadUpdater
{
public:
    explicit FrameHostParameters (VexoFrame& f) : frame (f) {}
    ~FrameHostParameters() override { cancelPendingUpdate(); }

    ParameterList& getHostParameterList() override { return frame.getHostParameters(); }
    void notifyHostOfValue (int index, float value) override { frame.notifyHostParameterChanged (index, value); }

    void hostEntryRebound (int index) override
    {
        frame.hostEntryRebound (index);

        // Posted: a restore that binds many slots tells the host once, and from the
        // message thread even when it ran on a host thread.
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        frame.updateHostDisplay (juce::AudioProcessorListener::ChangeDetails{}.withParameterInfoChanged (true));
    }

    VexoFrame& frame;
};
