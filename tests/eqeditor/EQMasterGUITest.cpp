// The graph panel, its analyser layer and the hover popup.

#include "GraphTestSupport.h"

#include "analysis/AnalyserSettings.h"
#include "analysis/polyviewIO.h"
#include "eqeditor/EQMasterGUI.h"
#include "eqeditor/EQPopup.h"
#include "ui/params/ParameterSlider.h"
#include "ui/popup/CompPopup.h"

using namespace graphtest;

namespace
{
struct Panel : TwoInstances
{
    EQMasterGUI& open()
    {
        panel = std::make_unique<EQMasterGUI> (&a);
        host.addAndMakeVisible (*panel);
        panel->setBounds (0, 0, 900, 400);
        return *panel;
    }

    ~Panel() override { panel.reset(); }

    std::unique_ptr<EQMasterGUI> panel;
};

/** A client that fills its area in its colour and counts its recomputations. */
struct FillClient : AnalyzerClient
{
    FillClient() : AnalyzerClient (0) { setColour (juce::Colours::red); }
    void paint (juce::Graphics& g, int w, int h, juce::Colour c) override { g.setColour (c); g.fillRect (0, 0, w, h); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++recomputed; }
    int recomputed = 0;
};

struct FixedClients : GraphClientSource
{
    juce::Array<AnalyzerClient*> getClients() override { return { &client, &client }; }
    FillClient client;
};
} // namespace

TEST_F (Panel, LayersStackGridAnalyserAndEditorAndShowTheOwnInstanceByDefault)
{
    auto& p = open();
    ASSERT_EQ (p.getNumChildComponents(), 3);
    EXPECT_EQ (p.getChildComponent (0), &p.getGrid());
    EXPECT_EQ (p.getChildComponent (1)->getComponentID(), "Analyser");
    EXPECT_EQ (p.getChildComponent (2)->getComponentID(), "EQGraph");

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (p.getChildComponent (i)->getBounds(), p.getLocalBounds());

    EXPECT_EQ (p.getEditors().getCurves().size(), 1);
    EXPECT_EQ (p.getEditors().getCurves()[0]->getScene(), &a.getScene());
    EXPECT_EQ (p.getAnalysers().getLayers().size(), 1);
}

TEST_F (Panel, TheLayersVisibilityComesBackFromTheUIState)
{
    auto* stored = host.state.createNewChildElement ("state");
    stored->setAttribute ("id", "Analyser");
    stored->setAttribute ("visible", 0);

    auto& p = open();
    EXPECT_FALSE (p.getAnalysers().isVisible());
    EXPECT_TRUE (p.getEditors().isVisible());

    // Hiding the editing layer is written back under its ID.
    p.getEditors().setVisible (false);
    auto* graphState = UIStateSource::findStateFor (&host, "EQGraph");
    ASSERT_NE (graphState, nullptr);
    EXPECT_EQ (graphState->getIntAttribute ("visible", 1), 0);
}

TEST_F (Panel, GridContrastZeroHidesTheGrid)
{
    auto& p = open();
    const auto background = ShottyLook::getInstance()->backgroundColour;
    // Column of the 1 kHz line, away from the flat curve at mid height.
    auto& scene = a.getScene();
    const int x = (int) (std::log (1000.0 * scene.getFrequencyAxisRatio() / 22000.0) / std::log (scene.getFrequencyAxisRatio()) * 900);

    a.getGridContrast().setValue (nullptr, {}, true, 1.0);
    settle();
    EXPECT_EQ (p.getGrid().getGridOpacity(), 1.0);
    EXPECT_NE (uitest::snapshot (p).getPixelAt (x, 50), background);

    a.getGridContrast().setValue (nullptr, {}, true, 0.0);
    settle();
    EXPECT_EQ (p.getGrid().getGridOpacity(), 0.0);
    EXPECT_EQ (uitest::snapshot (p).getPixelAt (x, 50), background);
}

