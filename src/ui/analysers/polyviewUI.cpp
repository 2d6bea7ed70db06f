/*
 * Assembles the analyser views from background, grid, settings row, reference lists and curves,
 * and lays them out around the grid. The grid's rectangle is worked out last from the space the
 * rows leave, and placeOverGrid() then copies it to the image and the curves. A change in a
 * reference list runs the layout again, since the number of references decides whether the grid
 * gives up a column. The second class builds on the first for the "post" tap and adds the "pre"
 * tap's list and curves on the left.
 */
#include "ui/analysers/polyviewUI.h"

#include "ui/look/ShottyLook.h"

namespace
{
int rowHeight()
{
    return ShottyLook::getInstance()->rowHeight;
}

/** Whether a references list shows more than its master. */
bool showsOthers (polyview* v)
{
    return v != nullptr && v->getReferences().size() >= 2;
}
} // namespace

// The tap must not be null, as it is read at once. Children are added from back to front, so the
// order here is the stacking order, with the resize border on top.
polyviewUI::polyviewUI (polyview* v) : view (v)
{
    auto* settings = v->getSettings();
    auto& refs = v->getReferences();

    backgroundFile.setFile (v->getBackgroundImage());
    // The image component is given the address of backgroundFile, so that member has to outlive
    // it.
    background = std::make_unique<ImageComp> (&backgroundFile);
    addAndMakeVisible (*background);

    grid = std::make_unique<GritComp> (settings);
    grid->setOpaque (false);
    addAndMakeVisible (*grid);

    setupEditor = std::make_unique<AnalyserSetupGUI> (settings);
    addAndMakeVisible (*setupEditor);

    referenceList = std::make_unique<AnalyzerReferencesGUI> (&refs);
    addAndMakeVisible (*referenceList);

    referenceGraph = std::make_unique<AnalyzerReferencesGraph> (&refs, v->getAnalyser().getSettings());
    addAndMakeVisible (*referenceGraph);

    nameLabel = std::make_unique<NamableObjectLabel> (v->getNamable());
    addAndMakeVisible (*nameLabel);

    addAndMakeVisible (resizer);
    refs.addChangeListener (this);
}

// The tap may already be gone, so the listener is removed through the weak reference. The children
// are then deleted while the rest of the view still exists.
polyviewUI::~polyviewUI()
{
    if (auto* v = view.get())
        v->getReferences().removeChangeListener (this);

    nameLabel.reset();
    referenceGraph.reset();
    referenceList.reset();
    setupEditor.reset();
    grid.reset();
    background.reset();
}

void polyviewUI::installAsViews()
{
    polyview::setViewMaker ([] (polyview& v) -> juce::Component* { return new polyviewUI (&v); });
    polyviewIO::setViewMaker ([] (polyviewIO& io) -> juce::Component* { return new polyviewIOUI (&io); });
    AnalyserReference::setEditorMaker ([] (AnalyserReference& r) -> juce::Component*
    {
        // The stereo case is tested first because the general editor below would accept a stereo
        // reference too.
        if (auto* stereo = dynamic_cast<StereoAnalyzerReference*> (&r))
            return new StereoAnalyzerReference::UI (stereo);

        return new AnalyserReferenceGUI (&r);
    });
}

int polyviewUI::listWidth()
{
    return (int) (4.0f * (float) rowHeight());
}

void polyviewUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The call is virtual, so a polyviewIOUI runs its own two-sided layout from here.
    resized();
}

void polyviewUI::updateBackground()
{
    // This runs with every layout, which is when a changed image file is picked up. Once the tap
    // is gone, the last file stays.
    if (auto* v = view.get())
        backgroundFile.setFile (v->getBackgroundImage());
}

void polyviewUI::placeOverGrid()
{
    updateBackground();
    background->setBounds (grid->getBounds());
    background->toBack();
    referenceGraph->setBounds (grid->getBounds());
    resizer.setBounds (getLocalBounds());
}

void polyviewUI::resized()
{
    const int w = getWidth(), h = getHeight(), l = listWidth();

    // Just the position and width are set; the list keeps the height it already has.
    referenceList->setBounds (w - l, 0, l, referenceList->getHeight());
    nameLabel->setBounds (0, 0, l, rowHeight());
    // The settings row fills the gap between name and list, so both must be placed first. At width
    // 600 and row height 20 the list width is 80, and the row spans 80 to 520.
    setupEditor->setBounds (nameLabel->getWidth(), 0, referenceList->getX() - nameLabel->getWidth(), rowHeight());

    const int top = setupEditor->getHeight();
    const int right = showsOthers (view.get()) ? referenceList->getWidth() : 0;
    grid->setBounds (0, top, w - right, h - top);
    placeOverGrid();
}

//==============================================================================
polyviewIOUI::polyviewIOUI (polyviewIO* io)
    : polyviewUI (&io->getPost()), viewIO (io)
{
    auto& preRefs = io->getPre().getReferences();

    preReferenceList = std::make_unique<AnalyzerReferencesGUI> (&preRefs);
    addAndMakeVisible (*preReferenceList);

    preReferenceGraph = std::make_unique<AnalyzerReferencesGraph> (&preRefs, io->getPre().getAnalyser().getSettings());
    addAndMakeVisible (*preReferenceGraph);

    // Back to the front.
    addAndMakeVisible (resizer);
    // The base class added the border before the "pre" list and curves existed, so it would
    // otherwise lie beneath them. Passing false leaves the keyboard focus alone.
    resizer.toFront (false);
    preRefs.addChangeListener (this);
}

polyviewIOUI::~polyviewIOUI()
{
    // The base destructor handles the "post" references; this one has to undo the "pre"
    // registration made here.
    if (auto* io = viewIO.get())
        io->getPre().getReferences().removeChangeListener (this);

    preReferenceGraph.reset();
    preReferenceList.reset();
}

void polyviewIOUI::resized()
{
    const int w = getWidth(), h = getHeight(), l = listWidth();
    auto* io = viewIO.get();

    preReferenceList->setBounds (0, 0, l, preReferenceList->getHeight());
    referenceList->setBounds (w - l, 0, l, referenceList->getHeight());
    setupEditor->setBounds (preReferenceList->getRight(), 0, referenceList->getX() - preReferenceList->getRight(), rowHeight());
    // Empty bounds take the inherited label out of sight, since the "pre" list occupies its
    // corner.
    nameLabel->setBounds ({});

    // Each side's rows reach down over the grid once they show other instances; the
    // grid then leaves their column free.
    const int top = setupEditor->getHeight();
    const int left = io != nullptr && showsOthers (&io->getPre()) ? preReferenceList->getWidth() : 0;
    const int right = io != nullptr && showsOthers (&io->getPost()) ? referenceList->getWidth() : 0;
    grid->setBounds (left, top, w - left - right, h - top);
    placeOverGrid();
    // placeOverGrid() knows just the base class's curves, so the "pre" curves are aligned
    // separately, after the grid has its final bounds.
    preReferenceGraph->setBounds (grid->getBounds());
}
