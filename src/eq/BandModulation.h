#pragma once

#include "eq/EQSceneBand.h"

/** How modulation reaches an equaliser band: which parameters a signal moves, what
    each parameter's menu offers, and the modulated values the signal path reads (audio
    thread, no allocation). Only a minimum-phase band moves (linear-phase kernels are
    built off the audio thread): its filters per 32 frames, its dynamics per block.
    Switches and choices are offered the host-automation slots alone. */
namespace bandmodulation
{
/** The sum of the parameter's wired per-sample connections at a frame (value times
    depth, in stored units); a buffer shorter than the block holds its last value. */
double offset (Parameter& p, int frame) noexcept;

/** The modulated value at a frame, held to the range; the modulation is in units of
    half the range for a range around zero, else of the whole range. */
double value (Parameter& p, int frame) noexcept;

/** Whether a signal moves the parameter of the band as the band is now. */
bool actsOn (EQSceneBand& band, const Parameter& parameter);

/** Why a signal does not move the parameter of the band as the band is now (linear
    phase, or a type that does not use it); empty when it does. */
juce::String whyNotActing (EQSceneBand& band, const Parameter& parameter);

/** Hands the graph to the band's parameters: those a signal moves get all of it, the
    others the host slots alone and the reason (which their connections' rows show).
    Called again whenever the type or phase changes. */
void offer (EQSceneBand& band, const ModulationInfo& graph);

/** The parameter is offered the host-automation slots alone. */
void offerHostSlotsOnly (Parameter& parameter, const ModulationInfo& graph);
} // namespace bandmodulation
