// The graph panel per frame at 900 x 400: an empty panel (baseline: no bands, no
// analyser clients), a frame of a panel with 24 bands and the analysers of the own
// instance (post left, right, mid, side) where only the analyser layer repaints, and a
// frame right after one band changed, which recomputes the curves, that band's fill and
// its handle. Read the figures as ratios against the baseline.

#include "analysis/AnalyzerClient.h"
#include "analysis/polyviewIO.h"
#include "eq/EQScene.h"
#include "eq/EQScenesChildren.h"
#include "eqeditor/EQAnalyserLayers.h"
#include "eqeditor/EQBandGUIGraphic.h"
#include "eqeditor/EQBandGraphDotPane.h"
#include "eqeditor/EQMasterGUI.h"
#include "ui/look/ShottyLook.h"

#include <benchmark/benchmark.h>
#include "../../tests/support/RepaintCatcher.h"
#include "../../tests/support/MessageLoopStep.h"

namespace graph_bench
{

namespace
{
void deliverMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

/** The program's look, as its windows have it: they paint through its graphics context. */
struct ProgramLook
{
    ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (ShottyLook::getInstance()); }
    ~ProgramLook() { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }
};

/** The four output-side spectra of a reference's instance, over its own analyser. */
class PostSpectra : public GraphClientSource
{
public:
    PostSpectra (polyviewIO& taps)
        : renderer (&taps.getPost().getAnalyser(), &taps.getSettings().getSettings())
    {
        for (int channel = 0; channel < 4; ++channel)
        {
            auto* client = channels.add (new StereoAnalyzerClientChannel (channel, &renderer, "post"));
            client->setColour (ChannelSwitches::getDefaultColour (channel));
        }
    }

    juce::Array<AnalyzerClient*> getClients() override
    {
        juce::Array<AnalyzerClient*> result;

        for (auto* c : channels)
            result.add (c);

        return result;
    }

private:
    StereoAnalyzerRenderer renderer;
    juce::OwnedArray<StereoAnalyzerClientChannel> channels;
};

struct PanelRig
{
    PanelRig (int numBands, bool withAnalysers)
    {
        polyviewIO::installAsElementTaps();
        eq = std::make_unique<EQScenes>();
        eq->prepareToPlay (44100.0, 512);

        if (withAnalysers)
            EQAnalysers::setSourceMaker ([] (EQScenesInstanceReference& reference) -> std::unique_ptr<GraphClientSource>
                                         {
                                             auto* target = reference.findReferencedScenes();
                                             auto* taps = target != nullptr ? dynamic_cast<polyviewIO*> (target->getAnalyserTaps()) : nullptr;
                                             return taps != nullptr ? std::make_unique<PostSpectra> (*taps) : nullptr;
                                         });

        juce::Random random (7);

        for (int i = 0; i < numBands; ++i)
        {
            auto* band = eq->getScene().createBand (nullptr, i % 7, 1000.0, random.nextDouble() - 0.5);
            band->frequency.setValue (nullptr, {}, true, (i + 0.5) / numBands);
            band->channel.setValue (nullptr, {}, true, i % 5);
        }

        deliverMessages();
        panel = std::make_unique<EQMasterGUI> (eq.get());
        panel->setBounds (0, 0, 900, 400);
        panel->setVisible (true); // a hidden component passes no repaint requests on
        deliverMessages();
        frame(); // fills the buffered layers
    }

    ~PanelRig()
    {
        panel.reset();
        eq.reset();
        EQAnalysers::setSourceMaker ({});
        AnalyserTaps::setMaker ({});
    }

    /** Sets the gain of one band, delivers the change messages and refreshes the
        analyser layers, as the frame after a change does before it paints. */
    void changeBand (int index, double gain)
    {
        eq->getScene().getBandList().getTypedMembers()[index]->gain.setValue (nullptr, {}, true, gain);
        deliverMessages();

        for (auto* layer : panel->getAnalysers().getLayers())
            layer->timerCallback();
    }

    void frame()
    {
        juce::Graphics g (image);
        panel->paintEntireComponent (g, true);
    }

