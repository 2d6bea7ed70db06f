#pragma once

#include "eqeditor/EQBandCurves.h"
#include "eqeditor/EQBandGraphDotPane.h"
#include "eqeditor/EQSceneReferenceGUI.h"
#include "ui/layout/UIState.h"

/** The frequency and level grid under the graph. This plain grid draws the decades and
    the 0 dB line at the grid opacity; the analyser views put their own in its place
    through EQMasterGUI::setGridMaker. */
class GraphGridLayer : public juce::Component
{
public:
    explicit GraphGridLayer (EQScene* scene);

    /** The alpha of the grid's lines, 0 .. 1. */
    virtual void setGridOpacity (double opacity);
    double getGridOpacity() const { return opacity; }

    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<EQScene> scene;
    double opacity = 0.2;
};

/** The editing layer of the graph ("EQGraph"): the summed curve of every edited
    instance, the fills of the band view and the handle layer of the current instance,
    rebuilt when the edit selection changes. Buffered as one image, so that a frame in
    which only the analyser moved blends it once. */
class EQGraphicEditors : public juce::Component,
                         public juce::ChangeListener,
                         public juce::SettableTooltipClient,
                         public UIStateReader
{
public:
    explicit EQGraphicEditors (EQScenes* scenes);
    ~EQGraphicEditors() override;

    void readUIStateAgain (UIStateSource& source) override { uiState->readAgain (source); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    EQBandGraphDotPane* getHandles() const { return handles.get(); }
    EQBandFills* getFills() const { return fills.get(); }
    const juce::OwnedArray<EQBandGraph>& getCurves() const { return curves; }

private:
    BandTraces traces; // the bands' rows, traced once for the fills and the curves
    std::unique_ptr<UIStateComponentManager> uiState;
    std::unique_ptr<EQBandGraphDotPane> handles;
    std::unique_ptr<EQBandFills> fills;
    juce::OwnedArray<EQBandGraph> curves;
    juce::Array<juce::WeakReference<EQScenesInstanceReference>> shownReferences;
    juce::WeakReference<EQScenes> scenes;
};

/** The analyser layer of the graph ("Analyser"): one reference curves layer per shown
    instance, rebuilt when the shown set changes. */
class EQAnalysers : public juce::Component,
                    public juce::ChangeListener,
                    public UIStateReader
{
public:
    explicit EQAnalysers (EQScenes* scenes);
    ~EQAnalysers() override;

    void readUIStateAgain (UIStateSource& source) override { uiState->readAgain (source); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;

    const juce::OwnedArray<EQSceneReferenceGUI>& getLayers() const { return layers; }

    /** Makes the graph client source of a shown reference (its analyser channels); the
        analyser views install it. Without one a reference offers no clients. */
    using SourceMaker = std::function<std::unique_ptr<GraphClientSource> (EQScenesInstanceReference&)>;
    static void setSourceMaker (SourceMaker maker);

private:
    std::unique_ptr<UIStateComponentManager> uiState;
    std::vector<std::unique_ptr<GraphClientSource>> sources;
    juce::OwnedArray<EQSceneReferenceGUI> layers;
    juce::Array<juce::WeakReference<EQScenesInstanceReference>> shownReferences;
    juce::WeakReference<EQScenes> scenes;
};

/** The graph panel: the grid, the analyser layer and the editing layer stacked over a
    dark background, each over the whole panel. With both layers hidden it shows no grid
    but says what is hidden, in a strip of one row. */
class EQMasterGUI : public juce::Component,
                    public juce::ChangeListener,
                    public juce::SettableTooltipClient,
                    private juce::ComponentListener
{
public:
    explicit EQMasterGUI (EQScenes* scenes);
    ~EQMasterGUI() override;

    /** Whether the analyser layer or the editing layer is shown. */
    bool showsAnything() const { return analysers->isVisible() || editors->isVisible(); }

    /** What the panel says while both layers are hidden; empty while one is shown. */
    juce::String getHiddenHint() const;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void resized() override;

    GraphGridLayer& getGrid() { return *grid; }
    EQAnalysers& getAnalysers() { return *analysers; }
    EQGraphicEditors& getEditors() { return *editors; }

    /** Makes the grid layer over an instance's scene; the analyser views install it. */
    using GridMaker = std::function<std::unique_ptr<GraphGridLayer> (EQScenes&)>;
    static void setGridMaker (GridMaker maker);

    void parentHierarchyChanged() override;

private:
    void componentVisibilityChanged (juce::Component&) override;

    /** In the editor's rows, the panel takes one row's strip while it shows nothing and
        its room back once it shows something. */
    void collapseWhileEmpty();

    std::unique_ptr<GraphGridLayer> grid;
    std::unique_ptr<EQAnalysers> analysers;
    std::unique_ptr<EQGraphicEditors> editors;
    juce::WeakReference<EQScenes> scenes;
};
