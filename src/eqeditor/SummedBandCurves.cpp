#include "eqeditor/SummedBandCurves.h"

#include "eqeditor/GraphSubscriptions.h"

#include <cmath>
#include <unordered_map>
#include <utility>

BandCurveKey::BandCurveKey (EQSceneBand& b, int width, int height)
{
    const auto& c = b.getCoefficients();
    const bool audible = b.isAudible();

    // In linear phase the kernel response drawn, which follows the values at its designer's
    // pace (asked for here, designed off the message thread): a newer design is drawn again.
    const double kernelDesigns = b.getKernelResponse() != nullptr ? (double) b.getKernelResponsesDesigned() : 0.0;

    values = { (double) width, (double) height, c.a1, c.a2, c.b0, c.b1, c.b2, b.getBandSampleRate(),
               b.getEffectiveQ(), b.getMaxGainDb(), (double) graph::targetOf (b), b.isShownInView() ? 1.0 : 0.0,
               audible ? 1.0 : 0.0, audible && b.appliesDynamics (false) ? 1.0 : 0.0, b.isDynamic() ? 1.0 : 0.0,
               b.isLinearPhase() ? (double) b.getLinearPhaseOrder() : 0.0, kernelDesigns };

    for (auto* p : b.getParameters())
        values.push_back (p->getValue());

    if (auto* s = b.getScene())
        values.insert (values.end(), { s->xToFrequency (0.0), s->xToFrequency (1.0), s->dbToY (0.0), s->dbToY (1.0) });
}

//==============================================================================
const std::vector<double>& BandTraces::get (EQSceneBand& band, const BandCurveKey& key, int width)
{
    auto found = entries.find (&band);

    // A band deleted and another made where it lay is not the one traced.
    if (found != entries.end() && found->second.band.get() != &band)
    {
        entries.erase (found);
        found = entries.end();
    }

    if (found != entries.end() && found->second.key == key && (int) found->second.rows.size() == width)
        return found->second.rows;

    if (found == entries.end())
    {
        dropDeletedBands();
        found = entries.emplace (&band, Entry { &band, {}, {} }).first;
    }

    auto& e = found->second;
    e.key = key;
    e.rows.resize ((size_t) juce::jmax (0, width));
    band.getCurveYs (graph::columnPositions (width).data(), e.rows.data(), width, false);

    ++numTraces;
    return e.rows;
}

void BandTraces::dropDeletedBands()
{
    if (entries.size() < 2 * liveAfterDrop + 64)
        return;

    for (auto it = entries.begin(); it != entries.end();)
        it = it->second.band.get() == nullptr ? entries.erase (it) : std::next (it);

    liveAfterDrop = entries.size();
}

//==============================================================================
void SummedBandCurves::forget()
{
    entries.clear();
    axes.clear();
}

std::int64_t SummedBandCurves::toFixed (double row)
{
    constexpr double unitsPerPixel = 65536.0, limit = 1.0e6;

    if (std::isnan (row))
        return 0;

    return (std::int64_t) std::llround (juce::jlimit (-limit, limit, row) * unitsPerPixel);
}

void SummedBandCurves::trace (Entry& e)
{
    auto& b = *e.band;
    e.slot = b.isShownInView() && b.isAudible() ? slotOf (graph::targetOf (b), b.isDynamic()) : -1;
    e.rows.clear();

    if (e.slot < 0)
        return;

    const auto& rows = traces->get (b, e.key, width);
    e.rows.resize ((size_t) width);

    for (int x = 0; x < width; ++x)
        e.rows[(size_t) x] = toFixed ((rows[(size_t) x] - 0.5) * height);

    ++numTraces;
}

void SummedBandCurves::add (const Entry& e, int sign)
{
    if (e.slot < 0)
        return;

    auto& slot = slots[(size_t) e.slot];
    slot.count += sign;
    slot.stale = true;

    for (size_t x = 0; x < e.rows.size(); ++x)
        slot.fixed[x] += sign * e.rows[x];
}

void SummedBandCurves::publishSums()
{
    for (auto& slot : slots)
    {
        if (! std::exchange (slot.stale, false))
            continue;

        slot.sum.resize (slot.fixed.size());

        for (size_t x = 0; x < slot.fixed.size(); ++x)
            slot.sum[x] = (double) slot.fixed[x] / 65536.0;
    }
}

void SummedBandCurves::rebuild (EQScene& s, const juce::Array<EQSceneBand*>& members, bool keepRows)
{
    for (auto& slot : slots)
    {
        slot.fixed.assign ((size_t) width, 0);
        slot.sum.assign ((size_t) width, 0.0);
        slot.count = 0;
        slot.stale = false;
    }

    // A band that stays, at the same axes and size, keeps its rows while its key holds
    // (a change of the band list retraces only the bands that came or changed).
    std::unordered_map<EQSceneBand*, Entry> before;

    if (keepRows)
        for (auto& e : entries)
            before.emplace (e.band, std::move (e));

    entries.clear();
    entries.resize ((size_t) members.size());

    for (int i = members.size(); --i >= 0;)
    {
        auto& e = entries[(size_t) i];
        auto* band = members.getUnchecked (i);
        BandCurveKey key (*band, width, height);

        if (const auto kept = before.find (band); kept != before.end() && kept->second.key == key)
        {
            e = std::move (kept->second);
            before.erase (kept);
        }
        else
        {
            e.band = band;
            e.key = std::move (key);
            trace (e);
        }

        add (e, 1);
    }

    publishSums();
    scene = &s;
}

bool SummedBandCurves::update (EQScene* s, int w, int h)
{
    if (s == nullptr || w <= 0 || h <= 0)
    {
        const bool had = ! entries.empty() || ! axes.empty();
        forget();
        width = height = 0;

        for (auto& slot : slots)
        {
            slot.fixed.clear();
            slot.sum.clear();
            slot.count = 0;
            slot.stale = false;
        }

        return had;
    }

    // The scene's axes: where each column lies in frequency and how dB map to rows.
    std::vector<double> nowAxes { (double) w, (double) h, s->xToFrequency (0.0), s->xToFrequency (1.0), s->dbToY (0.0),
                                  s->dbToY (1.0) };
    juce::Array<EQSceneBand*> members;

    for (auto* b : s->getBandList().getTypedMembers())
        members.add (b);

    bool sameBands = scene.get() == s && nowAxes == axes && (int) entries.size() == members.size();

    for (int i = 0; sameBands && i < members.size(); ++i)
        sameBands = entries[(size_t) i].band == members.getUnchecked (i);

    if (! sameBands)
    {
        const bool keepRows = scene.get() == s && nowAxes == axes;
        width = w;
        height = h;
        axes = std::move (nowAxes);
        rebuild (*s, members, keepRows);
        return true;
    }

    bool changed = false;

    for (auto& e : entries)
    {
        BandCurveKey key (*e.band, width, height);

        if (key == e.key)
            continue;

        e.key = std::move (key);
        add (e, -1);
        trace (e);
        add (e, 1);
        changed = true;
    }

    publishSums();
    return changed;
}
