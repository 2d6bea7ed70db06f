/*
 * Supports the graph views with change subscriptions, conversions between columns, frequencies and
 * colours, scoped model changes and the tracking of areas to redraw. GraphSubscriptions hooks one
 * listener to many broadcasters and pairs each with a test of whether it still exists, which clear
 * relies on. ModelChange holds a lock for as long as it lives. ChangedColumns gathers changed rows
 * through include and includeLine, then turns them into rectangles in getArea, which repaint
 * passes to a component.
 */
#include "eqeditor/GraphSubscriptions.h"

#include "analysis/polyviewIO.h"
#include "ui/look/LookCachedImage.h"

#include <limits>

// The broadcaster is kept as a raw pointer, so alive must turn false no later than its
// destruction. Adding one twice makes two entries but a single JUCE registration, and the second
// removal does nothing.
void GraphSubscriptions::add (juce::ChangeBroadcaster& broadcaster, std::function<bool()> alive)
{
    broadcaster.addChangeListener (&listener);
    entries.push_back ({ &broadcaster, std::move (alive) });
}

void GraphSubscriptions::addSceneSwitches (EQScene& scene)
{
    juce::WeakReference<EQScene> weakScene (&scene);
    auto sceneAlive = [weakScene] { return weakScene.get() != nullptr; };

    add (scene.getPowerParameter(), sceneAlive);
    add (scene.getScaleParameter(), sceneAlive);

    // The switches are taken to live as long as their scene, whose weak reference answers for them
    // all.
    for (auto* set : { &scene.getProcSwitches(), &scene.getViewSwitches() })
        for (auto* p : set->getSwitches())
            add (*p, sceneAlive);
}

void GraphSubscriptions::addScene (EQScene& scene)
{
    juce::WeakReference<EQScene> weakScene (&scene);
    auto sceneAlive = [weakScene] { return weakScene.get() != nullptr; };

    addSceneSwitches (scene);
    add (scene, sceneAlive);
    add (scene.getCurveBroadcaster(), sceneAlive);

    // The owner is a separate object from the scene, so it gets a liveness test of its own.
    juce::WeakReference<EQScenes> owner (&scene.getOwner());
    add (static_cast<juce::ChangeBroadcaster&> (scene.getOwner()), [owner] { return owner.get() != nullptr; });
}

void GraphSubscriptions::addBand (EQSceneBand& band)
{
    juce::WeakReference<EQSceneBand> weakBand (&band);
    auto bandAlive = [weakBand] { return weakBand.get() != nullptr; };

    add (band, bandAlive);

    for (auto* p : band.getParameters())
        add (*p, bandAlive);
}

void GraphSubscriptions::addEditSelection (EQScenes& scenes)
{
    juce::WeakReference<EQScenes> weak (&scenes);
    add (scenes.getChildren().getCurveSelection(), [weak] { return weak.get() != nullptr; });
}

void GraphSubscriptions::clear()
{
    // The test comes first because the pointer of a dead broadcaster must not be used.
    for (auto& e : entries)
        if (e.alive())
            e.broadcaster->removeChangeListener (&listener);

    entries.clear();
}

