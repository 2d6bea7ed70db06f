#include "eqeditor/EQBandCurves.h"

#include "analysis/AnalyzerClient.h"
#include "eqeditor/BandViews.h"

#include <cmath>

EQBandFill::EQBandFill (EQSceneBand* b, EQScenes* s)
    : band (b), scenes (s)
{
    setInterceptsMouseClicks (false, false);

    if (b != nullptr)
    {
        auto* bandScene = graph::sceneOf (*b);
        scene = bandScene;

        if (scenes == nullptr && bandScene != nullptr)
            scenes = &bandScene->getOwner();

        subscriptions.addBand (*b);

        if (bandScene != nullptr)
        {
            subscriptions.addScene (*bandScene);

            // A solo of another band changes whether this one is heard, and with it
            // the fill's tint: the band list announces it.
            juce::WeakReference<EQScene> weakScene (bandScene);
            subscriptions.add (static_cast<juce::ChangeBroadcaster&> (bandScene->getBandList()),
                               [weakScene] { return weakScene.get() != nullptr; });
        }
    }

    if (auto* sc = scenes.get())
        subscriptions.addEditSelection (*sc);

    changeListenerCallback (nullptr);
}

EQBandFill::~EQBandFill() = default;

juce::String EQBandFill::getAppearance()
{
    auto* b = band.get();
    auto* s = scene.get();

    if (b == nullptr || s == nullptr)
        return {};

    return juce::String (b->isAudible() ? "a" : "-") + (s->isPowerOn() ? "p" : "-") + (b->isShownInView() ? "v" : "-")
           + (b->isHighlighted() ? "h" : "-") + juce::String (s->getRange()) + "/" + juce::String (getAlpha())
           + graph::bandColour (scenes.get(), graph::targetOf (*b) - 1, graph::instanceOf (*b)).toString();
}

float EQBandFill::stackedAlpha (float alpha, int count)
{
    if (count <= 1)
        return alpha;

    const float share = 1.0f - std::pow (1.0f - maximumStackedCover, 1.0f / (float) count);
    return juce::jmin (alpha, share);
}

float EQBandFill::getAlpha()
{
    auto* b = band.get();
    auto* s = scene.get();

    if (b == nullptr || s == nullptr)
        return 0.0f;

    const float alpha = stackedAlpha (b->isAudible() && s->isPowerOn() ? 0.15f : 0.05f, s->getBandList().size());
    return b->isHighlighted() ? alpha * 1.5f : alpha;
}

void EQBandFill::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* b = band.get();
    auto* s = scene.get();
    const bool dynamic = b != nullptr && b->isDynamic();
    const auto now = getAppearance();

    auto* parameter = dynamic_cast<Parameter*> (source);
    const bool ownChange = source == nullptr || b == nullptr || source == static_cast<juce::ChangeBroadcaster*> (b)
                           || (parameter != nullptr && b->getParameters().contains (parameter));

    if (s != nullptr && ! ownChange && now == appearance && dynamic == isTimerRunning())
        return;

    appearance = now;

    if (dynamic)
        startTimer (graph::refreshPeriod (scenes.get()));
    else
        stopTimer();

    repaintChanges();
}

