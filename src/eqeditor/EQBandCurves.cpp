#include "eqeditor/EQBandCurves.h"

#include "analysis/AnalyzerClient.h"

#include <cmath>
#include <unordered_map>

namespace
{
/** The stroke and antialiasing around the drawn rows of a fill or curve: half the
    widest pen, its mitred joints, and a pixel of blending. */
constexpr int strokeMargin = 5;

std::vector<float> rowsOf (EQSceneBand& b, bool dynamic, int w, int h)
{
    std::vector<double> ys ((size_t) w);
    b.getCurveYs (graph::columnPositions (w).data(), ys.data(), w, dynamic);
    std::vector<float> rows ((size_t) w);

    for (int x = 0; x < w; ++x)
        rows[(size_t) x] = (float) (h * ys[(size_t) x]);

    return rows;
}

/** The fill's outline: the rows, closed along the 0 dB line. */
juce::Path closedPath (const std::vector<float>& rows, int w, int h)
{
    juce::Path path;
    const float mid = (float) (h / 2);
    path.startNewSubPath ((float) w, mid);
    path.lineTo (0.0f, mid);

    for (int x = 0; x < (int) rows.size(); ++x)
        path.lineTo ((float) x, rows[(size_t) x]);

    path.closeSubPath();
    return path;
}

/** The columns a drawing along rows must trace to paint the clip exactly: those of the
    clip and a margin either side (the pen, its joints and the cut ends lie outside). */
juce::Range<int> columnsFor (const juce::Rectangle<int>& clip, int numRows)
{
    return juce::Range<int> (clip.getX() - strokeMargin, clip.getRight() + strokeMargin)
        .getIntersectionWith ({ 0, numRows });
}

/** The fill's outline over some of its columns, closed along the 0 dB line: inside
    those columns but the margin, it paints as the whole outline does. */
juce::Path closedPath (const std::vector<float>& rows, int w, int h, juce::Range<int> columns)
{
    if (columns.getStart() == 0 && columns.getEnd() == (int) rows.size())
        return closedPath (rows, w, h);

    juce::Path path;
    const float mid = (float) (h / 2);
    const float right = columns.getEnd() == (int) rows.size() ? (float) w : (float) (columns.getEnd() - 1);
    path.startNewSubPath (right, mid);
    path.lineTo ((float) columns.getStart(), mid);

    for (int x = columns.getStart(); x < columns.getEnd(); ++x)
        path.lineTo ((float) x, rows[(size_t) x]);

    path.closeSubPath();
    return path;
}

/** Whether the clip reaches what a drawing of rows (closed along mid) covers in the
    columns, grown by the margin. */
bool clipReaches (const juce::Graphics& g, const std::vector<float>& rows, juce::Range<int> columns, float mid)
{
    if (columns.isEmpty())
        return false;

    float top = mid, bottom = mid;

    for (int x = columns.getStart(); x < columns.getEnd(); ++x)
    {
        top = juce::jmin (top, rows[(size_t) x]);
        bottom = juce::jmax (bottom, rows[(size_t) x]);
    }

    return g.clipRegionIntersects (juce::Rectangle<float> ((float) columns.getStart(), top, (float) columns.getLength(), bottom - top)
                                       .expanded ((float) strokeMargin)
                                       .getSmallestIntegerContainer());
}

bool rowsDiffer (const std::vector<float>& a, const std::vector<float>& b, size_t x)
{
    return x < a.size() && x < b.size() && graph::ChangedColumns::differ (a[x], b[x]);
}
} // namespace

float EQBandFills::stackedAlpha (float alpha, int count)
{
    if (count <= 1)
        return alpha;

    const float share = 1.0f - std::pow (1.0f - maximumStackedCover, 1.0f / (float) count);
    return juce::jmin (alpha, share);
}

juce::Path EQBandFills::responsePath (EQSceneBand& b, bool dynamic, int w, int h)
{
    return closedPath (rowsOf (b, dynamic, w, h), w, h);
}

//==============================================================================
EQBandFills::Fill::Fill (EQBandFills& o, EQSceneBand& b)
    : owner (o), identity (&b), band (&b)
{
    b.addChangeListener (this);

    for (auto* p : b.getParameters())
        p->addChangeListener (this);
}

EQBandFills::Fill::~Fill()
{
    if (auto* b = band.get())
    {
        b->removeChangeListener (this);

        for (auto* p : b->getParameters())
            p->removeChangeListener (this);
    }
}

