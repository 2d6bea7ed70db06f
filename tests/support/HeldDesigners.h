#pragma once

#include "dsp/FFTWorkerPool.h"

namespace testsupport
{
/** While alive, the "fft" workers design no linear-phase kernel and give no room back
    (a design under way ends), as when the designers are late: a test's own calls are
    then the only designs. */
struct HeldDesigners
{
    HeldDesigners() { FFTWorkerPool::holdDesignsForTesting (true); }
    ~HeldDesigners() { FFTWorkerPool::holdDesignsForTesting (false); }

    HeldDesigners (const HeldDesigners&) = delete;
    HeldDesigners& operator= (const HeldDesigners&) = delete;
};
} // namespace testsupport
