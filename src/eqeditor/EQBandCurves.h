#pragma once

#include "eqeditor/GraphSubscriptions.h"

/** The area between the 0 dB line and one band's own response, tinted in the band's
    colour (hatched for a band on one channel of a pair). A dynamic band shows its
    moving response filled and its static response as an outline, and repaints at the
    analyser refresh rate; a static band is buffered (over the area its response
    covers) and repaints on changes of its own look only. */
class EQBandFill : public juce::ChangeListener,
                   public juce::Component,
                   public juce::Timer
{
public:
    EQBandFill (EQSceneBand* band, EQScenes* scenes);
    ~EQBandFill() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void timerCallback() override { repaint(); }

    EQSceneBand* getBand() const { return band.get(); }

    /** Where the band's static response draws, in the fill's coordinates. */
    juce::Rectangle<int> getResponseArea();

    /** The outline of the band's response over a w x h area, closed along the 0 dB line. */
    static juce::Path responsePath (EQSceneBand& band, bool dynamic, int w, int h);

private:
    void paintResponse (juce::Graphics&, EQSceneBand&, bool dynamic, bool filled);

    /** What the fill's look depends on besides the band's own parameters; a change
        message of the scene that leaves it as it was (another band moved) costs no
        repaint. */
    juce::String getAppearance();

    juce::String appearance;

    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQSceneBand> band;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
};

/** One fill per band of the band view, plus the scene's monitor band; the first band
    of the view lies on top. Buffered as one image. Takes no mouse input. */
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
    channel's dynamic bands. Buffered; redrawn on change messages only. */
class EQBandGraph : public juce::ChangeListener,
                    public juce::Component
{
public:
    EQBandGraph (EQScene* scene, EQScenes* scenes);
    ~EQBandGraph() override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }
    void paint (juce::Graphics&) override;

    EQScene* getScene() const { return scene.get(); }

    /** Adds the channel's bands to sum (offsets from mid height in pixels, one per
        column) and draws the curve; false when the channel has no band to show. */
    bool drawChannel (juce::Graphics&, std::vector<float>& sum, int channel, bool dynamic);

private:
    juce::WeakReference<EQScene> scene;
    juce::WeakReference<EQScenes> scenes;
    GraphSubscriptions subscriptions { *this };
};