void EQBandFills::Fill::changeListenerCallback (juce::ChangeBroadcaster*)
{
    changed = true;
    owner.changes.trigger();
}

//==============================================================================
EQBandFills::EQBandFills (ListReadInterface* view, EQScenes* s, BandTraces* t)
    : traces (t != nullptr ? t : &ownTraces), bandView (view), scenes (s)
{
    setInterceptsMouseClicks (false, false);
    traces->addListener (this);

    if (view != nullptr)
        view->addChangeListener (this);

    followBandView();
    update (true, false);
}

EQBandFills::~EQBandFills()
{
    if (auto* view = bandView.get())
        view->removeChangeListener (this);

    traces->removeListener (this);
    subscriptions.clear();
    fills.clear();
}

juce::Array<EQSceneBand*> EQBandFills::getBands() const
{
    juce::Array<EQSceneBand*> bands;

    for (const auto& f : fills)
        bands.add (f->band.get());

    return bands;
}

void EQBandFills::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* view = bandView.get();

    if (source == nullptr || (view != nullptr && source == static_cast<juce::ChangeBroadcaster*> (view)))
        followBandView();
    else
        everythingChanged = true;

    changes.trigger();
}

void EQBandFills::followBandView()
{
    // From the bottom: the monitor band, then the view's bands from its last to its first.
    juce::Array<EQSceneBand*> bands;

    if (auto* s = scenes.get())
        if (auto* monitor = s->getScene().getMonitorBand())
            bands.add (monitor);

    if (auto* view = bandView.get())
        for (int i = view->size(); --i >= 0;)
            if (auto* b = dynamic_cast<EQSceneBand*> (view->getItem (i)))
                bands.add (b);

    // A band that stays keeps its fill as it is drawn; a band gone leaves its area to
    // repaint. Kept fills that change their order change what lies on top: all repaints.
    std::unordered_map<EQSceneBand*, std::unique_ptr<Fill>> before;

    for (auto& f : fills)
        if (f->band.get() == f->identity)
            before.emplace (f->identity, std::move (f));
        else
            departed.push_back (std::move (f->shown));

    fills.clear();
    fills.reserve ((size_t) bands.size());
    size_t lastKept = 0;
    bool keptInOrder = true;

    for (auto* b : bands)
    {
        if (auto kept = before.find (b); kept != before.end())
        {
            const auto order = kept->second->order;
            keptInOrder = keptInOrder && order >= lastKept;
            lastKept = order;
            fills.push_back (std::move (kept->second));
            before.erase (kept);
        }
        else
        {
            fills.push_back (std::make_unique<Fill> (*this, *b));
        }
    }

    for (auto& gone : before)
        departed.push_back (std::move (gone.second->shown));

    before.clear();

    for (size_t i = 0; i < fills.size(); ++i)
        fills[i]->order = i;

    if (! keptInOrder)
        known = false;

    subscribeToScenes();
}

void EQBandFills::subscribeToScenes()
{
    std::vector<EQScene*> now;
    const auto include = [&now] (EQScene* scene)
    {
        if (scene != nullptr && std::find (now.begin(), now.end(), scene) == now.end())
            now.push_back (scene);
    };

    if (auto* s = scenes.get())
        include (&s->getScene());

    for (const auto& f : fills)
        if (auto* b = f->band.get())
            include (graph::sceneOf (*b));

    bool same = now.size() == subscribedScenes.size();

    for (size_t i = 0; same && i < now.size(); ++i)
        same = subscribedScenes[i].get() == now[i];

    if (same)
        return;

    subscriptions.clear();
    subscribedScenes.clear();

    for (auto* scene : now)
    {
        subscriptions.addScene (*scene);

        // A solo of one band changes whether the others are heard, and with it their
        // tint; the count of bands sets how faint each is: the band list announces both.
        juce::WeakReference<EQScene> weakScene (scene);
        subscriptions.add (static_cast<juce::ChangeBroadcaster&> (scene->getBandList()),
                           [weakScene] { return weakScene.get() != nullptr; });
        subscribedScenes.push_back (scene);
    }

    if (auto* s = scenes.get())
        subscriptions.addEditSelection (*s);

    everythingChanged = true;
}

void EQBandFills::bandTraced (EQSceneBand& band)
{
    for (auto& f : fills)
        if (f->identity == &band)
        {
            f->changed = true;
            changes.trigger();
        }
}

