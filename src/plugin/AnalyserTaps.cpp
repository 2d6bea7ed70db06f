#include "plugin/AnalyserTaps.h"

#include "core/MakerHook.h"

namespace
{
SharedMaker<AnalyserTaps>& tapsMaker()
{
    static SharedMaker<AnalyserTaps> maker;
    return maker;
}
} // namespace

void AnalyserTaps::setMaker (Maker maker)
{
    tapsMaker().set (std::move (maker));
}

std::unique_ptr<AnalyserTaps> AnalyserTaps::make()
{
    return tapsMaker().make();
}
