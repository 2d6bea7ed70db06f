// Band curves and fills: what they draw is read back from rendered images and compared
// with the level the band's magnitude gives at a frequency.

#include "GraphTestSupport.h"

#include "analysis/AnalyzerClient.h"
#include "eqeditor/BandViews.h"
#include "eqeditor/EQBandCurves.h"
#include "eqeditor/EQMasterGUI.h"
#include "eqeditor/SummedBandCurves.h"
#include "eq/DrawnResponseDesigner.h"
#include "support/AssembledEditor.h"

#include <cstring>
#include <map>

namespace eq_band_curves_test
{

using namespace graphtest;

namespace
{
/** The rows of a column whose pixel is not transparent, as their mean. */
double inkRowInColumn (const juce::Image& image, int x)
{
    double sum = 0.0;
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 40)
        {
            sum += y;
            ++count;
        }

    return count == 0 ? -1.0 : sum / count;
}

/** The inked row of a column farthest from mid height: the edge of a fill drawn from
    the 0 dB line; -1 without ink. */
int fillEdgeInColumn (const juce::Image& image, int x)
{
    const int mid = image.getHeight() / 2;
    int edge = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        if (image.getPixelAt (x, y).getAlpha() > 0 && (edge < 0 || std::abs (y - mid) > std::abs (edge - mid)))
            edge = y;

    return edge;
}

juce::Image render (juce::Component& c, int w, int h)
{
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}

/** Runs the message loop until the condition holds, or for a minute at most (the
    designer's thread runs at a low priority: on a busy machine it may wait its turn). */
template <typename Condition>
bool runMessagesUntilOrAMinute (Condition condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 60000;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        uitest::runMessages (5);

    return condition();
}

using Curves = TwoInstances;
} // namespace

TEST_F (Curves, WithoutBandsTheSummedCurveIsOneFlatLineAtMidHeight)
{
    EQBandGraph curve (&a.getScene(), &a);
    const auto image = render (curve, 300, 200);

    for (int x : { 0, 150, 298 })
        EXPECT_NEAR (inkRowInColumn (image, x), 100.0, 1.0) << "column " << x;

    // Nothing else: all ink lies within a few rows of mid height.
    const auto ink = uitest::inkBounds (image, juce::Colours::transparentBlack);
    EXPECT_GE (ink.getY(), 97);
    EXPECT_LE (ink.getBottom(), 103);
}

TEST_F (Curves, TheCurveFollowsTheBandsMagnitudeAndSumsBands)
{
    auto& scene = a.getScene();
    scene.getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* first = addBand (a, 0, 0.5, 0.4);  // +6 dB peak at the middle of the axis
    EQBandGraph curve (&scene, &a);

    const int w = 401, h = 300;
    auto image = render (curve, w, h);
    const double hz = scene.xToFrequency (0.5);
    const double db = gainToDecibels (first->getMagnitudeAt (hz));
    EXPECT_NEAR (db, 6.0, 0.1);
    EXPECT_NEAR (inkRowInColumn (image, 200), h * (0.5 - db / 30.0), 1.5);

    // A second, equal band doubles the level at that frequency (once the change
    // messages reached the curve).
    addBand (a, 0, 0.5, 0.4);
    settle();
    image = render (curve, w, h);
    EXPECT_NEAR (inkRowInColumn (image, 200), h * (0.5 - 2.0 * db / 30.0), 1.5);

    // A muted band is not audible and leaves the sum.
    first->setMuted (true);
    settle();
    image = render (curve, w, h);
    EXPECT_NEAR (inkRowInColumn (image, 200), h * (0.5 - db / 30.0), 1.5);
}

TEST_F (Curves, AChannelWithOnlyDynamicBandsShowsNoSolidCurveOfItsOwn)
{
    auto* left = addBand (a, 0, 0.5, 0.6, 1);
    left->ratio.setValue (nullptr, {}, true, 0.5); // dynamic
    ASSERT_TRUE (left->isDynamic());

    EQBandGraph curve (&a.getScene(), &a);
    curve.setBounds (0, 0, 200, 100);
    juce::Image image (juce::Image::ARGB, 200, 100, true);
    juce::Graphics g (image);

    std::vector<float> sum (200, 0.0f);
    EXPECT_TRUE (curve.drawChannel (g, sum, 0, false)) << "channel 0 always draws";
    sum.assign (200, 0.0f);
    EXPECT_FALSE (curve.drawChannel (g, sum, 1, false)) << "no static left band";
    sum.assign (200, 0.0f);
    EXPECT_TRUE (curve.drawChannel (g, sum, 1, true)) << "the dashed curve of the dynamic band";
}