namespace
{
/** The stroke and antialiasing around the drawn rows of a fill or curve: half the
    widest pen, its mitred joints, and a pixel of blending. */
constexpr int strokeMargin = 5;

std::vector<float> rowsOf (EQSceneBand& b, bool dynamic, int w, int h)
{
    std::vector<float> rows ((size_t) w);

    for (int x = 0; x < w; ++x)
        rows[(size_t) x] = (float) (h * b.getCurveY (graph::columnPosition (x, w), dynamic));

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

EQBandFill::Trace EQBandFill::trace()
{
    Trace t;
    auto* b = band.get();

    if (b == nullptr || ! b->isShownInView() || getWidth() <= 0 || getHeight() <= 0)
        return t;

    const bool dynamic = b->isDynamic();
    t.look = getAppearance() + juce::String (graph::targetOf (*b)) + (dynamic ? "d" : "s");
    t.staticRows = staticRows();

    if (dynamic)
        t.dynamicRows = rowsOf (*b, true, getWidth(), getHeight());

    return t;
}

void EQBandFill::includeChanges (graph::ChangedColumns& changed, const Trace& before, const Trace& now) const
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

void EQBandFill::repaintChanges()
{
    drawn.repaintChanges (*this, trace(), strokeMargin, [this] (graph::ChangedColumns& changed, const Trace& before, const Trace& now)
                          { includeChanges (changed, before, now); });
}

void EQBandFill::resized()
{
    drawn.forget();
    repaintChanges();
}

juce::Path EQBandFill::responsePath (EQSceneBand& b, bool dynamic, int w, int h)
{
    return closedPath (rowsOf (b, dynamic, w, h), w, h);
}

const std::vector<float>& EQBandFill::staticRows()
{
    auto* b = band.get();

    if (b == nullptr)
    {
        traced = {};
        tracedKey = {};
        return traced;
    }

    // A change of another band, or a repaint of the same look, traces nothing again.
    BandCurveKey key (*b, getWidth(), getHeight());

    if (key != tracedKey || (int) traced.size() != getWidth())
    {
        traced = rowsOf (*b, false, getWidth(), getHeight());
        tracedKey = std::move (key);
    }

    return traced;
}

void EQBandFill::paintResponse (juce::Graphics& g, EQSceneBand& b, const std::vector<float>& rows, bool filled)
{
    const auto columns = columnsFor (g.getClipBounds(), (int) rows.size());

    if (! clipReaches (g, rows, columns, (float) (getHeight() / 2)))
        return;

    const int target = graph::targetOf (b);
    auto colour = graph::bandColour (scenes.get(), target - 1, graph::instanceOf (b));
    const float alpha = getAlpha();

    if (target != 0)
    {
        if (! hatchTile.isValid() || hatchTarget != target || hatchColour != colour)
        {
            hatchTile = StereoAnalyzerClientChannel::createIcon (target - 1, colour);
            hatchTarget = target;
            hatchColour = colour;
        }

        juce::FillType hatch (hatchTile, {}); // anchored at (0, 0)
        hatch.setOpacity (alpha);
        g.setFillType (hatch);
    }
    else
    {
        g.setColour (colour.withAlpha (alpha));
    }

    const auto path = closedPath (rows, getWidth(), getHeight(), columns);

    if (filled || b.isHighlighted())
        g.fillPath (path);

    if (! filled)
        g.strokePath (path, juce::PathStrokeType (1.0f));
}

void EQBandFill::paint (juce::Graphics& g)
{
    auto* b = band.get();
    const auto& now = drawn.get();

    if (b == nullptr || now.staticRows.empty() || (int) now.staticRows.size() != getWidth())
        return;

    if (! now.dynamicRows.empty())
    {
        paintResponse (g, *b, now.dynamicRows, true);
        paintResponse (g, *b, now.staticRows, false);
    }
    else
    {
        paintResponse (g, *b, now.staticRows, true);
    }
}

//==============================================================================
EQBandFills::EQBandFills (ListReadInterface* view, EQScenes* s)
    : bandView (view), scenes (s)
{
    setInterceptsMouseClicks (false, false);

    if (view != nullptr)
        view->addChangeListener (this);

    changeListenerCallback (nullptr);
}

EQBandFills::~EQBandFills()
{
    if (auto* view = bandView.get())
        view->removeChangeListener (this);
}

void EQBandFills::changeListenerCallback (juce::ChangeBroadcaster*)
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

    // A band that stays keeps its fill, which follows the band by itself.
    bandviews::follow (*this, fills, bands, [this] (EQSceneBand* b)
    {
        auto* fill = new EQBandFill (b, scenes.get());
        fill->setBounds (getLocalBounds());
        fill->setVisible (true);
        return fill;
    });
}

void EQBandFills::resized()
{
    for (auto* f : fills)
        f->setBounds (getLocalBounds());
}

//==============================================================================
EQBandGraph::EQBandGraph (EQScene* s, EQScenes* showing)
    : scene (s), scenes (showing)
{
    if (scenes == nullptr && s != nullptr)
        scenes = &s->getOwner();

    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);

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
    cancelPendingUpdate();
}

void EQBandGraph::handleAsyncUpdate()
{
    drawn.repaintChanges (*this, trace(), strokeMargin, [this] (graph::ChangedColumns& changed, const Strokes& before, const Strokes& now)
                          { includeChanges (changed, before, now); });
}

void EQBandGraph::resized()
{
    drawn.forget();
    handleAsyncUpdate();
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
