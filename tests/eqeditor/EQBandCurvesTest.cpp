// Band curves and fills: what they draw is read back from rendered images and compared
// with the level the band's magnitude gives at a frequency.

#include "GraphTestSupport.h"

#include "analysis/AnalyzerClient.h"
#include "eqeditor/BandViews.h"
#include "eqeditor/EQBandCurves.h"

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

juce::Image render (juce::Component& c, int w, int h)
{
    c.setBounds (0, 0, w, h);
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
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
    auto* both = addBand (a, 0, 0.3, 0.8, 0);
    auto* left = addBand (a, 0, 0.7, 0.8, 1);

    EQBandFill bothFill (both, &a), leftFill (left, &a);
    const auto bothImage = render (bothFill, 400, 200);
    const auto leftImage = render (leftFill, 400, 200);

    // Inside the raised area of each band (its centre column, above mid height).
    const int bothX = (int) (0.3 * 399), leftX = (int) (0.7 * 399), y = 80;
    const auto tint = bothImage.getPixelAt (bothX, y);
    EXPECT_GT (tint.getAlpha(), 0);
    EXPECT_EQ (bothImage.getPixelAt (bothX + 1, y), tint) << "a plain tint";
    EXPECT_EQ (bothImage.getPixelAt (bothX, 150).getAlpha(), 0) << "nothing below the 0 dB line";

    // The left hatch: falling diagonals, so the pattern repeats along the diagonal but
    // not along the row.
    const auto tile = StereoAnalyzerClientChannel::createIcon (0, juce::Colours::white);
    int differing = 0;

    for (int x = leftX - 5; x < leftX + 5; ++x)
    {
        EXPECT_EQ (leftImage.getPixelAt (x, y), leftImage.getPixelAt (x + 10, y)) << "tiles repeat every 10 px";
        differing += leftImage.getPixelAt (x, y) != leftImage.getPixelAt (x + 1, y) ? 1 : 0;
    }

    EXPECT_GT (differing, 0) << "a hatch, not a tint";
    EXPECT_EQ (tile.getWidth(), 10);
}

TEST_F (Curves, ADynamicBandsFillRepaintsOnTheRefreshTimerAndAStaticOneDoesNot)
{
    auto* band = addBand (a, 0, 0.5, 0.5);
    EQBandFill fill (band, &a);
    EXPECT_FALSE (fill.isTimerRunning());

    band->ratio.setValue (nullptr, {}, true, 0.5);
    fill.changeListenerCallback (band);
    EXPECT_TRUE (fill.isTimerRunning());
    EXPECT_EQ (fill.getTimerInterval(), 50) << "20 refreshes per second without analyser settings";
}

TEST_F (Curves, FillsFollowTheBandViewAndIncludeTheMonitorBand)
{
    addBand (a, 0, 0.2, 0.5);
    addBand (a, 1, 0.4, 0.5);
    settle();

    EQBandFills fills (&a.getChildren().getBandView(), &a);
    ASSERT_EQ (fills.getFills().size(), 3);
    EXPECT_EQ (fills.getFills().getFirst()->getBand(), a.getScene().getMonitorBand()) << "the monitor band lies at the bottom";
    EXPECT_EQ (fills.getFills().getLast()->getBand(), bandAt (a, 0)) << "the view's first band on top";

    bandAt (a, 0)->moveToSpares (nullptr);
    settle();
    EXPECT_EQ (fills.getFills().size(), 2);
}

TEST_F (Curves, ViewsOutliveTheirModelsQuietly)
{
    auto eq = std::make_unique<EQScenes>();
    auto* band = addBand (*eq, 0, 0.5, 0.5);
    EQBandGraph curve (&eq->getScene(), eq.get());
    EQBandFill fill (band, eq.get());
    EQBandFills fills (&eq->getChildren().getBandView(), eq.get());

    eq.reset();
    settle();
    render (curve, 100, 50);
    render (fill, 100, 50);
    fills.changeListenerCallback (nullptr);
    EXPECT_TRUE (fills.getFills().isEmpty());
}

