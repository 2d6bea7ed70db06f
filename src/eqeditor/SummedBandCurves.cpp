#include "eqeditor/SummedBandCurves.h"

#include "eqeditor/GraphSubscriptions.h"

#include <cmath>

BandCurveKey::BandCurveKey (EQSceneBand& b, int width, int height)
{
    const auto& c = b.getCoefficients();
    const bool audible = b.isAudible();
    values = { (double) width, (double) height, c.a1, c.a2, c.b0, c.b1, c.b2, b.getBandSampleRate(),
               b.getEffectiveQ(), b.getMaxGainDb(), (double) graph::targetOf (b), b.isShownInView() ? 1.0 : 0.0,
               audible ? 1.0 : 0.0, audible && b.appliesDynamics (false) ? 1.0 : 0.0, b.isDynamic() ? 1.0 : 0.0,
               b.isLinearPhase() ? (double) b.getTransformer().getFFTSize() : 0.0 };

    for (auto* p : b.getParameters())
        values.push_back (p->getValue());

    if (auto* s = b.getScene())
        values.insert (values.end(), { s->xToFrequency (0.0), s->xToFrequency (1.0), s->dbToY (0.0), s->dbToY (1.0) });
}

//==============================================================================
void SummedBandCurves::forget()
{
    entries.clear();
    axes.clear();
}

void SummedBandCurves::trace (Entry& e)
{
    auto& b = *e.band;
    e.slot = b.isShownInView() && b.isAudible() ? slotOf (graph::targetOf (b), b.isDynamic()) : -1;
    e.rows.clear();
    e.finite = true;

    if (e.slot < 0)
        return;

    e.rows.resize ((size_t) width);

    for (int x = 0; x < width; ++x)
    {
        const double row = (b.getCurveY (graph::columnPosition (x, width), false) - 0.5) * height;
        e.rows[(size_t) x] = row;
        e.finite = e.finite && std::isfinite (row);
    }

    ++numTraces;
}

void SummedBandCurves::add (const Entry& e, double sign)
{
    if (e.slot < 0)
        return;

    auto& slot = slots[(size_t) e.slot];
    slot.count += sign > 0.0 ? 1 : -1;

    for (size_t x = 0; x < e.rows.size(); ++x)
        slot.sum[x] += sign * e.rows[x];
}

void SummedBandCurves::rebuild (EQScene& s, const juce::Array<EQSceneBand*>& members)
{
    for (auto& slot : slots)
    {
        slot.sum.assign ((size_t) width, 0.0);
        slot.count = 0;
    }

    entries.clear();
    entries.resize ((size_t) members.size());

    // In the order the sums were always taken: the last band of the list first.
    for (int i = members.size(); --i >= 0;)
    {
        auto& e = entries[(size_t) i];
        e.band = members.getUnchecked (i);
        e.key = BandCurveKey (*e.band, width, height);
        trace (e);
        add (e, 1.0);
    }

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
            slot.sum.clear();
            slot.count = 0;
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
        width = w;
        height = h;
        axes = std::move (nowAxes);
        rebuild (*s, members);
        return true;
    }

    bool changed = false;

    for (auto& e : entries)
    {
        BandCurveKey key (*e.band, width, height);

        if (key == e.key)
            continue;

        e.key = std::move (key);
        const bool wasFinite = e.finite;
        add (e, -1.0);
        trace (e);

        // Rows that are not finite cannot be taken out of a sum again: every band is
        // traced afresh, so that the sums hold what a fresh trace gives.
        if (! (wasFinite && e.finite))
        {
            rebuild (*s, members);
            return true;
        }

        add (e, 1.0);
        changed = true;
    }

    return changed;
}
