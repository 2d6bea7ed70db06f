// The EQ editor's analysers as the program assembles the editor, driven through its
// window while audio plays: switched off they compute nothing and come back with the
// curve of now, and each curve's fill lies right below its line. Needs a display
// (scripts/display-tests.sh).

#include "EQJourneySteps.h"
#include "GraphTestSupport.h"

#include "analysis/polyviewIO.h"
#include "editor/VexoFrameGUI.h"
#include "eq/EQScene.h"
#include "eq/EQSceneBand.h"
#include "eq/EQScenes.h"
#include "eqeditor/EQAddAreaPane.h"
#include "eqeditor/EQAnalyserLayers.h"
#include "eqeditor/GraphSubscriptions.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/ParentChooser.h"
#include "ui/layout/UIState.h"
#include "ui/popup/CompPopup.h"
#include "ui/viewport/ViewPort.h"

#include <algorithm>
#include <cfloat>
#include <functional>

namespace eq_analyser_journey_test
{

using namespace eqjourney;

//==============================================================================
namespace
{
/** The assembled editor with its analyser's toggle, layers and taps, and blocks played
    through the processor as the host's audio callback would play them. */
class EQAnalyserJourney : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ORBALINDE_NEEDS_DISPLAY();
        editor = std::make_unique<AssembledEditor>();
        toggle = editor->findById ("AnalyserToggle");
        analysers = dynamic_cast<EQAnalysers*> (editor->findById ("Analyser"));
        taps = dynamic_cast<polyviewIO*> (editor->getEQ().getAnalyserTaps());
        ASSERT_NE (toggle, nullptr);
        ASSERT_NE (analysers, nullptr);
        ASSERT_NE (taps, nullptr);
        ASSERT_TRUE (analysers->isShowing());
        ASSERT_EQ (analysers->getLayers().size(), 1);
    }

    /** Plays blocks whose channels all hold signal (t) at t seconds. */
    void play (int blocks, const std::function<double (double)>& signal)
    {
        auto& processor = editor->getProcessor();
        const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
        juce::AudioBuffer<float> block (channels, processor.getBlockSize());
        juce::MidiBuffer midi;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < block.getNumSamples(); ++i, time += 1.0 / processor.getSampleRate())
                for (int c = 0; c < channels; ++c)
                    block.setSample (c, i, (float) signal (time));

            processor.processBlock (block, midi);
        }
    }

    std::unique_ptr<AssembledEditor> editor;
    juce::Component* toggle = nullptr;
    EQAnalysers* analysers = nullptr;
    polyviewIO* taps = nullptr;
    double time = 0.0;
};
} // namespace

