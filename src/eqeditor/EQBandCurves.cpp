#include "eqeditor/EQBandCurves.h"

#include "analysis/AnalyzerClient.h"

EQBandFill::EQBandFill (EQSceneBand* b, EQScenes* s)
    : band (b), scenes (s)
{
    setInterceptsMouseClicks (false, false);

    if (b != nullptr)
    {
        auto* bandScene = graph::sceneOf (*b);
        scene = bandScene;

        if (scenes == nullptr && bandScene != nullptr)
            scenes = &bandScene->getOwner();

        subscriptions.addBand (*b);

        if (bandScene != nullptr)
            subscriptions.addScene (*bandScene);
    }

    if (auto* sc = scenes.get())
        subscriptions.addEditSelection (*sc);

    changeListenerCallback (nullptr);
}

EQBandFill::~EQBandFill() = default;

void EQBandFill::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* b = band.get();
    const bool dynamic = b != nullptr && b->isDynamic();

    setBufferedToImage (! dynamic);

    if (dynamic)
        startTimer (graph::refreshPeriod (scenes.get()));
    else
        stopTimer();

    repaint();
}

juce::Path EQBandFill::responsePath (EQSceneBand& b, bool dynamic, int w, int h)
{
    juce::Path path;
    const float mid = (float) (h / 2);
    path.startNewSubPath ((float) w, mid);
    path.lineTo (0.0f, mid);

    for (int x = 0; x < w; ++x)
        path.lineTo ((float) x, (float) (h * b.getCurveY (graph::columnPosition (x, w), dynamic)));

    path.closeSubPath();
    return path;
}

void EQBandFill::paintResponse (juce::Graphics& g, EQSceneBand& b, bool dynamic, bool filled)
{
    auto* bandScene = scene.get();
    const int target = graph::targetOf (b);
    auto colour = graph::bandColour (scenes.get(), target - 1, graph::instanceOf (b));

    float alpha = 0.05f;

    if (b.isAudible() && bandScene != nullptr && bandScene->isPowerOn())
        alpha = 0.15f;

    if (b.isHighlighted())
        alpha *= 1.5f;

    if (target != 0)
    {
        auto tile = StereoAnalyzerClientChannel::createIcon (target - 1, colour);
        juce::FillType hatch (tile, {}); // anchored at (0, 0)
        hatch.setOpacity (alpha);
        g.setFillType (hatch);
    }
    else
    {
        g.setColour (colour.withAlpha (alpha));
    }

    const auto path = responsePath (b, dynamic, getWidth(), getHeight());

    if (filled || b.isHighlighted())
        g.fillPath (path);

    if (! filled)
        g.strokePath (path, juce::PathStrokeType (1.0f));
}

void EQBandFill::paint (juce::Graphics& g)
{
    auto* b = band.get();

    if (b == nullptr || ! b->isShownInView())
        return;

    if (b->isDynamic())
    {
        paintResponse (g, *b, true, true);
        paintResponse (g, *b, false, false);
    }
    else
    {
        paintResponse (g, *b, false, true);
    }
}

//==============================================================================
EQBandFills::EQBandFills (ListReadInterface* view, EQScenes* s)
    : bandView (view), scenes (s)
{
    setInterceptsMouseClicks (false, false);

    if (view != nullptr)
        view->addChangeListener (this);

    changeListenerCallback (nullptr);
}

EQBandFills::~EQBandFills()
{
    if (auto* view = bandView.get())
        view->removeChangeListener (this);
}

void EQBandFills::changeListenerCallback (juce::ChangeBroadcaster*)
{
    fills.clear();
    juce::Array<ListItem*> bands;

    if (auto* view = bandView.get())
        bands = view->getItems();

    if (auto* s = scenes.get())
        bands.add (s->getScene().getMonitorBand());

    for (int i = bands.size(); --i >= 0;)
        if (auto* b = dynamic_cast<EQSceneBand*> (bands.getUnchecked (i)))
            addAndMakeVisible (fills.add (new EQBandFill (b, scenes.get())));

    resized();
}

void EQBandFills::resized()
{
    for (auto* f : fills)
        f->setBounds (getLocalBounds());
}

//==============================================================================
EQBandGraph::EQBandGraph (EQScene* s, EQScenes* showing)
    : scene (s), scenes (showing)
{
    if (scenes == nullptr && s != nullptr)
        scenes = &s->getOwner();

    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);

    if (s != nullptr)
        subscriptions.addScene (*s);

    if (auto* sc = scenes.get())
        subscriptions.addEditSelection (*sc);
}

EQBandGraph::~EQBandGraph() = default;

bool EQBandGraph::drawChannel (juce::Graphics& g, std::vector<float>& sum, int channel, bool dynamic)
{
    auto* s = scene.get();
    const int w = (int) sum.size();
    const int h = getHeight();

    if (s == nullptr || w == 0)
        return false;

    const auto& members = s->getBandList().getTypedMembers();
    int counted = 0;

    for (int i = members.size(); --i >= 0;)
    {
        auto* b = members.getUnchecked (i);

        if (! b->isShownInView() || ! b->isAudible() || graph::targetOf (*b) != channel || b->isDynamic() != dynamic)
            continue;

        ++counted;

        for (int x = 0; x < w; ++x)
            sum[(size_t) x] += (float) ((b->getCurveY (graph::columnPosition (x, w), false) - 0.5) * h);
    }

    if ((channel != 0 || dynamic) && counted == 0)
        return false;

    if (! dynamic)
    {
        auto withDynamic = sum;
        drawChannel (g, withDynamic, channel, true);
    }

    juce::Path path;
    const float mid = (float) (h / 2);
    path.startNewSubPath (0.0f, sum[0] + mid);

    for (int x = 1; x < w; ++x)
        path.lineTo ((float) x, sum[(size_t) x] + mid);

    g.setColour (graph::bandColour (scenes.get(), channel - 1, &s->getOwner()));

    if (dynamic)
    {
        const float dashes[] = { 0.5f, 5.0f };
        juce::Path dashed;
        juce::PathStrokeType (0.5f).createDashedStroke (dashed, path, dashes, 2, {}, 1.0f);
        g.fillPath (dashed);
    }
    else
    {
        g.strokePath (path, juce::PathStrokeType (channel == 0 ? 1.5f : 1.0f));
    }

    return true;
}

void EQBandGraph::paint (juce::Graphics& g)
{
    if (getWidth() <= 0)
        return;

    std::vector<float> both ((size_t) getWidth(), 0.0f);
    drawChannel (g, both, 0, false);

    for (int channel = 1; channel <= 4; ++channel)
    {
        auto copy = both;
        drawChannel (g, copy, channel, false);
    }
}
