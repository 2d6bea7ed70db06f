#include "eq/EQSceneBand.h"
#include "core/ProcessWide.h"
#include "dsp/LinearPhaseKernel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <mutex>
#include <vector>

#include <ctime>

namespace
{
/** The time the drawn kernel responses of every band may take (see getKernelResponse):
    a credit of the designing thread's CPU time that grows by a fifth of the time that
    passes, up to a tenth of a second, and that each design spends. A design starts
    while some is left. */
class DrawnDesignBudget
{
public:
    /** Milliseconds until a design may start (0: now). */
    double waitAt (double now)
    {
        const std::lock_guard<std::mutex> guard (lock);
        refill (now);
        return credit > 0.0 ? 0.0 : -credit / share;
    }

    void spend (double now, double cpuMs)
    {
        const std::lock_guard<std::mutex> guard (lock);
        refill (now);
        credit -= cpuMs;
    }

    /** The calling thread's CPU time in milliseconds. */
    static double threadCpuMs() noexcept
    {
        timespec t {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
    }

private:
    void refill (double now)
    {
        credit = juce::jmin (mostMs, credit + (now - at) * share);
        at = juce::jmax (at, now);
    }

    static constexpr double share = 0.2, mostMs = 100.0;
    std::mutex lock;
    double credit = mostMs, at = 0.0;
};

DrawnDesignBudget& drawnDesignBudget()
{
    static auto& budget = makeProcessWide<DrawnDesignBudget>();
    return budget;
}

/** The announcements of bands that drew an older design while the budget had none left,
    each run once its time has come (message thread). One timer for the process, deleted
    at shutdown with the announcements still owed: a wait still running when a band, a
    test or the program ends leaves nothing behind. */
class OwedDrawnDesigns : private juce::Timer,
                         private juce::DeletedAtShutdown
{
public:
    ~OwedDrawnDesigns() override
    {
        stopTimer();
        clearSingletonInstance();
    }

    void add (double inMs, std::function<void()> announce)
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        owed.push_back ({ now + inMs, std::move (announce) });
        schedule (now);
    }

    JUCE_DECLARE_SINGLETON (OwedDrawnDesigns, false)

private:
    void timerCallback() override
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::function<void()>> due;

        for (auto it = owed.begin(); it != owed.end();)
        {
            if (it->at <= now)
            {
                due.push_back (std::move (it->announce));
                it = owed.erase (it);
            }
            else
            {
                ++it;
            }
        }

        schedule (now);

        for (auto& announce : due)
            announce();
    }

    void schedule (double now)
    {
        if (owed.empty())
        {
            stopTimer();
            return;
        }

        const auto first = std::min_element (owed.begin(), owed.end(), [] (const Owed& a, const Owed& b) { return a.at < b.at; });
        startTimer (juce::jmax (1, (int) std::ceil (first->at - now)));
    }

    struct Owed
    {
        double at;
        std::function<void()> announce;
    };

    std::vector<Owed> owed;
};

JUCE_IMPLEMENT_SINGLETON (OwedDrawnDesigns)
} // namespace

//==============================================================================
int EQSceneBand::sectionsFrom (const Design& design, BiquadCoefficients* out) noexcept
{
    const int t = getTypeNow();

    if (t >= BandTypeParameter::highPass18 && t <= BandTypeParameter::lowPass6)
        return SmoothedButterworth::designFor (t == BandTypeParameter::lowPass6 ? SmoothedButterworth::Kind::lowPass
                                                                                : SmoothedButterworth::Kind::highPass,
                                               sampleRate.load(), t == BandTypeParameter::highPass18 ? 3 : 1,
                                               frequency.getFrequency(), out);

    out[0] = design.section;
    return 1;
}

BandResponse EQSceneBand::responseFrom (const Design& design) noexcept
{
    BandResponse r;
    r.channel = getChannelTarget();
    BiquadCoefficients sections[3];
    r.numSections = juce::jmin (BandResponse::maxSections, sectionsFrom (design, sections));
    std::copy (sections, sections + r.numSections, r.sections);
    return r;
}

BandResponse EQSceneBand::getResponseNow() noexcept
{
    return responseFrom (computeDesign());
}

BandResponse EQSceneBand::getResponseInBlock() noexcept
{
    return responseFrom (computeDesign (blockDesign));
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
        const double rate = sampleRate.load();
        std::complex<double> h (1.0, 0.0);

        for (int i = 0; i < count; ++i)
            h *= sections[i].responseAt (hz / rate);

        return std::abs (h);
    }

    return BiquadPeakEQCoeffs::getMagnitudeAt (hz);
}

int EQSceneBand::getLinearPhaseOrder()
{
    auto* s = scene.get();
    return s != nullptr ? s->getBandTransformerOrder() : 13;
}

