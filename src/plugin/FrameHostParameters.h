#pragma once

#include "params/HostModulationSource.h"
#include "plugin/VexoFrame.h"

/** The processor frame as the host-automation slots see it. */
class FrameHostParameters : public HostParameterOwner
{
public:
    explicit FrameHostParameters (VexoFrame& f) : frame (f) {}

    ParameterList& getHostParameterList() override { return frame.getHostParameters(); }
    void notifyHostOfValue (int index, float value) override { frame.notifyHostParameterChanged (index, value); }
    void hostEntryRebound (int index) override { frame.hostEntryRebound (index); }

private:
    VexoFrame& frame;
};
