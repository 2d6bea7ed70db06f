/*
 * Supplies the EQ graph's grid and its analyser curves, and registers the makers that create them.
 * EQScenePane passes the scene's axis values to the grid, which EQGridLayer hosts and lets follow
 * the pointer over the parent component. EQReferenceAnalyserSource owns a renderer for each tap
 * and a client for each channel of the reference. Its bind() connects a renderer to the referenced
 * instance's analyser or disconnects it, and runs again when the view state, a channel or the
 * reference changes. Scenes and references are held weakly, so each use checks for null first.
 */
#include "eqeditor/EQAnalyserLayers.h"
#include "eqeditor/ReferenceMenuPanels.h"
#include "ui/analysers/AnalyserSetupGUI.h"
#include "ui/analysers/ChannelSwitcherGUI.h"

#include "analysis/polyviewIO.h"

EQScenePane::EQScenePane (EQScene* s) : scene (s)
{
    if (s != nullptr)
        s->addRangeListener (this);
}

EQScenePane::~EQScenePane()
{
    if (auto* s = scene.get())
        s->removeRangeListener (this);
}

double EQScenePane::getNyquistFrequency()
{
    auto* s = scene.get();
    // With the scene gone the axis falls back to fixed values: -1 here, 0 for the range and 1 for
    // the ratio.
    return s != nullptr ? s->getNyquistFrequency() : -1.0;
}

double EQScenePane::getRange()
{
    auto* s = scene.get();
    return s != nullptr ? s->getRange() : 0.0;
}

double EQScenePane::getFrequencyAxisRatio()
{
    auto* s = scene.get();
    return s != nullptr ? s->getFrequencyAxisRatio() : 1.0;
}

//==============================================================================
EQGridLayer::EQGridLayer (EQScene* s, AnalyserSettings* analyserSettings) : GraphGridLayer (s), pane (s)
{
    setInterceptsMouseClicks (false, false);
    grid.setInterceptsMouseClicks (false, false);
    // The pointer's level reads as the graph's lines and the bands' gains do (0 dB in
    // the middle), then as the analyser curves under it do.
    grid.setReadsGridLevel (true);
    grid.setAnalyserScale (analyserSettings);
    addAndMakeVisible (grid);
    grid.setGridOpacity (getGridOpacity());
}

EQGridLayer::~EQGridLayer()
{
    // Detaches the grid from the graph while the grid, a member, still exists.
    grid.setHoverSource (nullptr);
}

void EQGridLayer::parentHierarchyChanged()
{
    auto* graph = getParentComponent();

    // Runs on adding, moving and removing; without a parent the hover source becomes null.
    if (grid.getHoverSource() != graph)
        grid.setHoverSource (graph);
}

void EQGridLayer::setGridOpacity (double newOpacity)
{
    GraphGridLayer::setGridOpacity (newOpacity);
    // Passes on what the base class reports after the call, not the raw argument, so layer and
    // grid agree.
    grid.setGridOpacity (getGridOpacity());
}

void EQGridLayer::resized()
{
    grid.setBounds (getLocalBounds());
}

//==============================================================================
namespace
{
polyviewIO* tapsOf (EQScenes* scenes)
{
    // The cast also gives null for taps of another class, which bind() treats like a missing
    // instance.
    return scenes != nullptr ? dynamic_cast<polyviewIO*> (scenes->getAnalyserTaps()) : nullptr;
}
} // namespace

EQReferenceAnalyserSource::EQReferenceAnalyserSource (EQScenesInstanceReference& r) : reference (&r)
{
    auto* settings = graph::analyserSettingsOf (r.getOwner());
    // Both renderers start without an analyser; bind() attaches one once it is needed.
    preRenderer = std::make_unique<StereoAnalyzerRenderer> (nullptr, settings);
    postRenderer = std::make_unique<StereoAnalyzerRenderer> (nullptr, settings);

    for (auto* channel : r.getChannels())
    {
        auto* renderer = channel->isPostTap() ? postRenderer.get() : preRenderer.get();
        // One client is added per channel in the reference's order; getClients() pairs the two
        // lists by index and relies on that.
        clients.add (new StereoAnalyzerClientChannel (channel->getChannelIndex(), renderer,
                                                      channel->isPostTap() ? "post" : "pre"));
        channel->getEnabled().addChangeListener (this);
        channel->addChangeListener (this);
    }

    r.addChangeListener (this);
    bind();
}