std::shared_ptr<const KernelResponse> EQSceneBand::getKernelResponse (bool withinBudget)
{
    auto* s = scene.get();

    if (! isLinearPhase() || s == nullptr)
        return {};

    const juce::uint32 designs = designChanges.load();
    const double rate = sampleRate.load();
    const int fftOrder = s->getBandTransformerOrder();
    const double now = juce::Time::getMillisecondCounterHiRes();
    juce::uint32 serial = 0;

    {
        const std::lock_guard<std::mutex> guard (appliedLock);

        if (applied.response != nullptr && applied.rate == rate && applied.order == fftOrder)
        {
            if (applied.designs == designs)
                return applied.response;

            // Values changed since (a host automating them, a drag): designed again within
            // the budget, the design before drawn meanwhile.
            if (const double wait = withinBudget ? drawnDesignBudget().waitAt (now) : 0.0; wait > 0.0)
            {
                oweDrawnDesign (wait);
                return applied.response;
            }
        }

        serial = applied.serial + 1;
    }

    // The band alone, as the kernels sample it (10 Hz at the least).
    const double cpuBefore = DrawnDesignBudget::threadCpuMs();
    auto response = KernelDesigner::designResponse (fftOrder, [this, rate] (double f)
    {
        return getMagnitudeAt (juce::jmax (f * rate, 10.0));
    });

    drawnDesignBudget().spend (juce::Time::getMillisecondCounterHiRes(), DrawnDesignBudget::threadCpuMs() - cpuBefore);

    const std::lock_guard<std::mutex> guard (appliedLock);
    applied = { response, designs, rate, fftOrder, serial };
    return response;
}

juce::uint32 EQSceneBand::getKernelResponsesDesigned()
{
    const std::lock_guard<std::mutex> guard (appliedLock);
    return applied.serial;
}

void EQSceneBand::oweDrawnDesign (double inMs)
{
    // Only where the views draw: a call on another thread just draws what is there.
    if (drawnDesignOwed || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    drawnDesignOwed = true;
    OwedDrawnDesigns::getInstance()->add (inMs, [band = juce::WeakReference<EQSceneBand> (this)]
    {
        if (auto* b = band.get())
        {
            b->drawnDesignOwed = false;
            b->sendChangeMessage();

            if (auto* s = b->scene.get())
                s->bandCurveChanged();
        }
    });
}

double EQSceneBand::getAppliedMagnitudeAt (double hz)
{
    if (const auto response = getKernelResponse())
        return response->magnitudeAt (hz / sampleRate.load());

    return getMagnitudeAt (hz);
}

bool EQSceneBand::isResolvedByTransformerSize()
{
    // The answer for the values as they stand, whatever the drawing's pace.
    const auto response = getKernelResponse (false);
    auto* s = scene.get();

    if (response == nullptr || s == nullptr)
        return true;

    const double rate = sampleRate.load();
    const auto departs = [&] (double hz)
    {
        const auto floored = [] (double magnitude) { return juce::jmax (juce::Decibels::gainToDecibels (magnitude, -200.0), resolutionFloorDb); };
        return std::abs (floored (response->magnitudeAt (hz / rate)) - floored (getMagnitudeAt (hz))) > resolutionToleranceDb;
    };

    if (departs (frequency.getFrequency()))
        return false;

    // The graph's frequencies, a few points per pixel column of a wide graph.
    constexpr int points = 1024;
    const double low = s->getMinFrequency(), high = juce::jmin (s->getNyquistFrequency(), 0.5 * rate);

    for (int i = 0; i < points; ++i)
        if (departs (low * std::pow (high / low, i / (points - 1.0))))
            return false;

    return true;
}

double EQSceneBand::getCurveY (double x, bool withDynamics)
{
    double y = 0.5;
    getCurveYs (&x, &y, 1, withDynamics);
    return y;
}

void EQSceneBand::getCurveYs (const double* xs, double* ys, int n, bool withDynamics)
{
    const auto response = getKernelResponse();

    for (int i = 0; i < n; ++i)
        ys[i] = curveYWith (response.get(), xs[i], withDynamics);
}

double EQSceneBand::curveYWith (const KernelResponse* response, double x, bool withDynamics)
{
    auto* s = scene.get();

    if (s == nullptr)
        return 0.5;

    const double hz = s->xToFrequency (x);
    double db = gainToDecibels (response != nullptr ? response->magnitudeAt (hz / sampleRate.load()) : getMagnitudeAt (hz));

    // Without the dynamics' crossfade the band is its filter alone: "range" is a gain
    // of that crossfade and never reaches a static, gainless or inaudible band.
    if (! (isAudible() && appliesDynamics (false)))
        return s->dbToY (db);

    if (withDynamics)
    {
        const float g = (float) getDynamicGain();
        db *= ratio.getValue() > 0.0 ? g : 1.0f - g;
    }

    return s->dbToY (db + range.getValue());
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
