#include "eq/EQSceneBand.h"
#include "dsp/LinearPhaseKernel.h"
#include "eq/DrawnResponseDesigner.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <mutex>

namespace
{
std::atomic<juce::int64> drawnDesignsOnMessageThread { 0 };

/** The linear magnitude of sections in series at a share of the rate. */
double sectionsMagnitude (const BiquadCoefficients* sections, int count, double normalisedFrequency)
{
    std::complex<double> h (1.0, 0.0);

    for (int i = 0; i < count; ++i)
        h *= sections[i].responseAt (normalisedFrequency);

    return std::abs (h);
}

/** What a drawn kernel response is designed from: the band's values as they stood on
    the thread that asked, so that the design reads nothing of the band itself. */
struct DrawnDesignInputs
{
    BandResponse response;
    bool pass = false; // a Butterworth pass (the types 8 to 10): its sections' product
    double rate = 0.0, centre = 0.0, low = 0.0, high = 0.0;
    int order = 0;
    juce::uint32 designs = 0;

    /** As EQSceneBand::getMagnitudeAt gives it for those values. */
    double magnitudeAt (double hz) const
    {
        const double f = hz / rate;
        return pass ? sectionsMagnitude (response.sections, response.numSections, f)
                    : BiquadPeakEQCoeffs::magnitudeOf (response.sections[0], f);
    }
};
} // namespace

//==============================================================================
int EQSceneBand::sectionsFrom (const Design& design, BiquadCoefficients* out, double fs) noexcept
{
    const int t = getTypeNow();

    if (t >= BandTypeParameter::highPass18 && t <= BandTypeParameter::lowPass6)
        return SmoothedButterworth::designFor (t == BandTypeParameter::lowPass6 ? SmoothedButterworth::Kind::lowPass
                                                                                : SmoothedButterworth::Kind::highPass,
                                               fs, t == BandTypeParameter::highPass18 ? 3 : 1,
                                               frequency.getFrequency(), out);

    out[0] = design.section;
    return 1;
}

BandResponse EQSceneBand::responseFrom (const Design& design, double fs) noexcept
{
    BandResponse r;
    r.channel = getChannelTarget();
    BiquadCoefficients sections[3];
    r.numSections = juce::jmin (BandResponse::maxSections, sectionsFrom (design, sections, fs));
    std::copy (sections, sections + r.numSections, r.sections);
    return r;
}

BandResponse EQSceneBand::getResponseNow() noexcept
{
    return responseFrom (computeDesign(), sampleRate.load());
}

BandResponse EQSceneBand::getResponseInBlock() noexcept
{
    // At the rate the band runs at: a rate the blocks took is heard in the block.
    const double fs = runRate.load();
    return responseFrom (computeDesignAt (fs, blockDesign), fs);
}

double EQSceneBand::getEffectiveQ()
{
    double q = EQBand::getEffectiveQ();
    const int t = getTypeNow();

    if (t >= BandTypeParameter::bandPass)
    {
        const double maxGain = getMaxGainDb();
        q = std::pow (100.0, maxGain != 0.0 ? getGainDb() / maxGain : 0.0);
    }

    if (auto* s = scene.get())
        q *= std::pow (0.1, s->getScaleQ());

    if (t == BandTypeParameter::peak)
        q = getGainDb() > 0.0 ? q * boostRatio.getQ() : q / boostRatio.getQ();

    return q;
}

EQSceneBand::GainRole EQSceneBand::gainRoleOf (int t)
{
    if (t >= BandTypeParameter::highPass18)
        return GainRole::none;

    if (t >= BandTypeParameter::bandPass && t != BandTypeParameter::gain)
        return GainRole::q;

    return GainRole::level;
}

double EQSceneBand::getQForGainValue (double value)
{
    // As the band shows it: the gain's share of its range sets the Q, after the scene's Q scale.
    double q = std::pow (100.0, value);

    if (auto* s = scene.get())
        q *= std::pow (0.1, s->getScaleQ());

    return q;
}

double EQSceneBand::gainForQ (double q)
{
    if (! (q > 0.0) || ! std::isfinite (q))
        return -1.0;

    return juce::jlimit (-1.0, 1.0, std::log (q) / std::log (100.0));
}

double EQSceneBand::getMaxGainDb()
{
    if (auto* s = scene.get())
        return s->getRange();

    return 15.0;
}

double EQSceneBand::getMinFrequency()
{
    const double f = sceneMinFrequency.load();
    return f > 0.0 ? f : EQBand::getMinFrequency();
}

double EQSceneBand::getMaxFrequency()
{
    const double f = sceneMaxFrequency.load();
    return f > 0.0 ? f : EQBand::getMaxFrequency();
}

double EQSceneBand::getMagnitudeAt (double hz)
{
    if (getTypeNow() >= BandTypeParameter::highPass18)
    {
        BiquadCoefficients sections[3];
        const int count = sectionsNow (sections);
        return sectionsMagnitude (sections, count, hz / sampleRate.load());
    }

    return BiquadPeakEQCoeffs::getMagnitudeAt (hz);
}

