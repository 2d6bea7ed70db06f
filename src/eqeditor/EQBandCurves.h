#pragma once

#include "core/FrameUpdater.h"
#include "eq/DrawnResponseDesigner.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/SummedBandCurves.h"

/** The fills of a band view's bands and of the scene's monitor band, in one layer: for
    each band the area between the 0 dB line and its own response, tinted in the band's
    colour (hatched for a band on one channel of a pair); a dynamic band shows its moving
    response filled and its static response as an outline. The monitor band lies at the
    bottom and the view's first band on top. Takes no mouse input.

    Change messages mark fills changed; the fills that changed are traced again at the
    next frame of the window, once however many changes came (a host automating the
    bands every block costs one trace a frame). A band is traced again only when its own
    key changed (its rows come from traces the summed curves may share; a linear-phase
    band drawn already is traced off the window's thread, and its fill takes the new rows
    at the frame after they came, BandTraces), a change repaints only the columns where what a band draws
    moved, and one timer at the analyser refresh rate moves the dynamic bands' responses
    while any band is dynamic. Paints draw the responses as last traced, along the
    columns of the area painted (the graph's editing layer buffers them all in one
    image). */
class EQBandFills : public juce::Component,
                    public juce::ChangeListener,
                    private BandTraces::Listener,
                    private juce::Timer
{
public:
    /** traces: where band rows come from (kept by the caller, outliving the layer), or
        null for traces of its own. */
    EQBandFills (ListReadInterface* bandView, EQScenes* scenes, BandTraces* traces = nullptr);
    ~EQBandFills() override;

    /** A change of the band view brings the fills in step with its bands; any other
        change message asks every fill whether it changed. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    /** The bands filled, from the bottom up. */
    juce::Array<EQSceneBand*> getBands() const;

    /** How many times the fills followed their changes at a frame of the window, and
        whether changes wait for one. */
    int getNumFrameUpdates() const noexcept { return changes.getNumUpdates(); }
    bool isUpdateDue() const noexcept { return changes.isDue(); }

    /** Whether the dynamic bands' timer runs, and its period in milliseconds. */
    bool isRefreshing() const { return isTimerRunning(); }
    int getRefreshPeriod() const { return getTimerInterval(); }

    /** The outline of the band's response over a w x h area, closed along the 0 dB line. */
    static juce::Path responsePath (EQSceneBand& band, bool dynamic, int w, int h);

    /** The most that the fills of a scene's bands stacked on one another cover. */
    static constexpr float maximumStackedCover = 0.45f;

    /** One fill's opacity of the given one when count fills may stack: at most the
        share with which count of them cover maximumStackedCover together. */
    static float stackedAlpha (float alpha, int count);

private:
    /** What decides a fill's tint besides its rows; a change message that leaves it
        and the band's key as they were costs no repaint. */
    struct Look
    {
        juce::Colour colour;
        float alpha = 0.0f;
        int target = 0;
        bool highlighted = false, dynamic = false;

        bool operator== (const Look& o) const
        {
            return colour == o.colour && alpha == o.alpha && target == o.target && highlighted == o.highlighted
                   && dynamic == o.dynamic;
        }
        bool operator!= (const Look& o) const { return ! operator== (o); }
    };

    /** What a fill draws: its look and the row of each response per column (no rows
        while the band is not shown). */
    struct Trace
    {
        Look look;
        std::vector<float> staticRows, dynamicRows;
    };

    /** One band's fill: what the window shows of it, and whether its band announced a
        change since. Listens to the band and its parameters. */
    struct Fill : public juce::ChangeListener
    {
        Fill (EQBandFills& owner, EQSceneBand& band);
        ~Fill() override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        EQBandFills& owner;
        EQSceneBand* identity; // the band filled, even once deleted
        juce::WeakReference<EQSceneBand> band;
        Trace shown;
        BandCurveKey tracedKey;
        juce::uint32 tracedSerial = 0; // of the rows taken from the traces
        size_t order = 0; // the fill's place, from the bottom
        bool changed = true;
    };

    void followBandView();
    void timerCallback() override;

    /** Rows traced off the window's thread are there: the band's fill takes them at the
        next frame. */
    void bandTraced (EQSceneBand&) override;

    /** Takes the new drawing of every fill that asks for it (all of them with
        everything) and repaints where the window shows something else. */
    void update (bool everything, bool dynamicOnly);
    Trace trace (Fill&);
    void includeChanges (graph::ChangedColumns&, const Trace& before, const Trace& now) const;

    /** The scenes of the bands and of the view, the edit selection and the band lists:
        what every fill's look depends on. */
    void subscribeToScenes();

    Look lookOf (EQSceneBand&);
    void paintResponse (juce::Graphics&, const Look&, const std::vector<float>& rows, bool filled);
    const juce::Image& hatchTile (int target, juce::Colour);

    std::vector<std::unique_ptr<Fill>> fills; // from the bottom up
    std::vector<Trace> departed; // what the fills of bands gone showed
    bool everythingChanged = true, known = false;
    std::vector<juce::WeakReference<EQScene>> subscribedScenes;

    struct Hatch
    {
        int target;
        juce::Colour colour;
        juce::Image tile;
    };
    std::vector<Hatch> hatches; // one per target and colour drawn

    // Linear-phase bands' drawn responses are designed off this thread while it lives.
    std::shared_ptr<DrawnResponseDesigner> designer = DrawnResponseDesigner::hold();
    BandTraces ownTraces;
    BandTraces* traces;
    juce::WeakReference<ListReadInterface> bandView;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
    FrameUpdater changes { *this, [this] { update (std::exchange (everythingChanged, false), false); } };
};

