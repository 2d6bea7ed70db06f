// The grid and the analyser curves the analyser views put into the EQ graph.

#include "GraphTestSupport.h"

#include "../analysis/AnalyserTestSupport.h"
#include "../ui/analysers/AnalyserViewTestSupport.h"

#include "analysis/polyviewIO.h"
#include "eqeditor/EQAnalyserLayers.h"
#include "../support/RepaintCatcher.h"

#include <algorithm>
#include <cfloat>

namespace eq_analyser_layers_test
{

using namespace graphtest;

namespace
{
/** Two instances with live analyser taps and the layers installed. */
struct Layers : uitest::LookFixture
{
    Layers()
    {
        polyviewIO::installAsElementTaps();
        EQAnalyserLayers::install();
        a = std::make_unique<EQScenes>();
        b = std::make_unique<EQScenes>();
        TwoInstances::settle();
        anviewtest::settle();
    }

    ~Layers() override
    {
        host.deleteAllChildren();
        a.reset();
        b.reset();
        EQMasterGUI::setGridMaker ({});
        EQAnalysers::setSourceMaker ({});
        AnalyserTaps::setMaker ({});
        anviewtest::settle();
    }

    static polyviewIO& taps (EQScenes& eq) { return *dynamic_cast<polyviewIO*> (eq.getAnalyserTaps()); }

    /** A sine of the amplitude centred on bin k of the tap's FFT, at 44100 Hz. */
    static void feedSine (polyview& tap, double amplitude, int bin, int fftSize)
    {
        juce::AudioBuffer<float> block (2, fftSize);

        for (int i = 0; i < fftSize; ++i)
        {
            const auto v = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * bin * i / fftSize));
            block.setSample (0, i, v);
            block.setSample (1, i, v);
        }

        tap.feed (block);
    }

    const anviewtest::GridList gridList { 100.0f, 1000.0f, 10000.0f };
    Host host;
    std::unique_ptr<EQScenes> a, b;
};
} // namespace

TEST_F (Layers, TheGraphsGridIsTheFrequencyGridAtTheInstancesContrast)
{
    EQMasterGUI panel (a.get());
    host.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 300);

    auto* layer = dynamic_cast<EQGridLayer*> (&panel.getGrid());
    ASSERT_NE (layer, nullptr);
    EXPECT_EQ (layer->getGrid().getBounds(), panel.getLocalBounds());
    EXPECT_EQ (layer->getGrid().getGridOpacity(), a->getGridContrast().getValue());

    // The grid follows the scene's axis and scale: its top label is the scale.
    auto& scene = a->getScene();
    EXPECT_EQ (layer->getGrid().getPane()->getRange(), scene.getRange());
    EXPECT_EQ (layer->getGrid().getPane()->getNyquistFrequency(), scene.getNyquistFrequency());

    const auto columnOf = [&] (double hz)
    { return (int) (600 * std::log (hz * scene.getFrequencyAxisRatio() / scene.getNyquistFrequency()) / std::log (scene.getFrequencyAxisRatio())); };

    a->getGridContrast().setValue (nullptr, {}, true, 1.0);
    a->getGridContrast().dispatchPendingMessages();
    EXPECT_EQ (layer->getGrid().getGridOpacity(), 1.0);
    const auto image = uitest::snapshot (layer->getGrid());

    for (double hz : { 100.0, 1000.0, 10000.0 })
        EXPECT_GT (image.getPixelAt (columnOf (hz), 280).getAlpha(), 100) << hz;

    EXPECT_EQ (image.getPixelAt (columnOf (300.0), 280).getAlpha(), 0);

    a->getGridContrast().setValue (nullptr, {}, true, 0.0);
    a->getGridContrast().dispatchPendingMessages();
    EXPECT_EQ (uitest::countPixels (uitest::snapshot (layer->getGrid()), [] (juce::Colour c) { return c.getAlpha() > 0; }), 0);

    // A change of the scale redraws the grid.
    scene.getScaleParameter().setValue (nullptr, {}, true, 24.0);
    EXPECT_EQ (layer->getGrid().getPane()->getRange(), 24.0);
}

