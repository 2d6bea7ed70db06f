#include "eqeditor/EQMasterGUI.h"
#include "ui/layout/SimpleStrecher.h"

#include "analysis/AnalyserSettings.h"
#include "ui/look/LookCachedImage.h"
#include "ui/look/ShottyLook.h"

namespace
{
/** A reference that offers nothing to draw (no analyser views installed). */
class NoGraphClients : public GraphClientSource
{
public:
    juce::Array<AnalyzerClient*> getClients() override { return {}; }
};

EQAnalysers::SourceMaker& sourceMaker()
{
    static EQAnalysers::SourceMaker maker;
    return maker;
}

EQMasterGUI::GridMaker& gridMaker()
{
    static EQMasterGUI::GridMaker maker;
    return maker;
}

using WeakReferences = juce::Array<juce::WeakReference<EQScenesInstanceReference>>;

WeakReferences weakCopy (const juce::Array<EQScenesInstanceReference*>& references)
{
    WeakReferences result;

    for (auto* r : references)
        result.add (r);

    return result;
}

bool sameReferences (const WeakReferences& a, const WeakReferences& b)
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
        if (a.getReference (i).get() != b.getReference (i).get() || a.getReference (i).get() == nullptr)
            return false;

    return true;
}

/** The references a layer shows: the set, else the own reference while no row of the
    references list is selected, else none. */
juce::Array<EQScenesInstanceReference*> shownOrOwn (EQScenesChildren& children, const WeakReferences& set)
{
    juce::Array<EQScenesInstanceReference*> result;

    for (auto& r : set)
        if (auto* reference = r.get())
            result.add (reference);

    if (set.isEmpty() && children.getSelection().getNumSelected() == 0)
        result.add (children.getOwnReference());

    return result;
}
} // namespace

//==============================================================================
GraphGridLayer::GraphGridLayer (EQScene* s) : scene (s)
{
    setInterceptsMouseClicks (false, false);
}

void GraphGridLayer::setGridOpacity (double newOpacity)
{
    opacity = juce::jlimit (0.0, 1.0, newOpacity);
    repaint();
}

void GraphGridLayer::paint (juce::Graphics& g)
{
    auto* s = scene.get();

    if (s == nullptr || opacity <= 0.0)
        return;

    g.setColour (juce::Colours::white.withAlpha ((float) opacity));
    const double r = s->getFrequencyAxisRatio(), top = s->getNyquistFrequency();

    for (double hz : { 100.0, 1000.0, 10000.0 })
    {
        const double x = std::log (hz * r / top) / std::log (r);
        g.drawVerticalLine ((int) (x * getWidth()), 0.0f, (float) getHeight());
    }

    g.drawHorizontalLine (getHeight() / 2, 0.0f, (float) getWidth());
}

//==============================================================================
EQGraphicEditors::EQGraphicEditors (EQScenes* s) : scenes (s)
{
    setComponentID ("EQGraph");
    // Its changes are redrawn a rectangle at a time, each under a clip of its own (the
    // layers trace their drawings along the clip's columns).
    setCachedComponentImage (new LookCachedImage (*this)); // owned by the component
    uiState = std::make_unique<UIStateComponentManager> (this);

    if (s != nullptr)
        s->getChildren().getCurveSelection().addChangeListener (this);

    changeListenerCallback (nullptr);
}

EQGraphicEditors::~EQGraphicEditors()
{
    if (auto* s = scenes.get())
        s->getChildren().getCurveSelection().removeChangeListener (this);

    handles.reset();
    fills.reset();
    curves.clear();
}

void EQGraphicEditors::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* s = scenes.get();

    if (s == nullptr)
        return;

    auto& children = s->getChildren();
    const auto selected = weakCopy (children.getCurveSelection().getItemArray());

    if (handles != nullptr && sameReferences (selected, shownReferences))
        return;

    shownReferences = selected;
    curves.clear();

    const auto references = shownOrOwn (children, selected);

    for (int i = references.size(); --i >= 0;)
        if (auto* instance = references.getUnchecked (i)->findReferencedScenes())
            addAndMakeVisible (curves.add (new EQBandGraph (&instance->getScene(), s, &traces)));

    fills = std::make_unique<EQBandFills> (&children.getBandView(), s, &traces);
    addAndMakeVisible (*fills);

    auto* current = children.getCurrentReference();
    handles = std::make_unique<EQBandGraphDotPane> (current != nullptr ? &current->getScene() : &s->getScene(), s);
    addAndMakeVisible (*handles);
    resized();
}

void EQGraphicEditors::resized()
{
    if (fills != nullptr)
        fills->setBounds (getLocalBounds());

    if (handles != nullptr)
        handles->setBounds (getLocalBounds());

    for (auto* c : curves)
        c->setBounds (getLocalBounds());
}

//==============================================================================
void EQAnalysers::setSourceMaker (SourceMaker maker)
{
    sourceMaker() = std::move (maker);
}

EQAnalysers::EQAnalysers (EQScenes* s) : scenes (s)
{
    setComponentID ("Analyser");
    uiState = std::make_unique<UIStateComponentManager> (this);

    // The spectrum is kept in an image of its own: the curves and fills moving over it
    // (a host automating bands every frame) draw it from there, and it is drawn again
    // only where its own lines moved, at the analyser's rate.
    setCachedComponentImage (new LookCachedImage (*this)); // owned by the component

    if (s != nullptr)
    {
        s->getChildren().addChangeListener (this);
        s->getChildren().getAnalyserSelectionSet().addChangeListener (this);
    }

    changeListenerCallback (nullptr);
    addMouseListener (this, true);
}