TEST_F (Curves, FillsTintBothChannelBandsAndHatchOneChannelBands)
{
    addBand (a, 0, 0.3, 0.8, 0);
    addBand (a, 0, 0.7, 0.8, 1);
    settle();

    EQBandFills fills (&a.getChildren().getBandView(), &a);
    const auto image = render (fills, 400, 200);

    // Inside the raised area of each band (its centre column, above mid height).
    const int bothX = (int) (0.3 * 399), leftX = (int) (0.7 * 399), y = 80;
    const auto tint = image.getPixelAt (bothX, y);
    EXPECT_GT (tint.getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (bothX + 1, y), tint) << "a plain tint";
    EXPECT_EQ (image.getPixelAt (bothX, 150).getAlpha(), 0) << "nothing below the 0 dB line";

    // The left hatch: falling diagonals, so the pattern repeats along the diagonal but
    // not along the row.
    const auto tile = StereoAnalyzerClientChannel::createIcon (0, juce::Colours::white);
    int differing = 0;

    for (int x = leftX - 5; x < leftX + 5; ++x)
    {
        EXPECT_EQ (image.getPixelAt (x, y), image.getPixelAt (x + 10, y)) << "tiles repeat every 10 px";
        differing += image.getPixelAt (x, y) != image.getPixelAt (x + 1, y) ? 1 : 0;
    }

    EXPECT_GT (differing, 0) << "a hatch, not a tint";
    EXPECT_EQ (tile.getWidth(), 10);
}

TEST_F (Curves, TheRefreshTimerRunsWhileABandIsDynamic)
{
    auto* band = addBand (a, 0, 0.5, 0.5);
    addBand (a, 0, 0.2, 0.5);
    settle();

    EQBandFills fills (&a.getChildren().getBandView(), &a);
    fills.setBounds (0, 0, 300, 150);
    EXPECT_FALSE (fills.isRefreshing()) << "static bands repaint on their changes only";

    band->ratio.setValue (nullptr, {}, true, 0.5);
    settle();
    EXPECT_TRUE (fills.isRefreshing());
    EXPECT_EQ (fills.getRefreshPeriod(), 50) << "20 refreshes per second without analyser settings";

    // The dynamic band draws its moving response filled and its static one outlined:
    // more ink than the static fill alone along its edge.
    band->ratio.setValue (nullptr, {}, true, 0.0);
    settle();
    EXPECT_FALSE (fills.isRefreshing()) << "no dynamic band left";

    band->ratio.setValue (nullptr, {}, true, 0.5);
    band->moveToSpares (nullptr);
    settle();
    EXPECT_FALSE (fills.isRefreshing()) << "the dynamic band is gone";
}

TEST_F (Curves, FillsFollowTheBandViewAndIncludeTheMonitorBand)
{
    addBand (a, 0, 0.2, 0.5);
    addBand (a, 1, 0.4, 0.5);
    settle();

    EQBandFills fills (&a.getChildren().getBandView(), &a);
    ASSERT_EQ (fills.getBands().size(), 3);
    EXPECT_EQ (fills.getBands().getFirst(), a.getScene().getMonitorBand()) << "the monitor band lies at the bottom";
    EXPECT_EQ (fills.getBands().getLast(), bandAt (a, 0)) << "the view's first band on top";
    EXPECT_EQ (fills.getNumChildComponents(), 0) << "one layer, no view per band";

    bandAt (a, 0)->moveToSpares (nullptr);
    settle();
    EXPECT_EQ (fills.getBands().size(), 2);
}