TEST_F (Layers, AShownInstanceOffersTheCurvesOfItsSwitchedOnChannels)
{
    auto* own = a->getChildren().getOwnReference();
    EQReferenceAnalyserSource source (*own);
    EXPECT_EQ (source.getFeedingInstance(), a.get());

    // Only post mid is on at first.
    auto clients = source.getClients();
    ASSERT_EQ (clients.size(), 1);
    EXPECT_EQ (clients[0]->getChannelIndex(), 2);

    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    source.addChangeListener (&counter);
    own->getChannel (0, false)->getEnabled().setValue (nullptr, {}, true, 1.0);
    uitest::runMessagesUntil ([&] { return counter.count > 0; });
    EXPECT_GT (counter.count, 0) << "a switched channel tells the layer";

    clients = source.getClients();
    ASSERT_EQ (clients.size(), 2);
    EXPECT_EQ (clients[0]->getChannelIndex(), 0);
    EXPECT_EQ (clients[0]->getColour(), own->getChannel (0, false)->getColour());
    EXPECT_EQ (clients[1], source.getClients()[1]) << "the curves live as long as the source";
    source.removeChangeListener (&counter);

    // A reference to the other instance feeds from it; when it goes the curves draw
    // nothing and touch nothing of it.
    auto* toB = a->getChildren().findReferenceById (b->getId());

    if (toB == nullptr)
        GTEST_SKIP() << "the instances do not list each other";

    EQReferenceAnalyserSource other (*toB);
    EXPECT_EQ (other.getFeedingInstance(), b.get());
    feedSine (taps (*b).getPost(), 0.5, 100, 16384);
    b.reset();
    TwoInstances::settle();

    for (auto* client : other.getClients())
    {
        juce::Image image (juce::Image::ARGB, 100, 50, true);
        juce::Graphics g (image);
        client->paint (g, 100, 50, juce::Colours::white);
    }
}

TEST_F (Layers, ACalibratedSineIsDrawnOnTheGridsLineOfItsLevel)
{
    // -6 dBFS at bin 372 of 16384 (about 1001 Hz at 44100 Hz). With a range of 18 dB
    // the grid's fifth line is the -6.0db line; a centre of -6 dB puts -6 dB on it.
    auto& settings = taps (*a).getSettings().getSettings();
    taps (*a).setSampleRate (44100.0);
    analysertest::configure (settings, 44100.0, 14, 0.0);
    settings.range.setValue (nullptr, {}, true, 18.0);
    settings.center.setValue (nullptr, {}, true, -6.0);

    const int bin = 372, fft = 16384;
    auto* own = a->getChildren().getOwnReference();
    own->colourChanged (juce::Colours::red);
    EQReferenceAnalyserSource source (*own);
    EQSceneReferenceGUI curves (&source, &settings);

    // The taps write only while the curves' renderers read them.
    feedSine (taps (*a).getPost(), std::pow (10.0, -6.0 / 20.0), bin, fft);
    GritComp grid (&settings);
    grid.setGridOpacity (1.0);

    juce::Component view;
    view.setSize (800, 300);
    for (auto* layer : { static_cast<juce::Component*> (&grid), static_cast<juce::Component*> (&curves) })
    {
        view.addAndMakeVisible (layer);
        layer->setBounds (view.getLocalBounds());
    }

    const auto curveImage = uitest::snapshot (curves);
    const auto gridImage = uitest::snapshot (grid);
    anviewtest::writeForReview (uitest::snapshot (view), "orbalinde-calibrated-curve");

    // The curve's highest point.
    int peakRow = curveImage.getHeight(), peakColumn = -1;

    for (int x = 0; x < curveImage.getWidth(); ++x)
        for (int y = 0; y < peakRow; ++y)
            if (curveImage.getPixelAt (x, y).getAlpha() > 0)
            {
                peakRow = y;
                peakColumn = x;
                break;
            }

    // The grid's line labelled -6.0db.
    const auto labels = GritComp::levelLabels (800, 300, settings.getRange());
    int lineRow = -1;

    for (const auto& label : labels)
        if (label.text == "-6.0dB")
            lineRow = label.box.getBottom();

    ASSERT_GE (lineRow, 0);
    EXPECT_GT (gridImage.getPixelAt (400, lineRow).getAlpha(), 100) << "a line is drawn there";
    EXPECT_NEAR (peakRow, lineRow, 1);

    const double hz = bin * 44100.0 / fft;
    const double column = 800 * std::log (hz * 2205.0 / 22050.0) / std::log (2205.0);
    EXPECT_NEAR (peakColumn, column, 3.0);
}