int EQSceneBand::getLinearPhaseOrder()
{
    auto* s = scene.get();
    return s != nullptr ? s->getBandTransformerOrder() : 13;
}

namespace
{
/** The drawn kernel response of inputs and whether it renders them (see
    EQSceneBand::isResolvedByTransformerSize). Any thread; allocates. */
EQSceneBand::AppliedResponse designDrawn (const DrawnDesignInputs& in)
{
    EQSceneBand::AppliedResponse out;

    // The band alone, as the kernels sample it (10 Hz at the least).
    out.response = KernelDesigner::designResponse (in.order, [&in] (double f) { return in.magnitudeAt (juce::jmax (f * in.rate, 10.0)); });
    out.designs = in.designs;
    out.rate = in.rate;
    out.order = in.order;

    const auto departs = [&] (double hz)
    {
        const auto floored = [] (double magnitude)
        { return juce::jmax (juce::Decibels::gainToDecibels (magnitude, -200.0), EQSceneBand::resolutionFloorDb); };
        return std::abs (floored (out.response->magnitudeAt (hz / in.rate)) - floored (in.magnitudeAt (hz)))
               > EQSceneBand::resolutionToleranceDb;
    };

    // At the centre, then at the graph's frequencies, a few points per pixel column of a
    // wide graph.
    constexpr int points = 1024;
    out.resolved = ! departs (in.centre);

    for (int i = 0; out.resolved && i < points; ++i)
        out.resolved = ! departs (in.low * std::pow (in.high / in.low, i / (points - 1.0)));

    return out;
}
} // namespace

std::shared_ptr<const KernelResponse> EQSceneBand::getKernelResponse()
{
    auto* s = scene.get();

    if (! isLinearPhase() || s == nullptr)
        return {};

    DrawnDesignInputs in;
    in.designs = designChanges.load();
    in.rate = sampleRate.load();
    in.order = s->getBandTransformerOrder();
    const juce::uint32 designer = DrawnResponseDesigner::getLiveNumber();
    std::shared_ptr<const KernelResponse> drawn;

    {
        const std::lock_guard<std::mutex> guard (appliedLock);

        // A design for another size or rate is not drawn (the band's own magnitude is,
        // until the new one is there).
        if (applied.response != nullptr && applied.rate == in.rate && applied.order == in.order)
        {
            drawn = applied.response;

            if (applied.designs == in.designs)
                return drawn;
        }

        if (designer != 0 && asked.designer == designer && asked.designs == in.designs && asked.rate == in.rate
            && asked.order == in.order)
            return drawn;
    }

    in.response = getResponseNow();
    in.pass = getTypeNow() >= BandTypeParameter::highPass18;
    in.centre = frequency.getFrequency();
    in.low = s->getMinFrequency();
    in.high = juce::jmin (s->getNyquistFrequency(), 0.5 * in.rate);

    if (designer != 0)
    {
        const auto queuedOn = DrawnResponseDesigner::submit (this, [in, band = juce::WeakReference<EQSceneBand> (this)]
        {
            const auto designed = designDrawn (in);
            juce::MessageManager::callAsync ([band, designed]
            {
                if (auto* b = band.get())
                    b->takeDrawnResponse (designed);
            });
        });

        if (queuedOn != 0)
        {
            const std::lock_guard<std::mutex> guard (appliedLock);
            asked = { in.designs, queuedOn, in.rate, in.order };
            return drawn;
        }
    }

    // No view holds a designer: a question about the band from elsewhere (a test, the
    // model), answered here.
    if (juce::MessageManager::existsAndIsCurrentThread())
        drawnDesignsOnMessageThread.fetch_add (1);

    const auto designed = designDrawn (in);
    const std::lock_guard<std::mutex> guard (appliedLock);
    const auto serial = applied.serial + 1;
    applied = designed;
    applied.serial = serial;
    return designed.response;
}

void EQSceneBand::takeDrawnResponse (const AppliedResponse& designed)
{
    bool resolvedChanged = false;

    {
        const std::lock_guard<std::mutex> guard (appliedLock);

        // One made here since, of newer values, stays.
        if (applied.response != nullptr && applied.rate == designed.rate && applied.order == designed.order
            && (juce::int32) (designed.designs - applied.designs) < 0)
            return;

        resolvedChanged = applied.resolved != designed.resolved;
        const auto serial = applied.serial + 1;
        applied = designed;
        applied.serial = serial;
    }

    auto* s = scene.get();

    if (s == nullptr)
        return;

    if (resolvedChanged && s->isInBandList (*this))
        sendChangeMessage();

    s->bandCurveChanged();
}

juce::uint32 EQSceneBand::getKernelResponsesDesigned()
{
    const std::lock_guard<std::mutex> guard (appliedLock);
    return applied.serial;
}

juce::int64 EQSceneBand::getDrawnDesignsOnMessageThread() noexcept
{
    return drawnDesignsOnMessageThread.load();
}

double EQSceneBand::getAppliedMagnitudeAt (double hz)
{
    if (const auto response = getKernelResponse())
        return response->magnitudeAt (hz / sampleRate.load());

    return getMagnitudeAt (hz);
}