void EQBandFills::timerCallback()
{
    update (false, true);
}

void EQBandFills::resized()
{
    known = false;
    update (true, false);
}

EQBandFills::Look EQBandFills::lookOf (EQSceneBand& b)
{
    Look look;
    auto* s = graph::sceneOf (b);

    if (s == nullptr)
        return look;

    // Faint for a band not heard, stronger for one heard, half again while highlighted;
    // with many bands each is fainter, so that all the scene's fills stacked cover less
    // than half of what lies under them and the handles stay visible over them.
    const float alpha = stackedAlpha (b.isAudible() && s->isPowerOn() ? 0.15f : 0.05f, s->getBandList().size());
    look.highlighted = b.isHighlighted();
    look.alpha = look.highlighted ? alpha * 1.5f : alpha;
    look.target = graph::targetOf (b);
    look.colour = graph::bandColour (scenes.get(), look.target - 1, graph::instanceOf (b));
    look.dynamic = b.isDynamic();
    return look;
}

EQBandFills::Trace EQBandFills::trace (Fill& f)
{
    Trace t;
    auto* b = f.band.get();
    const int w = getWidth(), h = getHeight();

    if (b == nullptr || ! b->isShownInView() || w <= 0 || h <= 0)
        return t;

    t.look = lookOf (*b);

    // The static rows follow the band's key: a change of another band, or a look of its
    // own, traces nothing again.
    BandCurveKey key (*b, w, h);

    if (key == f.tracedKey && f.tracedSerial == traces->getSerial (*b) && (int) f.shown.staticRows.size() == w)
    {
        t.staticRows = f.shown.staticRows;
    }
    else
    {
        const auto& rows = traces->get (*b, key, w);
        t.staticRows.resize ((size_t) w);

        for (int x = 0; x < w; ++x)
            t.staticRows[(size_t) x] = (float) (h * rows[(size_t) x]);

        f.tracedKey = std::move (key);
        f.tracedSerial = traces->getSerial (*b);
    }

    if (t.look.dynamic)
        t.dynamicRows = rowsOf (*b, true, w, h);

    return t;
}

void EQBandFills::includeChanges (graph::ChangedColumns& changed, const Trace& before, const Trace& now) const
{
    const float mid = (float) (getHeight() / 2);
    const bool whole = before.look != now.look || before.staticRows.size() != now.staticRows.size()
                       || before.dynamicRows.size() != now.dynamicRows.size();
    const int w = (int) juce::jmax (before.staticRows.size(), now.staticRows.size());

    // A column whose rows moved changes, through the edges that join them, in the
    // columns either side too. With the look kept, the fill's tint or hatch (anchored
    // at the layer's origin) is the same wherever it lies, so a column changes only
    // between its old and its new rows; the first and last columns' closing edges run
    // to the 0 dB line. A new look changes everything between the 0 dB line and the rows.
    const auto includeColumn = [&] (int x)
    {
        for (const auto* t : { &before, &now })
            for (const auto* rows : { &t->staticRows, &t->dynamicRows })
                if (x >= 0 && x < (int) rows->size())
                {
                    if (whole || x == 0 || x == (int) rows->size() - 1)
                        changed.include (x, mid, mid);

                    changed.includeLine (x, *rows);
                }
    };

    graph::forColumnsAroundChanges (w, [&] (int x)
                                    { return whole || rowsDiffer (before.staticRows, now.staticRows, (size_t) x)
                                             || rowsDiffer (before.dynamicRows, now.dynamicRows, (size_t) x); },
                                    includeColumn);
}

void EQBandFills::update (bool everything, bool dynamicOnly)
{
    graph::ChangedColumns changed (getWidth());
    const bool whole = ! std::exchange (known, true);
    bool anyDynamic = false;

    for (const auto& gone : departed)
        includeChanges (changed, gone, {});

    departed.clear();

    for (auto& f : fills)
    {
        if (everything || f->changed || (dynamicOnly && f->shown.look.dynamic))
        {
            f->changed = false;
            auto now = trace (*f);

            if (! whole)
                includeChanges (changed, f->shown, now);

            f->shown = std::move (now);
        }

        anyDynamic = anyDynamic || f->shown.look.dynamic;
    }

    // One timer moves every dynamic band's response.
    if (! anyDynamic)
        stopTimer();
    else if (const int period = graph::refreshPeriod (scenes.get()); ! isTimerRunning() || getTimerInterval() != period)
        startTimer (period);

    if (whole)
    {
        repaint();
        return;
    }

    changed.repaint (*this, strokeMargin);
}

