#pragma once

#include "core/BackgroundBuilder.h"

namespace testsupport
{
/** The passes of the process's builder that a host's running blocks bring (the poller
    of host writes looks every 100 ms while they run), every few milliseconds while it
    lives: what the audio thread queued for the message thread (AudioThreadFifo) is
    told at the next pass. */
class BuilderPasses : private BackgroundBuilder::Client
{
public:
    explicit BuilderPasses (int everyMs = 5) : every (everyMs)
    {
        BackgroundBuilder::join (*this);
        ask();
    }

    ~BuilderPasses() override { BackgroundBuilder::leave (*this); }

private:
    void build() override { askIn (every); }

    const int every;
};
} // namespace testsupport
