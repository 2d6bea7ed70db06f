/*
 * Both functions reach the same hook, so make calls the maker that setMaker installed last.
 */
#include "plugin/AnalyserTaps.h"

#include "core/MakerHook.h"

void AnalyserTaps::setMaker (Maker maker)
{
    installedHook<AnalyserTaps, SharedMaker<AnalyserTaps>>().set (std::move (maker));
}

std::unique_ptr<AnalyserTaps> AnalyserTaps::make()
{
    return installedHook<AnalyserTaps, SharedMaker<AnalyserTaps>>().call();
}