TEST_F (Panel, TheEditSelectionDecidesTheCurvesAndAnUnchangedSelectionKeepsTheLayers)
{
    auto& p = open();
    auto& editors = p.getEditors();
    auto& children = a.getChildren();
    auto* refA = ref (a, a);
    auto* refB = ref (a, b);
    ASSERT_NE (refB, nullptr);

    children.getCurveSelection().addToSelection (refA);
    children.getCurveSelection().addToSelection (refB);
    settle();
    ASSERT_EQ (editors.getCurves().size(), 2);
    EXPECT_EQ (editors.getCurves()[0]->getScene(), &b.getScene()) << "the first reference's curve lies above";

    // The handles are those of the current instance: b, the last selected.
    addBand (b, 0, 0.5, 0.3);
    settle();
    EXPECT_EQ (editors.getHandles()->getHandles().size(), 1);

    juce::Component* before[] = { editors.getHandles(), editors.getFills(), editors.getCurves()[0] };
    children.getCurveSelection().sendChangeMessage();
    settle();
    EXPECT_EQ (editors.getHandles(), before[0]);
    EXPECT_EQ (editors.getFills(), before[1]);
    EXPECT_EQ (editors.getCurves()[0], before[2]);

    // Rows selected in the list with an empty edit selection: no curve.
    children.getCurveSelection().deselectAll();
    children.getSelection().addToSelection (refB);
    settle();
    EXPECT_TRUE (editors.getCurves().isEmpty());
}

TEST_F (Panel, TheFrameShowsTheCurrentInstancesColourWhileListRowsAreSelected)
{
    auto& p = open();
    const auto corner = [&] { return uitest::snapshot (p).getPixelAt (2, 200); };
    const auto plain = corner();

    a.getChildren().getSelection().addToSelection (ref (a, b));
    settle();
    EXPECT_NE (corner(), plain);
}

TEST_F (Panel, TheShownSetDecidesTheAnalyserLayers)
{
    auto& p = open();
    auto& children = a.getChildren();
    children.getAnalyserSelectionSet().addToSelection (ref (a, a));
    children.getAnalyserSelectionSet().addToSelection (ref (a, b));
    settle();
    EXPECT_EQ (p.getAnalysers().getLayers().size(), 2);

    children.getAnalyserSelectionSet().deselectAll();
    children.getSelection().addToSelection (ref (a, b));
    settle();
    EXPECT_TRUE (p.getAnalysers().getLayers().isEmpty());
}

TEST_F (Panel, AViewWhoseInstanceIsGoneDoesNothing)
{
    auto other = std::make_unique<EQScenes>();
    EQMasterGUI view (other.get());
    view.setBounds (0, 0, 200, 100);
    other.reset();
    view.changeListenerCallback (nullptr);
    view.getEditors().changeListenerCallback (nullptr);
    view.getAnalysers().changeListenerCallback (nullptr);
    uitest::snapshot (view);
}

//==============================================================================
TEST (EQSceneReferenceGUI, DrawsTheSourcesClientsOnceEachAtTheRefreshRate)
{
    AnalyserSettings settings;
    FixedClients source;
    EQSceneReferenceGUI layer (&source, &settings);
    EXPECT_EQ (layer.getNumClients(), 1) << "each client once";
    EXPECT_EQ (layer.getTimerInterval(), 50);

    settings.refreshRate.setValue (nullptr, {}, true, 10.0);
    settings.refreshRate.dispatchPendingMessages();
    EXPECT_EQ (layer.getTimerInterval(), 100);

    layer.setBounds (0, 0, 40, 20);
    EXPECT_GE (source.client.recomputed, 1) << "a new size makes the clients recompute";
    EXPECT_EQ (uitest::snapshot (layer).getPixelAt (10, 10), juce::Colours::red);
}