//==============================================================================
// The analyser switched off in the toolbar computes no spectrum and leaves its tap
// without a reader while audio plays; switched on again it reads at once, and its curve
// shows the sound of now, no peak held from before.
TEST_F (EQAnalyserJourney, SwitchedOffTheAnalyserComputesNothingAndComesBackWithTheCurveOfNow)
{
    auto& app = *editor;

    // The longest release: what the curve and its peak line saw is held for good.
    taps->getSettings().getSettings().release.setValue (nullptr, {}, true, 1.0);
    auto* source = dynamic_cast<EQReferenceAnalyserSource*> (analysers->getLayers()[0]->getSource());
    ASSERT_NE (source, nullptr);
    const auto& renderer = source->getRenderer (true);
    auto& post = taps->getPost().getAnalyser();

    // Blocks of a 1 kHz sine of the amplitude (0 for silence).
    const auto play = [&] (double amplitude, int blocks)
    {
        EQAnalyserJourney::play (blocks, [amplitude] (double t) { return amplitude * std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t); });
    };

    // The highest point of the post mid curve's peak line, in dB.
    const auto heldPeak = [&]
    {
        auto clients = source->getClients();
        auto* curve = clients.isEmpty() ? nullptr : dynamic_cast<StereoAnalyzerClientChannel*> (clients[0]);
        const auto& peak = curve != nullptr ? curve->getPeakCurve() : std::vector<float>();
        return peak.empty() ? -FLT_MAX : *std::max_element (peak.begin(), peak.end());
    };

    play (0.5, 40);
    // (The default tilt and smoothing lower the sine's point well below -6 dB.)
    ASSERT_TRUE (app.pumpUntil ([&] { return heldPeak() > -60.0f; })) << "the sine is drawn";

    app.click (*toggle);
    ASSERT_FALSE (analysers->isShowing());
    EXPECT_FALSE (post.hasReaders()) << "the tap sees no reader";
    EXPECT_FALSE (taps->getPre().getAnalyser().hasReaders());

    const int requests = renderer.getNumRequests(), transforms = renderer.getNumTransforms();

    for (int frame = 0; frame < 6; ++frame)
    {
        play (0.5, 4);
        app.pumpWhileTimerTicks (5); // as long as a refresh at the default rate takes
    }

    EXPECT_EQ (renderer.getNumRequests(), requests) << "no spectrum asked for while switched off";
    EXPECT_EQ (renderer.getNumTransforms(), transforms);

    app.click (*toggle);
    ASSERT_TRUE (analysers->isShowing());
    EXPECT_TRUE (post.hasReaders());
    play (0.0, 40);
    EXPECT_TRUE (app.pumpUntil ([&] { return renderer.getNumTransforms() > transforms; })) << "read again at once";
    // With the longest release a peak held from before would stay for good.
    EXPECT_TRUE (app.pumpUntil ([&] { return heldPeak() <= StereoAnalyzerClientChannel::floorDb; }))
        << "silence plays, and the analyser's peak line still holds " << heldPeak() << " dB from before it was switched off";
}

