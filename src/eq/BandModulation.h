#pragma once

#include "eq/EQSceneBand.h"

/** How modulation reaches a band of the equaliser: which of its parameters a signal
    moves, what each parameter's menu is offered, and the modulated values its signal
    path reads (audio thread, allocation free).

    A signal moves, while the band is minimum phase: the frequency and the gain of
    every biquad type (the passes, band pass and notch take their Q from the gain);
    the width but for shelves, which keep their slope; the gain-Q interaction and the
    boost ratio of a peak band; the gain alone of the gain type; the cut-off of the
    Butterworth passes; the dynamics' threshold, attack, release, ratio and range on
    every type. The filters follow a signal piece by piece (a design per 32 frames),
    the dynamics once per block. Nothing moves a linear-phase band (its kernels are
    built off the audio thread), nor switches and choices: their menus offer the
    host-automation slots alone, a slot setting the value itself. */
namespace bandmodulation
{
/** The sum of the wired per-sample connections of a parameter at frame i, each source
    value times its depth, in the parameter's stored units. A muted source or an empty
    buffer adds nothing; a buffer shorter than the block holds its last value. */
double offset (Parameter& p, int frame) noexcept;

/** The parameter's value at a frame, moved by its wired modulation in units of half
    its range for a range around zero and of its whole range otherwise, held to the
    range. */
double value (Parameter& p, int frame) noexcept;

/** Whether a signal moves the parameter of the band as the band is now. */
bool actsOn (EQSceneBand& band, const Parameter& parameter);

/** Hands the graph to the band's parameters: those a signal moves get all of it, the
    others the host-automation slots alone. Again whenever the type or phase changes. */
void offer (EQSceneBand& band, const ModulationInfo& graph);

/** The parameter is offered the graph's connection list and host-automation slots
    alone. */
void offerHostSlotsOnly (Parameter& parameter, const ModulationInfo& graph);
} // namespace bandmodulation
