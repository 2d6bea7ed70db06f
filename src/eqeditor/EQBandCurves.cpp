#include "eqeditor/EQBandCurves.h"

#include "analysis/AnalyzerClient.h"

namespace
{
/** The image of a static fill, kept only over the area the band's response covers, so
    that a container redrawing its fills blends small images rather than whole-size
    ones. */
class ResponseAreaCache : public juce::CachedComponentImage
{
public:
    explicit ResponseAreaCache (EQBandFill& f) : fill (f) {}

    void paint (juce::Graphics& g) override
    {
        if (! valid)
        {
            area = fill.getResponseArea();
            image = area.isEmpty() ? juce::Image() : juce::Image (juce::Image::ARGB, area.getWidth(), area.getHeight(), true);

            if (image.isValid())
            {
                juce::Graphics ig (image);
                ig.setOrigin (-area.getPosition());
                fill.paint (ig);
            }

            valid = true;
        }

        if (image.isValid())
            g.drawImageAt (image, area.getX(), area.getY());
    }

    bool invalidateAll() override { valid = false; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { valid = false; return true; }
    void releaseResources() override { image = {}; valid = false; }

private:
    EQBandFill& fill;
    juce::Image image;
    juce::Rectangle<int> area;
    bool valid = false;
};
} // namespace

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

juce::String EQBandFill::getAppearance()
{
    auto* b = band.get();
    auto* s = scene.get();

    if (b == nullptr || s == nullptr)
        return {};

    return juce::String (b->isAudible() ? "a" : "-") + (s->isPowerOn() ? "p" : "-") + (b->isShownInView() ? "v" : "-")
           + (b->isHighlighted() ? "h" : "-") + juce::String (s->getRange())
           + graph::bandColour (scenes.get(), graph::targetOf (*b) - 1, graph::instanceOf (*b)).toString();
}

void EQBandFill::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* b = band.get();
    auto* s = scene.get();
    const bool dynamic = b != nullptr && b->isDynamic();
    const auto now = getAppearance();

    auto* parameter = dynamic_cast<Parameter*> (source);
    const bool ownChange = source == nullptr || b == nullptr || source == static_cast<juce::ChangeBroadcaster*> (b)
                           || (parameter != nullptr && b->getParameters().contains (parameter));

    if (s != nullptr && ! ownChange && now == appearance && dynamic == isTimerRunning())
        return;

    appearance = now;

    if (dynamic)
        setCachedComponentImage (nullptr);
    else if (getCachedComponentImage() == nullptr)
        setCachedComponentImage (new ResponseAreaCache (*this));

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

juce::Rectangle<int> EQBandFill::getResponseArea()
{
    auto* b = band.get();

    if (b == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return {};

    return responsePath (*b, false, getWidth(), getHeight()).getBounds().getSmallestIntegerContainer().expanded (2)
        .getIntersection (getLocalBounds());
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
    // One image for all fills: a frame in which no band changed draws it in one go.
    setBufferedToImage (true);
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
    {
        subscriptions.addScene (*s);

        // The band list announces bands added and removed and every change of which
        // bands are heard (mute, solo): the sum counts only the audible bands.
        juce::WeakReference<EQScene> weakScene (s);
        subscriptions.add (static_cast<juce::ChangeBroadcaster&> (s->getBandList()),
                           [weakScene] { return weakScene.get() != nullptr; });
    }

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
