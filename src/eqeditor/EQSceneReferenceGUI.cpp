#include "eqeditor/EQSceneReferenceGUI.h"

#include "analysis/AnalyserSettings.h"

#include <utility>

EQSceneReferenceGUI::EQSceneReferenceGUI (GraphClientSource* s, AnalyserSettings* a)
    : RestingTimer (static_cast<juce::Component&> (*this)), source (s), settings (a)
{
    setInterceptsMouseClicks (false, false);

    if (s != nullptr)
        s->addChangeListener (this);

    if (a != nullptr)
    {
        a->refreshRate.addChangeListener (this);

        for (auto* p : curveSettingsOf (*a))
            p->addChangeListener (this);
    }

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
    {
        a->refreshRate.removeChangeListener (this);

        for (auto* p : curveSettingsOf (*a))
            p->removeChangeListener (this);
    }

    const juce::ScopedLock sl (lock);
    clients.clear();
}

juce::Array<juce::ChangeBroadcaster*> EQSceneReferenceGUI::curveSettingsOf (AnalyserSettings& a)
{
    return { &a, &a.release, &a.center, &a.range, &a.slope, &a.smooth };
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

        lastDrawn = getLocalBounds();
        shownLines.clear();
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

    // A setting that moves the curves: they are drawn again from the next refresh on.
    if (a != nullptr && curveSettingsOf (*a).contains (b))
    {
        signalSeen.reset();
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

    // Curves that came or went: the whole layer once, and refreshed from now on.
    lastDrawn = getLocalBounds();
    shownLines.clear();
    signalSeen.reset();
    repaint();
    updateView();
}

void EQSceneReferenceGUI::timerCallback()
{
    // A window minimised or restored is noticed here.
    updateView();

    if (! reading)
        return;

    // Read before the frames: a block that arrives while they are made counts as news.
    auto* s = source.get();
    const auto signal = s != nullptr ? s->getSignalCount() : std::nullopt;
    juce::Rectangle<int> drawn, whole;
    graph::ChangedColumns changed (getWidth());

    {
        const juce::ScopedLock sl (lock);

        if (source == nullptr)
            clients.clearQuick();

        std::map<AnalyzerClient*, Lines> now;

        for (auto* client : clients)
        {
            const auto area = client->prepareFrame (getWidth(), getHeight());
            drawn = drawn.getUnion (area);
            Lines lines;
            const bool hasLines = client->getFrameLines (lines.curve, lines.peak);
            const auto shown = shownLines.find (client);

            // A client drawn for the first time, or one whose lines went: its whole
            // area. One that had no lines and has none (no blocks yet) shows nothing new.
            if (hasLines && shown != shownLines.end())
                includeChanges (changed, shown->second, lines, getHeight());
            else if (hasLines || shown != shownLines.end())
                whole = whole.getUnion (area).getUnion (lastDrawn);

            if (hasLines)
                now[client] = std::move (lines);
        }

        shownLines = std::move (now);
    }

    lastDrawn = drawn;

    // The fill's antialiased edge and the half-pixel peak-hold line: two pixels.
    constexpr int margin = 2;

    if (! whole.isEmpty())
        repaint (whole);

    const bool moved = changed.repaint (*this, margin);

    // Curves standing still with no signal since the refresh before: they stay as they
    // are until signal arrives.
    if (whole.isEmpty() && ! moved && signal.has_value() && signal == signalSeen)
        rest();

    signalSeen = signal;
}

bool EQSceneReferenceGUI::hasNews()
{
    auto* s = source.get();
    return reading && s != nullptr && s->getSignalCount() != signalSeen;
}

void EQSceneReferenceGUI::includeChanges (graph::ChangedColumns& changed, const Lines& before, const Lines& now, int height)
{
    const int w = (int) juce::jmax (before.curve.size(), now.curve.size());

    // A frame that starts or stops drawing (or changes its width): everything under
    // the lines of either frame.
    if (before.curve.size() != now.curve.size() || before.peak.size() != now.peak.size())
    {
        for (const auto* rows : { &before.curve, &now.curve, &before.peak, &now.peak })
            for (int x = 0; x < (int) rows->size(); ++x)
            {
                changed.includeLine (x, *rows);
                changed.include (x, (*rows)[(size_t) x], (float) height);
            }

        return;
    }

    const auto moved = [&] (int x)
    {
        const auto i = (size_t) x;
        return x < w && (graph::ChangedColumns::differ (before.curve[i], now.curve[i])
                         || graph::ChangedColumns::differ (before.peak[i], now.peak[i]));
    };

    // The segments either side of a column that moved move with it: a column takes in
    // its segments once when it or a neighbour moved (most columns do, with music).
    bool movedBefore = false, movedHere = moved (0), movedAfter = moved (1);

    for (int x = 0; x < w; ++x)
    {
        if (movedBefore || movedHere || movedAfter)
            for (const auto* rows : { &before.curve, &now.curve, &before.peak, &now.peak })
                changed.includeLine (x, *rows);

        movedBefore = std::exchange (movedHere, movedAfter);
        movedAfter = moved (x + 2);
    }
}

void EQSceneReferenceGUI::resized()
{
    const juce::ScopedLock sl (lock);
    lastDrawn = getLocalBounds();
    shownLines.clear();

    if (auto* s = source.get())
        for (int i = clients.size(); --i >= 0;)
            clients.getUnchecked (i)->changeListenerCallback (s);

    signalSeen.reset(); // drawn again at the new size from the next refresh on
    updateView();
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