EQAnalysers::~EQAnalysers()
{
    removeMouseListener (this);

    if (auto* s = scenes.get())
    {
        s->getChildren().removeChangeListener (this);
        s->getChildren().getAnalyserSelectionSet().removeChangeListener (this);
    }

    layers.clear();
    sources.clear();
}

void EQAnalysers::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* s = scenes.get();

    if (s == nullptr)
        return;

    auto& children = s->getChildren();
    const auto shown = weakCopy (children.getAnalyserSelectionSet().getItemArray());

    if (! layers.isEmpty() && sameReferences (shown, shownReferences))
        return;

    shownReferences = shown;
    layers.clear();
    sources.clear();

    const auto references = shownOrOwn (children, shown);

    for (int i = references.size(); --i >= 0;)
    {
        auto& reference = *references.getUnchecked (i);
        auto source = sourceMaker() ? sourceMaker() (reference) : nullptr;

        if (source == nullptr)
            source = std::make_unique<NoGraphClients>();

        addAndMakeVisible (layers.add (new EQSceneReferenceGUI (source.get(), graph::analyserSettingsOf (reference.getOwner()))));
        sources.push_back (std::move (source));
    }

    resized();
}

void EQAnalysers::resized()
{
    for (auto* layer : layers)
        layer->setBounds (getLocalBounds());
}

void EQAnalysers::mouseUp (const juce::MouseEvent&)
{
    if (auto* settings = graph::analyserSettingsOf (scenes.get()))
        settings->markChanged();
}

//==============================================================================
void EQMasterGUI::setGridMaker (GridMaker maker)
{
    gridMaker() = std::move (maker);
}

EQMasterGUI::EQMasterGUI (EQScenes* s) : scenes (s)
{
    // Its paint covers it with the opaque background: the editor need not paint under it.
    setOpaque (true);

    // Its layers keep their own buffers (the spectrum, the editing layer): what they draw
    // is copied once, into the window, not into the editor's image and again from there.
    LookCachedImage::drawIntoWindow (*this);

    if (s != nullptr && gridMaker())
        grid = gridMaker() (*s);

    if (grid == nullptr)
        grid = std::make_unique<GraphGridLayer> (s != nullptr ? &s->getScene() : nullptr);

    analysers = std::make_unique<EQAnalysers> (s);
    editors = std::make_unique<EQGraphicEditors> (s);
    addAndMakeVisible (*grid);
    addAndMakeVisible (*analysers);
    addAndMakeVisible (*editors);

    if (s != nullptr)
    {
        s->getGridContrast().addChangeListener (this);
        s->getChildren().getSelection().addChangeListener (this);
        grid->setGridOpacity (s->getGridContrast().getValue());
    }

    analysers->addComponentListener (this);
    editors->addComponentListener (this);
}

EQMasterGUI::~EQMasterGUI()
{
    analysers->removeComponentListener (this);
    editors->removeComponentListener (this);

    if (auto* s = scenes.get())
    {
        s->getGridContrast().removeChangeListener (this);
        s->getChildren().getSelection().removeChangeListener (this);
    }
}

void EQMasterGUI::componentVisibilityChanged (juce::Component&)
{
    // With neither bands nor spectrum shown, an empty grid would look like a graph with
    // nothing in it: the panel says what is hidden instead, and how to show it, in a
    // strip of one row, and gives its room to the rows shown.
    grid->setVisible (showsAnything());
    collapseWhileEmpty();
    repaint();
}

void EQMasterGUI::parentHierarchyChanged()
{
    collapseWhileEmpty();
}

void EQMasterGUI::collapseWhileEmpty()
{
    if (auto* rows = dynamic_cast<SimpleStrecher*> (getParentComponent()))
        rows->setCollapsed (*this, showsAnything() ? 0 : ShottyLook::getInstance()->rowHeight);
}

juce::String EQMasterGUI::getHiddenHint() const
{
    return showsAnything() ? juce::String()
                           : juce::String ("The bands and the spectrum are hidden: the toolbar's graph and analyser buttons show them.");
}

void EQMasterGUI::paint (juce::Graphics& g)
{
    auto& look = *ShottyLook::getInstance();
    g.fillAll (look.backgroundColour);

    if (const auto hint = getHiddenHint(); hint.isNotEmpty())
    {
        g.setColour (look.textColour.withAlpha (0.6f));
        g.setFont (look.getFontForHeight (0.0f, (float) look.rowHeight));
        g.drawFittedText (hint, getLocalBounds().reduced (look.rowHeight / 2, 0), juce::Justification::centred, 2);
    }
}

void EQMasterGUI::paintOverChildren (juce::Graphics& g)
{
    auto* s = scenes.get();

    if (s == nullptr || s->getChildren().getSelection().getNumSelected() == 0)
        return;

    if (auto* current = s->getChildren().getCurrentReference())
    {
        g.setColour (current->getColour().withAlpha (0.2f));
        g.drawRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 10.0f, 20.0f);
    }
}

void EQMasterGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();

    if (auto* s = scenes.get())
        grid->setGridOpacity (s->getGridContrast().getValue());
}

void EQMasterGUI::resized()
{
    for (auto* layer : { static_cast<juce::Component*> (grid.get()), static_cast<juce::Component*> (analysers.get()),
                         static_cast<juce::Component*> (editors.get()) })
        layer->setBounds (getLocalBounds());
}
