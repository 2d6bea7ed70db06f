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

/** The grid layer of the EQ graph, under curves and handles; it takes no mouse events
    but follows the pointer over the whole graph, so its info bar shows the frequency,
    the level on the graph's scale and the analyser's level anywhere. */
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

/** The analyser curves of one shown EQ instance, one per channel switched on of the
    reference's eight (pre and post taps). A tap is read only while a layer in view
    shows it and one of its channels is on; otherwise the tap writes nothing. */
class EQReferenceAnalyserSource : public GraphClientSource,
                                  private juce::ChangeListener
{
public:
    explicit EQReferenceAnalyserSource (EQScenesInstanceReference& reference);
    ~EQReferenceAnalyserSource() override;

    juce::Array<AnalyzerClient*> getClients() override;
    void setInView (bool shown) override;
    std::optional<juce::uint32> getSignalCount() override;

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
