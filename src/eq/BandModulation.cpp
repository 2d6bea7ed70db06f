/*
 * Decides which of a band's parameters a modulation signal can move, and computes the moved value
 * per sample. offer() walks the band's parameters and uses actsOn() to give each either the whole
 * modulation graph or host automation alone, along with the reason from whyNotActing(). While
 * processing, value() adds the scaled sum from offset() to the parameter's own value.
 */
#include "eq/BandModulation.h"
#include "params/ModulationList.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace bandmodulation
{
double offset (Parameter& p, int i) noexcept
{
    double sum = 0.0;

    // An index past an output's end reads its last sample: with 64 samples, i = 100 reads
    // data[63]. Connections add up, each weighted by its depth.
    for (const auto& wired : p.getPerSampleConnections().read())
        if (auto* output = wired.readableOutput())
            sum += output->data[juce::jmin (i, output->size - 1)] * (double) (float) wired.connection->getDepth().getValue();

    // One NaN or infinite source drops the whole sum for this sample.
    return std::isfinite (sum) ? sum : 0.0;
}

double value (Parameter& p, int i) noexcept
{
    const double v = p.getValue();

    if (! p.hasPerSampleConnections())
        return v;

    const double lo = p.getMinimum(), hi = p.getMaximum();
    // A range across zero counts half its span: for -24 to 24 the unit is 24, so an offset of 0.5
    // adds 12, and 18 becomes 30, limited to 24.
    const double unit = lo < 0.0 && hi > 0.0 ? (hi - lo) * 0.5 : hi - lo;
    return juce::jlimit (lo, hi, v + offset (p, i) * unit);
}

bool actsOn (EQSceneBand& band, const Parameter& p)
{
    if (band.isLinearPhase())
        return false;

    // The dynamics crossfade the band's input and output, whatever the type.
    auto& detector = band.getCompressor();

    for (auto* dynamics : { (const Parameter*) &detector.threshold, (const Parameter*) &detector.attack,
                            (const Parameter*) &detector.release, (const Parameter*) &band.ratio, (const Parameter*) &band.range })
        if (&p == dynamics)
            return true;

    // The test below relies on the enumeration's order: every type from highPass18 on is treated
    // as a pass.
    const int t = (int) band.type.getValue();

    // The Butterworth passes have a cut-off and nothing else.
    if (t >= BandTypeParameter::highPass18)
        return &p == &band.frequency;

    if (t == BandTypeParameter::gain)
        return &p == &band.gain;

    if (&p == &band.frequency || &p == &band.gain)
        return true;

    if (&p == &band.width)
        return t != BandTypeParameter::lowShelf && t != BandTypeParameter::highShelf;

    return (&p == &band.gainQInteraction || &p == &band.boostRatio) && t == BandTypeParameter::peak;
}

void offerHostSlotsOnly (Parameter& parameter, const ModulationInfo& graph)
{
    // Dropped first, so lists from an earlier offer do not remain.
    parameter.dropSources();
    parameter.setModulationList (graph.getModulationList());

    // A list is judged by its first source alone and added whole; empty lists are skipped.
    for (auto* list : graph.getSourceLists())
        if (auto* first = list->getNumSources() > 0 ? list->getSource (0) : nullptr; first != nullptr && first->isHostAutomationSource())
            parameter.addSourceList (list);

    parameter.modulationInfoChanged();
}

juce::String whyNotActing (EQSceneBand& band, const Parameter& parameter)
{
    if (actsOn (band, parameter))
        return {};

    // Tested before the kind of parameter, so a switch in a linear-phase band gets this reason
    // too.
    if (band.isLinearPhase())
        return "a linear-phase band is not modulated";

    // What a signal can move at all: the design values and the dynamics.
    auto& detector = band.getCompressor();
    const Parameter* moving[] = { &band.frequency, &band.gain, &band.width, &band.gainQInteraction, &band.boostRatio,
                                  &band.ratio, &band.range, &detector.threshold, &detector.attack, &detector.release };

    // Compared by address. A parameter that actsOn() accepts for some type must be listed above,
    // or other types would call it a switch.
    if (std::find (std::begin (moving), std::end (moving), &parameter) == std::end (moving))
        return "a switch or a choice follows host automation only";

    return "not used by this band type";
}

void offer (EQSceneBand& band, const ModulationInfo& graph)
{
    for (auto* p : band.getParameters())
    {
        if (actsOn (band, *p))
            p->setFrom (graph);
        else
            offerHostSlotsOnly (*p, graph);

        // An acting parameter gets an empty text, which replaces a reason set for an earlier type.
        p->setUnfollowedReason (whyNotActing (band, *p));
    }
}
} // namespace bandmodulation
