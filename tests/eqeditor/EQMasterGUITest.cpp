// The graph panel, its analyser layer and the hover popup.

#include "GraphTestSupport.h"

#include "analysis/AnalyserSettings.h"
#include "analysis/polyviewIO.h"
#include "eqeditor/EQMasterGUI.h"
#include "eqeditor/EQBandItemComp.h"
#include "eqeditor/EQPopup.h"
#include "ui/params/ParameterSlider.h"
#include "ui/popup/CompPopup.h"

#include "../support/DisplayPointer.h"
#include "../support/RepaintCatcher.h"
#include "../support/TestPictures.h"

namespace eq_master_gui_test
{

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

    // The panel says it is opaque, so the editor paints nothing under it: its own paint
    // must cover every pixel.
    EXPECT_TRUE (p.isOpaque());
    juce::Image image (juce::Image::ARGB, 900, 400, true);
    juce::Graphics g (image);
    p.paintEntireComponent (g, true);
    int seeThrough = 0;

    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 900; ++x)
            seeThrough += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;

    EXPECT_EQ (seeThrough, 0);
}

namespace
{
double areaOf (const juce::RectangleList<int>& list)
{
    double sum = 0.0;

    for (auto& r : list)
        sum += (double) r.getWidth() * r.getHeight();

    return sum;
}

/** How a repaint of the asked areas over the last picture compares with fresh pictures
    of the panel before and after a change. A stale pixel is one the change altered
    (the fresh pictures differ there by any level) that no asked area covers. Inside the
    asked areas the repaint must show the fresh picture: to a level, where a layer's own
    rectangles start a run of an image fill below full opacity (the stock renderer
    blends a run's first pixel at its own level), and to three levels in the columns at
    the left and right edges of the asked rectangles, where a fill or stroke cut by the
    rectangle is antialiased a few levels from the same one drawn whole. A wrong paint
    is tens of levels off. */
struct RepaintCheck
{
    RepaintCheck (const juce::Image& before, const juce::Image& after, const juce::Image& shown, const juce::RectangleList<int>& asked)
    {
        const juce::Image::BitmapData b (before, juce::Image::BitmapData::readOnly), a (after, juce::Image::BitmapData::readOnly),
            s (shown, juce::Image::BitmapData::readOnly);
        juce::SparseSet<int> edgeColumns;

        for (const auto& r : asked)
        {
            edgeColumns.addRange ({ r.getX(), r.getX() + 1 });
            edgeColumns.addRange ({ r.getRight() - 1, r.getRight() });
        }

        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
            {
                const auto now = a.getPixelColour (x, y).getPixelARGB();

                if (! asked.containsPoint ({ x, y }))
                {
                    if (b.getPixelColour (x, y).getPixelARGB().getNativeARGB() != now.getNativeARGB())
                        stale = stale.getUnion ({ x, y, 1, 1 });

                    continue;
                }

                const auto p = s.getPixelColour (x, y).getPixelARGB();
                const int d = juce::jmax (std::abs (p.getAlpha() - now.getAlpha()), std::abs (p.getRed() - now.getRed()),
                                          std::abs (p.getGreen() - now.getGreen()), std::abs (p.getBlue() - now.getBlue()));
                auto& largest = edgeColumns.contains (x) ? atEdges : inside;
                largest = juce::jmax (largest, d);

                if (d > 0 && ! edgeColumns.contains (x))
                    wrong = wrong.getUnion ({ x, y, 1, 1 });
            }
    }

    juce::Rectangle<int> stale, wrong;
    int inside = 0, atEdges = 0;
};
} // namespace

