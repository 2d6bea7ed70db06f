#pragma once

#include "dsp/StereoBiquad.h"

/** BiquadPeakEQCoeffs::designSection from the sine and the cosine of the angular
    frequency instead of the angle: the same section, bit for bit, for callers that
    design many sections at one frequency (a glide of gain or width alone) and so take
    the sine and cosine once. */
BiquadCoefficients designSectionAtAngle (int sectionType, double a, double sinW, double cosW, double q);
