#pragma once

#include "eq/EQScene.h"

#include <chrono>
#include <thread>

namespace testsupport
{
/** For a test that plays a real-time host but feeds its blocks faster than real time:
    waits until the scene's linear-phase stages have no kernel due that a designer may
    design now (the builder looks by itself while blocks run), as the time between
    real-time blocks lets them. False when some are still due after a minute (the
    designers stopped). */
inline bool waitForKernelDesigns (EQScene& scene)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);

    while (scene.hasKernelDesignsDue())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
}
} // namespace testsupport