// The window keeps its picture and repaints only the areas the layers ask for after a
// band changed: painting those areas over the last picture must give what a panel made
// afresh paints of the whole. Run in a window, so that handles that move repaint where
// they were.
TEST_F (Panel, AfterEachBandChangeTheRepaintedAreasGiveTheFreshPicture)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    using Type = BandTypeParameter::Type;
    auto* bell = addBand (a, Type::peak, 0.5, 0.4);
    bell->width.setValue (nullptr, {}, true, -std::log10 (8.0)); // narrow
    auto* shelf = addBand (a, Type::lowShelf, 0.15, -0.3);
    auto* left = addBand (a, Type::peak, 0.7, 0.5, 1); // hatched fill, a left curve
    auto* dynamic = addBand (a, Type::peak, 0.3, 0.3, 2);
    dynamic->ratio.setValue (nullptr, {}, true, 0.5); // dashed curve, outlined fill
    settle();

    auto& p = open();
    host.setBounds (0, 0, 900, 400);

    struct OnDesktop
    {
        explicit OnDesktop (juce::Component& c) : window (c) { window.addToDesktop (0); window.setVisible (true); }
        ~OnDesktop() { window.removeFromDesktop(); }
        juce::Component& window;
    } onDesktop (host);

    // The display's pointer away from the window, wherever the window was placed: over
    // the graph it would show the info bar the fresh pictures have not.
    const auto screen = host.getScreenBounds();
    ASSERT_TRUE (moveDisplayPointer (screen.getRight() + 50 < 1280 ? screen.getRight() + 50 : juce::jmax (0, screen.getX() - 50),
                                     screen.getBottom() + 50 < 1024 ? screen.getBottom() + 50 : juce::jmax (0, screen.getY() - 50)));

    auto* catcher = new RepaintCatcher (p);
    p.setCachedComponentImage (catcher); // owned by the panel
    settle();

    const auto freshPicture = [this]
    {
        EQMasterGUI fresh (&a);
        host.addChildComponent (fresh);
        fresh.setBounds (0, 0, 900, 400);
        juce::Image image (juce::Image::ARGB, 900, 400, true);
        juce::Graphics g (image);
        fresh.paintEntireComponent (g, true);
        host.removeChildComponent (&fresh);
        return image;
    };

    juce::Image shown (juce::Image::ARGB, 900, 400, true);
    catcher->invalidateAll();
    catcher->paintAskedAreas (shown);
    auto before = freshPicture();
    ASSERT_EQ (ImageDifference (shown, before, 0).largest, 0) << "the whole panel as a fresh one";

    const auto set = [] (Parameter& parameter, double value) { parameter.setValue (nullptr, {}, true, value); };

    const std::vector<std::pair<const char*, std::function<void()>>> steps {
        { "narrow bell up", [&] { set (bell->gain, 0.45); } },
        { "bell down through 0 dB", [&] { set (bell->gain, -0.35); } },
        { "bell frequency", [&] { set (bell->frequency, 0.56); } },
        { "bell Q", [&] { set (bell->width, 0.3); } },
        { "bell to a high shelf", [&] { set (bell->type, Type::highShelf); } },
        { "bell to a high pass", [&] { set (bell->type, Type::highPass); } },
        { "shelf gain", [&] { set (shelf->gain, 0.2); } },
        { "left band gain", [&] { set (left->gain, -0.4); } },
        { "dynamic band gain", [&] { set (dynamic->gain, 0.6); } },
        { "dynamic band range", [&] { set (dynamic->range, 9.0); } },
        { "dynamic band made static", [&] { set (dynamic->ratio, 0.0); } },
        { "shelf muted", [&] { shelf->setMuted (true); } },
        { "shelf heard again", [&] { shelf->setMuted (false); } },
        { "left band soloed", [&] { left->setSoloed (true); } },
        { "solo released", [&] { left->setSoloed (false); } },
        { "shelf in linear phase", [&] { set (shelf->linearPhase, 1.0); } },
        { "x4 oversampling", [&] { set (a.getActiveOverSampler().getRatioParameter(), 2.0); } },
        { "rate 96 kHz", [&] { a.prepareToPlay (96000.0, 512); } },
        { "power off", [&] { set (a.getScene().getPowerParameter(), 0.0); } },
        { "power on", [&] { set (a.getScene().getPowerParameter(), 1.0); } },
        { "band added", [&] { addBand (a, Type::peak, 0.8, -0.4); } },
        { "high pass deleted", [&] { EQBandItemComp::deleteBands ({ bell }, "delete band", p); } },
    };

    for (auto& [name, change] : steps)
    {
        change();
        settle();
        const auto asked = catcher->areas;

        if (std::string (name) == "narrow bell up")
        {
            EXPECT_LT (areaOf (asked), 0.2 * 900 * 400) << "a narrow bell's gain repaints a small part of the panel";
        }

        catcher->paintAskedAreas (shown);
        const auto after = freshPicture();
        const RepaintCheck check (before, after, shown, asked);
        const auto percent = areaOf (asked) / (900.0 * 400.0) * 100.0;
        EXPECT_TRUE (check.stale.isEmpty()) << name << ": stale pixels in " << check.stale.toString() << ", repainted " << percent << " % of the panel";
        EXPECT_LE (check.inside, 1) << name << ": repainted pixels differ in " << check.wrong.toString();
        EXPECT_LE (check.atEdges, 3) << name << ": at the edges of the asked rectangles";

        // For a person to look at: the fresh pictures on either side of the step and what
        // the window showed.
        if (! check.stale.isEmpty() || check.inside > 1 || check.atEdges > 3)
        {
            const auto prefix = "panel-repaint-" + juce::String (name).replaceCharacter (' ', '-');
            testsupport::savePicture (before, prefix + "-before");
            testsupport::savePicture (after, prefix + "-after");
            testsupport::savePicture (shown, prefix + "-shown");
        }

        before = after;
    }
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

} // namespace eq_master_gui_test