bool EQSceneBand::isResolvedByTransformerSize()
{
    const auto response = getKernelResponse();
    const std::lock_guard<std::mutex> guard (appliedLock);
    return response == nullptr || applied.response != response || applied.resolved;
}

double EQSceneBand::getCurveY (double x, bool withDynamics)
{
    double y = 0.5;
    getCurveYs (&x, &y, 1, withDynamics);
    return y;
}

namespace
{
std::atomic<juce::int64> kernelCurveTracesOnMessageThread { 0 };

/** The curve of a snapshot at xs into ys, the band's magnitude at a frequency given by
    magnitudeAt. */
template <typename Magnitude>
void curveFrom (const EQSceneBand::CurveSnapshot& in, const double* xs, double* ys, int n, Magnitude&& magnitudeAt)
{
    // Without the dynamics' crossfade the band is its filter alone: "range" is a gain of
    // the crossfade and never reaches a static, gainless or inaudible band.
    for (int i = 0; i < n; ++i)
    {
        double db = gainToDecibels (magnitudeAt (in.axes.xToFrequency (xs[i])));

        if (in.crossfaded)
        {
            if (in.withDynamics)
                db *= in.share;

            db += in.offsetDb;
        }

        ys[i] = in.axes.dbToY (db);
    }
}
} // namespace

EQSceneBand::CurveSnapshot EQSceneBand::getCurveSnapshot (bool withDynamics)
{
    CurveSnapshot in;
    in.response = getKernelResponse();
    auto* s = scene.get();

    if (s == nullptr)
        return in;

    in.inScene = true;
    in.axes = s->getGraphAxes();
    in.rate = sampleRate.load();
    in.crossfaded = isAudible() && appliesDynamics (false);
    in.offsetDb = in.crossfaded ? range.getValue() : 0.0;
    in.withDynamics = withDynamics;

    if (in.crossfaded && withDynamics)
    {
        const float g = (float) getDynamicGain();
        in.share = ratio.getValue() > 0.0 ? g : 1.0f - g;
    }

    return in;
}

void EQSceneBand::CurveSnapshot::trace (const double* xs, double* ys, int n) const
{
    if (response == nullptr || ! inScene)
    {
        std::fill (ys, ys + juce::jmax (0, n), 0.5);
        return;
    }

    curveFrom (*this, xs, ys, n, [this] (double hz) { return response->magnitudeAt (hz / rate); });
}

void EQSceneBand::getCurveYs (const double* xs, double* ys, int n, bool withDynamics)
{
    // What stays the same along the columns is read once a trace (a thousand bands over
    // a graph's width are near a million columns).
    getCurveYsFrom (getCurveSnapshot (withDynamics), xs, ys, n);
}

void EQSceneBand::getCurveYsFrom (const CurveSnapshot& in, const double* xs, double* ys, int n)
{
    if (! in.inScene)
    {
        std::fill (ys, ys + juce::jmax (0, n), 0.5);
        return;
    }

    if (in.response != nullptr)
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
            kernelCurveTracesOnMessageThread.fetch_add (1);

        in.trace (xs, ys, n);
        return;
    }

    curveFrom (in, xs, ys, n, [this] (double hz) { return getMagnitudeAt (hz); });
}

juce::int64 EQSceneBand::getKernelCurveTracesOnMessageThread() noexcept
{
    return kernelCurveTracesOnMessageThread.load();
}

int EQSceneBand::getLatency()
{
    const auto* stage = findOwnStage();
    return stage != nullptr ? stage->getLatency() : 0;
}

int EQSceneBand::getOwnStageLatencyAtSceneRate()
{
    auto* s = scene.get();

    if (s == nullptr || ! needsOwnStage())
        return 0;

    return SpectralTransformer::latencyFor (s->getBandTransformerOrder(), s->getBandHostBlockSize());
}

double EQSceneBand::textToValue (Parameter* parameter, const juce::String& text)
{
    auto* s = scene.get();
    const double current = parameter != nullptr ? parameter->getValue() : 0.0;
    const auto role = getGainRole();

    if (role == GainRole::none)
        return current;

    if (role == GainRole::q)
    {
        // The Q as the band shows it, after the scene's Q scale.
        auto typed = text.trim();

        if (typed.startsWithIgnoreCase ("q"))
            typed = typed.substring (1).trim();

        const double q = typed.getDoubleValue();

        if (! typed.containsAnyOf ("0123456789") || ! (q > 0.0) || ! std::isfinite (q))
            return current;

        return gainForQ (q * std::pow (10.0, s != nullptr ? s->getScaleQ() : 0.0));
    }

    const double scale = s != nullptr ? s->getRange() : 0.0;

    if (scale == 0.0)
        return 0.0;

    const auto trimmed = text.trim();

    // A text without a leading number cannot be read: the value stays.
    if (! trimmed.containsAnyOf ("0123456789") || ! (juce::CharacterFunctions::isDigit (trimmed[0])
                                                     || trimmed[0] == '-' || trimmed[0] == '+' || trimmed[0] == '.'))
        return current;

    return trimmed.getDoubleValue() / scale;
}