TEST (GraphMath, ColumnPositionsAreGuardedForLayersNarrowerThanTwoPixels)
{
    EXPECT_EQ (graph::columnPosition (0, 0), 0.0);
    EXPECT_EQ (graph::columnPosition (0, 1), 0.0);
    EXPECT_EQ (graph::columnPosition (1, 2), 1.0);
    EXPECT_EQ (graph::columnPosition (50, 101), 0.5);
}

TEST_F (Curves, BufferedFillsDrawWhatTheyWouldDrawUnbufferedAfterABandMoves)
{
    auto* moved = addBand (a, 0, 0.3, 0.5);
    addBand (a, 1, 0.6, -0.3, 1);
    addBand (a, 6, 0.8, 0.0, 4);
    settle();

    juce::Component parent;
    EQBandFills fills (&a.getChildren().getBandView(), &a);
    parent.addAndMakeVisible (fills);
    parent.setBounds (0, 0, 300, 150);
    fills.setBounds (parent.getLocalBounds());
    uitest::snapshot (parent); // builds the images

    moved->gain.setValue (nullptr, {}, true, -0.6);
    moved->frequency.setValue (nullptr, {}, true, 0.5);
    settle();
    const auto buffered = uitest::snapshot (parent);

    fills.setBufferedToImage (false);

    for (auto* f : fills.getFills())
        f->setCachedComponentImage (nullptr);

    const auto direct = uitest::snapshot (parent);
    int differing = 0;

    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x)
            differing += uitest::near (buffered.getPixelAt (x, y), direct.getPixelAt (x, y), 3) ? 0 : 1;

    EXPECT_EQ (differing, 0);
    EXPECT_GT (uitest::countPixels (direct, [] (juce::Colour c) { return c.getAlpha() > 0; }), 1000);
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
                EXPECT_EQ (view, viewBefore[name]) << "a band that stays keeps its view: " << name;
        }
    }
}

TEST_F (Curves, FillsOfBandsThatStayAreKeptWhenBandsComeAndGo)
{
    auto* first = addBand (a, 0, 0.2, 0.5);
    auto* second = addBand (a, 1, 0.4, 0.5);
    settle();

    EQBandFills fills (&a.getChildren().getBandView(), &a);
    fills.setBounds (0, 0, 300, 200);
    const auto fillOf = [&] (EQSceneBand* b) -> EQBandFill*
    {
        for (auto* f : fills.getFills())
            if (f->getBand() == b)
                return f;

        return nullptr;
    };

    auto* kept = fillOf (second);
    auto* monitor = fillOf (a.getScene().getMonitorBand());
    ASSERT_NE (kept, nullptr);
    ASSERT_NE (monitor, nullptr);

    first->moveToSpares (nullptr);
    auto* third = addBand (a, 2, 0.6, 0.5);
    settle();

    EXPECT_EQ (fillOf (second), kept) << "a band that stays keeps its fill";
    EXPECT_EQ (fillOf (a.getScene().getMonitorBand()), monitor);

    if (third != first) // else the band came back as a reused spare
        EXPECT_EQ (fillOf (first), nullptr) << "the fill of a band gone is gone";

    auto* added = fillOf (third);
    ASSERT_NE (added, nullptr);
    EXPECT_TRUE (added->isVisible());
    EXPECT_EQ (added->getBounds(), fills.getLocalBounds());

    // In the layer as in the list: the monitor band at the bottom, the view's first band on top.
    ASSERT_EQ (fills.getNumChildComponents(), fills.getFills().size());

    for (int i = 0; i < fills.getFills().size(); ++i)
        EXPECT_EQ (fills.getChildComponent (i), fills.getFills()[i]);

    EXPECT_EQ (fills.getFills().getFirst(), monitor);
    EXPECT_EQ (fills.getFills().getLast()->getBand(), bandAt (a, 0));
}

} // namespace eq_band_curves_test