    const juce::ScopedJuceInitialiser_GUI gui;
    const ProgramLook look;
    std::unique_ptr<EQScenes> eq;
    std::unique_ptr<EQMasterGUI> panel;
    juce::Image image { juce::Image::ARGB, 900, 400, true };
};

void setPerFrame (benchmark::State& state)
{
    state.counters["s/frame"] = benchmark::Counter (double (state.iterations()),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_GraphEmptyPanelFrame (benchmark::State& state)
{
    PanelRig rig (0, false);

    for (auto _ : state)
    {
        rig.panel->getAnalysers().repaint();
        rig.frame();
    }

    setPerFrame (state);
}
BENCHMARK (BM_GraphEmptyPanelFrame)->Unit (benchmark::kMicrosecond);

void BM_Graph24BandsAnalyserFrame (benchmark::State& state)
{
    PanelRig rig (24, true);

    for (auto _ : state)
    {
        for (auto* layer : rig.panel->getAnalysers().getLayers())
            layer->timerCallback();

        rig.frame();
    }

    setPerFrame (state);
}
BENCHMARK (BM_Graph24BandsAnalyserFrame)->Unit (benchmark::kMicrosecond);

void BM_Graph24BandsFrameAfterOneBandChanged (benchmark::State& state)
{
    PanelRig rig (24, true);
    double gain = 0.2;

    for (auto _ : state)
    {
        gain = -gain;
        rig.changeBand (3, gain);
        rig.frame();
    }

    setPerFrame (state);
}
BENCHMARK (BM_Graph24BandsFrameAfterOneBandChanged)->Unit (benchmark::kMicrosecond);

/** As above, painted as the window paints: only the areas the layers asked to have
    repainted after the change (the band's fill, the curves where they moved, the
    handle), and the analyser refresh. Argument: the band changed, 3 (a band pass, as
    above) or 0 (a peak). */
void BM_Graph24BandsRepaintAfterOneBandChanged (benchmark::State& state)
{
    PanelRig rig (24, true);
    auto* catcher = new RepaintCatcher (*rig.panel);
    rig.panel->setCachedComponentImage (catcher); // owned by the panel
    double gain = 0.2;
    double painted = 0.0, rectangles = 0.0;

    for (auto _ : state)
    {
        gain = -gain;
        rig.changeBand ((int) state.range (0), gain);

        for (auto& r : catcher->areas)
            painted += (double) r.getWidth() * r.getHeight();

        rectangles += catcher->areas.getNumRectangles();
        catcher->paintAskedAreas (rig.image);
    }

    setPerFrame (state);
    state.counters["painted share"] = painted / (double (state.iterations()) * 900.0 * 400.0);
    state.counters["rectangles"] = rectangles / double (state.iterations());
}
BENCHMARK (BM_Graph24BandsRepaintAfterOneBandChanged)->Arg (3)->Arg (0)->Unit (benchmark::kMicrosecond);

/** A drag of one band's handle across the graph, frame by frame as the window paints
    it: a mouse move on the handle (the band's gain and frequency follow), the change
    messages, the analyser refresh, then a paint of the areas asked for. */
void BM_Graph24BandsDragOneHandle (benchmark::State& state)
{
    PanelRig rig (24, true);
    auto* catcher = new RepaintCatcher (*rig.panel);
    rig.panel->setCachedComponentImage (catcher); // owned by the panel
    auto* pane = rig.panel->getEditors().getHandles();
    auto* band = rig.eq->getScene().getBandList().getTypedMembers()[3];
    juce::Component* handle = pane != nullptr ? pane->findHandle (band) : nullptr;

    if (handle == nullptr)
    {
        state.SkipWithError ("no handle");
        return;
    }

    const auto down = handle->getLocalBounds().getCentre().toFloat();
    const auto mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto eventAt = [&] (juce::Point<float> position)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, handle, handle, now, down,
                                 now, 1, true);
    };

    handle->mouseDown (eventAt (down));
    deliverMessages();
    catcher->paintAskedAreas (rig.image);
    int step = 0;

    for (auto _ : state)
    {
        // Back and forth over 60 px, a few pixels a frame.
        const int t = step++ % 40;
        const float dx = (float) (3 * (t < 20 ? t : 40 - t));
        handle->mouseDrag (eventAt (down + juce::Point<float> (dx, 0.5f * dx)));
        deliverMessages();

        for (auto* layer : rig.panel->getAnalysers().getLayers())
            layer->timerCallback();

        catcher->paintAskedAreas (rig.image);
    }

    handle->mouseUp (eventAt (down));
    setPerFrame (state);
}
BENCHMARK (BM_Graph24BandsDragOneHandle)->Unit (benchmark::kMicrosecond);

/** The graph panel with n bands laid out at a new size, as the window's first layout at
    the program's start lays it out: every band's response traced over the columns, for
    its fill and the summed curves (the widths alternate, so each layout traces them all
    again). CPU time per layout; the panel without bands is the baseline. */
void BM_GraphLayOutBands (benchmark::State& state)
{
    PanelRig rig ((int) state.range (0), false);
    int width = 900;

    for (auto _ : state)
    {
        width = width == 900 ? 901 : 900;
        rig.panel->setBounds (0, 0, width, 400);
    }
}
BENCHMARK (BM_GraphLayOutBands)->Arg (0)->Arg (1000)->Unit (benchmark::kMillisecond)->Iterations (20);
} // namespace