/** The summed response of one instance's bands: a solid curve per target channel that
    has static bands (channel "both" always), and a dashed curve under it that adds the
    channel's dynamic bands, traced on change messages only, at the next frame of the
    window after them. The sums are kept between drawings, so a change of one band
    traces that band alone. */
class EQBandGraph : public juce::ChangeListener,
                    public juce::Component,
                    private BandTraces::Listener
{
public:
    /** traces: where band rows come from (kept by the caller, outliving the curve), or
        null for traces of its own. */
    EQBandGraph (EQScene* scene, EQScenes* scenes, BandTraces* traces = nullptr);
    ~EQBandGraph() override;

    /** At the window's next frame, repaints where the curves as they are then differ
        from what the window shows, once for all the change messages until then. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override { changes.trigger(); }
    void bandTraced (EQSceneBand&) override { changes.trigger(); }
    void paint (juce::Graphics&) override;
    void resized() override;

    EQScene* getScene() const { return scene.get(); }

    /** How many times the curve followed its changes at a frame of the window, and
        whether changes wait for one. */
    int getNumFrameUpdates() const noexcept { return changes.getNumUpdates(); }
    bool isUpdateDue() const noexcept { return changes.isDue(); }

    /** Adds the channel's bands to sum (offsets from mid height in pixels, one per
        column) and draws the curve; false when the channel has no band to show. */
    bool drawChannel (juce::Graphics&, std::vector<float>& sum, int channel, bool dynamic);

private:
    /** One drawn curve: its row per column and its pen. */
    struct Stroke
    {
        std::vector<float> rows;
        juce::Colour colour;
        float thickness = 1.0f;
        bool dashed = false;
    };

    using Strokes = std::vector<Stroke>;

    /** As drawChannel, collecting the curves (the dashed one first) instead of drawing. */
    bool traceChannel (Strokes& out, std::vector<float>& sum, int channel, bool dynamic);
    Strokes trace();
    /** Repaints where the curves as they are now differ from what the window shows. */
    void update();
    /** Strokes the curve along the columns (which paint as the whole curve does inside
        them but the margin). */
    static void drawStroke (juce::Graphics&, const Stroke&, juce::Range<int> columns);
    void includeChanges (graph::ChangedColumns&, const Strokes& before, const Strokes& now) const;

    // Linear-phase bands' drawn responses are designed off this thread while it lives.
    std::shared_ptr<DrawnResponseDesigner> designer = DrawnResponseDesigner::hold();
    graph::ShownDrawings<Strokes> drawn;
    SummedBandCurves sums;

    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
    FrameUpdater changes { *this, [this] { update(); } };
};