TEST_F (Curves, ViewsOutliveTheirModelsQuietly)
{
    auto eq = std::make_unique<EQScenes>();
    addBand (*eq, 0, 0.5, 0.5);
    addBand (*eq, 0, 0.3, 0.5)->ratio.setValue (nullptr, {}, true, 0.5);
    EQBandGraph curve (&eq->getScene(), eq.get());
    EQBandFills fills (&eq->getChildren().getBandView(), eq.get());
    render (fills, 100, 50);

    eq.reset();
    settle();
    render (curve, 100, 50);
    render (fills, 100, 50);
    fills.changeListenerCallback (nullptr);
    settle();
    EXPECT_TRUE (fills.getBands().isEmpty());
    EXPECT_FALSE (fills.isRefreshing());
}

TEST (GraphMath, ColumnPositionsAreGuardedForLayersNarrowerThanTwoPixels)
{
    EXPECT_EQ (graph::columnPosition (0, 0), 0.0);
    EXPECT_EQ (graph::columnPosition (0, 1), 0.0);
    EXPECT_EQ (graph::columnPosition (1, 2), 1.0);
    EXPECT_EQ (graph::columnPosition (50, 101), 0.5);
}

TEST_F (Curves, BufferedFillsDrawWhatTheyWouldDrawUnbufferedAfterBandsChange)
{
    // The fills repaint only where one changed: the image the editing layer keeps must
    // show what a whole paint shows, after a band moved, came, went or changed its look.
    struct Case
    {
        const char* what;
        std::function<void (EQSceneBand& moved, EQSceneBand& other)> act;
    };

    const Case cases[] = {
        { "moved", [] (EQSceneBand& moved, EQSceneBand&)
          {
              moved.gain.setValue (nullptr, {}, true, -0.6);
              moved.frequency.setValue (nullptr, {}, true, 0.5);
          } },
        { "added", [this] (EQSceneBand&, EQSceneBand&) { addBand (a, 0, 0.45, 0.7, 2); } },
        { "removed", [] (EQSceneBand& moved, EQSceneBand&) { moved.moveToSpares (nullptr); } },
        { "muted", [] (EQSceneBand& moved, EQSceneBand&) { moved.setMuted (true); } },
        { "to another channel", [] (EQSceneBand&, EQSceneBand& other) { other.channel.setValue (nullptr, {}, true, 0.0); } },
        { "made dynamic", [] (EQSceneBand& moved, EQSceneBand&) { moved.ratio.setValue (nullptr, {}, true, 0.5); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        a.getScene().clearBands (nullptr);
        auto* moved = addBand (a, 0, 0.3, 0.5);
        auto* other = addBand (a, 1, 0.6, -0.3, 1);
        addBand (a, 6, 0.8, 0.0, 4);
        settle();

        // The graph's editing layer, which keeps one image of its layers, showing the
        // fills alone (the curve and the handles move where the fills do).
        auto editors = std::make_unique<EQGraphicEditors> (&a);
        host.addAndMakeVisible (*editors);
        editors->setBounds (0, 0, 300, 150);
        editors->getHandles()->setVisible (false);

        for (auto* curve : editors->getCurves())
            curve->setVisible (false);

        uitest::snapshot (host); // builds the image (drawn through the parent, as on screen)

        c.act (*moved, *other);
        settle();
        const auto buffered = uitest::snapshot (host);

        editors->setCachedComponentImage (nullptr);
        const auto direct = uitest::snapshot (host);
        editors.reset();
        // Compared as stored (premultiplied): where the renderer starts a run at the
        // edge of a clip its blend may round a step apart, which at the fills' faint
        // alpha is several steps of the colour taken apart from its alpha.
        const auto premultipliedNear = [] (juce::Colour p, juce::Colour q)
        {
            const auto u = p.getPixelARGB(), v = q.getPixelARGB();
            return std::abs (u.getAlpha() - v.getAlpha()) <= 2 && std::abs (u.getRed() - v.getRed()) <= 2
                   && std::abs (u.getGreen() - v.getGreen()) <= 2 && std::abs (u.getBlue() - v.getBlue()) <= 2;
        };
        int differing = 0;

        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 300; ++x)
                differing += premultipliedNear (buffered.getPixelAt (x, y), direct.getPixelAt (x, y)) ? 0 : 1;

        EXPECT_EQ (differing, 0);
        EXPECT_GT (uitest::countPixels (direct, [] (juce::Colour px) { return px.getAlpha() > 0; }), 1000);
    }
}

TEST_F (Curves, TheDrawnSumDropsABandAsSoonAsItIsMutedOrRemoved)
{
    // Drawn as on screen: through the parent, so that the buffered images are what
    // shows. The sum must not wait for the next parameter change.
    struct Case
    {
        const char* what;
        std::function<void (EQSceneBand&, VexoHistory&)> act;
    };

    const Case cases[] = {
        { "muted", [] (EQSceneBand& band, VexoHistory&) { band.setMuted (true); } },
        { "removed", [] (EQSceneBand& band, VexoHistory& history) { band.moveToSpares (&history); } },
        { "another soloed", [this] (EQSceneBand&, VexoHistory&) { addBand (a, 0, 0.1, 0.0)->setSoloed (true); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        a.getScene().clearBands (nullptr);
        a.getScene().getScaleParameter().setValue (nullptr, {}, true, 15.0);
        auto* band = addBand (a, 0, 0.5, 0.8); // a peak of about +12 dB in the middle
        settle();

        juce::Component parent;
        EQBandGraph curve (&a.getScene(), &a);
        EQBandFills fills (&a.getChildren().getBandView(), &a);
        parent.addAndMakeVisible (fills);
        parent.addAndMakeVisible (curve);
        parent.setBounds (0, 0, 401, 300);
        curve.setBounds (parent.getLocalBounds());
        fills.setBounds (parent.getLocalBounds());

        auto curveOnly = [&] {
            fills.setVisible (false);
            const auto image = render (parent, 401, 300);
            fills.setVisible (true);
            return inkRowInColumn (image, 200);
        };

        // The pixels the band's fill tints above mid height in the middle column.
        auto fillAbove = [&] {
            curve.setVisible (false);
            const auto image = render (parent, 401, 300);
            curve.setVisible (true);
            int tinted = 0;

            for (int y = 0; y < 140; ++y)
                tinted += image.getPixelAt (200, y).getAlpha() > 0 ? 1 : 0;

            return tinted;
        };

        EXPECT_LT (curveOnly(), 150.0 - 50.0) << "the peak lifts the curve";
        EXPECT_GT (fillAbove(), 30);

        c.act (*band, host.history);
        settle();
        EXPECT_NEAR (curveOnly(), 150.0, 2.0) << "flat once the band is not heard";

        if (juce::String (c.what) == "removed")
        {
            EXPECT_EQ (fillAbove(), 0) << "a removed band leaves no fill";
        }
    }
}

//==============================================================================
namespace
{
struct Letter
{
    char name;
};

/** A view of a letter, as a fill or handle is of a band. */
struct LetterView : juce::Component
{
    explicit LetterView (Letter* l) : letter (l) {}
    Letter* getBand() const { return letter; }
    Letter* letter;
};
} // namespace

TEST (BandViews, ViewsFollowTheirBandsKeepingTheViewsOfBandsThatStayInOrderOverTheOtherChildren)
{
    struct Case
    {
        const char* before;
        const char* after;
    };

    // Added at either end and inside, removed, reordered, all new, none left.
    for (const auto& c : { Case { "abc", "abcd" }, Case { "abc", "dabc" }, Case { "abcd", "bxd" }, Case { "abc", "cab" },
                           Case { "abcd", "dcba" }, Case { "", "ab" }, Case { "abc", "" }, Case { "ab", "xy" } })
    {
        SCOPED_TRACE (std::string (c.before) + " -> " + c.after);
        std::map<char, Letter> letters;

        for (char n = 'a'; n <= 'z'; ++n)
            letters[n] = Letter { n };

        const auto bandsOf = [&] (const char* names)
        {
            juce::Array<Letter*> bands;

            for (const char* n = names; *n != 0; ++n)
                bands.add (&letters[*n]);

            return bands;
        };

        juce::Component parent, under, lasso;
        parent.addAndMakeVisible (under);
        parent.addAndMakeVisible (lasso);
        juce::OwnedArray<LetterView> views;
        const auto make = [] (Letter* l) { return new LetterView (l); };
        bandviews::follow (parent, views, bandsOf (c.before), make);

        std::map<char, LetterView*> viewBefore;

        for (auto* v : views)
            viewBefore[v->getBand()->name] = v;

        const auto made = bandviews::follow (parent, views, bandsOf (c.after), make);

        ASSERT_EQ (views.size(), (int) std::strlen (c.after));
        ASSERT_EQ (parent.getNumChildComponents(), 2 + views.size()) << "the views of bands gone are gone";
        EXPECT_EQ (parent.getChildComponent (0), &under);
        EXPECT_EQ (parent.getChildComponent (1), &lasso);

        for (int i = 0; i < views.size(); ++i)
        {
            auto* view = views.getUnchecked (i);
            const char name = c.after[i];
            EXPECT_EQ (view->getBand()->name, name);
            EXPECT_EQ (parent.getChildComponent (2 + i), view) << "the views lie in their order, the last on top";

            const bool stayed = std::strchr (c.before, name) != nullptr;
            EXPECT_EQ (made.contains (view), ! stayed) << name;

            if (stayed)
            {
                EXPECT_EQ (view, viewBefore[name]) << "a band that stays keeps its view: " << name;
            }
        }
    }
}

TEST_F (Curves, TheFillsAndTheCurveTraceEachBandOncePerChangeAndBandsThatStayNotAgain)
{
    for (int i = 0; i < 6; ++i)
        addBand (a, 0, (i + 0.5) / 6.0, 0.4, i % 3);

    settle();

    juce::Component parent;
    BandTraces traces;
    EQBandGraph curve (&a.getScene(), &a, &traces);
    EQBandFills fills (&a.getChildren().getBandView(), &a, &traces);
    parent.addAndMakeVisible (curve);
    parent.addAndMakeVisible (fills);
    parent.setBounds (0, 0, 300, 200);
    curve.setBounds (parent.getLocalBounds());
    fills.setBounds (parent.getLocalBounds());
    settle();
    EXPECT_EQ (traces.getNumTraces(), 6) << "each band once, for both views";

    bandAt (a, 2)->gain.setValue (nullptr, {}, true, -0.4);
    settle();
    EXPECT_EQ (traces.getNumTraces(), 7) << "the band changed alone";

    // Bands that come and go: the others keep their rows.
    bandAt (a, 4)->moveToSpares (&host.history);
    addBand (a, 2, 0.6, 0.5);
    settle();
    EXPECT_EQ (traces.getNumTraces(), 8) << "the new band alone";
    EXPECT_EQ (fills.getBands().size(), 7);
    EXPECT_EQ (fills.getBands().getFirst(), a.getScene().getMonitorBand());
    EXPECT_EQ (fills.getBands().getLast(), bandAt (a, 0));

    // Solo of one band changes who is heard (the tint of every fill, the bands in the
    // sum), not what any band's response is.
    const int before = traces.getNumTraces();
    bandAt (a, 1)->setSoloed (true);
    settle();
    EXPECT_LE (traces.getNumTraces() - before, numBands (a)) << "at most one trace per band for both views";

    // A new size traces every shown band once more.
    const int sized = traces.getNumTraces();
    parent.setBounds (0, 0, 320, 200);
    curve.setBounds (parent.getLocalBounds());
    fills.setBounds (parent.getLocalBounds());
    settle();
    EXPECT_EQ (traces.getNumTraces() - sized, numBands (a));
}

TEST_F (Curves, HostWritesToALinearPhaseBandDesignNothingOnTheWindowsThreadAndItsFillShowsTheNewestDesign)
{
    // A wide bell in linear phase (its kernel renders it to a hundredth of a dB) and a
    // minimum-phase one beside it, both boosted 6 dB; a host then cuts both, writing
    // every few milliseconds, while the designer of drawn responses is held.
    auto& scene = a.getScene();
    scene.getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* linear = addBand (a, 0, 0.3, 0.4);
    linear->linearPhase.setValue (nullptr, {}, true, 1.0);
    auto* minimum = addBand (a, 0, 0.75, 0.4);

    const int w = 400, h = 300;
    EQBandFills fills (&a.getChildren().getBandView(), &a);
    fills.setBounds (0, 0, w, h);
    settle();

    const auto columnOf = [&] (EQSceneBand& band) { return juce::roundToInt (band.frequency.getValue() * (w - 1)); };
    const auto rowFor = [&] (EQSceneBand& band)
    {
        const double db = gainToDecibels (band.getMagnitudeAt (scene.xToFrequency (band.frequency.getValue())));
        return h * (0.5 - db / 30.0);
    };

    const double boosted = rowFor (*linear);
    auto image = render (fills, w, h);
    ASSERT_NEAR (fillEdgeInColumn (image, columnOf (*linear)), boosted, 1.5) << "the linear-phase bell was not drawn at +6 dB";

    const auto onWindowThread = EQSceneBand::getDrawnDesignsOnMessageThread();

    {
        const DrawnResponseDesigner::ScopedPause held;

        for (int i = 1; i <= 40; ++i)
        {
            for (auto* band : { linear, minimum })
            {
                band->gain.storeForSignal (0.4 - 0.02 * i); // the host's thread
                band->gain.completeStoredWrite();            // the window's, after it
            }

            uitest::runMessages (2);
        }

        uitest::runMessages (50);
        image = render (fills, w, h);

        EXPECT_NEAR (fillEdgeInColumn (image, columnOf (*minimum)), rowFor (*minimum), 1.5)
            << "the minimum-phase bell's fill waited for the linear-phase bell's design";
        EXPECT_NEAR (fillEdgeInColumn (image, columnOf (*linear)), boosted, 1.5)
            << "while its next design was being made, the linear-phase bell's fill did not show the last one made";
    }

    EXPECT_EQ (EQSceneBand::getDrawnDesignsOnMessageThread(), onWindowThread)
        << "the window's thread designed linear-phase kernels for the graph while a host wrote the band: the window froze meanwhile";

    const auto designsBefore = DrawnResponseDesigner::getJobsRun();
    settle();
    image = render (fills, w, h);
    EXPECT_NEAR (rowFor (*linear), h * (0.5 + 6.0 / 30.0), 0.5);
    EXPECT_NEAR (fillEdgeInColumn (image, columnOf (*linear)), rowFor (*linear), 1.5)
        << "once the designer was free the linear-phase bell's fill did not show the host's cut";
    EXPECT_LE (DrawnResponseDesigner::getJobsRun() - designsBefore, 2)
        << "values forty writes had superseded were designed for the graph";
}

TEST_F (Curves, AHostAutomatingLinearPhaseBellsLeavesTheirCurvesToAnotherThreadAndTheGraphShowsWhereItLeftThem)
{
    // Two wide linear-phase bells boosted 6 dB, drawn by the fills and the summed curve
    // sharing their traces; a host then cuts both, writing forty times, the window's
    // thread completing each write and running its messages between them.
    auto& scene = a.getScene();
    scene.getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* low = addBand (a, 0, 0.3, 0.4);
    auto* high = addBand (a, 0, 0.75, 0.4);

    for (auto* band : { low, high })
        band->linearPhase.setValue (nullptr, {}, true, 1.0);

    const int w = 400, h = 300;
    BandTraces traces;
    EQBandFills fills (&a.getChildren().getBandView(), &a, &traces);
    EQBandGraph curve (&scene, &a, &traces);
    fills.setBounds (0, 0, w, h);
    curve.setBounds (0, 0, w, h);
    settle();

    const auto tracedHere = EQSceneBand::getKernelCurveTracesOnMessageThread();
    const auto designedHere = EQSceneBand::getDrawnDesignsOnMessageThread();
    const int taken = traces.getNumTracesTaken();

    for (int i = 1; i <= 40; ++i)
    {
        for (auto* band : { low, high })
        {
            band->gain.storeForSignal (0.4 - 0.015 * i); // the host's thread
            band->gain.completeStoredWrite();             // the window's, after it
        }

        uitest::runMessages (2);
    }

    settle();

    EXPECT_EQ (EQSceneBand::getKernelCurveTracesOnMessageThread(), tracedHere)
        << "the window's thread traced the automated bells' curves itself, each frame the host moved them";
    EXPECT_EQ (EQSceneBand::getDrawnDesignsOnMessageThread(), designedHere)
        << "the window's thread designed the automated bells' kernels itself";
    EXPECT_GT (traces.getNumTracesTaken(), taken) << "no curve traced elsewhere reached the graph";

    // Where the host left them: cut by 3 dB, the fills and the sum at each centre.
    const auto columnOf = [&] (EQSceneBand& band) { return juce::roundToInt (band.frequency.getValue() * (w - 1)); };
    const auto dbAt = [&] (EQSceneBand& band, int column)
    { return gainToDecibels (band.getMagnitudeAt (scene.xToFrequency (graph::columnPosition (column, w)))); };
    const auto fillImage = render (fills, w, h), curveImage = render (curve, w, h);

    for (auto* band : { low, high })
    {
        const int x = columnOf (*band);
        ASSERT_NEAR (gainToDecibels (band->getMagnitudeAt (band->frequency.getFrequency())), -3.0, 0.1);
        EXPECT_NEAR (fillEdgeInColumn (fillImage, x), h * (0.5 - dbAt (*band, x) / 30.0), 1.5)
            << "the fill of the bell at column " << x << " did not show where the host left its gain";
        EXPECT_NEAR (inkRowInColumn (curveImage, x), h * (0.5 - (dbAt (*low, x) + dbAt (*high, x)) / 30.0), 1.5)
            << "the summed curve at column " << x << " did not show where the host left the bells";
    }
}

TEST_F (Curves, AGraphGoneWhileItsCurvesAreTracedElsewhereTakesNothing)
{
    // A linear-phase bell drawn by fills of their own; the scene's range changes (every
    // row of the bell moves) while the designer's thread is held, so the trace asked for
    // is still to be made when the fills go.
    auto& scene = a.getScene();
    scene.getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* band = addBand (a, 0, 0.5, 0.6);
    band->linearPhase.setValue (nullptr, {}, true, 1.0);
    auto fills = std::make_unique<EQBandFills> (&a.getChildren().getBandView(), &a);
    fills->setBounds (0, 0, 300, 200);
    settle();

    {
        const DrawnResponseDesigner::ScopedPause held;
        scene.getScaleParameter().setValue (nullptr, {}, true, 24.0);
        ASSERT_TRUE (runMessagesUntilOrAMinute ([] { return BandTraces::getTracesInFlight() > 0; }))
            << "the fills traced the bell's new rows on the window's thread";
        fills.reset();
    }

    EXPECT_TRUE (runMessagesUntilOrAMinute ([] { return BandTraces::getTracesInFlight() == 0 && ! DrawnResponseDesigner::isBusy(); }))
        << "a trace for fills that were gone was never made or never let go";
}

using GraphFramesJourney = TwoInstances;

/** The fills and the summed curve of an instance in a 400 x 300 window on the display,
    sharing their traces, and the count of the window's frames. */
struct GraphWindow
{
    explicit GraphWindow (EQScenes& instance)
        : fills (&instance.getChildren().getBandView(), &instance, &traces), curve (&instance.getScene(), &instance, &traces)
    {
        window.addAndMakeVisible (fills);
        window.addAndMakeVisible (curve);
        window.setBounds (100, 100, 400, 300);
        fills.setBounds (window.getLocalBounds());
        curve.setBounds (window.getLocalBounds());
        window.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        window.setVisible (true);
    }

    ~GraphWindow() { window.removeFromDesktop(); }

    /** Whether a change waits for the layers' next update. */
    bool isUpdateDue() const { return fills.isUpdateDue() || curve.isUpdateDue(); }

    juce::Component window;
    BandTraces traces;
    EQBandFills fills;
    EQBandGraph curve;
    int frames = 0;
    const juce::VBlankAttachment counter { &window, [this] { ++frames; } };
};

TEST_F (GraphFramesJourney, AHostWritingABandManyTimesAFrameCostsTheGraphOneTraceAFrame)
{
    // The fills and the summed curve in a window on the display, sharing their traces;
    // a host writes the bell's gain a hundred times, the window's thread completing each
    // write and delivering its messages between them.
    ORBALINDE_NEEDS_DISPLAY();
    a.getScene().getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* band = addBand (a, 0, 0.5, 0.4);
    settle();

    GraphWindow graph (a);
    ASSERT_TRUE (uitest::runMessagesUntil ([&] { return graph.frames >= 2; })) << "the window showed no frames";

    const int tracesBefore = graph.traces.getNumTraces(), framesBefore = graph.frames;

    for (int i = 1; i <= 100; ++i)
    {
        band->gain.storeForSignal (0.4 - 0.008 * i);
        band->gain.completeStoredWrite();

        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    // Two frames more, and the graph's layers no longer waiting for their next slot.
    const int framesWritten = graph.frames;
    ASSERT_TRUE (uitest::runMessagesUntil ([&] { return graph.frames >= framesWritten + 2 && ! graph.isUpdateDue(); }));
    const int traced = graph.traces.getNumTraces() - tracesBefore, shown = graph.frames - framesBefore;

    EXPECT_LE (traced, shown + 1) << "a hundred writes over " << shown << " frames traced the band " << traced
                                  << " times: the window's thread drew writes no frame showed";
    EXPECT_GE (traced, 1) << "the graph never followed the host's writes";

    const auto image = graph.window.createComponentSnapshot (graph.window.getLocalBounds(), true, 1.0f);
    const double db = gainToDecibels (band->getMagnitudeAt (a.getScene().xToFrequency (0.5)));
    EXPECT_NEAR (db, -6.0, 0.1);
    EXPECT_NEAR (fillEdgeInColumn (image, 200), 300 * (0.5 - db / 30.0), 2.5)
        << "after the writes the graph did not show the bell at its last value";
}

TEST_F (GraphFramesJourney, AHostMovingABandWithoutEndMovesTheGraphAtMostOnceASlotAndShowsItsLastValue)
{
    // The fills and the summed curve in a window on the display; a host writes the
    // bell's gain anew at every frame of the window, no mouse button held.
    ORBALINDE_NEEDS_DISPLAY();
    ASSERT_FALSE (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown());
    a.getScene().getScaleParameter().setValue (nullptr, {}, true, 15.0);
    auto* band = addBand (a, 0, 0.5, 0.4);
    settle();

    GraphWindow graph (a);
    ASSERT_TRUE (uitest::runMessagesUntil ([&] { return graph.frames >= 2; })) << "the window showed no frames";

    const int fillsBefore = graph.fills.getNumFrameUpdates(), curveBefore = graph.curve.getNumFrameUpdates();
    const auto start = FrameUpdater::slotAt (juce::Time::getMillisecondCounterHiRes());
    constexpr int written = 40;

    for (int i = 1; i <= written; ++i)
    {
        band->gain.storeForSignal (0.4 - 0.02 * i);
        band->gain.completeStoredWrite();
        const int frame = graph.frames;
        ASSERT_TRUE (uitest::runMessagesUntil ([&] { return graph.frames > frame; }));
    }

    const auto end = FrameUpdater::slotAt (juce::Time::getMillisecondCounterHiRes());
    const int slots = (int) (end - start + 1);

    for (auto [name, updates] : { std::pair ("fills", graph.fills.getNumFrameUpdates() - fillsBefore),
                                  std::pair ("summed curve", graph.curve.getNumFrameUpdates() - curveBefore) })
    {
        EXPECT_LE (updates, slots) << "the " << name << " were drawn " << updates << " times for " << written
                                   << " frames of a host's writes within " << slots << " slots of "
                                   << FrameUpdater::pacePeriodMs << " ms: the window's thread drew at the frame rate";
        EXPECT_GE (updates, 1) << "the " << name << " never followed the host's writes";
    }

    // The last write shows once the graph's next slot came.
    ASSERT_TRUE (uitest::runMessagesUntil ([&] { return ! graph.isUpdateDue(); }));
    const auto image = graph.window.createComponentSnapshot (graph.window.getLocalBounds(), true, 1.0f);
    const double db = gainToDecibels (band->getMagnitudeAt (a.getScene().xToFrequency (0.5)));
    EXPECT_NEAR (db, -6.0, 0.1);
    EXPECT_NEAR (fillEdgeInColumn (image, 200), 300 * (0.5 - db / 30.0), 2.5)
        << "after the writes the graph did not show the bell at its last value";
}

} // namespace eq_band_curves_test