const juce::Image& EQBandFills::hatchTile (int target, juce::Colour colour)
{
    for (const auto& h : hatches)
        if (h.target == target && h.colour == colour)
            return h.tile;

    // A few targets and colours at a time; a view that went through many starts afresh.
    if (hatches.size() >= 32)
        hatches.clear();

    hatches.push_back ({ target, colour, StereoAnalyzerClientChannel::createIcon (target - 1, colour) });
    return hatches.back().tile;
}

void EQBandFills::paintResponse (juce::Graphics& g, const Look& look, const std::vector<float>& rows, bool filled)
{
    const auto columns = columnsFor (g.getClipBounds(), (int) rows.size());

    if (! clipReaches (g, rows, columns, (float) (getHeight() / 2)))
        return;

    if (look.target != 0)
    {
        juce::FillType hatch (hatchTile (look.target, look.colour), {}); // anchored at (0, 0)
        hatch.setOpacity (look.alpha);
        g.setFillType (hatch);
    }
    else
    {
        g.setColour (look.colour.withAlpha (look.alpha));
    }

    const auto path = closedPath (rows, getWidth(), getHeight(), columns);

    if (filled || look.highlighted)
        g.fillPath (path);

    if (! filled)
        g.strokePath (path, juce::PathStrokeType (1.0f));
}

void EQBandFills::paint (juce::Graphics& g)
{
    // From the bottom up, each band's drawing as last traced.
    for (const auto& f : fills)
    {
        const auto& now = f->shown;

        if (now.staticRows.empty() || (int) now.staticRows.size() != getWidth())
            continue;

        if (! now.dynamicRows.empty())
        {
            paintResponse (g, now.look, now.dynamicRows, true);
            paintResponse (g, now.look, now.staticRows, false);
        }
        else
        {
            paintResponse (g, now.look, now.staticRows, true);
        }
    }
}

//==============================================================================
EQBandGraph::EQBandGraph (EQScene* s, EQScenes* showing, BandTraces* traces)
    : sums (traces), scene (s), scenes (showing)
{
    if (scenes == nullptr && s != nullptr)
        scenes = &s->getOwner();

    // No image of its own: the curves are drawn straight into the graph's editing layer,
    // whose buffer redraws the areas that changed one rectangle at a time, so that a
    // moving curve's pixels are drawn once and copied once into the window, not redrawn
    // into an image of the curve's under a clip of every area left valid and copied
    // from it too.
    setInterceptsMouseClicks (false, false);
    sums.getTraces().addListener (this);

    if (s != nullptr)
    {
        subscriptions.addScene (*s);

        // The band list announces bands added and removed and every change of which
        // bands are heard (mute, solo): the sum counts only the audible bands.
        juce::WeakReference<EQScene> weakScene (s);
        subscriptions.add (static_cast<juce::ChangeBroadcaster&> (s->getBandList()),
                           [weakScene] { return weakScene.get() != nullptr; });
    }

    if (auto* sc = scenes.get())
        subscriptions.addEditSelection (*sc);
}

EQBandGraph::~EQBandGraph()
{
    sums.getTraces().removeListener (this);
}

void EQBandGraph::update()
{
    drawn.repaintChanges (*this, trace(), strokeMargin, [this] (graph::ChangedColumns& changed, const Strokes& before, const Strokes& now)
                          { includeChanges (changed, before, now); });
}

void EQBandGraph::resized()
{
    drawn.forget();
    update();
}

bool EQBandGraph::traceChannel (Strokes& out, std::vector<float>& sum, int channel, bool dynamic)
{
    auto* s = scene.get();
    const int w = (int) sum.size();
    const int h = getHeight();

    if (s == nullptr || w == 0 || (int) sums.getSum (channel, dynamic).size() != w)
        return false;

    const int counted = sums.getCount (channel, dynamic);
    const auto& bands = sums.getSum (channel, dynamic);

    if (counted > 0)
        for (int x = 0; x < w; ++x)
            sum[(size_t) x] += (float) bands[(size_t) x];

    if ((channel != 0 || dynamic) && counted == 0)
        return false;

    if (! dynamic)
    {
        auto withDynamic = sum;
        traceChannel (out, withDynamic, channel, true);
    }

    Stroke stroke;
    const float mid = (float) (h / 2);
    stroke.rows.resize ((size_t) w);

    for (int x = 0; x < w; ++x)
        stroke.rows[(size_t) x] = sum[(size_t) x] + mid;

    stroke.colour = graph::bandColour (scenes.get(), channel - 1, &s->getOwner());
    stroke.dashed = dynamic;
    stroke.thickness = dynamic ? 0.5f : (channel == 0 ? 1.5f : 1.0f);
    out.push_back (std::move (stroke));
    return true;
}