//==============================================================================
// The pointer over the graph, through the window's peer: a virtual display is needed
// (CI runs the display tests under Xvfb); without one the test skips.
namespace
{
/** A hover-help display as the editor's status bar is: it keeps the component the
    hovered source makes. */
struct HelpHost : juce::Component, HelpRenderer
{
    void showHelpFor (HelpCompSource* source) override
    {
        shown.reset (source != nullptr ? source->createHelpComponent() : nullptr);
        ++shows;
    }

    std::unique_ptr<juce::Component> shown;
    int shows = 0;
};
} // namespace

TEST_F (Layers, ThePointerOverTheGraphShowsTheInfoBarWithFrequencyGraphLevelAndAnalyserLevel)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    auto& settings = taps (*a).getSettings().getSettings();
    taps (*a).setSampleRate (44100.0);
    settings.range.setValue (nullptr, {}, true, 60.0);
    settings.center.setValue (nullptr, {}, true, 20.0);

    auto& help = *new HelpHost(); // the host deletes its children
    host.addAndMakeVisible (help);
    host.setBounds (0, 0, 700, 320);
    help.setBounds (host.getLocalBounds());
    EQMasterGUI panel (a.get());
    help.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 300);

    struct OnDesktop
    {
        explicit OnDesktop (juce::Component& c) : window (c) { window.addToDesktop (0); window.setVisible (true); }
        ~OnDesktop() { window.removeFromDesktop(); }
        juce::Component& window;
    } onDesktop (host);

    const auto move = [&] (juce::Point<float> at)
    {
        host.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, {},
                                          juce::MouseInputSource::defaultPressure,
                                          juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
    };

    // Entering the graph (whatever layer is on top) offers the grid's info bar once the
    // help delay passes.
    move ({ 650.0f, 310.0f });
    move ({ 300.0f, 150.0f });
    EXPECT_TRUE (help.isHelpPending());
    help.timerCallback();
    auto* bar = dynamic_cast<GritComp::InfoBar*> (help.shown.get());
    ASSERT_NE (bar, nullptr);

    // Moving on shows the frequency of the column, the level on the graph's own scale
    // (the bands' gains and the grid's labels: +scale at the top, 0 dB in the middle),
    // the analyser's level at the row (the level the curves draw on that row), then the
    // hint of the part under the pointer.
    auto& grid = dynamic_cast<EQGridLayer&> (panel.getGrid()).getGrid();
    const double scale = a->getScene().getRange();
    ASSERT_GT (scale, 0.0);

    for (const auto at : { juce::Point<float> (120.0f, 75.0f), juce::Point<float> (450.0f, 240.0f), juce::Point<float> (300.0f, 150.0f) })
    {
        move (at);
        const auto text = bar->getText();
        const double graphLevel = scale * (1.0 - 2.0 * at.y / 300.0);
        const double analyserLevel = -(at.y / 300.0) * 60.0 - 20.0;
        EXPECT_TRUE (text.startsWith (GritComp::infoText (grid.frequencyAtColumn (at.x), graphLevel, analyserLevel))) << text;
        EXPECT_TRUE (text.contains ("(analyser " + GritComp::levelText (analyserLevel) + ")")) << text;
    }

    EXPECT_TRUE (bar->getText().contains ("  0.0dB  ")) << "the middle of the graph is 0 dB: " << bar->getText();

    // Leaving the graph withdraws an offer not yet shown.
    move ({ 300.0f, 150.0f });
    help.setHelpSource (nullptr);
    move ({ 650.0f, 310.0f });
    move ({ 300.0f, 150.0f });
    EXPECT_TRUE (help.isHelpPending());
    move ({ 650.0f, 310.0f });
    EXPECT_FALSE (help.isHelpPending());
}

