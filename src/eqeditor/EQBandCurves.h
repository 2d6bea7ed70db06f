#pragma once

#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/SummedBandCurves.h"

/** The area between the 0 dB line and one band's own response, tinted in the band's
    colour (hatched for a band on one channel of a pair). A dynamic band shows its
    moving response filled and its static response as an outline, and repaints at the
    analyser refresh rate; a static band repaints on changes of its own look only.
    Paints draw the response as last traced, along the columns of the area painted
    (the graph's editing layer buffers them all in one image). */
class EQBandFill : public juce::ChangeListener,
                   public juce::Component,
                   public juce::Timer
{
public:
    EQBandFill (EQSceneBand* band, EQScenes* scenes);
    ~EQBandFill() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override { repaintChanges(); }

    EQSceneBand* getBand() const { return band.get(); }

    /** The outline of the band's response over a w x h area, closed along the 0 dB line. */
    static juce::Path responsePath (EQSceneBand& band, bool dynamic, int w, int h);

    /** The most that the fills of a scene's bands stacked on one another cover. */
    static constexpr float maximumStackedCover = 0.45f;

    /** One fill's opacity of the given one when count fills may stack: at most the
        share with which count of them cover maximumStackedCover together. */
    static float stackedAlpha (float alpha, int count);

private:
    /** What the fill draws: its look and the row of each response per column (no rows
        while the band is not shown). */
    struct Trace
    {
        juce::String look;
        std::vector<float> staticRows, dynamicRows;
    };

    Trace trace();
    void includeChanges (graph::ChangedColumns&, const Trace& before, const Trace& now) const;

    /** Repaints where the fill as it is now differs from what the window shows. */
    void repaintChanges();

    void paintResponse (juce::Graphics&, EQSceneBand&, const std::vector<float>& rows, bool filled);

    /** The rows of the band's static response, traced again only when its key changed. */
    const std::vector<float>& staticRows();

    /** What the fill's look depends on besides the band's own parameters; a change
        message of the scene that leaves it as it was (another band moved) costs no
        repaint. */
    juce::String getAppearance();

    /** The fill's opacity: faint for a band not heard, stronger for one heard, half
        again while highlighted; with many bands each is fainter, so that all the
        scene's fills stacked cover less than half of what lies under them and the
        handles stay visible over them. */
    float getAlpha();

    juce::String appearance;

    graph::ShownDrawings<Trace> drawn;
    BandCurveKey tracedKey;
    std::vector<float> traced;
    juce::Image hatchTile; // the hatch of a one-channel band, made for its target and colour
    juce::Colour hatchColour;
    int hatchTarget = 0;

    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQSceneBand> band;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
};

/** One fill per band of the band view, plus the scene's monitor band; the first band
    of the view lies on top. Takes no mouse input. */
class EQBandFills : public juce::Component,
                    public juce::ChangeListener
{
public:
    EQBandFills (ListReadInterface* bandView, EQScenes* scenes);
    ~EQBandFills() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    const juce::OwnedArray<EQBandFill>& getFills() const { return fills; }

private:
    juce::OwnedArray<EQBandFill> fills;
    juce::WeakReference<ListReadInterface> bandView;
    juce::WeakReference<EQScenes> scenes;
};

/** The summed response of one instance's bands: a solid curve per target channel that
    has static bands (channel "both" always), and a dashed curve under it that adds the
    channel's dynamic bands, traced on change messages only. The sums are kept
    between drawings, so a change of one band traces that band alone. */
class EQBandGraph : public juce::ChangeListener,
                    public juce::Component,
                    private juce::AsyncUpdater
{
public:
    EQBandGraph (EQScene* scene, EQScenes* scenes);
    ~EQBandGraph() override;

    /** Repaints where the curves as they are now differ from what the window shows,
        once for the change messages one change sends. */
    void changeListenerCallback (juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override;
    void paint (juce::Graphics&) override;
    void resized() override;

    EQScene* getScene() const { return scene.get(); }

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
    /** Strokes the curve along the columns (which paint as the whole curve does inside
        them but the margin). */
    static void drawStroke (juce::Graphics&, const Stroke&, juce::Range<int> columns);
    void includeChanges (graph::ChangedColumns&, const Strokes& before, const Strokes& now) const;

    graph::ShownDrawings<Strokes> drawn;
    SummedBandCurves sums;

    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
};
