#pragma once

#include "analysis/polyviewIO.h"
#include "ui/analysers/AnalyserReferenceGUI.h"
#include "ui/analysers/AnalyserSetupGUI.h"
#include "ui/analysers/AnalyzerReferencesGraph.h"
#include "ui/analysers/GritComp.h"
#include "ui/layout/ImageComp.h"

/** The view of one analyser tap: background image, grid, settings row, the references'
    rows and curves, the instance's name and a resize border. The curve area runs to the
    right edge while only its own analyser shows, and stops short of the references'
    rows once others do. */
class polyviewUI : public juce::Component,
                   public juce::ChangeListener
{
public:
    explicit polyviewUI (polyview* view);
    ~polyviewUI() override;

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Makes the taps and the references show these views and row editors. */
    static void installAsViews();

    AnalyserSetupGUI& getSetupEditor() noexcept { return *setupEditor; }
    AnalyzerReferencesGUI& getReferenceList() noexcept { return *referenceList; }
    AnalyzerReferencesGraph& getReferenceGraph() noexcept { return *referenceGraph; }
    GritComp& getGrid() noexcept { return *grid; }
    juce::Label& getNameLabel() noexcept { return *nameLabel; }
    ImageComp& getBackground() noexcept { return *background; }
    juce::ResizableBorderComponent& getResizer() noexcept { return resizer; }

protected:
    /** Makes the background show the tap's current image file. */
    void updateBackground();

    /** Places image and curves over the grid's rectangle, the image at the back, and
        the resize border over everything. */
    void placeOverGrid();

    /** The width of a references list, and the row height. */
    static int listWidth();

    std::unique_ptr<AnalyserSetupGUI> setupEditor;
    std::unique_ptr<AnalyzerReferencesGUI> referenceList;
    std::unique_ptr<AnalyzerReferencesGraph> referenceGraph;
    std::unique_ptr<GritComp> grid;
    std::unique_ptr<NamableObjectLabel> nameLabel;
    juce::ResizableBorderComponent resizer { this, nullptr };
    ManagedFile backgroundFile;
    std::unique_ptr<ImageComp> background;
    juce::WeakReference<polyview> view;

private:
    JUCE_DECLARE_NON_COPYABLE (polyviewUI)
};

/** The view of both taps of an element: the "post" tap's view with the "pre" tap's
    references at the left (rows and curves); no name label. */
class polyviewIOUI : public polyviewUI
{
public:
    explicit polyviewIOUI (polyviewIO* io);
    ~polyviewIOUI() override;

    void resized() override;

    AnalyzerReferencesGUI& getPreReferenceList() noexcept { return *preReferenceList; }
    AnalyzerReferencesGraph& getPreReferenceGraph() noexcept { return *preReferenceGraph; }

private:
    std::unique_ptr<AnalyzerReferencesGUI> preReferenceList;
    std::unique_ptr<AnalyzerReferencesGraph> preReferenceGraph;
    juce::WeakReference<polyviewIO> viewIO;

    JUCE_DECLARE_NON_COPYABLE (polyviewIOUI)
};
