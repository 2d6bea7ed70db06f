#include "eq/Saturation.h"

#include "dsp/RecursiveState.h"

#include <cmath>
#include <limits>

namespace
{
/** One-pole coefficients are held to (0, 1]: above 1 the follower overshoots, above
    2 it diverges. */
double heldCoefficient (double c) noexcept
{
    return c < 1.0 ? c : 1.0;
}

/** ln of the smallest normal double: below it |t|^1.1 counts as 0. */
constexpr double logSmallestNormal = -708.3964185322641;

inline double lane (StereoFrame f, int index) noexcept { return frame::lane (f, index); }
inline StereoFrame fromLanes (const double v[2]) noexcept { return frame::make (v[1], v[0]); }
} // namespace

Saturation::Coefficients Saturation::Coefficients::forRate (double processingRate) noexcept
{
    const double r = 44100.0 / processingRate;
    Coefficients c;
    c.soft = heldCoefficient (0.1 * r);
    c.a1 = heldCoefficient (0.01 * r);
    c.a2 = heldCoefficient (0.5 * r);
    c.a3 = heldCoefficient (0.001 * r);
    c.dcPole = juce::jlimit (0.0, 1.0, 1.0 - 44.1 / processingRate);

    if (c.dcPole >= 1.0) // rates so high that 44.1 / rate rounds away
        c.dcPole = 1.0 - std::numeric_limits<double>::epsilon();

    return c;
}

//==============================================================================
Saturation::Saturation()
{
    type.setHostName ("saturation type");

    for (auto* name : { "Off", "Soft", "Agressive", "Full" })
        type.addOption (new ParameterOption (name, type.getNumOptions()));

    // The element's list only refers to these; the element forgets them before it goes.
    for (Parameter* p : std::initializer_list<Parameter*> { &threshold, &type, &mix })
        parameters.addParameter (p, p->getName());
}

Saturation::~Saturation()
{
    // The list must let go while the parameters it refers to still exist.
    parameters.resetCount();
}

void Saturation::prepare (double processingRate)
{
    if (! std::isfinite (processingRate) || processingRate <= 0.0)
        return;

    // The shaping state is the audio thread's: a block shaping meanwhile never meets
    // coefficients half written.
    rate.store (processingRate);
    preparations.fetch_add (1);
}

void Saturation::followRate() noexcept
{
    if (const auto taken = preparations.load(); taken != preparationsSeen)
    {
        preparationsSeen = taken;
        coefficients = Coefficients::forRate (rate.load());

        for (auto* s : { s1, s2, s3, s4 })
            s[0] = s[1] = 0.0;
    }
}

Saturation::Shaping Saturation::getShaping() const noexcept
{
    return { Parameter::roundHalfToEven (type.getValue()), mix.getValue() };
}

bool Saturation::shapes() noexcept
{
    return getShaping().shapes();
}

bool Saturation::isIdleButForWiring() noexcept
{
    return ! shapes() && getDry().getValue() == 0.0 && getWet().getValue() == 1.0
        && getActiveOverSampler().getStageCount() == 0;
}

bool Saturation::isIdle() noexcept
{
    if (! isIdleButForWiring())
        return false;

    auto& list = getParameterList();

    for (int i = list.size(); --i >= 0;)
        if (list.getParameterAt (i)->hasPerSampleConnections())
            return false;

    return true;
}

void Saturation::process (SSE2Buffer& pairs, StereoFrame*)
{
    const auto shaping = heldShaping != nullptr ? *heldShaping : getShaping();

    if (! shaping.shapes() || pairs.frames == nullptr)
        return;

    followRate();

    const int shape = shaping.shape;
    const double m = shaping.mix;

    if (shape == full)
        processFull (pairs, m);
    else
        processClipped (pairs, shape == soft ? coefficients.soft : 1.0, std::pow (m, 5.0));

    recoverMemories();
}

void Saturation::recoverMemories() noexcept
{
    double* const memories[] = { s1, s2, s3, s4, dcA.previousInput, dcA.previousOutput, dcB.previousInput,
                                 dcB.previousOutput, dcFull.previousInput, dcFull.previousOutput };

    // The followers feed each other: one that went bad takes the others with it.
    bool finite = true;

    for (const double* m : memories)
        finite = finite && recursivestate::isFinite (m, 2);

    for (double* m : memories)
    {
        if (! finite)
            m[0] = m[1] = 0.0;

        recursivestate::recover (m, 2);
    }
}

void Saturation::processClipped (SSE2Buffer& pairs, double c, double g) noexcept
{
    const double keep = 1.0 - c;
    const double pole = coefficients.dcPole;

    for (int i = 0; i < pairs.size; ++i)
    {
        double out[2];

        for (int k = 0; k < 2; ++k)
        {
            const double x = lane (pairs.frames[i], k);
            const double e = g * dcA.run (k, x * x, pole);
            s1[k] = keep * s1[k] + c * e / (std::abs (e) + 1.0);
            out[k] = dcB.run (k, x + s1[k], pole);
        }

        pairs.frames[i] = fromLanes (out);
    }
}

void Saturation::processFull (SSE2Buffer& pairs, double m) noexcept
{
    const auto& k = coefficients;
    const double amount = m * m;

    for (int i = 0; i < pairs.size; ++i)
    {
        double out[2];

        for (int j = 0; j < 2; ++j)
        {
            const double x = lane (pairs.frames[i], j);
            s1[j] = (1.0 - k.a1) * s1[j] + k.a1 * x;

            const double t = std::tanh (x + 0.5 * s1[j]);
            const double logP = 1.1 * std::log (std::abs (t));
            const double p = logP <= logSmallestNormal ? 0.0 : std::exp (logP);

            s2[j] = (1.0 - k.a2) * s2[j] + k.a2 * p;
            s3[j] = (1.0 - k.a3) * s3[j] + k.a3 * p;
            s4[j] = (1.0 - k.a2) * s4[j] + 10.0 * k.a2 * s3[j] * s2[j];

            // tanh (s4) is never negative: without the blocker it would shift the
            // signal by up to m^2.
            out[j] = x + amount * dcFull.run (j, std::tanh (s4[j]), k.dcPole);
        }

        pairs.frames[i] = fromLanes (out);
    }
}