bool EQBandGraph::drawChannel (juce::Graphics& g, std::vector<float>& sum, int channel, bool dynamic)
{
    sums.update (scene.get(), (int) sum.size(), getHeight());
    Strokes strokes;
    const bool any = traceChannel (strokes, sum, channel, dynamic);

    for (const auto& stroke : strokes)
        drawStroke (g, stroke, { 0, (int) stroke.rows.size() });

    return any;
}

void EQBandGraph::drawStroke (juce::Graphics& g, const Stroke& stroke, juce::Range<int> columns)
{
    // Dashes are laid from the curve's start: a dashed curve is always traced whole.
    if (columns.isEmpty())
        return;

    juce::Path path;
    path.startNewSubPath ((float) columns.getStart(), stroke.rows[(size_t) columns.getStart()]);

    for (int x = columns.getStart() + 1; x < columns.getEnd(); ++x)
        path.lineTo ((float) x, stroke.rows[(size_t) x]);

    g.setColour (stroke.colour);

    if (stroke.dashed)
    {
        const float dashes[] = { 0.5f, 5.0f };
        juce::Path dashed;
        juce::PathStrokeType (stroke.thickness).createDashedStroke (dashed, path, dashes, 2, {}, 1.0f);
        g.fillPath (dashed);
    }
    else
    {
        g.strokePath (path, juce::PathStrokeType (stroke.thickness));
    }
}

EQBandGraph::Strokes EQBandGraph::trace()
{
    Strokes strokes;

    sums.update (scene.get(), getWidth(), getHeight());

    if (getWidth() <= 0)
        return strokes;

    std::vector<float> both ((size_t) getWidth(), 0.0f);
    traceChannel (strokes, both, 0, false);

    for (int channel = 1; channel <= 4; ++channel)
    {
        auto copy = both;
        traceChannel (strokes, copy, channel, false);
    }

    return strokes;
}

void EQBandGraph::includeChanges (graph::ChangedColumns& changed, const Strokes& before, const Strokes& now) const
{
    const auto includeColumns = [&changed] (const Stroke* a, const Stroke* b, int from)
    {
        for (const auto* stroke : { a, b })
            if (stroke != nullptr)
                for (int x = juce::jmax (0, from); x < (int) stroke->rows.size(); ++x)
                    changed.includeLine (x, stroke->rows);
    };

    for (size_t i = 0; i < juce::jmax (before.size(), now.size()); ++i)
    {
        const auto* old = i < before.size() ? &before[i] : nullptr;
        const auto* next = i < now.size() ? &now[i] : nullptr;

        if (old == nullptr || next == nullptr || old->rows.size() != next->rows.size() || old->colour != next->colour
            || old->thickness != next->thickness || old->dashed != next->dashed)
        {
            includeColumns (old, next, 0);
            continue;
        }

        const int w = (int) next->rows.size();
        const auto moved = [&] (int x) { return graph::ChangedColumns::differ (old->rows[(size_t) x], next->rows[(size_t) x]); };

        // Dashes are laid along the whole curve: a move shifts every dash after it.
        if (next->dashed)
        {
            for (int x = 0; x < w; ++x)
                if (moved (x))
                {
                    includeColumns (old, next, x - 1);
                    break;
                }

            continue;
        }

        // The segments either side of a column move with it.
        graph::forColumnsAroundChanges (w, moved, [&] (int k)
                                        {
                                            changed.includeLine (k, old->rows);
                                            changed.includeLine (k, next->rows);
                                        });
    }
}

void EQBandGraph::paint (juce::Graphics& g)
{
    const auto clip = g.getClipBounds();

    for (const auto& stroke : drawn.get())
        if ((int) stroke.rows.size() == getWidth())
            drawStroke (g, stroke, stroke.dashed ? juce::Range<int> (0, getWidth()) : columnsFor (clip, getWidth()));
}
