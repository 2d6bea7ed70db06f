#include "eqeditor/EQSceneReferenceGUI.h"

#include "analysis/AnalyserSettings.h"

#include <algorithm>

namespace
{
/** The rows as the curves are painted: within the layer's height. */
std::vector<float> clampedRows (const std::vector<float>& rows, float height)
{
    std::vector<float> r (rows.size());

    for (size_t x = 0; x < rows.size(); ++x)
        r[x] = juce::jlimit (0.0f, height, rows[x]);

    return r;
}
} // namespace

EQSceneReferenceGUI::EQSceneReferenceGUI (GraphClientSource* s, AnalyserSettings* a)
    : source (s), settings (a)
{
    setInterceptsMouseClicks (false, false);

    if (s != nullptr)
        s->addChangeListener (this);

    if (a != nullptr)
        a->refreshRate.addChangeListener (this);

    changeListenerCallback (s);
    updateView();
}

EQSceneReferenceGUI::~EQSceneReferenceGUI()
{
    if (auto* s = source.get())
    {
        s->removeChangeListener (this);

        if (reading)
            s->setInView (false);
    }

    if (auto* a = settings.get())
        a->refreshRate.removeChangeListener (this);

    const juce::ScopedLock sl (lock);
    clients.clear();
}

void EQSceneReferenceGUI::updateView()
{
    const bool shown = ViewWatcher::isShownInTree (*this);
    const bool inView = shown && ViewWatcher::isInView (*this);
    auto* a = settings.get();

    if (shown && a != nullptr)
    {
        const auto interval = (int) (1000.0 / juce::jmax (1.0, a->refreshRate.getValue()));

        if (getTimerInterval() != interval)
            startTimer (interval);
    }
    else if (! shown)
    {
        stopTimer();
    }

    if (inView == reading)
        return;

    reading = inView;

    if (auto* s = source.get())
        s->setInView (inView);

    if (inView)
    {
        // What the curves held before the layer went out of view is stale.
        const juce::ScopedLock sl (lock);

        for (auto* client : clients)
            client->restart();

        lastWhole = getLocalBounds();
        repaint();
    }
}

void EQSceneReferenceGUI::changeListenerCallback (juce::ChangeBroadcaster* b)
{
    const juce::ScopedLock sl (lock);
    auto* a = settings.get();

    if (a != nullptr && b == &a->refreshRate)
    {
        updateView();
        return;
    }

    const auto previous = clients;
    clients.clearQuick();

    // A source whose clients are gone is not asked once its owner's settings are gone.
    if (auto* s = source.get(); s != nullptr && a != nullptr)
        for (auto* client : s->getClients())
            if (client != nullptr && clients.addIfNotAlreadyThere (client) && ! previous.contains (client))
                client->restart(); // a curve switched on again shows nothing of before

    // Curves that came or went: the whole layer once.
    lastWhole = getLocalBounds();
    repaint();
}

void EQSceneReferenceGUI::timerCallback()
{
    // A window minimised or restored is noticed here.
    updateView();

    if (! reading)
        return;

    juce::Rectangle<int> whole;
    std::vector<Rows> now;

    {
        const juce::ScopedLock sl (lock);

        if (source == nullptr)
            clients.clearQuick();

        for (auto* client : clients)
        {
            const auto area = client->prepareFrame (getWidth(), getHeight());
            auto* curve = dynamic_cast<StereoAnalyzerClientChannel*> (client);

            // A curve whose rows are known repaints where they moved; any other client
            // the area it draws.
            if (curve == nullptr)
            {
                whole = whole.getUnion (area);
                continue;
            }

            Rows rows;
            rows.client = client;
            rows.area = area;

            if (! area.isEmpty())
            {
                rows.curve = clampedRows (curve->getCurvePixels(), (float) getHeight());
                rows.peak = clampedRows (curve->getPeakPixels(), (float) getHeight());
            }

            now.push_back (std::move (rows));
        }
    }

    // A curve not drawn (silence) counts as lying on the bottom edge, where nothing
    // shows; a column repaints where either line moved, with the segments to its
    // neighbours.
    graph::ChangedColumns changed (getWidth());
    const std::vector<float> bottom ((size_t) getWidth(), (float) getHeight());
    const Rows none;

    for (const auto& n : now)
    {
        const auto before = std::find_if (lastRows.begin(), lastRows.end(), [&n] (const Rows& r) { return r.client == n.client; });
        const auto& old = before != lastRows.end() ? *before : none;

        for (auto line : { &Rows::curve, &Rows::peak })
        {
            const auto& a = (old.*line).empty() ? bottom : old.*line;
            const auto& b = (n.*line).empty() ? bottom : n.*line;

            for (int x = 0; x < getWidth(); ++x)
                if (x >= (int) a.size() || x >= (int) b.size() || graph::ChangedColumns::differ (a[(size_t) x], b[(size_t) x]))
                    for (int k = x - 1; k <= x + 1; ++k)
                    {
                        changed.includeLine (k, a);
                        changed.includeLine (k, b);
                    }
        }
    }

    // Curves that left: all they drew.
    for (const auto& r : lastRows)
        if (std::none_of (now.begin(), now.end(), [&r] (const Rows& n) { return n.client == r.client; }))
            whole = whole.getUnion (r.area);

    auto area = changed.getArea (curveMargin, getLocalBounds(), changedRun);
    area.add (whole.getUnion (lastWhole));
    lastWhole = whole;
    lastRows = std::move (now);

    for (const auto& r : area)
        if (! r.isEmpty())
            repaint (r);
}

void EQSceneReferenceGUI::resized()
{
    const juce::ScopedLock sl (lock);
    lastWhole = getLocalBounds();

    if (auto* s = source.get())
        for (int i = clients.size(); --i >= 0;)
            clients.getUnchecked (i)->changeListenerCallback (s);
}

void EQSceneReferenceGUI::paint (juce::Graphics& g)
{
    const juce::ScopedLock sl (lock);

    // The clients belong to the source: once it is gone they are never touched again.
    if (source == nullptr)
    {
        clients.clearQuick();
        return;
    }

    for (auto* client : clients)
        client->paint (g, getWidth(), getHeight(), client->getColour());
}

int EQSceneReferenceGUI::getNumClients() const
{
    const juce::ScopedLock sl (lock);
    return clients.size();
}