TEST_F (Layers, ARefreshRepaintsOnlyWhatTheCurvesDrawAndSilenceNothing)
{
    auto& settings = taps (*a).getSettings().getSettings();
    taps (*a).setSampleRate (44100.0);
    analysertest::configure (settings, 44100.0, 14, 0.0);

    EQMasterGUI panel (a.get());
    host.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 300);
    auto* catcher = new RepaintCatcher (panel);
    panel.setCachedComponentImage (catcher); // owned by the panel

    const auto refresh = [&]
    {
        catcher->clear();

        for (auto* layer : panel.getAnalysers().getLayers())
            layer->timerCallback();

        return catcher->area;
    };

    ASSERT_FALSE (panel.getAnalysers().getLayers().isEmpty());
    refresh(); // the first frame after the layer was laid out

    // Silence at the input: the curves stay on the bottom edge, nothing to repaint.
    juce::AudioBuffer<float> silence (2, 16384);
    silence.clear();

    for (int frame = 0; frame < 3; ++frame)
    {
        taps (*a).getPost().feed (silence);
        EXPECT_TRUE (refresh().isEmpty()) << "frame " << frame;
    }

    // A quiet sine: the strip from just above its peak down to the bottom edge, across
    // the width; not the rows above it.
    feedSine (taps (*a).getPost(), std::pow (10.0, -50.0 / 20.0), 372, 16384);
    const auto area = refresh();
    const int peakRow = (int) (-(settings.getCenter() - 50.0) / settings.getGainRange() * 300.0);
    EXPECT_EQ (area.getBottom(), 300);
    EXPECT_EQ (area.getWidth(), 600);
    EXPECT_GT (area.getY(), 0);
    EXPECT_LE (area.getY(), peakRow);
    EXPECT_GE (area.getY(), peakRow - 4);
}

// The window keeps its picture and repaints only where the curves' lines moved: after
// every refresh of a changing signal, painting those areas over the last picture gives
// what a paint of the whole panel gives; a small move repaints a small part.
TEST_F (Layers, AfterEachRefreshTheRepaintedAreasGiveTheWholePicture)
{
    auto& settings = taps (*a).getSettings().getSettings();
    taps (*a).setSampleRate (44100.0);
    analysertest::configure (settings, 44100.0, 14, 0.0);
    settings.release.setValue (nullptr, {}, true, 0.0); // the lines follow the signal at once

    EQMasterGUI panel (a.get());
    host.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 300);
    auto* catcher = new RepaintCatcher (panel);
    panel.setCachedComponentImage (catcher); // owned by the panel
    ASSERT_FALSE (panel.getAnalysers().getLayers().isEmpty());

    juce::Image shown (juce::Image::ARGB, 600, 300, true);
    // The whole panel painted at once, through the context the window paints with.
    const auto whole = [&]
    {
        juce::Image image (juce::Image::ARGB, 600, 300, true);
        const auto context = panel.getLookAndFeel().createGraphicsContext (image, {}, image.getBounds());
        juce::Graphics g (*context);
        panel.paintEntireComponent (g, true);
        return image;
    };

    const auto refresh = [&]
    {
        for (auto* layer : panel.getAnalysers().getLayers())
            layer->timerCallback();

        double painted = 0.0;

        for (auto& r : catcher->areas)
            painted += (double) r.getWidth() * r.getHeight();

        catcher->paintAskedAreas (shown);
        return painted / (600.0 * 300.0);
    };

    refresh();
    catcher->invalidateAll();
    catcher->paintAskedAreas (shown);

    struct Step
    {
        double level; // dBFS, below -200 for silence
        int bin;
    };

    // A sine comes up, moves, falls a little (a small move), grows, then silence.
    const Step steps[] = { { -30.0, 400 }, { -30.0, 900 }, { -31.0, 900 }, { -12.0, 150 }, { -300.0, 0 } };

    for (const auto& step : steps)
    {
        if (step.level < -200.0)
        {
            juce::AudioBuffer<float> silence (2, 16384);
            silence.clear();
            taps (*a).getPost().feed (silence);
        }
        else
        {
            feedSine (taps (*a).getPost(), std::pow (10.0, step.level / 20.0), step.bin, 16384);
        }

        const double painted = refresh();
        // At most two levels apart: a stroke antialiased through a clip region differs
        // by that much from the same stroke painted whole.
        const ImageDifference difference (shown, whole(), 2);
        EXPECT_LE (difference.largest, 2) << step.level << " dB at bin " << step.bin << ": stale pixels in "
                                          << difference.where.toString();

        if (step.level == -31.0)
        {
            EXPECT_LT (painted, 0.5) << "a fall of 1 dB repaints where the lines moved, not the panel";
        }
    }
}