//==============================================================================
// With a signal playing, the window shows each analyser curve's fill right below its
// line: the picture is untouched above every line of a column and tinted below them,
// against the same window with the analyser switched off.
TEST_F (EQAnalyserJourney, TheWindowShowsTheCurvesFillBelowItsLineAndNothingAbove)
{
    auto& app = *editor;
    auto& layer = *analysers->getLayers()[0];

    // The longest release holds what the lines saw once the signal stops.
    taps->getSettings().getSettings().release.setValue (nullptr, {}, true, 1.0);

    // Three tones and a little noise.
    juce::Random random (3);
    play (60, [&] (double t)
    {
        const auto tone = [t] (double hz) { return std::sin (juce::MathConstants<double>::twoPi * hz * t); };
        return 0.2 * (tone (150.0) + tone (1100.0) + tone (6300.0)) + 0.01 * (random.nextDouble() - 0.5);
    });

    std::vector<StereoAnalyzerClientChannel*> curves;

    const auto drawn = [&]
    {
        curves.clear();

        for (auto* client : layer.getSource()->getClients())
            if (auto* c = dynamic_cast<StereoAnalyzerClientChannel*> (client); c != nullptr && (int) c->getCurvePixels().size() == layer.getWidth())
                curves.push_back (c);

        return ! curves.empty();
    };

    ASSERT_TRUE (app.pumpUntil (drawn)) << "the curves are drawn";

    // The pointer rests where the click that hides the analysers puts it, so the two
    // pictures differ by the analysers alone (the graph's add areas darken the one the
    // pointer is over, wherever the display left it).
    app.move (*toggle);

    // The window painted at display scales of 1 and 2 (a display of twice the pixels
    // per point, where the curves are drawn on the display's own pixels).
    // Each picture with the lines it shows (a refresh between pictures moves them).
    using Lines = std::vector<std::pair<std::vector<float>, std::vector<float>>>;
    const auto linesNow = [&]
    {
        Lines lines;

        for (auto* c : curves)
            lines.emplace_back (c->getCurvePixels(), c->getPeakPixels());

        return lines;
    };

    // The refreshes raise the lines to the signal held: a good part of the panel lies
    // under every line (the rows below the lowest line of each column).
    const auto roomUnderTheLines = [&]
    {
        int room = 0;

        if (! drawn())
            return 0;

        for (int x = 0; x < layer.getWidth(); ++x)
        {
            float lowest = 0.0f;

            for (const auto& [curvePixels, peakPixels] : linesNow())
                lowest = std::max (lowest, juce::jlimit (0.0f, (float) layer.getHeight(), curvePixels[(size_t) x]));

            room += juce::jmax (0, layer.getHeight() - (int) lowest);
        }

        return room;
    };

    ASSERT_TRUE (app.pumpUntil ([&] { return roomUnderTheLines() > 4000; }))
        << "the analyser's lines never rose from the panel's bottom with the tones held";
    app.dispatchWaiting(); // the hover under the pointer painted

    // The graph's layers follow a change at the first frame of the next slot: each picture
    // is taken once they have, so that the two differ only by the analyser.
    graphtest::TwoInstances::settle();
    const auto shown = app.render();
    const auto linesAt1 = linesNow();
    const auto shownAt2 = app.render (2.0f);
    const auto linesAt2 = linesNow();
    app.click (*toggle);
    ASSERT_FALSE (analysers->isShowing());
    graphtest::TwoInstances::settle();
    const auto without = app.render(), withoutAt2 = app.render (2.0f);

    for (const int scale : { 1, 2 })
    {
        SCOPED_TRACE ("display scale " + std::to_string (scale));
        const auto& on = scale == 1 ? shown : shownAt2;
        const auto& off = scale == 1 ? without : withoutAt2;
        const auto& lines = scale == 1 ? linesAt1 : linesAt2;

        // How many of the display's pixels of a point of the layer differ between the two.
        const auto changedAt = [&] (int x, int y)
        {
            const auto p = (app.areaOf (layer).getTopLeft() + juce::Point<int> (x, y)) * scale;
            int changed = 0;

            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    changed += on.getPixelAt (p.x + dx, p.y + dy) != off.getPixelAt (p.x + dx, p.y + dy) ? 1 : 0;

            return changed;
        };

        const int w = layer.getWidth(), h = layer.getHeight();
        int above = 0, changedAbove = 0, below = 0, tintedBelow = 0;

        for (int x = 1; x + 1 < w; ++x)
        {
            // The rows every line of the column and its neighbours leaves clear, above and below.
            float highest = (float) h, lowest = 0.0f;

            for (const auto& [curvePixels, peakPixels] : lines)
                for (int dx = -1; dx <= 1; ++dx)
                {
                    const float curve = juce::jlimit (0.0f, (float) h, curvePixels[(size_t) (x + dx)]);
                    const float peak = juce::jlimit (0.0f, (float) h, peakPixels[(size_t) (x + dx)]);
                    highest = std::min ({ highest, curve, peak });
                    lowest = std::max (lowest, curve);
                }

            for (int y = 0; y < h; ++y)
            {
                const int changed = changedAt (x, y);

                if ((float) y + 3.0f < highest)
                {
                    ++above;
                    changedAbove += changed > 0 ? 1 : 0;
                }
                else if ((float) y > lowest + 3.0f && y < h - 3)
                {
                    ++below;
                    tintedBelow += changed > 0 ? 1 : 0; // an opaque line over the panel may cover some of a point's pixels
                }
            }
        }

        if (changedAbove > 0 || tintedBelow < below)
            AssembledEditor::save (on, "analyser-fill-at-" + juce::String (scale));

        EXPECT_GT (above, 1000);
        EXPECT_GT (below, 1000) << "the signal fills a good part of the panel";
        EXPECT_EQ (changedAbove, 0) << "pixels changed above the lines";
        EXPECT_EQ (tintedBelow, below) << "pixels left untinted below the lines";
    }
}

} // namespace eq_analyser_journey_test
