#pragma once

#include "eqeditor/EQMasterGUI.h"
#include "ui/analysers/GritComp.h"

/** The EQ graph's frequency axis and level span as a grid sees them: the scene's
    Nyquist frequency, axis ratio and scale. Announces a change when the scale
    changes. */
class EQScenePane : public FreqPane,
                    private juce::ChangeListener
{
public:
    explicit EQScenePane (EQScene* scene);
    ~EQScenePane() override;

    double getNyquistFrequency() override;
    double getRange() override;
    double getFrequencyAxisRatio() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { sendChangeMessage(); }

    juce::WeakReference<EQScene> scene;

    JUCE_DECLARE_NON_COPYABLE (EQScenePane)
};

/** The grid layer of the EQ graph: the frequency and level grid over the scene.

    The layer lies under the curves and handles and takes no mouse events itself; its
    grid follows the pointer over the whole graph (the layer's parent), so the grid's
    info bar shows the frequency and the analyser level of the instance's analysers
    under the pointer. */
class EQGridLayer : public GraphGridLayer
{
public:
    EQGridLayer (EQScene* scene, AnalyserSettings* analyserSettings);
    ~EQGridLayer() override;

    void setGridOpacity (double opacity) override;
    void paint (juce::Graphics&) override {}
    void resized() override;
    void parentHierarchyChanged() override;

    GritComp& getGrid() noexcept { return grid; }

private:
    EQScenePane pane;
    GritComp grid { &pane };
};

/** The analyser curves of one shown EQ instance: for each of the reference's eight
    channels (left, right, mid and side of the "pre" and the "post" tap) a curve of
    the referenced instance's tap, in the channel's colour, offered while the channel
    is on. The curves live as long as the source; when the reference finds another
    instance they are fed from that one.

    A tap is read only while a layer in view shows the curves and one of the tap's
    channels is on; otherwise its renderer leaves it and the tap writes nothing. */
class EQReferenceAnalyserSource : public GraphClientSource,
                                  private juce::ChangeListener
{
public:
    explicit EQReferenceAnalyserSource (EQScenesInstanceReference& reference);
    ~EQReferenceAnalyserSource() override;

    juce::Array<AnalyzerClient*> getClients() override;
    void setInView (bool shown) override;

    /** The instance whose taps feed the curves now, or null. */
    EQScenes* getFeedingInstance() const { return feeding.get(); }

    /** The renderer of the "post" or the "pre" tap's curves. */
    const StereoAnalyzerRenderer& getRenderer (bool postTap) const { return postTap ? *postRenderer : *preRenderer; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Feeds the curves from the instance the reference finds now. */
    void bind();

    juce::WeakReference<EQScenesInstanceReference> reference;
    juce::WeakReference<EQScenes> feeding;
    std::unique_ptr<StereoAnalyzerRenderer> preRenderer, postRenderer;
    juce::OwnedArray<StereoAnalyzerClientChannel> clients; // in the reference's channel order
    bool inView = false;

    JUCE_DECLARE_NON_COPYABLE (EQReferenceAnalyserSource)
};

/** Puts the grid and the analyser curves into every EQ graph made from now on. */
struct EQAnalyserLayers
{
    static void install();
};