//==============================================================================
namespace graph
{
// Maps the first column to 0 and the last to 1: column 2 of 5 gives 2 / 4 = 0.5. Widths below 2
// give 0, which avoids dividing by zero.
double columnPosition (int column, int width)
{
    return width < 2 ? 0.0 : (double) column / (double) (width - 1);
}

std::vector<double> columnPositions (int width)
{
    std::vector<double> positions ((size_t) juce::jmax (0, width));

    for (int x = 0; x < width; ++x)
        positions[(size_t) x] = columnPosition (x, width);

    return positions;
}

juce::Colour bandColour (EQScenes* scenes, int channelIndex, EQScenes* owner)
{
    if (scenes != nullptr)
        return scenes->getCurveColour (channelIndex, owner);

    // Without an instance the default colours serve, and a negative channel takes the one at index
    // 4.
    return ChannelSwitches::getDefaultColour (channelIndex < 0 ? 4 : channelIndex);
}

EQScene* sceneOf (EQSceneBand& band)
{
    return dynamic_cast<EQScene*> (band.getScene());
}

EQScenes* instanceOf (EQSceneBand& band)
{
    auto* scene = sceneOf (band);
    return scene != nullptr ? &scene->getOwner() : nullptr;
}

// Rounds before limiting, so 2.6 gives 3 and 7 gives 4.
int targetOf (EQSceneBand& band)
{
    return juce::jlimit (0, 4, juce::roundToInt (band.channel.getValue()));
}

double frequencyAtPosition (EQScene& scene, double x)
{
    if (auto* monitor = scene.getMonitorBand())
    {
        const double r = monitor->frequency.getRatio();
        // Equals the maximum times r to the power x - 1, so x = 1 gives the maximum itself. With a
        // maximum of 20000 and a ratio of 1000, x = 0 gives 20 and x = 0.5 about 632.
        return monitor->frequency.getMaxFrequency() * std::pow (r, x) / r;
    }

    return scene.xToFrequency (x);
}

ModelChange::ModelChange (EQSceneBand* band, const juce::Component* component)
    : ModelChange (band != nullptr ? instanceOf (*band) : nullptr, component)
{
}

// Takes either the instance's own change or, without an instance, the lock found from the
// component. The lock's address is kept so that the destructor leaves the very one entered here.
ModelChange::ModelChange (EQScenes* instance, const juce::Component* component)
{
    if (instance != nullptr)
    {
        instanceChange = std::make_unique<EQScenes::LockedChange> (*instance);
    }
    else
    {
        fallback = &LockSource::findLock (component);
        fallback->enter();
    }
}

ModelChange::~ModelChange()
{
    if (fallback != nullptr)
        fallback->exit();
}

AnalyserSettings* analyserSettingsOf (EQScenes* scenes)
{
    if (scenes != nullptr)
        if (auto* taps = dynamic_cast<polyviewIO*> (scenes->getAnalyserTaps()))
            return &taps->getSettings().getSettings();

    return nullptr;
}

// Each column starts with top above any row and bottom below any, so an untouched column is
// recognised by top being greater than bottom.
ChangedColumns::ChangedColumns (int width)
    : top ((size_t) juce::jmax (0, width), std::numeric_limits<float>::max()),
      bottom ((size_t) juce::jmax (0, width), std::numeric_limits<float>::lowest())
{
}

void ChangedColumns::include (int column, float y1, float y2)
{
    if (column < 0 || column >= (int) top.size())
        return;

    auto& t = top[(size_t) column];
    auto& b = bottom[(size_t) column];
    t = juce::jmin (t, y1, y2);
    b = juce::jmax (b, y1, y2);
}

// The line runs on to both neighbours, so their rows count for this column too. With rows 10, 30,
// 20, column 1 covers 10 to 30; the end columns have one neighbour.
void ChangedColumns::includeLine (int column, const std::vector<float>& rows)
{
    const int n = (int) rows.size();

    if (column < 0 || column >= n)
        return;

    for (int k = juce::jmax (0, column - 1); k <= juce::jmin (n - 1, column + 1); ++k)
        include (column, rows[(size_t) column], rows[(size_t) k]);
}

juce::RectangleList<int> ChangedColumns::getArea (int margin, juce::Rectangle<int> bounds) const
{
    // Runs of 64 columns: each rectangle close around the rows changed in it, and few
    // of them, as every drawing clipped to the area visits each rectangle.
    constexpr int run = 64;
    juce::RectangleList<int> area;
    const int width = (int) top.size();

    for (int start = 0; start < width; start += run)
    {
        float t = std::numeric_limits<float>::max(), b = std::numeric_limits<float>::lowest();
        int first = -1, last = -1;

        for (int x = start; x < juce::jmin (width, start + run); ++x)
        {
            if (top[(size_t) x] > bottom[(size_t) x])
                continue;

            t = juce::jmin (t, top[(size_t) x]);
            b = juce::jmax (b, bottom[(size_t) x]);

            if (first < 0)
                first = x;

            last = x;
        }

        if (first < 0)
            continue;

        // Rows are rounded outwards and the right and bottom edges are exclusive, hence the + 1.
        // Columns 70 to 80 with rows 10.4 to 20.2 and margin 2 give x 68 to 83 and y 8 to 24,
        // before clipping to the bounds.
        const auto r = juce::Rectangle<int>::leftTopRightBottom (first - margin, (int) std::floor (t) - margin, last + 1 + margin,
                                                                 (int) std::ceil (b) + 1 + margin)
                           .getIntersection (bounds);

        if (! r.isEmpty())
            area.add (r);
    }

    return area;
}

// Returns false when nothing changed inside the component, in which case no repaint is requested.
bool ChangedColumns::repaint (juce::Component& component, int margin) const
{
    const auto area = getArea (margin, component.getLocalBounds());

    for (const auto& r : LookCachedImage::joinedRectangles (area, LookCachedImage::drawingCost))
        component.repaint (r);

    return ! area.isEmpty();
}

// Milliseconds between refreshes: 50 at the default rate of 20, used when there are no analyser
// settings. Rates below 1 count as 1, so the period is at most 1000.
int refreshPeriod (EQScenes* scenes)
{
    double rate = 20.0;

    if (auto* settings = analyserSettingsOf (scenes))
        rate = settings->refreshRate.getValue();

    return (int) (1000.0 / juce::jmax (1.0, rate));
}
} // namespace graph