EQReferenceAnalyserSource::~EQReferenceAnalyserSource()
{
    if (auto* r = reference.get())
    {
        r->removeChangeListener (this);

        for (auto* channel : r->getChannels())
        {
            channel->getEnabled().removeChangeListener (this);
            channel->removeChangeListener (this);
        }
    }

    // The clients were built on pointers to the renderers, so they go first.
    clients.clear();
}

void EQReferenceAnalyserSource::bind()
{
    auto* r = reference.get();
    auto* target = r != nullptr ? r->findReferencedScenes() : nullptr;
    // Recorded even while out of view, so that getClients() can tell when the reference leads to
    // another instance.
    feeding = target;

    // A tap is read only while a layer in view shows one of its channels: the taps of
    // an analyser nobody sees cost the audio thread nothing.
    bool preShown = false, postShown = false;

    if (r != nullptr && inView)
        for (auto* channel : r->getChannels())
            if (channel->isOn())
                (channel->isPostTap() ? postShown : preShown) = true;

    auto* taps = tapsOf (target);
    // A null analyser disconnects the renderer. With only a post channel on and the layer in view,
    // the post renderer is connected and the pre renderer gets null; out of view both get null.
    preRenderer->setAnalyzer (taps != nullptr && preShown ? &taps->getPre().getAnalyser() : nullptr);
    postRenderer->setAnalyzer (taps != nullptr && postShown ? &taps->getPost().getAnalyser() : nullptr);
}

void EQReferenceAnalyserSource::setInView (bool shown)
{
    if (shown == inView)
        return;

    inView = shown;
    bind();
}

std::optional<juce::uint32> EQReferenceAnalyserSource::getSignalCount()
{
    // The sum moves when either tap's count does, so one number covers both.
    return preRenderer->getSignalPushes() + postRenderer->getSignalPushes();
}

void EQReferenceAnalyserSource::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The instance or the channels shown may have changed.
    bind();
    // Sent after binding, so listeners that ask for the clients find the renderers already
    // connected to the current instance.
    sendChangeMessage();
}

juce::Array<AnalyzerClient*> EQReferenceAnalyserSource::getClients()
{
    juce::Array<AnalyzerClient*> result;
    auto* r = reference.get();

    if (r == nullptr)
        return result;

    // The reference may resolve to another instance without having announced it, so the target is
    // compared again on each request.
    if (r->findReferencedScenes() != feeding.get())
        bind();

    const auto& channels = r->getChannels();

    // The clients were made once in the constructor; the second bound keeps the index valid should
    // the reference have more channels by now.
    for (int i = 0; i < channels.size() && i < clients.size(); ++i)
    {
        auto* channel = channels.getUnchecked (i);
        auto* client = clients.getUnchecked (i);
        // Set for channels that are off too, before they are skipped, so a client left out of the
        // result is also marked disabled.
        client->getEnabledParameter().setValue (nullptr, {}, true, channel->isOn() ? 1.0 : 0.0);

        if (! channel->isOn())
            continue;

        if (client->getColour() != channel->getColour())
            client->setColour (channel->getColour());

        result.add (client);
    }

    return result;
}

//==============================================================================
void EQAnalyserLayers::install()
{
    // Makers apply when a graph or menu is built, so install() has to run before the first one is
    // made. The lambdas capture nothing and take all they need from their arguments.
    EQMasterGUI::setGridMaker ([] (EQScenes& scenes) -> std::unique_ptr<GraphGridLayer>
    {
        return std::make_unique<EQGridLayer> (&scenes.getScene(), graph::analyserSettingsOf (&scenes));
    });

    EQAnalysers::setSourceMaker ([] (EQScenesInstanceReference& reference) -> std::unique_ptr<GraphClientSource>
    {
        return std::make_unique<EQReferenceAnalyserSource> (reference);
    });

    // The reference menus embed the analyser views' switch and setup rows.
    ReferenceMenuPanels::setChannelSwitchesMaker ([] (ChannelSwitches& switches) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<ChannelSwitcherGUI> (switches, juce::String());
    });

    ReferenceMenuPanels::setAnalyserSettingsMaker ([] (AnalyserSettings& settings) -> std::unique_ptr<juce::Component>
    {
        return std::make_unique<AnalyserSetupGUI> (&settings);
    });
}