namespace
{

/** One second of an open editor with the analyser shown, refreshed 20 times, as the
    window would paint it: 1/20 s of input into the post tap, the analyser layers'
    refresh, then a paint of what they asked to repaint (nothing when they ask for
    nothing). First argument: 0 silence at the input, 1 noise at -20 dBFS; second: 1
    repaints the whole panel at every refresh, as every refresh asked before the
    layers learned to repaint only what their curves draw. 8 bands. */
void BM_GraphIdleSecondAnalyserShown (benchmark::State& state)
{
    PanelRig rig (8, true);
    auto* taps = dynamic_cast<polyviewIO*> (rig.eq->getAnalyserTaps());
    auto* catcher = new RepaintCatcher (*rig.panel);
    rig.panel->setCachedComponentImage (catcher); // owned by the panel

    juce::AudioBuffer<float> block (2, 2205);
    juce::Random random (11);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block.getNumSamples(); ++i)
            block.setSample (c, i, state.range (0) == 0 ? 0.0f : 0.2f * (random.nextFloat() - 0.5f));

    int paints = 0;

    for (auto _ : state)
    {
        for (int frame = 0; frame < 20; ++frame)
        {
            taps->feedPost (block);

            for (auto* layer : rig.panel->getAnalysers().getLayers())
                layer->timerCallback();

            if (state.range (1) != 0)
                catcher->invalidateAll();

            if (! catcher->areas.isEmpty())
                ++paints;

            catcher->paintAskedAreas (rig.image);
        }
    }

    state.counters["paints/s"] = double (paints) / double (state.iterations());
    state.counters["core share"] = benchmark::Counter (double (state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (BM_GraphIdleSecondAnalyserShown)->Args ({ 0, 0 })->Args ({ 0, 1 })->Args ({ 1, 0 })->Args ({ 1, 1 })->Unit (benchmark::kMillisecond);

namespace
{
/** One refresh of an open editor's analyser as the program assembles it (the own
    instance's curves as they come on), at the default refresh rate: 1/20 s of input
    into the taps, the analyser layers' refresh, then a paint of what they asked to
    repaint. First argument: 0 with the analyser switched off in the toolbar, 1 with it
    shown; second: 0 silence at the input, 1 a signal like music (a chord of partials
    over noise falling 3 dB an octave, about -18 dBFS, changing every refresh). "core
    share" is the refreshes of one second: the share of a core the analyser costs. */
void BM_GraphAnalyserRefreshHiddenOrShown (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    const ProgramLook look;
    polyviewIO::installAsElementTaps();
    EQAnalyserLayers::install();

    {
        EQScenes eq;
        eq.prepareToPlay (44100.0, 512);
        deliverMessages();
        EQMasterGUI panel (&eq);
        panel.setBounds (0, 0, 900, 400);
        panel.setVisible (true);
        panel.getAnalysers().setVisible (state.range (0) != 0);
        deliverMessages();

        auto* catcher = new RepaintCatcher (panel);
        panel.setCachedComponentImage (catcher); // owned by the panel
        juce::Image image (juce::Image::ARGB, 900, 400, true);
        auto* taps = dynamic_cast<polyviewIO*> (eq.getAnalyserTaps());
        // One second of input made beforehand, 20 blocks played in turn.
        std::vector<juce::AudioBuffer<float>> blocks (20, juce::AudioBuffer<float> (2, 2205));
        juce::Random random (3);
        float pink[2] = {};

        for (size_t b = 0; b < blocks.size(); ++b)
            for (int i = 0; i < 2205; ++i)
            {
                const double t = (double) (b * 2205 + (size_t) i) / 44100.0;
                double partials = 0.0;

                for (int k = 1; k <= 6; ++k)
                    partials += std::sin (juce::MathConstants<double>::twoPi * 275.0 * k * t) / k;

                for (int c = 0; c < 2; ++c)
                {
                    pink[c] = 0.97f * pink[c] + 0.03f * (random.nextFloat() - 0.5f);
                    blocks[b].setSample (c, i, state.range (1) == 0 ? 0.0f : 0.05f * (float) partials + 0.6f * pink[c]);
                }
            }

        size_t next = 0;
        double painted = 0.0;

        for (auto _ : state)
        {
            const auto& block = blocks[next++ % blocks.size()];
            taps->feedPre (block);
            taps->feedPost (block);

            for (auto* layer : panel.getAnalysers().getLayers())
                layer->timerCallback();

            for (auto& r : catcher->areas)
                painted += (double) r.getWidth() * r.getHeight();

            catcher->paintAskedAreas (image);
        }

        setPerFrame (state);
        state.counters["painted share"] = painted / (double (state.iterations()) * 900.0 * 400.0);
        state.counters["core share"] = benchmark::Counter (double (state.iterations()) / 20.0,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    EQMasterGUI::setGridMaker ({});
    EQAnalysers::setSourceMaker ({});
    AnalyserTaps::setMaker ({});
}
} // namespace

BENCHMARK (BM_GraphAnalyserRefreshHiddenOrShown)->Args ({ 0, 0 })->Args ({ 1, 0 })->Args ({ 0, 1 })->Args ({ 1, 1 })->Unit (benchmark::kMicrosecond);

} // namespace graph_bench