TEST (EQSceneReferenceGUI, GoneSourcesAndSettingsLeaveItEmpty)
{
    auto settings = std::make_unique<AnalyserSettings>();
    auto source = std::make_unique<FixedClients>();
    EQSceneReferenceGUI layer (source.get(), settings.get());
    layer.setBounds (0, 0, 40, 20);

    settings.reset();
    layer.changeListenerCallback (source.get());
    EXPECT_EQ (layer.getNumClients(), 0);

    auto second = std::make_unique<FixedClients>();
    auto otherSettings = std::make_unique<AnalyserSettings>();
    EQSceneReferenceGUI other (second.get(), otherSettings.get());
    second.reset();
    other.setBounds (0, 0, 40, 20);
    EXPECT_EQ (uitest::snapshot (other).getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_EQ (other.getNumClients(), 0) << "clients of a gone source are dropped";
}

TEST (EQAnalysers, TheRefreshRateOfTheInstanceDrivesItsLayers)
{
    polyviewIO::installAsElementTaps();
    {
        EQScenes eq;
        TwoInstances::settle();
        EQAnalysers analysers (&eq);
        ASSERT_EQ (analysers.getLayers().size(), 1);
        EXPECT_EQ (analysers.getLayers()[0]->getTimerInterval(), 50);

        auto* settings = graph::analyserSettingsOf (&eq);
        ASSERT_NE (settings, nullptr);
        settings->refreshRate.setValue (nullptr, {}, true, 10.0);
        settings->refreshRate.dispatchPendingMessages();
        EXPECT_EQ (analysers.getLayers()[0]->getTimerInterval(), 100);
    }
    AnalyserTaps::setMaker ({});
}

//==============================================================================
// The hover popup opens a desktop window: these run on a virtual display (CI runs the
// display tests under Xvfb) and skip without one.
struct CompPopupBandHover : Panel
{
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no X display";

        host.addToDesktop (0);
        host.setVisible (true);
    }

    void TearDown() override
    {
        delete CompPopup::getInstanceWithoutCreating();
        host.removeFromDesktop();
    }
};

TEST_F (CompPopupBandHover, EnteringAHandleShowsTheBandsSlidersAndReEnteringKeepsThem)
{
    auto* band = addBand (a, 0, 0.5, 0.2);
    auto& p = open();
    settle();
    auto* handle = p.getEditors().getHandles()->findHandle (band);
    ASSERT_NE (handle, nullptr);
    const auto at = handle->getLocalBounds().getCentre().toFloat();

    handle->mouseEnter (dragEvent (*handle, at, at, {}));
    EXPECT_EQ (CompPopup::getInstanceWithoutCreating(), nullptr) << "\"showPopUps\" is off";

    a.getShowPopUps().setValue (nullptr, {}, true, 1.0);
    handle->mouseEnter (dragEvent (*handle, at, at, {}));
    auto* popup = CompPopup::getInstanceWithoutCreating();
    ASSERT_NE (popup, nullptr);
    auto* content = dynamic_cast<EQPopup*> (popup->getContent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (content->getBand(), band);
    EXPECT_EQ (content->getBounds().getWidth(), 100);
    EXPECT_EQ (content->getBounds().getHeight(), 72);
    EXPECT_EQ (content->getGainSlider()->getY(), 0);
    EXPECT_EQ (content->getFrequencySlider()->getY(), 24);
    EXPECT_EQ (content->getWidthSlider()->getY(), 48);

    handle->mouseExit (dragEvent (*handle, at, at, {}));
    handle->mouseEnter (dragEvent (*handle, at, at, {}));
    EXPECT_EQ (popup->getContent(), content) << "the same popup object";

    // The controls are the parameter sliders of the band's gain, frequency and Q.
    const std::pair<juce::Component*, Parameter*> controls[] = { { content->getGainSlider(), &band->gain },
                                                                  { content->getFrequencySlider(), &band->frequency },
                                                                  { content->getWidthSlider(), &band->width } };

    for (auto [control, parameter] : controls)
    {
        auto* slider = dynamic_cast<ParameterSlider*> (control);
        ASSERT_NE (slider, nullptr);
        EXPECT_EQ (slider->getMainParameter(), parameter);
    }
}
