#include "eqeditor/EQSceneReferenceGUI.h"

#include "analysis/AnalyserSettings.h"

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

        lastDrawn = getLocalBounds();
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
    lastDrawn = getLocalBounds();
    repaint();
}

void EQSceneReferenceGUI::timerCallback()
{
    // A window minimised or restored is noticed here.
    updateView();

    if (! reading)
        return;

    juce::Rectangle<int> drawn;

    {
        const juce::ScopedLock sl (lock);

        if (source == nullptr)
            clients.clearQuick();

        for (auto* client : clients)
            drawn = drawn.getUnion (client->prepareFrame (getWidth(), getHeight()));
    }

    const auto area = drawn.getUnion (lastDrawn);
    lastDrawn = drawn;

    if (! area.isEmpty())
        repaint (area);
}

void EQSceneReferenceGUI::resized()
{
    const juce::ScopedLock sl (lock);
    lastDrawn = getLocalBounds();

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
