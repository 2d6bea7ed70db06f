#include "plugin/AnalyserTaps.h"

namespace
{
struct TapsMaker
{
    juce::CriticalSection lock;
    AnalyserTaps::Maker maker;
};

TapsMaker& tapsMaker()
{
    static TapsMaker instance;
    return instance;
}
} // namespace

void AnalyserTaps::setMaker (Maker maker)
{
    const juce::ScopedLock sl (tapsMaker().lock);
    tapsMaker().maker = std::move (maker);
}

std::unique_ptr<AnalyserTaps> AnalyserTaps::make()
{
    Maker maker;

    {
        const juce::ScopedLock sl (tapsMaker().lock);
        maker = tapsMaker().maker;
    }

    return maker ? maker() : nullptr;
}