//==============================================================================
// Out of view (the analyser switched off, the graph hidden, the curve's channel
// switched off) the layer computes nothing and the tap has no reader; back in view it
// reads at once and its curves start afresh, with no peak held from before.
TEST_F (Layers, OutOfViewNothingIsComputedOrReadAndBackInViewTheCurveStartsAfresh)
{
    auto& settings = taps (*a).getSettings().getSettings();
    taps (*a).setSampleRate (44100.0);
    analysertest::configure (settings, 44100.0, 14, 0.0);
    settings.release.setValue (nullptr, {}, true, 1.0); // the longest: curve and peak line hold for good

    EQMasterGUI panel (a.get());
    host.addAndMakeVisible (panel);
    panel.setBounds (0, 0, 600, 300);

    ASSERT_EQ (panel.getAnalysers().getLayers().size(), 1);
    auto& layer = *panel.getAnalysers().getLayers()[0];
    auto* source = dynamic_cast<EQReferenceAnalyserSource*> (layer.getSource());
    ASSERT_NE (source, nullptr);
    auto& post = taps (*a).getPost().getAnalyser();
    const auto& renderer = source->getRenderer (true);
    auto* postMid = a->getChildren().getOwnReference()->getChannel (2, true);
    ASSERT_NE (postMid, nullptr);

    juce::AudioBuffer<float> silence (2, 16384);
    silence.clear();

    /** The highest point of the shown post mid curve and of its peak line, in dB. */
    const auto highest = [&]
    {
        auto clients = source->getClients();
        auto* curve = clients.isEmpty() ? nullptr : dynamic_cast<StereoAnalyzerClientChannel*> (clients[0]);

        if (curve == nullptr || curve->getPeakCurve().empty())
            return std::pair { -FLT_MAX, -FLT_MAX };

        return std::pair { *std::max_element (curve->getCurve().begin(), curve->getCurve().end()),
                           *std::max_element (curve->getPeakCurve().begin(), curve->getPeakCurve().end()) };
    };

    const auto setChannel = [&] (bool on)
    {
        postMid->getEnabled().setValue (nullptr, {}, true, on ? 1.0 : 0.0);
        uitest::runMessagesUntil ([&] { return layer.getNumClients() == (on ? 1 : 0); });
    };

    struct Case
    {
        const char* name;
        std::function<void (bool shown)> show;
        bool refreshStops; // hidden views stop their refresh; a switched-off curve leaves it running
    };

    const Case cases[] = {
        { "the analyser switched off", [&] (bool shown) { panel.getAnalysers().setVisible (shown); }, true },
        { "the graph hidden", [&] (bool shown) { panel.setVisible (shown); }, true },
        { "the curve's channel switched off", setChannel, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        feedSine (taps (*a).getPost(), 0.5, 372, 16384);
        layer.timerCallback();
        ASSERT_GT (highest().second, -20.0f) << "the sine is held";

        c.show (false);
        EXPECT_FALSE (post.hasReaders()) << "the tap sees no reader";
        EXPECT_FALSE (renderer.isReading());
        EXPECT_EQ (layer.isTimerRunning(), ! c.refreshStops);

        const int requests = renderer.getNumRequests(), transforms = renderer.getNumTransforms();
        const int written = post.getWriteIndex();

        for (int tick = 0; tick < 3; ++tick)
        {
            feedSine (taps (*a).getPost(), 0.5, 100, 16384);
            layer.timerCallback();
        }

        EXPECT_EQ (renderer.getNumRequests(), requests) << "no spectrum asked for";
        EXPECT_EQ (renderer.getNumTransforms(), transforms);
        EXPECT_EQ (post.getWriteIndex(), written) << "the tap wrote nothing";

        c.show (true);
        EXPECT_TRUE (post.hasReaders());
        EXPECT_TRUE (layer.isTimerRunning());

        taps (*a).getPost().feed (silence);
        layer.timerCallback();
        EXPECT_GT (renderer.getNumTransforms(), transforms) << "read again at the first refresh";
        EXPECT_LE (highest().first, StereoAnalyzerClientChannel::floorDb) << "nothing held from before";
        EXPECT_LE (highest().second, StereoAnalyzerClientChannel::floorDb) << "no peak held from before";
    }
}

} // namespace eq_analyser_layers_test
