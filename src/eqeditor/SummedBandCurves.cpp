#include "eqeditor/SummedBandCurves.h"

#include "eq/DrawnResponseDesigner.h"
#include "eqeditor/GraphSubscriptions.h"

#include <atomic>
#include <cmath>
#include <memory>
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
namespace
{
std::atomic<int> tracesInFlight { 0 };

/** Counts a trace from its queueing until its rows are taken or dropped: held by the job
    and then by the message that hands the rows over. */
struct TraceInFlight
{
    TraceInFlight() { tracesInFlight.fetch_add (1); }
    ~TraceInFlight() { tracesInFlight.fetch_sub (1); }
    JUCE_DECLARE_NON_COPYABLE (TraceInFlight)
};
} // namespace

BandTraces::~BandTraces() = default;

BandTraces::Source::Source (const EQSceneBand::CurveSnapshot& in)
    : response (in.response), axes (in.axes), rate (in.rate), offsetDb (in.offsetDb), crossfaded (in.crossfaded)
{
}

bool BandTraces::Source::isOf (const EQSceneBand::CurveSnapshot& in) const
{
    const auto traced = response.lock();
    return traced != nullptr && traced == in.response && rate == in.rate && offsetDb == in.offsetDb
           && crossfaded == in.crossfaded && axes.lowHz == in.axes.lowHz && axes.highHz == in.axes.highHz
           && axes.zeroDbY == in.axes.zeroDbY && axes.yPerDb == in.axes.yPerDb;
}

int BandTraces::getTracesInFlight() noexcept
{
    return tracesInFlight.load();
}

juce::uint32 BandTraces::getSerial (EQSceneBand& band) const
{
    const auto found = entries.find (&band);
    return found != entries.end() && found->second.band.get() == &band ? found->second.serial : 0;
}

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
        found = entries.emplace (&band, Entry()).first;
        found->second.band = &band;
    }

    auto& e = found->second;

    // A band drawn at this width already keeps its rows until the new ones are traced
    // elsewhere.
    const auto snapshot = band.getCurveSnapshot (false);

    if ((int) e.rows.size() == width && width > 0 && traceElsewhere (band, e, key, width, snapshot))
        return e.rows;

    e.key = key;
    e.source = snapshot.response != nullptr ? Source (snapshot) : Source();
    e.askedOn = 0;
    e.traced = ++e.ordered;
    ++e.serial;
    e.rows.resize ((size_t) juce::jmax (0, width));
    band.getCurveYsFrom (snapshot, graph::columnPositions (width).data(), e.rows.data(), width);

    ++numTraces;
    return e.rows;
}

bool BandTraces::traceElsewhere (EQSceneBand& band, Entry& e, const BandCurveKey& key, int width,
                                 const EQSceneBand::CurveSnapshot& snapshot)
{
    if (! band.isLinearPhase())
        return false;

    const juce::uint32 designer = DrawnResponseDesigner::getLiveNumber();

    if (designer == 0)
        return false;

    if (e.askedOn == designer && e.asked == key)
        return true; // asked already: its rows are on their way

    // Before its first design the band draws its own magnitude, which it alone can answer.
    if (snapshot.response == nullptr)
        return false;

    // The values moved but not what the curve is drawn from (the band's next design is
    // not there yet): the rows there, or those on their way, are the ones.
    if (e.source.isOf (snapshot) && (e.askedOn == 0 || e.traced == e.ordered))
    {
        e.key = key;
        return true;
    }

    if (e.askedOn == designer && e.askedSource.isOf (snapshot))
    {
        e.asked = key;
        return true;
    }

    const auto order = e.ordered + 1;
    Source source (snapshot);
    auto inFlight = std::make_shared<TraceInFlight>();
    const auto queuedOn = DrawnResponseDesigner::submit (&e, [snapshot, width, key, order, inFlight, source,
                                                               traces = juce::WeakReference<BandTraces> (this),
                                                               weakBand = juce::WeakReference<EQSceneBand> (&band), identity = &band]
    {
        std::vector<double> rows ((size_t) width);
        snapshot.trace (graph::columnPositions (width).data(), rows.data(), width);

        juce::MessageManager::callAsync ([traces, weakBand, identity, order, key, inFlight, source, rows = std::move (rows)]() mutable
        {
            if (auto* t = traces.get(); t != nullptr && weakBand.get() == identity)
                t->take (identity, order, key, source, std::move (rows));
        });
    });

    if (queuedOn == 0)
        return false;

    e.ordered = order;
    e.asked = key;
    e.askedSource = std::move (source);
    e.askedOn = queuedOn;
    return true;
}

void BandTraces::take (EQSceneBand* band, juce::uint32 order, const BandCurveKey& key, const Source& source,
                       std::vector<double> rows)
{
    const auto found = entries.find (band);

    if (found == entries.end() || found->second.band.get() != band)
        return;

    auto& e = found->second;

    // Rows of a later trace (or of another width) are there already.
    if ((juce::int32) (order - e.traced) <= 0 || rows.size() != e.rows.size())
        return;

    e.key = key;
    e.source = source;
    e.rows = std::move (rows);
    e.traced = order;
    ++e.serial;
    ++numTaken;
    // A listener told may leave (a view deleted by what it does): those left are told.
    const auto told = listeners;

    for (auto* l : told)
        if (std::find (listeners.begin(), listeners.end(), l) != listeners.end())
            l->bandTraced (*band);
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
    e.serial = traces->getSerial (b);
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

        if (const auto kept = before.find (band);
            kept != before.end() && kept->second.key == key && kept->second.serial == traces->getSerial (*band))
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

        // Rows traced elsewhere since are taken even where the key held.
        if (key == e.key && (e.slot < 0 || e.serial == traces->getSerial (*e.band)))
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
